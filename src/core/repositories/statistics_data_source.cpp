#include "repositories/statistics_data_source.h"

#include "errors/tavlem_error.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/local_treasury_store.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "repositories/statistics_product_cache.h"
#include "services/permission_access.h"
#include "services/supabase_session_service.h"
#include "statistics/statistics_invoice_lines.h"
#include "statistics/statistics_row.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "utils/app_preferences.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kNoShop = QStringLiteral("لم يتم اختيار المحل");
constexpr int kItemChunk = 400;

// Stored event times [lower, upper] to read, compared as the stored texts; an
// empty bound is open.
struct FetchWindow {
    QString lower;
    QString upper;
};

// Which stored rows a window read takes: a fixed table of this file and its columns.
struct LiveTable {
    QString table;
    QString columns;
};

// An invoice keeps the columns the figures, the entries' search and the
// invoice's details read; the rest (payment, sync bookkeeping) stays in the file.
const LiveTable kInvoiceHeaders{QStringLiteral("v2_invoices"),
                                QStringLiteral("id, firebase_doc_id, invoice_type, invoice_number, customer_name, "
                                               "total_amount, paid_amount, debt_amount, total_wholesale_cost, note, "
                                               "happened_at, created_at, operation_id, is_deleted")};
const LiveTable kTransactions{QStringLiteral("v2_transactions"), QStringLiteral("*")};

// The shop's live rows of `from` whose event time lies in the window. The
// column is_deleted is NOT NULL, so "live" compares it as it stands: the
// table's (shop_id, is_deleted, event time) index then bounds the read by the
// window instead of walking every row of the shop.
DbRows readLiveRowsBetween(TavlemDatabaseExecutor& db, const LiveTable& from, const QString& shopId,
                           const FetchWindow& window) {
    QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE shop_id = ? AND is_deleted = 0").arg(from.columns, from.table);
    QVariantList args{shopId};
    if (!window.lower.isEmpty()) {
        sql += QStringLiteral(" AND COALESCE(happened_at, created_at, updated_at) >= ?");
        args.append(window.lower);
    }
    if (!window.upper.isEmpty()) {
        sql += QStringLiteral(" AND COALESCE(happened_at, created_at, updated_at) <= ?");
        args.append(window.upper);
    }
    return db.select(sql, args);
}

// The window's invoices and debt rows. Lines read before the products that
// type them are at hand wait, as stored, for type().
struct WindowRows {
    QList<StatisticsInvoice> invoices;
    QList<QVariantMap> transactions;
    DbKeptRows untypedLines;
    QList<qsizetype> untypedOwners; // each untyped line's invoice, by place

    // Types the lines of the first half of the invoices beside the job, the rest on the job's thread.
    void type(LocalSnapshot& snapshot, const StatisticsProductIndex& products) {
        // Taken once here: each thread then touches its own invoices alone.
        StatisticsInvoice* owners = invoices.data();
        const auto typeOwnedBy = [&](qsizetype from, qsizetype to) {
            for (qsizetype line = 0; line < untypedLines.size(); ++line)
                if (const qsizetype owner = untypedOwners.at(line); owner >= from && owner < to)
                    owners[owner].addLine(untypedLines.at(line), products);
        };
        const qsizetype half = invoices.size() / 2;
        LocalBesideTask firstHalf(snapshot, [&] { typeOwnedBy(0, half); });
        typeOwnedBy(half, invoices.size());
        firstHalf.wait();
        untypedLines = {};
        untypedOwners.clear();
    }

    // Appends the rows of a later-read part of the window.
    void append(WindowRows part) {
        for (const qsizetype owner : std::as_const(part.untypedOwners)) untypedOwners.append(invoices.size() + owner);
        invoices.append(std::move(part.invoices));
        transactions.append(std::move(part.transactions));
        untypedLines.append(std::move(part.untypedLines));
    }
};

// The window's live invoices and their live lines, typed as they are read
// when `products` are given. A line is read with the columns its statistics
// and its invoice's details use.
void readInvoicesWithItems(TavlemDatabaseExecutor& db, const QString& shopId, const FetchWindow& window,
                           const StatisticsProductIndex* products, WindowRows& into) {
    DbRows headers = readLiveRowsBetween(db, kInvoiceHeaders, shopId, window);
    into.invoices.reserve(into.invoices.size() + headers.size());
    QHash<QString, qsizetype> byId;
    byId.reserve(headers.size());
    QStringList ids;
    for (DbRow& header : headers) {
        const QString id = header.value(QStringLiteral("id")).toString();
        if (!id.isEmpty()) {
            ids.append(id);
            byId.insert(id, into.invoices.size());
        }
        into.invoices.emplace_back(std::move(header));
    }
    for (qsizetype from = 0; from < ids.size(); from += kItemChunk) {
        const QStringList chunk = ids.mid(from, kItemChunk);
        QVariantList chunkArgs{shopId};
        for (const QString& id : chunk) chunkArgs.append(id);
        const QString placeholders = QStringLiteral("?, ").repeated(chunk.size()).chopped(2);
        db.forEachRow(QStringLiteral("SELECT invoice_id, product_id, firebase_product_doc_id, product_name, "
                                     "category_name, action_type, quantity, price_buy, price_sell, "
                                     "subtotal, pricing_tier FROM v2_invoice_items "
                                     "WHERE shop_id = ? AND invoice_id IN (") +
                          placeholders + QStringLiteral(") AND is_deleted = 0 ORDER BY invoice_id, created_at, id"),
                      chunkArgs, [&](const DbRowView& line) {
                          const auto owner = byId.constFind(line.text(0));
                          if (owner == byId.constEnd()) return;
                          if (products) {
                              into.invoices[*owner].addLine(DbRowValues(line), *products);
                          } else {
                              into.untypedLines.add(line);
                              into.untypedOwners.append(*owner);
                          }
                      });
    }
}

double liveSum(TavlemDatabaseExecutor& db, const QString& sql, const QString& shopId, const char* column) {
    double total = 0;
    for (const DbRow& row : db.select(sql, {shopId})) total += statisticsNumber(row.value(QLatin1String(column)));
    return total;
}

// The rows of each period, by each row's own event time, read once per row.
template <class Row>
struct PeriodRows {
    QList<Row> current;
    QList<Row> previous;
};

template <class Row, class Instant>
PeriodRows<Row> byPeriod(const QList<Row>& rows, const StatisticsPeriod& period, Instant instantOf) {
    const StatisticsRange::Instants current = period.current.instants();
    const std::optional<StatisticsRange::Instants> previous =
        period.previous ? std::optional(period.previous->instants()) : std::nullopt;
    PeriodRows<Row> result;
    for (const Row& row : rows) {
        const std::optional<qint64> at = instantOf(row);
        if (current.contains(at)) result.current.append(row);
        if (previous && previous->contains(at)) result.previous.append(row);
    }
    return result;
}

PeriodRows<StatisticsInvoice> invoicesByPeriod(const QList<StatisticsInvoice>& invoices,
                                               const StatisticsPeriod& period) {
    return byPeriod(invoices, period, [](const StatisticsInvoice& invoice) { return invoice.at; });
}

PeriodRows<QVariantMap> transactionsByPeriod(const QList<QVariantMap>& transactions, const StatisticsPeriod& period) {
    return byPeriod(transactions, period, [](const QVariantMap& row) { return StatisticsRow::eventInstant(row); });
}

QHash<QString, double> decodeLevels(const QString& text) {
    QHash<QString, double> levels;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) return levels;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        levels.insert(it.key(), statisticsNumber(it.value().toVariant()));
    return levels;
}

QString encodeLevels(const QHash<QString, double>& levels) {
    QJsonObject object;
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One page of the shop's levels, within what is left of the whole read's time.
QCoro::Task<QList<QVariantMap>> readLevelsPage(QString shopId, QDeadlineTimer deadline, int from, int to) {
    const int left = int(deadline.remainingTime());
    if (left <= 0) throw BackendError(u"Request timed out"_s, BackendError::kTimeoutCode);
    const TableQuery query = BackendClient::instance()
                                 .from(u"v2_statistics_product_settings"_s)
                                 .select(u"product_key,reorder_level"_s)
                                 .eq(u"shop_id"_s, shopId)
                                 .order(u"product_key"_s, false)
                                 .range(from, to)
                                 .timeout(left);
    co_return co_await query.rows();
}

// Each period a day wider on each side, so the exact cut (by each row's own
// event time) is made in memory. The periods are read as one window unless
// both are bounded and their windows lie apart (as this month's and last
// month's do): the days between them hold no row of either period. Apart means
// apart as texts, so that no stored time falls in both.
QList<FetchWindow> fetchWindows(const StatisticsPeriod& period) {
    const auto text = [](const QDateTime& bound, qint64 shift) {
        return bound.isValid() ? StoreTime::text(bound.addSecs(shift)) : QString();
    };
    constexpr qint64 kDay = 24 * 3600;
    const FetchWindow current{text(period.current.start, -kDay), text(period.current.end, kDay)};
    if (!period.previous || !period.previous->start.isValid()) return {current};
    const FetchWindow previous{text(period.previous->start, -kDay), text(period.previous->end, kDay)};
    if (!current.lower.isEmpty() && !previous.upper.isEmpty() && previous.upper < current.lower)
        return {current, previous};
    return {{previous.lower, current.upper}};
}

// The invoices and debt rows of the windows in turn; the lines stay untyped
// when no `products` are given.
WindowRows readWindows(TavlemDatabaseExecutor& db, const QString& shopId, const QList<FetchWindow>& windows,
                       const StatisticsProductIndex* products) {
    WindowRows rows;
    for (const FetchWindow& window : windows) {
        readInvoicesWithItems(db, shopId, window, products, rows);
        rows.transactions += readLiveRowsBetween(db, kTransactions, shopId, window);
    }
    return rows;
}

// The rows of both periods, later window first.
WindowRows readWindow(TavlemDatabaseExecutor& db, const QString& shopId, const StatisticsPeriod& period,
                      const StatisticsProductIndex* products) {
    return readWindows(db, shopId, fetchWindows(period), products);
}

// The same with the earlier window read on a sibling while the job's own
// connection reads the later one.
WindowRows readWindowBeside(LocalSnapshot& snapshot, const QString& shopId, const StatisticsPeriod& period,
                            const StatisticsProductIndex* products) {
    const QList<FetchWindow> windows = fetchWindows(period);
    if (windows.size() < 2) return readWindows(snapshot.db(), shopId, windows, products);
    std::function<WindowRows(TavlemDatabaseExecutor&)> earlier = [&](TavlemDatabaseExecutor& db) {
        return readWindows(db, shopId, windows.mid(1), products);
    };
    LocalSiblingRead<WindowRows> earlierRead(snapshot, std::move(earlier));
    WindowRows rows = readWindows(snapshot.db(), shopId, windows.mid(0, 1), products);
    rows.append(earlierRead.take());
    return rows;
}

StatisticsReport reportOver(LocalSnapshot& snapshot, const StatisticsDataSource::Request& request,
                            const StatisticsShopProducts& shop, const WindowRows& window);

} // namespace

QString StatisticsDataSource::preferenceKey(const QString& shopId) {
    return QStringLiteral("statistics_reorder_levels_") + shopId;
}

QHash<QString, double> StatisticsDataSource::levels(const QString& shopId) {
    return decodeLevels(AppPreferences::instance().getString(preferenceKey(shopId), QStringLiteral("{}")));
}

StatisticsLoader::StatisticsLoader()
    : m_marks(std::make_unique<StatisticsChangeMarks>(LocalDbChangeBus::instance())),
      m_kept(std::make_shared<StatisticsProductCache>()) {}

StatisticsLoader::~StatisticsLoader() = default;

QCoro::Task<StatisticsReport> StatisticsLoader::load(StatisticsPeriod period, QSet<QString> selectedSources,
                                                     int stagnantDays) {
    const QString shopId = (co_await SupabaseSessionService::instance().getSavedShopId()).trimmed();
    if (shopId.isEmpty()) throw StateError(kNoShop);
    TavlemLocalDatabase::instance().open();
    TavlemLocalDatabase::instance().database();
    StatisticsDataSource::Request request{shopId, std::move(period), std::move(selectedSources), stagnantDays,
                                          StatisticsDataSource::levels(shopId)};
    // Taken before the snapshot: whatever was delivered by now was committed before it.
    const StatisticsProductCache::Source source{TavlemLocalDatabase::instance().databasePath(),
                                                TavlemLocalDatabase::instance().generation(), shopId};
    LocalSnapshotReader::JobOf<StatisticsReport> build = [request = std::move(request), source, kept = m_kept,
                                                          changes = m_marks->take()](LocalSnapshot& snapshot) {
        // While the products are read whole, the window is read beside them
        // and its lines typed after; kept products type them as they are read.
        std::optional<WindowRows> window;
        const StatisticsProductCache::Meanwhile meanwhile{
            [&] { window = readWindowBeside(snapshot, request.shopId, request.period, nullptr); },
            [&](const StatisticsProductIndex& index) { window->type(snapshot, index); }};
        const StatisticsShopProducts& shop = kept->current(snapshot, source, changes, meanwhile);
        if (!window) window = readWindowBeside(snapshot, request.shopId, request.period, &shop.index);
        return reportOver(snapshot, request, shop, *window);
    };
    StatisticsReport report = co_await LocalSnapshotReader::instance().read(std::move(build));
    co_return report;
}

StatisticsTotals StatisticsDataSource::periodTotals(TavlemDatabaseExecutor& db, const QString& shopId,
                                                    const StatisticsPeriod& period) {
    const StatisticsProductIndex index = readStatisticsProducts(db, shopId);
    const WindowRows window = readWindow(db, shopId, period, &index);
    return StatisticsTotals(
        StatisticsReportCalculator::entries(invoicesByPeriod(window.invoices, period).current,
                                            transactionsByPeriod(window.transactions, period).current),
        false);
}

StatisticsReport StatisticsDataSource::buildReport(TavlemDatabaseExecutor& db, const Request& request) {
    const StatisticsShopProducts shop = readShopProducts(db, request.shopId);
    LocalSnapshot alone(db, {}, *QThreadPool::globalInstance());
    return reportOver(alone, request, shop, readWindow(db, request.shopId, request.period, &shop.index));
}

namespace {

StatisticsReport reportOver(LocalSnapshot& snapshot, const StatisticsDataSource::Request& request,
                            const StatisticsShopProducts& shop, const WindowRows& window) {
    TavlemDatabaseExecutor& db = snapshot.db();
    const StatisticsPeriod& period = request.period;
    const QString& shopId = request.shopId;
    const StatisticsProductIndex& index = shop.index;
    const StatisticsLastSales& lastSales = shop.lastSales;

    const PeriodRows<StatisticsInvoice> invoiceRows = invoicesByPeriod(window.invoices, period);
    const PeriodRows<QVariantMap> transactionRows = transactionsByPeriod(window.transactions, period);
    const QList<StatisticsInvoice>& currentInvoices = invoiceRows.current;
    const QList<QVariantMap>& currentTransactions = transactionRows.current;
    const QList<StatisticsInvoice>& previousInvoices = invoiceRows.previous;
    const QList<QVariantMap>& previousTransactions = transactionRows.previous;

    StatisticsReport report;
    report.period = period;
    // The product statistics and the entries read the same rows and write apart: they are made side by side.
    const QDateTime now = QDateTime::currentDateTime();
    LocalBesideTask calculating(snapshot, [&report, &currentInvoices, &index, &lastSales, &request, now] {
        report.stats = StatisticsCalculator::build(
            StatisticsReportCalculator::inventoryInvoices(currentInvoices), index,
            {lastSales.byKey, request.reorderLevels, request.stagnantDays, lastSales.uncertain, now});
    });
    report.uncertainInventoryHistory = int(lastSales.uncertain.size());
    report.maintenanceJobs = db.select(QStringLiteral("SELECT * FROM v2_maintenance_jobs WHERE shop_id = ?"), {shopId});
    report.pendingOperations =
        db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_outbox_operations "
                                    "WHERE shop_id = ? AND status IN ('pending', 'processing', 'failed')"),
                     {shopId})
            .value(QStringLiteral("n"))
            .toInt();
    report.lastSyncAt =
        statisticsDate(db.selectOne(QStringLiteral("SELECT MAX(last_success_at) AS at FROM local_table_sync_state "
                                                   "WHERE shop_id = ? AND last_success_at IS NOT NULL"),
                                    {shopId})
                           .value(QStringLiteral("at")));
    report.allEntries = StatisticsReportCalculator::entries(currentInvoices, currentTransactions);
    report.entries =
        request.selectedSources.isEmpty()
            ? report.allEntries
            : StatisticsReportCalculator::entries(currentInvoices, currentTransactions, request.selectedSources);
    report.previousEntries =
        StatisticsReportCalculator::entries(previousInvoices, previousTransactions, request.selectedSources);
    report.balances = {
        {QStringLiteral("رصيد الدرج"), LocalTreasuryStore::balanceIn(db, shopId)},
        {QStringLiteral("المحافظ"),
         liveSum(
             db,
             QStringLiteral("SELECT current_balance FROM v2_wallets WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0"),
             shopId, "current_balance")},
        {QStringLiteral("الماكينات"),
         liveSum(db,
                 QStringLiteral("SELECT balance FROM v2_machines WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0"),
                 shopId, "balance")},
        {QStringLiteral("الخزائن"),
         liveSum(db,
                 QStringLiteral("SELECT amount FROM v2_treasuries WHERE shop_id = ? AND type = 'ACCOUNT' "
                                "AND COALESCE(is_deleted, 0) = 0"),
                 shopId, "amount")},
    };
    report.products = index.products();
    report.generatedAt = QDateTime::currentDateTime();
    report.selectedSources = request.selectedSources;
    report.stagnantDays = request.stagnantDays;
    report.summarise();
    calculating.wait();
    return report;
}

} // namespace

QCoro::Task<QList<QVariantMap>> StatisticsDataSource::reorderProducts(QString shopId) {
    TavlemLocalDatabase::instance().openedDatabase();
    std::function<QList<QVariantMap>(TavlemDatabaseExecutor&)> read = [shopId](TavlemDatabaseExecutor& db) {
        return db.select(kStatisticsProductsQuery, {shopId});
    };
    co_return co_await LocalSnapshotReader::instance().read<QList<QVariantMap>>(std::move(read));
}

QCoro::Task<void> StatisticsDataSource::saveLevel(QString productKey, double level) {
    PermissionAccess::require(u"statistics.reorder"_s);
    if (!std::isfinite(level) || level < 0) throw InvalidArgumentError(u"حد إعادة الطلب غير صحيح"_s);
    const QString shopId = (co_await SupabaseSessionService::instance().getSavedShopId()).trimmed();
    if (shopId.isEmpty()) throw StateError(kNoShop);
    QVariantMap args;
    args.insert(u"p_shop_id"_s, shopId);
    args.insert(u"p_product_key"_s, productKey);
    args.insert(u"p_level"_s, level);
    co_await BackendClient::instance().rpc(u"v2_set_statistics_reorder"_s, args, kSaveTimeoutMs);
    QHash<QString, double> stored = levels(shopId);
    stored.insert(productKey, level);
    AppPreferences::instance().setString(preferenceKey(shopId), encodeLevels(stored));
}

QCoro::Task<bool> StatisticsDataSource::refreshLevels() {
    const QString shopId = (co_await SupabaseSessionService::instance().getSavedShopId()).trimmed();
    if (shopId.isEmpty()) co_return false;
    const QDeadlineTimer deadline(kRefreshTimeoutMs);
    SupabasePagedReader::PageRequest page = [shopId, deadline](int from, int to) {
        return readLevelsPage(shopId, deadline, from, to);
    };
    const QList<QVariantMap> rows = co_await SupabasePagedReader::readAll(std::move(page));
    QHash<QString, double> fresh;
    for (const QVariantMap& row : rows)
        fresh.insert(row.value(u"product_key"_s).toString(), statisticsNumber(row.value(u"reorder_level"_s)));
    const QString freshText = encodeLevels(fresh);
    if (freshText == encodeLevels(levels(shopId))) co_return false;
    AppPreferences::instance().setString(preferenceKey(shopId), freshText);
    co_return true;
}
