/*
 * Writes rows straight into the shop's database tables and builds statistics reports from them.
 * putInvoice stores an invoice and its lines through put, which forms the INSERT from the row's
 * own keys; reportOf then reads the same connection, so rows must be put before it is called.
 */
#include "core/statistics/statistics_fixture.h"

#include "local_db/store_time.h"

void StatisticsFileTest::put(const QString& table, QVariantMap row) {
    if (!row.contains(QStringLiteral("shop_id"))) row.insert(QStringLiteral("shop_id"), kShop);
    QStringList marks;
    // Counted after shop_id is added, so marks and columns match. keys() and values() of a map
    // share one order, which pairs each value with its column.
    for (qsizetype i = 0; i < row.size(); ++i) marks.append(QStringLiteral("?"));
    db().execute(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, row.keys().join(u", "), marks.join(u", ")),
        row.values());
}

void StatisticsFileTest::putInvoice(const QString& id, const QString& type, const QDateTime& time,
                                    const QList<QVariantMap>& lines, QVariantMap extra) {
    // These inserts replace equal keys in `extra`, so the arguments win.
    extra.insert(QStringLiteral("id"), id);
    extra.insert(QStringLiteral("invoice_type"), type);
    extra.insert(QStringLiteral("happened_at"), at(time));
    extra.insert(QStringLiteral("created_at"), at(time));
    put(QStringLiteral("v2_invoices"), extra);
    int n = 0;
    for (QVariantMap line : lines) {
        // Line ids count from 0 within the invoice: "old" gives "old-line-0", then "old-line-1".
        line.insert(QStringLiteral("id"), id + QStringLiteral("-line-") + QString::number(n++));
        line.insert(QStringLiteral("invoice_id"), id);
        put(QStringLiteral("v2_invoice_items"), line);
    }
}

StatisticsReport StatisticsFileTest::reportOf(const QDateTime& from, const QDateTime& to, const QSet<QString>& sources,
                                              int stagnantDays) {
    StatisticsDataSource::Request request{kShop, StatisticsPeriod::resolve(QStringLiteral("custom"), from, to), sources,
                                          stagnantDays, StatisticsDataSource::levels(kShop)};
    return db().transaction([&] { return StatisticsDataSource::buildReport(db(), request); });
}

QString StatisticsFileTest::at(const QDateTime& time) { return StoreTime::text(time); }

// Counts calendar days, not spans of 24 hours, so a clock change does not shift the result from
// midnight. A negative count lies ahead: -1 is tomorrow.
QDateTime StatisticsFileTest::daysAgo(int days) { return QDateTime(QDate::currentDate().addDays(-days), QTime(0, 0)); }
