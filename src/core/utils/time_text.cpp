/*
 * Writes and reads the stored text of times, with a quick hand-written path in front of the
 * general one in both directions. Reading tries the fixed layout by character position and falls
 * back to a regular expression for the other accepted forms, such as zone offsets, hour-only times
 * and signed years. epochMs() shares the positional reader but hands local readings to LocalClock
 * instead of building a local QDateTime.
 */
#include "utils/time_text.h"

#include "utils/local_clock.h"

#include <QRegularExpression>

namespace TimeText {

namespace {

// "yyyy-MM-ddTHH:mm:ss.zzz" written digit by digit: QDateTime::toString goes
// through the locale's formatter, which costs more than the rest of a read of
// many times. Only for four-digit years, which that pattern writes alike.
std::optional<QString> fourDigitYearForm(const QDateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    if (!time.isValid() || date.year() < 1000 || date.year() > 9999) return std::nullopt;
    // The length is exact: 10 characters of date, the T, 8 of time, the dot and 3 of milliseconds
    // make 23. It must change together with the fields below, because the characters are written
    // without a bounds check.
    QString text(23, Qt::Uninitialized);
    QChar* out = text.data();
    const auto put = [&out](int value, int digits) {
        // Fills the field from its last digit backwards, which pads it with zeros: 7 in two digits
        // gives "07".
        for (int i = digits - 1; i >= 0; --i, value /= 10) out[i] = QChar(u'0' + value % 10);
        out += digits;
    };
    const struct {
        int value;
        int digits;
        char16_t after; // none after the last
    } fields[] = {{date.year(), 4, u'-'},    {date.month(), 2, u'-'},   {date.day(), 2, u'T'}, {clock.hour(), 2, u':'},
                  {clock.minute(), 2, u':'}, {clock.second(), 2, u'.'}, {clock.msec(), 3, 0}};
    for (const auto& field : fields) {
        put(field.value, field.digits);
        if (field.after) *out++ = QChar(field.after);
    }
    return text;
}

} // namespace

QString format(const QDateTime& time) {
    // Only Qt::UTC gets the Z. A time with another fixed offset, such as LocalClock::dateTime()
    // can give, is written as its own reading without a designator, and so reads back as local.
    const bool utc = time.timeSpec() == Qt::UTC;
    std::optional<QString> written = fourDigitYearForm(time);
    QString text = written ? std::move(*written) : time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (utc) text += QLatin1Char('Z');
    return text;
}

namespace {

// The value of `count` ASCII digits at `at`, or -1.
int digitsAt(QStringView text, qsizetype at, qsizetype count) {
    // The caller has to make sure that the range lies inside the text; nothing is checked here.
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// A reading of the stored form: a valid date and time, UTC or local.
struct StoredReading {
    QDate date;
    QTime time;
    bool utc = false;
};

// The form times are stored in ("yyyy-MM-dd", then "[T ]HH:mm[:ss[.f...]]",
// then an optional "Z"), read without the pattern: the reports read tens of
// thousands of them. Anything else, or an invalid value, is left to the pattern.
std::optional<StoredReading> readStoredForm(QStringView text) {
    qsizetype size = text.size();
    const bool utc = size > 0 && (text.back() == u'Z' || text.back() == u'z');
    if (utc) --size;
    if (size < 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0) return std::nullopt;
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (size > 10) {
        if ((text[10] != u'T' && text[10] != u' ') || size < 16 || text[13] != u':') return std::nullopt;
        // A non-digit makes the hour, minute or second -1. That needs no test of its own, since
        // QTime is then invalid and the check at the end rejects the text.
        hour = digitsAt(text, 11, 2);
        minute = digitsAt(text, 14, 2);
        if (size > 16) {
            if (size < 19 || text[16] != u':') return std::nullopt;
            second = digitsAt(text, 17, 2);
            if (size > 19) {
                if ((text[19] != u'.' && text[19] != u',') || size < 21) return std::nullopt;
                // The whole fraction must be digits although only three are kept: ".5" gives 500,
                // and ".123987" gives 123, cut and not rounded.
                for (qsizetype i = 20; i < size; ++i)
                    if (digitsAt(text, i, 1) < 0) return std::nullopt;
                // Milliseconds: the first three digits, padded with zeros.
                for (qsizetype i = 20; i < 23; ++i) msec = msec * 10 + (i < size ? digitsAt(text, i, 1) : 0);
            }
        }
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return StoredReading{date, time, utc};
}

std::optional<QDateTime> parseStoredForm(QStringView text) {
    const auto reading = readStoredForm(text);
    if (!reading) return std::nullopt;
    QDateTime parsed(reading->date, reading->time, reading->utc ? Qt::UTC : Qt::LocalTime);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

} // namespace

std::optional<QDateTime> parse(const QString& text) {
    if (auto stored = parseStoredForm(text)) return stored;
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
    // Groups that took no part in the match convert to 0, so a date alone means midnight and
    // "2024-05-01T09" means 09:00.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!time.isValid()) return std::nullopt;

    if (!m.captured(8).isEmpty()) return QDateTime(date, time, Qt::UTC);
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (minutes > 59) return std::nullopt;
        // The sign covers hours and minutes together. For "12:00-05:30" the offset is -19800
        // seconds, and subtracting it from the reading gives 17:30 UTC.
        const int offset = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        return QDateTime(date, time, Qt::UTC).addSecs(-offset);
    }
    QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) return std::nullopt;
    return local;
}

std::optional<qint64> epochMs(const QString& text) {
    // Once the positional reader accepts the text, its answer is final: a local reading for which
    // LocalClock has no instant gives none, without a second try through parse().
    if (const auto reading = readStoredForm(text)) {
        if (reading->utc) return QDateTime(reading->date, reading->time, Qt::UTC).toMSecsSinceEpoch();
        return LocalClock::epochMs(reading->date, reading->time);
    }
    const auto parsed = parse(text);
    return parsed ? std::optional<qint64>(parsed->toMSecsSinceEpoch()) : std::nullopt;
}

} // namespace TimeText

std::optional<QString> dateTimeToFirestore(const std::optional<QDateTime>& dateTime) {
    if (!dateTime) return std::nullopt;
    return TimeText::format(*dateTime);
}
