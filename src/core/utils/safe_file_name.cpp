/*
 * Turns free text into a file name in a fixed order: replace reserved characters, collapse double
 * dots, trim the ends, then shorten what is left.
 */
#include "utils/safe_file_name.h"

namespace {
bool reserved(QChar c) {
    static const QString kReserved = QStringLiteral("/\\<>:\"|?*");
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator || kReserved.contains(c);
}

QString trimDotsAndBlanks(QString text) {
    while (!text.isEmpty() && (text.front() == QLatin1Char('.') || text.front().isSpace())) text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == QLatin1Char('.') || text.back().isSpace())) text.chop(1);
    return text;
}
} // namespace

QString SafeFileName::of(const QString& name, int maxLength) {
    QString out;
    out.reserve(name.size());
    for (QChar c : name) out += reserved(c) ? QLatin1Char('_') : c;
    while (out.contains(QStringLiteral(".."))) out.replace(QStringLiteral(".."), QStringLiteral("_"));
    out = trimDotsAndBlanks(out);
    if (out.size() > maxLength) {
        const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
        // Only a dot with at most seven characters after it counts as an extension. With a limit
        // of 150, 200 characters ending in ".pdf" become at most 146 plus those 4; the stem is
        // trimmed again because the cut can leave a blank or dot at its end.
        const QString extension = dot > 0 && out.size() - dot <= 8 ? out.mid(dot) : QString();
        out = trimDotsAndBlanks(out.left(maxLength - extension.size())) + extension;
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}
