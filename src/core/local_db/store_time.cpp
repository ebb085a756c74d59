#include "local_db/store_time.h"

#include "utils/time_text.h"

namespace StoreTime {

QString text(const QDateTime& time) {
    if (time.timeSpec() == Qt::OffsetFromUTC || time.timeSpec() == Qt::TimeZone) return TimeText::format(time.toUTC());
    return TimeText::format(time);
}

QString localNow() { return TimeText::format(QDateTime::currentDateTime()); }

QString utcNow() { return TimeText::format(QDateTime::currentDateTimeUtc()); }

} // namespace StoreTime
