#include "utils/time_text.h"

#include <QRegularExpression>

namespace TimeText {

QString format(const QDateTime& time) {
    const bool utc = time.timeSpec() == Qt::UTC;
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (utc) text += QLatin1Char('Z');
    return text;
}

std::optional<QDateTime> parse(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)?\s*(?:(Z|z)|([+-])(\d{2})(?::?(\d{2}))?)?\s*$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    int msec = 0;
    if (m.hasCaptured(7) && !m.captured(7).isEmpty()) {
        const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
        msec = fraction.toInt();
    }
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!time.isValid()) return std::nullopt;

    if (!m.captured(8).isEmpty()) return QDateTime(date, time, Qt::UTC);
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (minutes > 59) return std::nullopt;
        const int offset = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        return QDateTime(date, time, Qt::UTC).addSecs(-offset);
    }
    QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) return std::nullopt;
    return local;
}

} // namespace TimeText

std::optional<QString> dateTimeToFirestore(const std::optional<QDateTime>& dateTime) {
    if (!dateTime) return std::nullopt;
    return TimeText::format(*dateTime);
}
