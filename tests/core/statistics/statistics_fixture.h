#pragma once

#include "core/pos/sale_road_fixture.h"
#include "errors/tavlem_error.h"
#include "repositories/statistics_data_source.h"
#include "utils/app_preferences.h"

#include <QDateTime>
#include <QVariantMap>

// A shop's local database file with rows written straight into its tables,
// and the statistics read back from it.
class StatisticsFileTest : public SaleRoadTest {
protected:
    // Inserts one row; the shop id is added when the row has none.
    void put(const QString& table, QVariantMap row);
    // A sale-side invoice with its lines at `time`.
    void putInvoice(const QString& id, const QString& type, const QDateTime& time, const QList<QVariantMap>& lines,
                    QVariantMap extra = {});
    // The report of a custom period, read over the test's own connection.
    StatisticsReport reportOf(const QDateTime& from, const QDateTime& to, const QSet<QString>& sources = {},
                              int stagnantDays = 30);

    static QString at(const QDateTime& time);
    // Midnight `days` days before today.
    static QDateTime daysAgo(int days);

    // The page's loader, with the products it keeps between loads.
    StatisticsLoader loader;
};
