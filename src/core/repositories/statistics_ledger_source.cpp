/*
 * Builds the movement ledger of the saved shop from the local database, after an optional download
 * of the server's journal, audit logs and operation contexts. load() checks the right, makes sure
 * the cache tables exist, refreshes when asked, then hands read() and the ledger builder to the
 * snapshot reader as one job. refresh() and read() meet in the cache tables alone: the first
 * writes them in one transaction, the second merges them with the shop's own tables. A failed
 * refresh therefore still gives a ledger, made from what was cached before.
 */
#include "repositories/statistics_ledger_source.h"

#include "errors/tavlem_error.h"
#include "ledger/ledger_journal_cache.h"
#include "ledger/ledger_journal_times.h"
#include "ledger/movement_ledger_builder.h"
#include "local_db/ledger_event_times.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/tavlem_local_database.h"
#include "models/movement_event_time.h"
#include "remote/backend_client.h"
#include "remote/table_query.h"
#include "services/audit_log_entry.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "utils/log.h"
#include "utils/single_flight.h"

#include <QHash>
#include <QPointer>
#include <QThreadPool>

#include <memory>

using MovementEventTime::ledgerMap;
using MovementEventTime::ledgerText;

namespace {

// Both caches have the same shape, one encoded server row per shop and id, which lets prepare()
// and the refresh handle them in one loop.
const QString kAuditCache = QStringLiteral("local_movement_audit_cache");
const QString kContextCache = QStringLiteral("local_movement_context_cache");

// The columns anything reads of the shop's products and transactions: the
// builder, the event times, the operation details, the cash details and the
// search. Read whole, those two tables were most of the job's read.
const QStringList kProductColumns{
    QStringLiteral("id"),           QStringLiteral("firebase_doc_id"), QStringLiteral("name"),
    QStringLiteral("count"),        QStringLiteral("created_at"),      QStringLiteral("updated_at"),
    QStringLiteral("operation_id"), QStringLiteral("device_id"),       QStringLiteral("is_deleted")};
// A reader that needs another column must have it added here: a column left out raises no error,
// its value just comes back empty from the row.
const QStringList kTransactionColumns{QStringLiteral("id"),
                                      QStringLiteral("firebase_doc_id"),
                                      QStringLiteral("transaction_type"),
                                      QStringLiteral("title"),
                                      QStringLiteral("note"),
                                      QStringLiteral("amount"),
                                      QStringLiteral("debt_type"),
                                      QStringLiteral("person_name"),
                                      QStringLiteral("customer_id"),
                                      QStringLiteral("invoice_id"),
                                      QStringLiteral("happened_at"),
                                      QStringLiteral("created_at"),
                                      QStringLiteral("updated_at"),
                                      QStringLiteral("operation_id"),
                                      QStringLiteral("device_id"),
                                      QStringLiteral("is_deleted")};

// Deleted rows come along, since the shop is the sole filter; whoever uses the rows has to look at
// is_deleted. Table and column names go into the SQL text as they are, so they must be fixed names
// of this code, while the shop id is bound.
DbRows shopRows(TavlemDatabaseExecutor& db, const QString& table, const QString& shopId,
                const QStringList& columns = {QStringLiteral("*")}) {
    return db.select(QStringLiteral("SELECT %1 FROM %2 WHERE shop_id=?").arg(columns.join(QLatin1Char(',')), table),
                     {shopId});
}

// Unpacks the cached server rows, so that they can be read by column name like rows of the local
// tables.
DbRows cachedPayloads(TavlemDatabaseExecutor& db, const QString& cache, const QString& shopId) {
    DbRows rows;
    for (const DbRow& row : db.select(QStringLiteral("SELECT payload FROM %1 WHERE shop_id=?").arg(cache), {shopId}))
        rows.append(ledgerMap(row.value(QStringLiteral("payload"))));
    return rows;
}

// The shop's members' names by each id they go by.
QHash<QString, QString> memberNames(TavlemDatabaseExecutor& db, const QString& shopId) {
    QHash<QString, QString> members;
    for (const DbRow& row : shopRows(db, QStringLiteral("v2_shop_members"), shopId)) {
        QString name = ledgerText(row, QStringLiteral("display_name"));
        // A member without a display name goes by the email, so the actor of a movement is still
        // named.
        if (name.isEmpty()) name = ledgerText(row, QStringLiteral("email"));
        for (const char* key : {"id", "user_id", "firebase_user_id"}) {
            const QString id = ledgerText(row, QLatin1String(key));
            // An empty id is skipped; otherwise a movement without an actor would look up the
            // empty key and get some member's name.
            if (!id.isEmpty()) members.insert(id, name);
        }
    }
    return members;
}

// Names by id, filled in read() while the tables pass through, then used for both the stock rows
// and the journal.
struct WarehouseNames {
    QHash<QString, QString> warehouses;
    QHash<QString, QString> products;

    QString label(const QString& warehouseId, const QString& productId) const;
};

// Gives "warehouse • product". An id that is not found and a stored empty name both end in the
// general word, so a label never has an empty half.
QString WarehouseNames::label(const QString& warehouseId, const QString& productId) const {
    QString warehouse = warehouses.value(warehouseId);
    QString product = products.value(productId);
    if (warehouse.isEmpty()) warehouse = QStringLiteral("مستودع");
    if (product.isEmpty()) product = QStringLiteral("صنف سابق");
    return warehouse + QStringLiteral(" • ") + product;
}

// The keyset pages of one server table, every request within the time-out.
struct KeysetRead {
    QString table;
    QString key;
    // Tells where the paging starts: a numeric key after 0, a text key with no lower bound.
    bool numeric = false;
};

// Pages by key instead of by offset: each request asks for the rows after the last key seen, so
// rows added meanwhile don't shift the later pages. The key must be unique within the shop,
// because rows sharing the last key of a page would be passed over. The parameters are taken by
// value, as they have to outlive the caller's arguments while the coroutine waits.
QCoro::Task<QList<QVariantMap>> readAllPages(QString shopId, KeysetRead read) {
    QList<QVariantMap> all;
    QVariant after = read.numeric ? QVariant(0) : QVariant();
    for (;;) {
        TableQuery query = BackendClient::instance()
                               .from(read.table)
                               .select()
                               .eq(QStringLiteral("shop_id"), shopId)
                               .order(read.key, true)
                               .limit(StatisticsLedgerSource::kPageSize)
                               .timeout(StatisticsLedgerSource::kRequestTimeoutMs);
        // Left out of a text key's first request, where `after` is still invalid.
        if (after.isValid()) query.gt(read.key, after);
        const QList<QVariantMap> page = co_await query.rows();
        all.append(page);
        // Only an empty page ends the read: a server answers a read with at most its
        // cap of rows, which may be fewer than a page.
        if (page.isEmpty()) break;
        // The page is ordered by this key, so its last row holds the highest one. If a page ends
        // at id 812, the next request asks for ids above 812, however many rows the page had.
        after = page.last().value(read.key);
    }
    co_return all;
}

// One shop's refresh: the flight that callers join, and the result they read once it ends.
struct RefreshState {
    SingleFlight flight;
    bool result = false;
};

// Refreshes in progress by shop id. No lock guards the map, so refresh() has to be called from one
// thread.
QHash<QString, std::shared_ptr<RefreshState>>& refreshing() {
    static QHash<QString, std::shared_ptr<RefreshState>> map;
    return map;
}

// Downloads everything before the first write, so a request that fails midway leaves the caches as
// they were. Errors are logged and turned into false here, which is why callers need no catch for
// a lost connection.
QCoro::Task<bool> runRefresh(QString shopId) {
    try {
        const QVariantMap epoch = co_await BackendClient::instance()
                                      .from(QStringLiteral("v2_movement_journal_epoch"))
                                      .select(QStringLiteral("started_at"))
                                      .eq(QStringLiteral("id"), 1)
                                      .timeout(StatisticsLedgerSource::kRequestTimeoutMs)
                                      .single();
        const QList<QVariantMap> journal =
            co_await readAllPages(shopId, {QStringLiteral("v2_movement_journal"), QStringLiteral("id"), true});
        const QList<QVariantMap> audits =
            co_await readAllPages(shopId, {QStringLiteral("v2_audit_logs"), QStringLiteral("id"), false});
        QList<QVariantMap> contexts = co_await readAllPages(
            shopId, {QStringLiteral("v2_movement_operation_context"), QStringLiteral("operation_id"), false});
        // The contexts are keyed by operation_id, but the cache tables and the loop below go by
        // "id"; the copy lets the contexts be stored like the audits.
        for (QVariantMap& row : contexts) row.insert(QStringLiteral("id"), row.value(QStringLiteral("operation_id")));

        // Fetched after the last wait, so no database reference is held while the coroutine is
        // suspended.
        TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
        StatisticsLedgerSource::prepare(db);
        // The start time, the journal and both caches change in one transaction, so a ledger read
        // doesn't see a new journal beside old audits.
        db.transaction([&] {
            db.execute(QStringLiteral("INSERT INTO local_movement_journal_metadata(shop_id,started_at,refreshed_at) "
                                      "VALUES(?,?,?) ON CONFLICT(shop_id) DO UPDATE SET "
                                      "started_at=excluded.started_at,refreshed_at=excluded.refreshed_at"),
                       {shopId, ledgerText(epoch, QStringLiteral("started_at")),
                        QDateTime::currentDateTime().toString(Qt::ISODateWithMs)});
            LedgerJournalCache::store(db, shopId, journal);
            // Pointers, so that the downloaded lists are not copied into the array.
            const std::pair<const QString*, const QList<QVariantMap>*> caches[] = {{&kAuditCache, &audits},
                                                                                   {&kContextCache, &contexts}};
            for (const auto& [cache, rows] : caches) {
                // The stored payloads are read once per cache and compared in memory, which spares
                // a write for each row that has not changed.
                QHash<QString, QString> stored;
                for (const DbRow& row :
                     db.select(QStringLiteral("SELECT id,payload FROM %1 WHERE shop_id=?").arg(*cache), {shopId}))
                    stored.insert(row.value(QStringLiteral("id")).toString(),
                                  row.value(QStringLiteral("payload")).toString());
                const QString upsert = QStringLiteral(
                                           "INSERT INTO %1(shop_id,id,payload) VALUES(?,?,?) "
                                           "ON CONFLICT(shop_id,id) DO UPDATE SET payload=excluded.payload")
                                           .arg(*cache);
                for (const QVariantMap& row : *rows) {
                    const QString id = row.value(QStringLiteral("id")).toString();
                    // The comparison is between texts, so a row has to be encoded the same way
                    // each time; a change in the encoding makes the next refresh rewrite the
                    // cached rows.
                    const QString payload = LedgerJournalCache::encode(row);
                    const auto it = stored.constFind(id);
                    // Writes new and changed rows. Cached rows that the server did not return are
                    // left in place.
                    if (it == stored.constEnd() || *it != payload) db.execute(upsert, {shopId, id, payload});
                }
            }
        });
        co_return true;
    } catch (const std::exception& error) {
        tlog::warn(QStringLiteral("ledger"), QStringLiteral("refresh failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

} // namespace

// Creates what is missing and leaves existing tables alone, so it can be called before each use.
// It has to run before read(), whose queries name these tables and would fail without them.
void StatisticsLedgerSource::prepare(TavlemDatabaseExecutor& db) {
    LedgerJournalTable::prepare(db);
    for (const QString& cache : {kAuditCache, kContextCache})
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (shop_id TEXT NOT NULL, id TEXT NOT NULL, "
                                  "payload TEXT NOT NULL, PRIMARY KEY(shop_id,id))")
                       .arg(cache));
    db.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS local_movement_journal_metadata (shop_id TEXT PRIMARY KEY, "
                       "started_at TEXT NOT NULL, refreshed_at TEXT NOT NULL)"));
}

// Calls for the same shop share one RefreshState, so a caller that joins a running refresh gets
// that run's result instead of starting a second download.
QCoro::Task<bool> StatisticsLedgerSource::refresh(QString shopId) {
    auto& map = refreshing();
    std::shared_ptr<RefreshState> state = map.value(shopId);
    if (!state) {
        state = std::make_shared<RefreshState>();
        map.insert(shopId, state);
    }
    // The body holds the state by shared pointer, so it stays alive even if the map's entry is
    // removed during the run.
    std::function<QCoro::Task<void>()> body = [state, shopId]() -> QCoro::Task<void> {
        state->result = co_await runRefresh(shopId);
    };
    co_await state->flight.run(std::move(body));
    const bool result = state->result;
    // Drops the entry once the flight is over, but just when it is still this one. Say A and B
    // wait on the same state: A resumes first and removes it, then C starts a refresh with a new
    // state. B now finds C's entry and must leave it, or a fourth caller would not join C.
    if (!state->flight.isRunning() && refreshing().value(shopId) == state) refreshing().remove(shopId);
    co_return result;
}

MovementLedgerBuilder::Inputs StatisticsLedgerSource::read(TavlemDatabaseExecutor& db, const QString& shopId,
                                                           bool refreshed) {
    // Without siblings the journal's parts are read here, one after another.
    LocalSnapshot alone(db, {}, *QThreadPool::globalInstance());
    return read(alone, shopId, refreshed);
}

// Starts the journal's parts first, reads the other tables on the job's own connection meanwhile,
// and takes the journal last. Labels and event times are joined on in memory. The tables of
// prepare() must already exist.
MovementLedgerBuilder::Inputs StatisticsLedgerSource::read(LocalSnapshot& snapshot, const QString& shopId,
                                                           bool refreshed) {
    TavlemDatabaseExecutor& db = snapshot.db();
    MovementLedgerBuilder::Inputs in;
    in.refreshed = refreshed;
    // Read first, so each part names its rows' actors where it was read.
    const QHash<QString, QString> members = memberNames(db, shopId);
    // The callback may run on the threads that read the parts, so it does no more than look up
    // `members`. That map is declared before the parts and so outlives them. An unknown actor gets
    // an empty name.
    LedgerJournalParts journalParts(snapshot, shopId, kJournalParts, [&members](std::span<LedgerJournalRow> rows) {
        for (LedgerJournalRow& row : rows)
            row.snapshot.insert(QStringLiteral("actor_name"), members.value(row.actorUserId));
    });
    const DbRow metadata = db.selectOne(
        QStringLiteral("SELECT started_at FROM local_movement_journal_metadata WHERE shop_id=?"), {shopId});

    WarehouseNames names;
    // Deleted products are included, which lets older movements still find their product's name.
    in.products = shopRows(db, QStringLiteral("v2_products"), shopId, kProductColumns);
    for (const QVariantMap& row : in.products)
        names.products.insert(ledgerText(row, QStringLiteral("id")), ledgerText(row, QStringLiteral("name")));
    for (const QVariantMap& row : shopRows(db, QStringLiteral("v2_warehouses"), shopId))
        names.warehouses.insert(ledgerText(row, QStringLiteral("id")), ledgerText(row, QStringLiteral("name")));
    in.warehouseStocks = shopRows(db, QStringLiteral("v2_warehouse_product_stocks"), shopId);
    // The builder gets the label ready made; the journal's warehouse rows are labelled by the same
    // function further down, so both sides show the same text.
    for (QVariantMap& row : in.warehouseStocks)
        row.insert(QStringLiteral("account_label"), names.label(ledgerText(row, QStringLiteral("warehouse_id")),
                                                                ledgerText(row, QStringLiteral("product_id"))));

    in.invoices = shopRows(db, QStringLiteral("v2_invoices"), shopId);
    // Groups the lines of all invoices after one query, instead of one query per invoice.
    QHash<QString, QVariantList> items;
    for (const DbRow& item : shopRows(db, QStringLiteral("v2_invoice_items"), shopId))
        items[item.value(QStringLiteral("invoice_id")).toString()].append(item);
    // An invoice without lines gets an empty list, so the key is present on each invoice.
    for (QVariantMap& invoice : in.invoices)
        invoice.insert(QStringLiteral("v2_invoice_items"), items.value(invoice.value(QStringLiteral("id")).toString()));

    // Merges the audits by id, the cached server rows first and the local table second; a local
    // row takes the place of its cached copy. Cached a, b and local b, c give a, the local b, then
    // c.
    QHash<QString, int> auditIndex;
    DbRows audits;
    for (const DbRows& source :
         {cachedPayloads(db, kAuditCache, shopId), shopRows(db, QStringLiteral("v2_audit_logs"), shopId)})
        for (const DbRow& row : source) {
            const QString id = ledgerText(row, QStringLiteral("id"));
            const auto it = auditIndex.constFind(id);
            if (it != auditIndex.constEnd()) {
                audits[*it] = row;
            } else {
                auditIndex.insert(id, int(audits.size()));
                audits.append(row);
            }
        }
    for (const DbRow& row : audits) {
        // Deleted rows are dropped after the merge, not before: when the local copy of an audit is
        // deleted and the cached one is not, filtering first would bring the cached one back.
        if (statisticsDeleted(row)) continue;
        QVariantMap live = row;
        live.insert(QStringLiteral("action_label"), AuditLogEntry::fromRow(row).actionLabel());
        in.auditRows.append(live);
    }

    // Operations still in the outbox under one of these three states; the builder gets their ids
    // apart from the rows themselves.
    for (const DbRow& row :
         db.select(QStringLiteral("SELECT operation_id FROM local_outbox_operations WHERE shop_id=? AND "
                                  "status IN ('pending','processing','failed')"),
                   {shopId}))
        in.pendingOperationIds.insert(row.value(QStringLiteral("operation_id")).toString());
    in.transactions = shopRows(db, QStringLiteral("v2_transactions"), shopId, kTransactionColumns);
    in.treasuries = shopRows(db, QStringLiteral("v2_treasuries"), shopId);
    in.maintenanceJobs = shopRows(db, QStringLiteral("v2_maintenance_jobs"), shopId);
    in.wallets = shopRows(db, QStringLiteral("v2_wallets"), shopId);
    in.machines = shopRows(db, QStringLiteral("v2_machines"), shopId);
    in.stockMovements = shopRows(db, QStringLiteral("v2_stock_movements"), shopId);
    // Needs the merged audits, so it comes after that loop. The outbox is read here in full,
    // whatever the status, unlike the pending ids above.
    const LedgerEventTimes eventTimes({in.auditRows, cachedPayloads(db, kContextCache, shopId),
                                       shopRows(db, QStringLiteral("local_outbox_operations"), shopId)});
    // The tables' times need no journal: set while its parts may still be read.
    eventTimes.applyTo({{QStringLiteral("v2_invoices"), &in.invoices},
                        {QStringLiteral("v2_transactions"), &in.transactions},
                        {QStringLiteral("v2_treasuries"), &in.treasuries},
                        {QStringLiteral("v2_maintenance_jobs"), &in.maintenanceJobs}});

    // Every table of the job's own is read: the rest needs the journal.
    QList<LedgerJournalRow> journal = journalParts.take();
    // Labels wait until now because they need the warehouse and product names, which were read
    // while the parts were under way.
    for (LedgerJournalRow& row : journal)
        if (row.account.kind == QLatin1String("warehouse"))
            row.account.label = names.label(row.snapshot.fields().warehouseId, row.snapshot.fields().productId);
    LedgerJournalTimes::applyTo(eventTimes, journal);
    in.journal = std::move(journal);
    // Before the first stored refresh there is no metadata row, and the value passed on is empty.
    in.journalStartedAt = statisticsDate(metadata.value(QStringLiteral("started_at")));
    return in;
}

// With `remote` false the ledger comes from the local database alone. The right and the shop are
// checked before any download or read, and either one missing throws a BusinessError whose text is
// meant for the user.
QCoro::Task<std::shared_ptr<const MovementLedger>> StatisticsLedgerSource::load(bool remote) {
    if (!ShopContext::instance().permissions().allowsAction(QStringLiteral("statistics.ledger")))
        throw BusinessError(QStringLiteral("ليس لديك صلاحية عرض التقارير"));
    const QString shopId = (co_await SupabaseSessionService::instance().getSavedShopId()).trimmed();
    if (shopId.isEmpty()) throw BusinessError(QStringLiteral("لم يتم اختيار المحل"));
    // Done even when no refresh follows: the job reads the cache tables, which a new database does
    // not have yet.
    prepare(TavlemLocalDatabase::instance().openedDatabase());
    // Not a co_await inside ?: (g++ 12 destroys that expression's temporaries twice).
    bool refreshed = false;
    // A refresh that fails does not stop the load; the false goes into the builder's inputs, and
    // the ledger is made from the cached rows.
    if (remote) refreshed = co_await refresh(shopId);
    // Repeated because the refresh may have waited long: the database is asked for anew, so the
    // tables exist in the one that is open now.
    prepare(TavlemLocalDatabase::instance().openedDatabase());
    // The job captures by value, as it runs later and away from this coroutine's own steps.
    LocalSnapshotReader::JobOf<std::shared_ptr<const MovementLedger>> job =
        [shopId, refreshed](LocalSnapshot& snapshot) -> std::shared_ptr<const MovementLedger> {
        // Read and build both happen inside the job, so the caller's thread receives a finished
        // ledger, shared as const instead of copied.
        return std::make_shared<MovementLedger>(MovementLedgerBuilder::build(read(snapshot, shopId, refreshed)));
    };
    co_return co_await LocalSnapshotReader::instance().read(std::move(job));
}
