/*
 * Turns loosely typed invoice and transaction maps into line lists and event times. A row's time
 * goes from its first present time key through statisticsInstant to an optional instant, which
 * localTime turns into a QDateTime, invalid when there is no instant.
 */
#include "statistics/statistics_row.h"

#include "statistics/statistics_period.h"
#include "utils/local_clock.h"

namespace StatisticsRow {

QList<QVariantMap> lines(const QVariantMap& invoice) {
    const QVariant raw = first(invoice, {"v2_invoice_items", "items"});
    QList<QVariantMap> result;
    // The first present key decides alone: a v2_invoice_items value that is present but no list
    // gives no lines, and items is not tried.
    if (raw.typeId() != QMetaType::QVariantList) return result;
    const QVariantList list = raw.toList();
    result.reserve(list.size());
    for (const QVariant& line : list)
        if (line.typeId() == QMetaType::QVariantMap) result.append(line.toMap());
    return result;
}

namespace {
QVariant eventValue(const QVariantMap& row) { return first(row, {"happened_at", "created_at", "timestamp"}); }
} // namespace

QDateTime localTime(std::optional<qint64> instant) { return instant ? LocalClock::dateTime(*instant) : QDateTime(); }

QDateTime eventTime(const QVariantMap& row) { return localTime(eventInstant(row)); }

std::optional<qint64> eventInstant(const QVariantMap& row) { return statisticsInstant(eventValue(row)); }

} // namespace StatisticsRow
