#include "local_db/store_time.h"

namespace StoreTime {

QString text(const QDateTime& time) {
    const QString body = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (time.timeSpec() == Qt::UTC) return body + QLatin1Char('Z');
    if (time.timeSpec() == Qt::OffsetFromUTC) return text(time.toUTC());
    return body;
}

QString localNow() { return text(QDateTime::currentDateTime()); }

QString utcNow() { return text(QDateTime::currentDateTimeUtc()); }

} // namespace StoreTime
