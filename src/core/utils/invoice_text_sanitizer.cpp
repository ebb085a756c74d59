#include "utils/invoice_text_sanitizer.h"

#include <QByteArray>
#include <QRegularExpression>
#include <optional>

namespace {

// Windows-1252 bytes 0x80..0x9F; zero marks the five unassigned bytes.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The byte a legacy code point stands for, or none for any other code point.
std::optional<char> legacyByte(char32_t cp) {
    if (cp <= 0xFF) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
    return std::nullopt;
}

QString byteDecode(const QList<uint>& codePoints) {
    QByteArray bytes;
    bytes.reserve(codePoints.size());
    for (uint cp : codePoints) bytes.append(*legacyByte(cp));
    return QString::fromUtf8(bytes);
}

void appendCodePoint(QString& out, char32_t cp) { out.append(QString::fromUcs4(&cp, 1)); }

QString fromCodePoints(const QList<uint>& codePoints) {
    QString out;
    for (uint cp : codePoints) appendCodePoint(out, cp);
    return out;
}

} // namespace

bool InvoiceTextSanitizer::looksMojibake(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x00D8 || u == 0x00D9 || u == 0x00C3 || u == 0x00C2 || u == 0x00E2) return true;
    }
    return false;
}

int InvoiceTextSanitizer::arabicScore(const QString& text) {
    int score = 0;
    for (QChar c : text)
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) ++score;
    return score;
}

int InvoiceTextSanitizer::mojibakeScore(const QString& text) {
    static constexpr char16_t signs[] = {0x00C2, 0x00C3, 0x00D8, 0x00D9, 0x00E2, 0x0152, 0x0160,
                                         0x0192, 0x201A, 0x201E, 0x2020, 0x2021, 0x2030, 0x2039};
    int score = 0;
    for (QChar c : text)
        for (char16_t s : signs)
            if (c.unicode() == s) ++score;
    return score;
}

bool InvoiceTextSanitizer::isBetterRepair(const QString& candidate, const QString& source) {
    if (candidate.isEmpty() || candidate.contains(QChar::ReplacementCharacter)) return false;
    const int candidateArabic = arabicScore(candidate);
    const int sourceArabic = arabicScore(source);
    if (candidateArabic > sourceArabic) return true;
    return candidateArabic == sourceArabic && mojibakeScore(candidate) < mojibakeScore(source);
}

QString InvoiceTextSanitizer::repairCp1252Utf8Mojibake(const QString& text) {
    if (!looksMojibake(text)) return text;
    const QList<uint> codePoints = text.toUcs4();
    bool allLegacy = true;
    for (uint cp : codePoints)
        if (!legacyByte(cp)) {
            allLegacy = false;
            break;
        }
    if (allLegacy) {
        const QString decoded = byteDecode(codePoints);
        if (isBetterRepair(decoded, text)) return decoded;
    }
    return repairMojibakeFragments(text);
}

QString InvoiceTextSanitizer::repairMojibakeFragments(const QString& text) {
    QString output;
    QList<uint> fragment;
    const auto flush = [&] {
        if (fragment.isEmpty()) return;
        const QString fragmentText = fromCodePoints(fragment);
        const QList<uint> taken = fragment;
        fragment.clear();
        if (!looksMojibake(fragmentText)) {
            output += fragmentText;
            return;
        }
        const QString decoded = byteDecode(taken);
        output += isBetterRepair(decoded, fragmentText) ? decoded : fragmentText;
    };
    for (uint cp : text.toUcs4()) {
        if (legacyByte(cp)) {
            fragment.append(cp);
        } else {
            flush();
            appendCodePoint(output, cp);
        }
    }
    flush();
    return output;
}

QString InvoiceTextSanitizer::repairKnownMojibake(const QString& text) {
    if (text.isEmpty()) return text;
    QString current = text;
    for (int round = 0; round < 8; ++round) {
        const QString candidate = repairCp1252Utf8Mojibake(current);
        if (candidate == current) break;
        current = candidate;
        if (!looksMojibake(current)) break;
    }
    current.replace(QStringLiteral("إيداع كاش"), QStringLiteral("إيداع"));
    current.replace(QStringLiteral("ايداع كاش"), QStringLiteral("إيداع"));
    current.replace(QStringLiteral("ايداع"), QStringLiteral("إيداع"));
    current.replace(QStringLiteral("سحب كاش"), QStringLiteral("سحب"));
    return current.trimmed();
}

QStringList InvoiceTextSanitizer::invoiceNameParts(const QString& text) {
    static const QRegularExpression separator(QStringLiteral(R"(\s*-\s*)"));
    QString name = repairKnownMojibake(text);
    name.replace(QString::fromUtf16(u"\u00C3\u00A2\u00E2\u201A\u00AC\u00E2\u20AC\u0153"), QStringLiteral("-"));
    name.replace(QString::fromUtf16(u"\u00E2\u20AC\u201C"), QStringLiteral("-"));
    name.replace(QChar(0x2013), QLatin1Char('-'));
    QStringList parts;
    for (const QString& part : name.trimmed().split(separator)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) parts << trimmed;
    }
    return parts;
}

namespace {

bool isActionWord(const QString& part) {
    const QString word = InvoiceTextSanitizer::repairKnownMojibake(part).trimmed();
    return word == QStringLiteral("إيداع") || word == QStringLiteral("سحب");
}

} // namespace

QString InvoiceTextSanitizer::walletBaseName(const QString& name) {
    QStringList parts = invoiceNameParts(name);
    while (parts.size() > 1 && isActionWord(parts.last())) parts.removeLast();
    return parts.join(QStringLiteral(" - ")).trimmed();
}

QString InvoiceTextSanitizer::walletDisplayName(const QString& name) {
    QStringList parts = invoiceNameParts(name);
    QString firstRemoved;
    bool removed = false;
    while (parts.size() > 1 && isActionWord(parts.last())) {
        if (!removed) firstRemoved = parts.last();
        removed = true;
        parts.removeLast();
    }
    const QString base = parts.join(QStringLiteral(" - ")).trimmed();
    return removed ? base + QStringLiteral(" - ") + firstRemoved : base;
}
