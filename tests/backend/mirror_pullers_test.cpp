/*
 * Runs the mirror pullers and their paged reader against a Postgres server behind a REST gateway
 * and checks what they hand over or write into the local SQLite file. A typical test seeds rows
 * with server() or seedProducts(), caps the gateway's page size, awaits a pull, and compares
 * local() or db() reads with counts worked out from the seed or with the server's own answer. The
 * cap has to be set before the pull, or the short pages under test do not occur. Races are staged
 * with TableHeld: a pull or upload is started, proved to be waiting on the held table, overtaken
 * by another write, then released and awaited. Failures part way through a pull are staged with
 * SQLite triggers that abort a chosen row.
 */
#include "outbox_upload_fixture.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_search_grams.h"
#include "local_db/local_sync_cursor_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_warehouse_backend.h"
#include "support/await_task.h"
#include "sync/mirror/customer_local_sync_service.h"
#include "sync/mirror/deferred_row_pulls.h"
#include "sync/mirror/invoice_local_sync_service.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/product_local_sync_service.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "sync/mirror/transaction_local_sync_service.h"
#include "sync/mirror/warehouse_local_sync_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUuid>

#include <libpq-fe.h>

namespace {

// The shop's product ids as a paged read in change order asks for them.
SupabasePagedReader::QueryBuilder productKeysOf(const QString& shop) {
    // The shop is captured by value: the builder is called after productKeysOf has returned, when
    // a reference to the parameter could dangle.
    return [shop] {
        // The change time is selected beside the id because the reads below are told to page by
        // that column. Order and limit are left to the reader.
        return MirrorSyncContext::client().from("v2_products").select("id, server_updated_at").eq("shop_id", shop);
    };
}

// The ids a paged read hands over, in its order, and how many rows it had read at each page.
struct IdsRead {
    // A list rather than a set, so that a row handed over twice or out of order shows up when it
    // is compared with the expected ids.
    QStringList ids;
    // A running total, not the page's own size: 180 rows in pages of 20 begin with 20 and end with
    // 180.
    QList<qint64> pages;
    // The handler writes through `this`, so the IdsRead must stay alive and in place until the
    // read it was given to has been awaited.
    SupabasePagedReader::PageHandler taker() {
        return [this](QList<QVariantMap> page, qint64 readSoFar) -> QCoro::Task<void> {
            for (const QVariantMap& row : page) ids << row.value("id").toString();
            pages << readSoFar;
            // Nothing is awaited here; co_return is what makes the lambda a coroutine and so lets
            // it return a QCoro::Task.
            co_return;
        };
    }
};

// A session of its own holding a server table in a lock mode until released:
// statements that the mode bars wait there (SHARE: writes; ACCESS EXCLUSIVE:
// reads too).
class TableHeld {
public:
    // LOCK TABLE waits until the lock is granted, so once the constructor returns the table is
    // held and a statement started afterwards is sure to meet the lock.
    TableHeld(const QByteArray& conninfo, const QString& table, const QString& mode)
        : m_conn(PQconnectdb(conninfo.constData())) {
        // Postgres keeps a table lock until the transaction ends and refuses LOCK TABLE outside
        // one, so the transaction is opened first and left open.
        run("BEGIN");
        // The temporary byte array lives until the end of this full expression, so the pointer
        // stays valid while run() uses it.
        run(QStringLiteral("LOCK TABLE public.%1 IN %2 MODE").arg(table, mode).toUtf8().constData());
    }
    // Closing the session ends its transaction.
    ~TableHeld() { PQfinish(m_conn); }
    // Ending the transaction drops the lock and lets the waiting statements go on; the session
    // itself stays open until the destructor.
    void release() { run("COMMIT"); }

private:
    void run(const char* statement) {
        PGresult* result = PQexec(m_conn, statement);
        // PGRES_COMMAND_OK is the status of statements that return no rows. A SELECT sent through
        // here would answer PGRES_TUPLES_OK and be treated as an error.
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        // The text is copied before PQclear, which frees the result that the message belongs to.
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        if (!ok) throw std::runtime_error(statement + (": " + message));
    }
    PGconn* m_conn;
};

// Adds to the upload fixture what the pull tests share: short reads of the local file, bulk
// products on the server, a wait for a blocked statement and a record of the keys announced on the
// change bus.
class MirrorPullTest : public OutboxUploadTest {
protected:
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    // Returns the first column of the first row as text, so callers select a single value and
    // compare numbers as strings. No row and a stored NULL both come back as empty text.
    QString local(const QString& sql, const QVariantList& args = {}) {
        const DbRow row = db().selectOne(sql, args);
        return row.isEmpty() ? QString() : row.first().toString();
    }
    // Without braces the id is 36 characters of hex digits and hyphens, so a prefix built from it
    // holds no LIKE wildcard and can be cut off again by its length.
    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    // Waits until a statement waits for a lock on the server table.
    bool someoneWaitsOn(const QString& table) {
        // Callers assert the result: going on after a timeout would stage the race without
        // anything actually waiting.
        return waitUntil(
            [&] {
                // The session that holds the table has a granted lock and is not counted; a count
                // above zero means another statement is queued behind it. Reading pg_locks does
                // not itself touch the held table.
                return serverValue(
                           "SELECT count(*) FROM pg_locks WHERE relation = ('public.' || $1)::regclass "
                           "AND NOT granted",
                           {table}) != "0";
            },
            10000);
    }
    // `count` server products of the shop ("<prefix>1" ... "<prefix><count>").
    void seedProducts(const QString& prefix, int count) {
        // One INSERT makes the whole set, so the rows share one server_updated_at. Reads by change
        // time therefore have to divide pages by id within a single time.
        server(
            "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, price_sell) "
            "SELECT $1 || g, $2, $1 || g, 'P' || g, 'goods', 1, 100 FROM generate_series(1, $3::int) g",
            {prefix, shopId, count});
    }
    // The row keys the bus reported for `table` while `action` ran (null: the whole table).
    std::optional<QSet<QString>> keysWritten(const QString& table, const std::function<void()>& action) {
        // The spy is attached before the action runs, so changes announced during it are recorded.
        QSignalSpy spy(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed);
        // The action runs inside a batch, and events are processed after it, so that notices
        // delivered late still reach the spy before it is read.
        LocalDbChangeBus::instance().batch(action);
        processEvents();
        QSet<QString> keys;
        for (const auto& emission : spy) {
            const auto change = emission.at(0).value<LocalDbChange>();
            if (change.table != table) continue;
            // A whole-table notice names no keys. Returning null keeps it apart from an empty set,
            // which means that nothing was reported for the table.
            if (change.wholeTable) return std::nullopt;
            keys.unite(change.keys);
        }
        return keys;
    }
};

// Paging by row range has to go on from the rows received, not from the rows asked for, because
// the gateway may answer fewer than the range spans.
TEST_F(MirrorPullTest, AServerThatAnswersShortPagesLosesNoRow) {
    seedProducts(newId() + "-", 250);
    // The cap is below the 500 rows each range asks for, so a full page never arrives and a short
    // page cannot be taken for the end.
    backend.capPageRows(100);
    QStringList ranges;
    const QString shop = shopId;
    const auto rows = awaitTask(SupabasePagedReader::readAll([&ranges, shop](int from, int to) {
        ranges << QStringLiteral("%1-%2").arg(from).arg(to);
        return MirrorSyncContext::client()
            .from("v2_products")
            .select("id")
            .eq("shop_id", shop)
            .order("id")
            .range(from, to)
            .rows();
    }));
    // The answers hold 100, 100, 50 and 0 rows. Each start is the sum so far (0, 100, 200, 250),
    // and the empty answer ends the read. Stepping by 500 would have skipped rows 100 to 249.
    EXPECT_EQ(ranges, (QStringList{"0-499", "100-599", "200-699", "250-749"}));
    QSet<QString> ids;
    for (const QVariantMap& row : rows) ids.insert(row.value("id").toString());
    // Counted as distinct ids, so a row read twice cannot stand in for one that was left out.
    EXPECT_EQ(ids.size(), 250);
}

// Paging by key asks for the rows after the last one seen, so it depends neither on offsets nor on
// how many rows a page holds.
TEST_F(MirrorPullTest, AReadAfterKeysSeesEveryRowOnceEvenInShortPages) {
    seedProducts(newId() + "-", 250);
    backend.capPageRows(100);
    QList<std::optional<QString>> asked;
    QStringList ids;
    const QString shop = shopId;
    awaitTask(SupabasePagedReader::readPagesAfterKey(
        [&asked, shop](std::optional<QString> after, int limit) {
            // Each request notes the key it was given, which lets the test check afterwards where
            // every page started.
            asked << after;
            TableQuery query = MirrorSyncContext::client().from("v2_products").select("id").eq("shop_id", shop);
            // The comparison is strict: the last row of a page must not come back as the first of
            // the next. The first request has no key and so no filter.
            if (after) query.gt("id", *after);
            return query.order("id", true).limit(limit).rows();
        },
        "id",
        [&ids](QList<QVariantMap> page, qint64) -> QCoro::Task<void> {
            for (const QVariantMap& row : page) ids << row.value("id").toString();
            co_return;
        }));
    // The total and the number of distinct ids are both 250: the first shows that nothing was lost
    // or repeated in sum, the second that no repeat hides a gap.
    EXPECT_EQ(ids.size(), 250);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 250);
    ASSERT_EQ(asked.size(), 4); // three short pages and the empty one
    EXPECT_FALSE(asked.first().has_value());
    // The second request starts after the hundredth id, the last row of the first capped page,
    // although the limit asked for was larger or equal.
    EXPECT_EQ(asked.at(1), ids.at(99));
}

TEST_F(MirrorPullTest, AReadInChangeOrderSeesEveryRowOnceInThatOrderWhetherRowsShareTheirTimeOrNot) {
    // 180 rows of one transaction share their time; 25 of them, as if changed
    // one by one afterwards, each get a later time of their own (the last
    // written, the earliest).
    const QString prefix = newId() + "-";
    seedProducts(prefix, 180);
    // The trigger is switched off around the update so that the times written below stay as given.
    server("ALTER TABLE v2_products DISABLE TRIGGER v2_touch_server_updated_at");
    // The number after the prefix sets the shift: row 156 moves 200 - 156 = 44 seconds on and row
    // 180 moves 20. Among these rows the change order is thus the reverse of their numbering.
    server(
        "UPDATE v2_products SET server_updated_at = server_updated_at + (200 - substr(id, length($1) + 1)::int) "
        "* interval '1 second' WHERE id LIKE $1 || '%' AND substr(id, length($1) + 1)::int > 155",
        {prefix});
    server("ALTER TABLE v2_products ENABLE TRIGGER v2_touch_server_updated_at");
    // With 20 rows a page, the 155 rows that share a time spread over more than seven pages. A
    // reader that went on from the time alone would lose or repeat rows at those page ends.
    backend.capPageRows(20);
    IdsRead read;
    awaitTask(SupabasePagedReader::readPagesInKeyOrder(productKeysOf(shopId), "server_updated_at", read.taker()));
    const QStringList& ids = read.ids;
    const QList<qint64>& pages = read.pages;
    QStringList expected;
    // The server's own sort gives the expected list: by time, and by id where times are equal.
    for (const QVariantMap& row :
         server("SELECT id FROM v2_products WHERE shop_id = $1 ORDER BY server_updated_at, id", {shopId}))
        expected << row.value("id").toString();
    EXPECT_EQ(ids, expected);
    // The first page carries the capped 20 rows and the last total is 180, so the handler is told
    // of progress page by page.
    EXPECT_EQ(pages.first(), 20);
    EXPECT_EQ(pages.last(), 180);
}

TEST_F(MirrorPullTest, ASplitReadSeesEveryRowOnceInChangeOrderWhateverItsIdsEndWith) {
    // Ids ending in every read's characters and in none of the listed ones;
    // most rows share one time, a few each have a later one.
    const QString prefix = newId() + "-";
    // The last character runs through a list of 20: row 1 ends in '1', row 16 in 'X', row 18 in
    // '_', row 20 in '0'. Hexadecimal digits and other characters both occur, so a split by the
    // id's ending has to cover the rest as well.
    server(
        "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, price_sell) SELECT $1 || g || "
        "substr('0123456789abcdefXZ_-', 1 + g % 20, 1), $2, $1 || g, 'P' || g, 1 FROM generate_series(1, 230) g",
        {prefix, shopId});
    server("ALTER TABLE v2_products DISABLE TRIGGER v2_touch_server_updated_at");
    // In LIKE the trailing '_' matches any one character, so each number finds its own row
    // whatever that row ends with. Row 3 moves 3 seconds on, row 9 moves 2, and row 21 stays where
    // it was since 21 % 7 is 0.
    server(
        "UPDATE v2_products SET server_updated_at = server_updated_at + (g % 7) * interval '1 second' "
        "FROM generate_series(1, 230) g WHERE id LIKE $1 || g || '_' AND g % 3 = 0",
        {prefix});
    server("ALTER TABLE v2_products ENABLE TRIGGER v2_touch_server_updated_at");
    backend.capPageRows(15);
    IdsRead read;
    // The split read converts the rows it receives through this function; handing them back
    // unchanged lets the same taker collect the ids.
    const std::function<QList<QVariantMap>(QList<QVariantMap>)> asRead = [](QList<QVariantMap> rows) { return rows; };
    awaitTask(SupabasePagedReader::readSplitPagesInKeyOrder<QVariantMap>(productKeysOf(shopId), "server_updated_at",
                                                                         asRead, read.taker()));
    const QStringList& ids = read.ids;
    const QList<qint64>& pages = read.pages;
    QStringList expected;
    // Sorted by byte value, so that the expected order of ids with '_', '-', digits and letters
    // does not depend on the database's language rules.
    for (const QVariantMap& row :
         server("SELECT id FROM v2_products WHERE shop_id = $1 ORDER BY server_updated_at, id COLLATE \"C\"", {shopId}))
        expected << row.value("id").toString();
    EXPECT_EQ(ids, expected);
    // The handler is called once with the full 230 rows, although no single answer could hold more
    // than 15.
    EXPECT_EQ(pages, QList<qint64>{230}) << "the reads' short pages merged into one";
}

// The pull asks only for the columns its reader reads: an invoice and its
// lines read from those come out as read from every column.
TEST_F(MirrorPullTest, AnInvoiceReadFromThePullsColumnsIsTheSameAsFromEveryColumn) {
    const QString prefix = newId() + "-";
    // The three invoices differ in what is null: the first has a document id, number and time, the
    // second lacks the document id, and the third also lacks number and time and is deleted. A
    // column left out of the pull's list would show in at least one of them if the reader used it.
    server(
        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, customer_name, "
        "customer_phone, supplier_name, total_amount, paid_amount, debt_amount, deposit, total_wholesale_cost, "
        "payment_method, note, has_return, happened_at, device_id, operation_id, is_deleted) "
        "SELECT $1 || g, $2, CASE WHEN g = 1 THEN 'doc-' || g END, CASE WHEN g < 3 THEN 'S-' || g END, "
        "'RETURN_SALE', 'C', '0100', 'S', 30, 20, 10, 5, 12, 'نقدًا', 'n', g = 1, "
        "CASE WHEN g < 3 THEN timestamptz '2026-01-01' END, 'dev', 'op-' || g, g = 3 FROM generate_series(1, 3) g",
        {prefix, shopId});
    // The lines are inserted from suffix 2 down to 0, so their order in the table is not the order
    // of their ids.
    server(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, category_name, quantity, "
        "price_buy, price_sell, pricing_tier, action_type, subtotal, original_item_id) SELECT $1 || g || '_' || k, "
        "$2, $1 || g, 'p' || k, 'Product ' || k, 'goods', k, 4, 10, 'wholesale', 'بيع', 10, 'x_' || k "
        "FROM generate_series(1, 3) g, generate_series(2, 0, -1) k",
        {prefix, shopId});
    using Pulled = InvoiceLocalSyncService::PulledInvoice;
    // Everything a pulled invoice holds, as text.
    const auto held = [](const Pulled& row) {
        // Optional fields fall back to "-", which keeps an absent value apart from an empty one in
        // the joined text.
        QStringList parts{row.id,
                          row.docId,
                          row.invoiceNumber,
                          QString::number(row.deleted),
                          row.deviceId.value_or("-"),
                          row.operationId,
                          row.createdAt.value_or("-"),
                          row.happenedAt.value_or("-"),
                          row.changeTime.value_or("-"),
                          row.updatedAt.value_or("-"),
                          QString::number(row.returned),
                          row.invoice.id,
                          row.invoice.paymentMethod.value_or("-")};
        // The model's map goes through JSON, so a difference in any field it holds changes the
        // text. The document and original item ids of each line are added separately below.
        parts << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row.invoice.toMap())).toJson());
        for (const CartItemModel& item : row.invoice.items)
            parts << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(item.toMap())).toJson())
                  << item.product.documentId.value_or("-") << item.originalItemId.value_or("-");
        return parts.join('|');
    };
    // Both reads use the same conversion and the same order by id; they differ in the column list
    // alone.
    const auto read = [&](const QString& columns) {
        QStringList rows;
        for (const QVariantMap& row : awaitTask(MirrorSyncContext::client()
                                                    .from("v2_invoices")
                                                    .select(columns)
                                                    .eq("shop_id", shopId)
                                                    .order("id", true)
                                                    .rows()))
            rows << held(Pulled::of(row, shopId));
        return rows;
    };
    const QStringList narrow = read(Pulled::columns());
    EXPECT_EQ(narrow.size(), 3);
    // "*, v2_invoice_items(*)" asks the gateway for each invoice with its lines nested, whole rows
    // on both levels.
    EXPECT_EQ(narrow, read("*, v2_invoice_items(*)"));
    // Without this check the comparison above would also hold if the pull's list were itself a
    // wildcard.
    EXPECT_FALSE(Pulled::columns().contains('*'));
}

TEST_F(MirrorPullTest, AFirstPullOfManyPagesLeavesEveryProductFoundByTheSearchAtOnce) {
    const QString prefix = newId() + "-";
    seedProducts(prefix, 260);
    // The pattern catches the numbers that begin with 2: 2 itself, 20 to 29 and 200 to 260, which
    // makes 1 + 10 + 61 = 72 products.
    server(
        "UPDATE v2_products SET name = 'شاحن ' || id, barcode = '99' || substr(md5(id), 1, 8) WHERE shop_id = $1 "
        "AND id LIKE $2",
        {shopId, prefix + "2%"});
    // 260 products arrive in pages of 100, 100 and 60, so the rows searched for come from more
    // than one page.
    backend.capPageRows(100);
    awaitTask(pullers.products.syncFromSupabase(shopId));
    EXPECT_EQ(local("SELECT count(*) FROM v2_products WHERE shop_id = ?", {shopId}), "260");
    ASSERT_TRUE(LocalProductSearchGrams::narrowestGram(db(), "شاحن")) << "the search reads the pieces again";
    LocalWarehouseBackend warehouse;
    EXPECT_EQ(warehouse.searchProductsForWarehouse(shopId, "شاحن", -1).size(), 72);
    const QString barcode = serverValue("SELECT barcode FROM v2_products WHERE id = $1", {prefix + "250"});
    // Dropping three characters leaves the last seven of the barcode, so the search has to match
    // inside the barcode and not just from its start.
    const auto found = warehouse.searchProductsForWarehouse(shopId, barcode.mid(3), -1);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().documentId, prefix + "250");
}

TEST_F(MirrorPullTest, APageMixingHeldAndNewProductsWritesAndFindsWhatMergingEachWould) {
    const QString prefix = newId() + "-";
    // Name, category, count, price and barcode all derive from the number, so a product written
    // with another's values would show up in the comparison.
    server(
        "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, price_sell, barcode) "
        "SELECT $1 || g, $2, $1 || g, 'شاحن ' || g, 'goods ' || (g % 3), g, 100 + g, 'BC' || g "
        "FROM generate_series(1, 90) g",
        {prefix, shopId});
    backend.capPageRows(40);
    const auto id = [&](int g) { return prefix + QString::number(g); };
    // What the file holds before the pull, each a reason a product is not new to it.
    struct Held {
        const char* name;
        int product;
        // ?1 the product's id, ?2 the shop; stored times are given (a merge keeps the creation time, and
        // the clock's would differ between the two pulls).
        const char* statement;
    };
    const QList<Held> held = {
        {"its row, older", 5,
         "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, price_sell, created_at, server_updated_at) "
         "VALUES (?1, ?2, ?1, 'Old', 1, '2025-01-01', '2025-01-01')"},
        {"its row deleted here", 17,
         "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, is_deleted, created_at) "
         "VALUES (?1, ?2, ?1, 'Gone', 1, '2025-01-01')"},
        {"a row of another id holding its document", 28,
         "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, created_at) "
         "VALUES ('local-' || ?1, ?2, ?1, 'Local', '2025-01-01')"},
        {"a row of another id holding its barcode", 41,
         "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, barcode, created_at) "
         "VALUES ('other-' || ?1, ?2, 'other-' || ?1, 'Other', ' bc41 ', '2025-01-01')"},
        {"its id in another shop", 66,
         "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, created_at) "
         "VALUES (?1, 'another ' || ?2, ?1, 'Elsewhere', '2025-01-01')"},
    };
    // Tells whether one of the five prepared rows concerns the product; those five keep their own
    // prepared state in both pulls.
    const auto isHeld = [&](int g) {
        return std::any_of(held.begin(), held.end(), [g](const Held& h) { return h.product == g; });
    };
    // Each product row as text, one line a row, so that a difference reads as the rows that differ.
    const auto stored = [&] {
        std::vector<std::string> rows;
        // Reads the table without a filter on shop or deletion, so leftover rows under another id,
        // in another shop or marked deleted would be seen too.
        for (const DbRow& row : db().select("SELECT * FROM v2_products ORDER BY id")) {
            QStringList columns;
            for (auto column = row.begin(); column != row.end(); ++column)
                columns << column.key() + QLatin1Char('=') + column.value().toString();
            rows.push_back(columns.join(QLatin1Char(' ')).toStdString());
        }
        return rows;
    };
    // What the search finds, as ids in its order.
    const auto found = [&](const QString& search) {
        QStringList ids;
        for (const ProductModel& product : LocalWarehouseBackend().searchProductsForWarehouse(shopId, search, -1))
            ids << product.documentId.value_or(QString());
        return ids;
    };
    const auto pull = [&](const DbRows& merged) {
        // Each run starts from an emptied table and a cleared cursor. With the old cursor left in
        // place, the second pull could pass over server rows that had not changed since the first.
        db().execute("DELETE FROM v2_products");
        LocalSyncCursorStore::instance().saveCursor(QString(), shopId, ProductLocalSyncService::kCursorTarget);
        // The prepared rows go in before the pull, in both runs alike, so that the runs differ
        // just in whether the other 85 products are already held.
        for (const Held& h : held) db().execute(h.statement, {id(h.product), shopId});
        // A stale copy of every other product sends each through the merge, which brings it up to date.
        for (const DbRow& row : merged)
            db().execute(
                "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, price_sell, created_at, "
                "server_updated_at) VALUES (?, ?, ?, 'Stale', 1, ?, '2025-01-01')",
                {row.value("id"), shopId, row.value("firebase_doc_id"), row.value("created_at")});
        awaitTask(pullers.products.syncFromSupabase(shopId));
    };
    // First run: five products meet a prepared row, the other 85 are new to the file.
    pull({});
    const std::vector<std::string> mixed = stored();
    // The searches are run now because the second pull empties the table they read.
    const QStringList mixedSearch = found("شاحن 4"), mixedBarcode = found("bc41");
    DbRows others;
    // The product's number is what follows the prefix in the id. A row still stored under a
    // 'local-' or 'other-' id would yield 0 here, be taken for a product not held, and break the
    // count checked next.
    for (const DbRow& row : db().select("SELECT id, firebase_doc_id, created_at FROM v2_products ORDER BY id"))
        if (!isHeld(row.value("id").toString().mid(prefix.size()).toInt())) others << row;
    ASSERT_EQ(others.size(), 90 - held.size());
    // Second run: the 85 get a stale copy each, with the creation time of the first run, so the
    // merge has an older row to update for each.
    pull(others);
    EXPECT_EQ(mixed.size(), 90);
    const std::vector<std::string> merged = stored();
    ASSERT_EQ(merged.size(), mixed.size());
    // Compared row by row instead of as one list, so a failure names the rows that differ.
    for (size_t row = 0; row < mixed.size(); ++row) EXPECT_EQ(mixed[row], merged[row]);
    ASSERT_TRUE(LocalProductSearchGrams::narrowestGram(db(), "شاحن 4")) << "the search reads the pieces again";
    // Names holding the search text end in 4 or in 40 to 49, which makes 1 + 10 = 11.
    EXPECT_EQ(mixedSearch.size(), 11);
    EXPECT_EQ(mixedSearch, found("شاحن 4"));
    // The stored barcode is 'BC41' and the search is in lower case. The row that held ' bc41 '
    // under another id must not be found as a second product.
    EXPECT_EQ(mixedBarcode, QStringList{id(41)});
    EXPECT_EQ(mixedBarcode, found("bc41"));
}

TEST_F(MirrorPullTest, AServerWithoutTheWholesalePriceIsReadWithTheReducedListAndThenByCursor) {
    const QString tea = seedProduct("شاي", 10);
    const QString sugar = seedProduct("سكر", 20);
    // From here on the server rejects a query naming this column, so the pull succeeds only if it
    // also knows a column list without it.
    server("ALTER TABLE v2_products DROP COLUMN price_wholesale");
    ProductLocalSyncService& products = pullers.products;
    awaitTask(products.syncFromSupabase(shopId));
    EXPECT_EQ(local("SELECT count(*) FROM v2_products WHERE shop_id = ? AND is_deleted = 0", {shopId}), "2");
    // The read with the reduced list has to save a cursor as well, since the next pull is expected
    // to go by it.
    EXPECT_FALSE(LocalSyncCursorStore::instance().getCursor(shopId, ProductLocalSyncService::kCursorTarget).isEmpty());

    server("UPDATE v2_products SET price_sell = 130 WHERE id = $1", {sugar});
    // The second pull runs inside the bus recorder, which shows the rows it wrote and not just the
    // final state.
    const auto written = keysWritten("v2_products", [&] { awaitTask(products.syncFromSupabase(shopId)); });
    // Just the changed product may be reported. Writing both products again would add the other
    // id, and a whole-table notice would give null; either fails the comparison.
    EXPECT_EQ(written, QSet<QString>{sugar});
    EXPECT_EQ(local("SELECT price_sell FROM v2_products WHERE id = ?", {sugar}), "130");
    // This product exists so that there is an unchanged row the second pull must not write; its id
    // is not needed by name.
    Q_UNUSED(tea);
}

TEST_F(MirrorPullTest, ARowCommittedBehindTheCursorIsStillRead) {
    const QString first = newId();
    server(
        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, person_name) "
        "VALUES ($1, $2, $1, 'أجل', 50, 'عليه', 'سعيد')",
        {first, shopId});
    TransactionLocalSyncService& transactions = pullers.transactions;
    awaitTask(transactions.syncFromSupabase(shopId));
    const QString cursor = LocalSyncCursorStore::instance().getCursor(shopId, "transactions");
    // Asserted, because the cursor is cast to a timestamp in the insert below and an empty text
    // would fail there.
    ASSERT_FALSE(cursor.isEmpty());

    // A transaction that began before the cursor's row commits after it: its stamp is older.
    const QString late = newId();
    server("ALTER TABLE v2_transactions DISABLE TRIGGER v2_touch_server_updated_at");
    // The row's time lies 2 seconds before the cursor, as if its transaction had started earlier
    // and committed later. A pull asking strictly for times after the cursor would not see it.
    server(
        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, person_name, "
        "server_updated_at) VALUES ($1, $2, $1, 'أجل', 70, 'عليه', 'سعيد', $3::timestamptz - interval '2 seconds')",
        {late, shopId, cursor});
    server("ALTER TABLE v2_transactions ENABLE TRIGGER v2_touch_server_updated_at");
    awaitTask(transactions.syncFromSupabase(shopId));
    // The late row arrives through an ordinary pull, so the pull has to read back some way before
    // its cursor.
    EXPECT_EQ(local("SELECT amount FROM v2_transactions WHERE id = ? AND is_deleted = 0", {late}), "70");
}

TEST_F(MirrorPullTest, UnsentWorkKeepsItsRowsUntilUploadedAndTheyArePulledByIdAfterwards) {
    const QString product = seedProduct("P", 15);
    ProductLocalSyncService& products = pullers.products;
    awaitTask(products.syncFromSupabase(shopId));
    // This device sold 6 without a connection: its row says 9 and the sale is not sent.
    db().execute("UPDATE v2_products SET count = 9 WHERE id = ?", {product});
    const QString sale = newId();
    // The queued sale of 6 explains the local 9 out of 15. While it is unsent, the server's 15
    // must not replace the local count.
    queue("create_sale_invoice", "v2_invoices", sale, salePayload(newId(), "S-1", {{product, 6, 100}}, 600));
    // The price change gives the pull a reason to read this product: its row on the server is now
    // newer than the local copy.
    server("UPDATE v2_products SET price_sell = 120 WHERE id = $1", {product});

    // Cleared first, so that an id found there afterwards was put there by the two pulls that
    // follow.
    pullers.context.deferred.clear();
    awaitTask(products.syncFromSupabase(shopId));
    // Both ways in are tried, the pull of the table and the read of a single record, as each could
    // overwrite the row.
    awaitTask(products.syncRecordFromSupabase(product, shopId));
    EXPECT_EQ(local("SELECT count FROM v2_products WHERE id = ?", {product}), "9");
    // Passing over a row must not be mistaken for the server no longer holding it, which would
    // mark it deleted here.
    EXPECT_EQ(local("SELECT is_deleted FROM v2_products WHERE id = ?", {product}), "0");
    // The row that was passed over is noted by id under "products", so it can be pulled once the
    // work is sent.
    EXPECT_TRUE(pullers.context.deferred.take(shopId).value("products").contains(product));

    flush(); // the sale reaches the server, which now holds 9 and the new price
    awaitTask(products.syncRecordFromSupabase(product, shopId));
    // 9 is now the server's own figure, 15 - 6. The price of 120 checked next is what shows that
    // the row was really pulled.
    EXPECT_EQ(local("SELECT count FROM v2_products WHERE id = ?", {product}), "9");
    EXPECT_EQ(local("SELECT price_sell FROM v2_products WHERE id = ?", {product}), "120");
}

TEST_F(MirrorPullTest, AFailedWriteOfALaterStocksPageLeavesTheCursorAndTheNextPullWritesThoseRows) {
    const QString warehouse = newId();
    server("INSERT INTO v2_warehouses (id, shop_id, name) VALUES ($1, $2, 'مخزن')", {warehouse, shopId});
    const QString prefix = newId() + "-";
    seedProducts(prefix, 150);
    // One statement stamps every row alike: the pages are ordered by id within one change time.
    server(
        "INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity) "
        "SELECT $1, $2, $3 || g, 4 FROM generate_series(1, 150) g",
        {shopId, warehouse, prefix});
    // 150 stock rows make a page of 100 and one of 50, and the row at offset 120, the 121st, falls
    // in the second.
    backend.capPageRows(100);
    // The local database refuses one stock row of the second page.
    const QString refused = serverValue(
        "SELECT product_id FROM v2_warehouse_product_stocks "
        "ORDER BY server_updated_at, id OFFSET 120 LIMIT 1");
    db().execute(QStringLiteral("CREATE TRIGGER refuse_stock BEFORE INSERT ON v2_warehouse_product_stocks "
                                "WHEN NEW.product_id = '%1' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                     .arg(refused));
    WarehouseLocalSyncService& warehouses = pullers.warehouses;
    // The error raised by the trigger has to come out of the awaited pull and not be swallowed
    // inside it.
    EXPECT_ANY_THROW(awaitTask(warehouses.syncFromSupabase(shopId)));
    // The cursor must stay empty although the first page was read without error. A cursor saved at
    // this point would let the next pull pass over the refused rows.
    EXPECT_TRUE(LocalSyncCursorStore::instance().getCursor(shopId, "warehouses:v2_warehouse_product_stocks").isEmpty());

    db().execute("DROP TRIGGER refuse_stock");
    awaitTask(warehouses.syncFromSupabase(shopId));
    // The second pull starts without a cursor and brings the full 150, whichever of them the first
    // had already written.
    EXPECT_EQ(local("SELECT count(*) FROM v2_warehouse_product_stocks WHERE shop_id = ?", {shopId}), "150");
    EXPECT_FALSE(
        LocalSyncCursorStore::instance().getCursor(shopId, "warehouses:v2_warehouse_product_stocks").isEmpty());
}

// A row written here while a full pull of its table waits for the server's
// answer, its upload already done (no unsent work holds the removal back): the
// answer cannot hold it, and the pull leaves it live.
TEST_F(MirrorPullTest, ARowWrittenHereWhileAFullPullReadsItsTableStaysLive) {
    const QString warehouse = newId();
    server("INSERT INTO v2_warehouses (id, shop_id, name) VALUES ($1, $2, 'مخزن')", {warehouse, shopId});
    struct Case {
        QString table;
        QString columns; // beyond id and shop_id
        QString values;  // of those columns, @id standing for the row's id
        std::function<QCoro::Task<void>()> pull;
        QString key = QStringLiteral("id"); // the column that finds the row again
    };
    // Three cases share this pull, which covers the warehouse tables one after the other; the
    // table held decides where it stops.
    const auto pullWarehouses = [&] { return pullers.warehouses.syncFromSupabase(shopId); };
    // Two values for two columns: the warehouse seeded above, then the row's own id used as its
    // name or product.
    const QString ofWarehouse = QStringLiteral("'%1', @id").arg(warehouse);
    const QList<Case> cases = {
        {"v2_categories", "name", "@id", [&] { return pullers.categories.syncFromSupabase(shopId); }},
        {"v2_machines", "name", "@id", [&] { return pullers.machines.syncFromSupabase(shopId); }},
        {"v2_wallets", "name", "@id", [&] { return pullers.wallets.syncFromSupabase(shopId); }},
        {"v2_maintenance_jobs", "customer_name", "@id", [&] { return pullers.maintenance.syncFromSupabase(shopId); }},
        {"v2_treasuries", "title", "@id", [&] { return pullers.treasuries.syncFromSupabase(shopId); }},
        {"v2_treasury_links", "treasury_id, source_type, source_name", "@id, 'wallet', @id",
         [&] { return pullers.treasuryLinks.syncFromSupabase(shopId); }},
        // The warehouse set is read table by table; each case holds one table back.
        {"v2_warehouses", "name", "@id", pullWarehouses},
        {"v2_warehouse_categories", "warehouse_id, name", ofWarehouse, pullWarehouses},
        {"v2_warehouse_product_stocks", "warehouse_id, product_id", ofWarehouse, pullWarehouses, "product_id"},
    };
    // One statement text serves both databases. '@id' and '@shop' become $1 and $2 for Postgres or
    // ?1 and ?2 for SQLite, and a numbered parameter may occur several times, as the treasury link
    // does with its id.
    const auto insert = [&](const Case& c, const QString& id, bool onServer) {
        QString statement = QStringLiteral("INSERT INTO %1 (id, shop_id, %2) VALUES (@id, @shop, %3)")
                                .arg(c.table, c.columns, c.values);
        statement.replace("@id", onServer ? "$1" : "?1").replace("@shop", onServer ? "$2" : "?2");
        if (onServer)
            server(statement, {id, shopId});
        else
            db().execute(statement, {id, shopId});
    };
    const auto live = [&](const Case& c, const QString& id) {
        const DbRow row = db().selectOne(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(c.table, c.key), {id});
        // A row counts as live when it exists and is not marked deleted; a table without an
        // is_deleted column falls back to 0.
        return !row.isEmpty() && row.value(QStringLiteral("is_deleted"), 0).toInt() == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        const QString pulled = newId();
        const QString landed = newId();
        // Inserted before the table is held, since ACCESS EXCLUSIVE would make this insert wait as
        // well.
        insert(c, pulled, true);
        auto held = std::make_unique<TableHeld>(backend.databaseConninfo(), c.table, "ACCESS EXCLUSIVE");
        // A QCoro task starts running when it is called, so the pull is under way before it is
        // awaited further down.
        QCoro::Task<void> pull = c.pull();
        ASSERT_TRUE(someoneWaitsOn(c.table));
        // The local row is written once the pull's read is proved to be waiting, so it is newer
        // than the start of the pull and unknown to the server. Written earlier, it would be a row
        // the server had dropped, and the pull could rightly remove it.
        insert(c, landed, false);
        // The read goes on and answers with `pulled` but not with `landed`.
        held->release();
        awaitTask(std::move(pull));
        EXPECT_TRUE(live(c, pulled)) << "the pull wrote the server's row";
        EXPECT_TRUE(live(c, landed));
    }
}

TEST_F(MirrorPullTest, AnInvoiceWithoutLinesKeepsTheLocalLinesWhileItsSaleIsBeingUploaded) {
    const QString product = seedProduct("P", 15);
    const QString docId = newId();
    const QString operationId = newId();
    // The operation is queued on its own; the invoice and line that the sale would have left in
    // the local file are written by hand below.
    queue("create_sale_invoice", "v2_invoices", operationId, salePayload(docId, "S-7", {{product, 2, 100}}, 200));
    db().execute(
        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, total_amount) "
        "VALUES (?, ?, ?, 'S-7', 200)",
        {docId, shopId, docId});
    db().execute(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, quantity) "
        "VALUES (?, ?, ?, ?, 'P', 2)",
        {docId + "_0", shopId, docId, product});
    // The upload has written the header but not yet its lines.
    LocalOutboxService::instance().markProcessing(operationId, shopId);
    // On the server the invoice has its header and no lines, which is the state a pull can meet
    // between the two writes of an upload.
    server(
        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount) "
        "VALUES ($1, $2, $1, 'S-7', 'SALE', 200)",
        {docId, shopId});

    awaitTask(pullers.invoices.syncFromSupabase(shopId, 250));
    // An empty list of lines from the server must not remove the local one while the sale that
    // will write it is in progress.
    EXPECT_EQ(local("SELECT count(*) FROM v2_invoice_items WHERE invoice_id = ? AND is_deleted = 0", {docId}), "1");
}

// A pull writes the server's return mark over the stored one, except while a
// return of the invoice waits in the outbox: the server has not seen it yet.
TEST_F(MirrorPullTest, APulledInvoiceTakesTheServersReturnMarkUnlessAReturnIsQueued) {
    struct Case {
        const char* name;
        std::optional<int> storedMark; // none: the invoice is new to this device
        bool serverMark;
        bool returnQueued;
        const char* expected;
    };
    // The fourth case is the exception: stored 1, server false, return queued, and 1 stays. The
    // third differs from it only in having nothing queued, and there the server's 0 wins.
    const QList<Case> cases = {
        {"new and returned", std::nullopt, true, false, "1"},
        {"new", std::nullopt, false, false, "0"},
        {"stored returned, server not", 1, false, false, "0"},
        {"stored returned, its return queued", 1, false, true, "1"},
        {"stored, server returned", 0, true, false, "1"},
    };
    for (const Case& c : cases) {
        const QString id = newId();
        if (c.storedMark)
            db().execute(
                "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, has_return) "
                "VALUES (?, ?, ?, 'S-1', ?)",
                {id, shopId, id, *c.storedMark});
        // The payload names the invoice being returned, which is how the queued return can be tied
        // to the row being pulled; the operation has an id of its own.
        if (c.returnQueued) queue("create_sale_return", "v2_invoices", newId(), {{"original_invoice_id", id}});
        server(
            "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount, "
            "has_return) VALUES ($1, $2, $1, 'S-1', 'SALE', 10, $3)",
            {id, shopId, c.serverMark});
        // Reads this one invoice by id, so rows left by the earlier cases do not matter although
        // they share the number S-1.
        awaitTask(pullers.invoices.syncInvoiceFromSupabase(id, shopId));
        EXPECT_EQ(local("SELECT has_return FROM v2_invoices WHERE id = ?", {id}), c.expected) << c.name;
    }
}

TEST_F(MirrorPullTest, AnInvoicePullCutShortIsCompletedByTheNextWithTheRowsAndLastSalesOfAReadRowByRow) {
    // Sales and returns over time, three lines each: products shared between
    // invoices, a line without a product, one of no quantity, an uncategorised
    // one; and a deleted sale.
    const QString prefix = newId() + "-";
    // Every ninth invoice is a return, which must not count as a sale, and number 77 is deleted.
    // Each invoice is an hour later than the one before, so the latest sale of a product is well
    // defined.
    server(
        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount, "
        "paid_amount, happened_at, is_deleted) SELECT $1 || g, $2, $1 || g, 'S-' || g, "
        "CASE WHEN g % 9 = 0 THEN 'RETURN_SALE' ELSE 'SALE' END, 30, 30, "
        "timestamptz '2026-01-01' + g * interval '1 hour', g = 77 FROM generate_series(1, 150) g",
        {prefix, shopId});
    server(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, category_name, quantity, "
        "price_sell, subtotal) SELECT $1 || g || '_' || k, $2, $1 || g, CASE WHEN k < 2 THEN 'p' || (g * 7 + k) % 40 "
        "END, 'Product ' || (g + k) % 40, CASE WHEN g % 5 > 0 THEN 'goods' END, CASE WHEN g % 11 = k THEN 0 ELSE 1 "
        "END, 10, 10 FROM generate_series(1, 150) g, generate_series(0, 2) k",
        {prefix, shopId});
    backend.capPageRows(100);
    const auto dump = [&](const QString& table, const QString& order) {
        return db().select(QStringLiteral("SELECT * FROM %1 WHERE shop_id = ? ORDER BY %2").arg(table, order),
                           {shopId});
    };
    // Works the last sales out afresh from the stored invoices and lines and compares them with
    // the kept table. It can be asked after a broken pull too, since it relies on nothing but what
    // is stored.
    const auto keptMatchesTheLines = [&] {
        // A category is written as '=' and its name and an absent one as empty text, so a line
        // without category does not fall together with one whose category name is empty.
        const QString lines = QStringLiteral(
            "SELECT COALESCE(i.product_id, i.product_name) AS product_group, COALESCE('=' || i.category_name, '') "
            "AS category_key, MAX(v.happened_at) AS last_sale FROM v2_invoice_items i JOIN v2_invoices v "
            "ON v.id = i.invoice_id WHERE i.shop_id = ? AND v.invoice_type = 'SALE' AND v.is_deleted = 0 "
            "AND i.quantity > 0 GROUP BY 1, 2 ORDER BY 1, 2");
        return db().select(QStringLiteral("SELECT product_group, category_key, last_sale "
                                          "FROM local_product_last_sales WHERE shop_id = ? ORDER BY 1, 2"),
                           {shopId}) == db().select(lines, {shopId});
    };
    InvoiceLocalSyncService& invoices = pullers.invoices;

    // The local database refuses a line of the second page: the pull stops there.
    const QString refused = serverValue(
        "SELECT id FROM v2_invoices WHERE shop_id = $1 ORDER BY server_updated_at, id OFFSET 120 LIMIT 1", {shopId});
    db().execute(QStringLiteral("CREATE TRIGGER refuse_line BEFORE INSERT ON v2_invoice_items "
                                "WHEN NEW.invoice_id = '%1' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                     .arg(refused));
    EXPECT_ANY_THROW(awaitTask(invoices.syncFromSupabase(shopId)));
    // Fewer than the 149 live invoices are stored, which shows that the pull stopped at the
    // refused line.
    EXPECT_LT(local("SELECT count(*) FROM v2_invoices WHERE shop_id = ?", {shopId}).toInt(), 149);
    EXPECT_TRUE(keptMatchesTheLines()) << "the last sales of the invoices written so far";

    db().execute("DROP TRIGGER refuse_line");
    awaitTask(invoices.syncFromSupabase(shopId));
    const DbRows pulledInvoices = dump("v2_invoices", "id");
    const DbRows pulledLines = dump("v2_invoice_items", "id");
    const DbRows pulledLastSales = dump("local_product_last_sales", "product_group, category_key");
    // 150 invoices less the deleted one, which does not reach the file.
    EXPECT_EQ(pulledInvoices.size(), 149);
    // 149 invoices with three lines each; lines of quantity 0 are stored as well and are left out
    // of the last sales alone.
    EXPECT_EQ(pulledLines.size(), 447);
    EXPECT_TRUE(keptMatchesTheLines());

    // The same invoices read again into an empty table, newest first in one read.
    backend.capPageRows(0);
    // The three tables are emptied together: last sales or lines left behind would make the second
    // result depend on the first pull.
    db().execute("DELETE FROM v2_invoices WHERE shop_id = ?", {shopId});
    db().execute("DELETE FROM v2_invoice_items WHERE shop_id = ?", {shopId});
    db().execute("DELETE FROM local_product_last_sales WHERE shop_id = ?", {shopId});
    // The count of 1000 is above the 150 invoices on the server, so one read covers the shop. The
    // result must not depend on whether the invoices came in pages, after a failure, or at once.
    awaitTask(invoices.syncFromSupabase(shopId, 1000));
    EXPECT_EQ(dump("v2_invoices", "id"), pulledInvoices);
    EXPECT_EQ(dump("v2_invoice_items", "id"), pulledLines);
    EXPECT_EQ(dump("local_product_last_sales", "product_group, category_key"), pulledLastSales);
}

// A page mixing invoices the file holds something of with new ones: the new
// ones are inserted without a stored copy read, the others upserted; the rows
// and last sales come out as when every invoice is upserted.
TEST_F(MirrorPullTest, APageMixingHeldAndNewInvoicesWritesWhatUpsertingEachWould) {
    const QString prefix = newId() + "-";
    // 37 and 90 have no common factor, so the 90 invoices get 90 different hours, out of step with
    // their numbers: invoice 1 gets hour 37, invoice 2 hour 74, invoice 3 hour 21. The latest sale
    // of a product is thus not simply its last invoice.
    server(
        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount, "
        "paid_amount, happened_at, has_return) SELECT $1 || g, $2, $1 || g, 'S-' || g, "
        "CASE WHEN g % 7 = 0 THEN 'RETURN_SALE' ELSE 'SALE' END, 30, 30, "
        "timestamptz '2026-01-01' + ((g * 37) % 90) * interval '1 hour', g % 10 = 3 FROM generate_series(1, 90) g",
        {prefix, shopId});
    server(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, category_name, quantity, "
        "price_sell, subtotal) SELECT $1 || g || '_' || k, $2, $1 || g, CASE WHEN k < 2 THEN 'p' || (g * 5 + k) % 25 "
        "END, 'Product ' || (g + k) % 25, CASE WHEN g % 4 > 0 THEN 'goods' END, CASE WHEN g % 13 = k THEN 0 ELSE 1 "
        "END, 10, 10 FROM generate_series(1, 90) g, generate_series(0, 2) k",
        {prefix, shopId});
    backend.capPageRows(40);
    const auto id = [&](int g) { return prefix + QString::number(g); };
    // What the file holds before the pull, each a reason an invoice is not new to it.
    struct Held {
        const char* name;
        int invoice;
        QStringList statements; // ?1 the invoice's id, ?2 the shop; stored times are given (an upsert keeps them)
    };
    // Number 5 has four lines where the server has three, so one must go. Number 28 is stored
    // under another id, and number 41 has a line but no header.
    const QList<Held> held = {
        {"its row with a line more",
         5,
         {"INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, happened_at, created_at) "
          "VALUES (?1, ?2, ?1, 'S-old', '2025-01-01', '2025-01-01')",
          "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name, quantity) "
          "SELECT ?1 || '_' || value, ?2, ?1, 'Old', 2 FROM json_each('[0, 1, 2, 3]')"}},
        {"its row deleted here",
         17,
         {"INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, is_deleted, created_at) "
          "VALUES (?1, ?2, ?1, 'S-17', 1, '2025-01-01')"}},
        {"a row of another id holding its document",
         28,
         {"INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, created_at) "
          "VALUES ('local-' || ?1, ?2, ?1, 'L', '2025-01-01')"}},
        {"lines without their row",
         41,
         {"INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name, quantity) "
          "VALUES (?1 || '_7', ?2, ?1, 'Stray', 3)"}},
    };
    const auto pull = [&](bool everyInvoiceHeld) {
        for (const char* table : {"v2_invoices", "v2_invoice_items", "local_product_last_sales"})
            db().execute(QStringLiteral("DELETE FROM %1 WHERE shop_id = ?").arg(QLatin1String(table)), {shopId});
        for (const Held& h : held)
            for (const QString& statement : h.statements) db().execute(statement, {id(h.invoice), shopId});
        // A line of no quantity held for every other invoice sends each through the upsert,
        // which clears it; the last sales never count it.
        const auto isHeld = [&](int g) {
            return std::any_of(held.begin(), held.end(), [g](const Held& h) { return h.invoice == g; });
        };
        // Turned on for the second run only: it gives each of the other 86 invoices something
        // held, so that none counts as new.
        if (everyInvoiceHeld)
            for (int g = 1; g <= 90; ++g)
                if (!isHeld(g))
                    db().execute(
                        "INSERT OR IGNORE INTO v2_invoice_items (id, shop_id, invoice_id, product_name, quantity) "
                        "VALUES (? || '_held', ?, ?, 'Held', 0)",
                        {id(g), shopId, id(g)});
        // No cursor is cleared between the two runs, so this call has to bring the full 90 again
        // by itself.
        awaitTask(pullers.invoices.syncFromSupabase(shopId));
        // Each table's rows as text, one line a row, so that a difference reads as the rows that differ.
        QList<std::vector<std::string>> tables;
        for (const auto& [table, order] : {std::pair{"v2_invoices", "id"}, std::pair{"v2_invoice_items", "id"},
                                           std::pair{"local_product_last_sales", "product_group, category_key"}}) {
            std::vector<std::string> rows;
            for (const DbRow& row : db().select(
                     QStringLiteral("SELECT * FROM %1 WHERE shop_id = ? ORDER BY %2").arg(QLatin1String(table), order),
                     {shopId})) {
                // A row the pull removed carries the time it did.
                const bool removed = row.value(QStringLiteral("is_deleted")).toInt() == 1;
                QStringList columns;
                for (auto column = row.begin(); column != row.end(); ++column)
                    if (!removed ||
                        (column.key() != QLatin1String("deleted_at") && column.key() != QLatin1String("updated_at")))
                        columns << column.key() + QLatin1Char('=') + column.value().toString();
                rows.push_back(columns.join(QLatin1Char(' ')).toStdString());
            }
            tables.append(rows);
        }
        return tables;
    };
    const QList<std::vector<std::string>> mixed = pull(false);
    const QList<std::vector<std::string>> upserted = pull(true);
    EXPECT_EQ(mixed.at(0).size(), 90);
    // 90 invoices with three lines each. The rows are counted without regard to is_deleted, so
    // neither the fourth line of number 5 nor the stray line of number 41 may remain.
    EXPECT_EQ(mixed.at(1).size(), 270);
    EXPECT_EQ(mixed.at(0), upserted.at(0)) << "invoices";
    EXPECT_EQ(mixed.at(1), upserted.at(1)) << "lines";
    EXPECT_EQ(mixed.at(2), upserted.at(2)) << "last sales";
    // Each prepared invoice ends with exactly one row for its document, which for number 28 means
    // that the 'local-' row and the server's do not stand side by side.
    for (const Held& h : held)
        EXPECT_EQ(local("SELECT count(*) FROM v2_invoices WHERE shop_id = ? AND firebase_doc_id = ?",
                        {shopId, id(h.invoice)}),
                  "1")
            << h.name;
}

// Another till's upload stopped where it writes an invoice's lines, long
// enough for the invoice to fall behind the pull's safety window while the
// shop sold on: once the upload is done, this till's next pull brings the
// lines the server holds, whichever upload wrote them. The drain uploads as
// the other till: its operations are queued without their local writes, so the
// file holds only what the pulls bring.
TEST_F(MirrorPullTest, AnInvoiceReadBeforeItsLinesWereWrittenGetsThemWithTheNextPull) {
    const QString product = seedProduct("P", 15);
    struct Case {
        const char* name;
        std::function<QString()> queueUpload; // the operation's id
    };
    // Three kinds of upload are stopped at the same table, since each writes its invoice lines
    // through an operation of its own.
    const QList<Case> cases = {
        {"cash audit",
         [&] {
             // The total is the paid amount less the debt amount: 975 - 1000 = -25.
             const QVariantMap invoice{{"invoice_type", "CASH_AUDIT"},
                                       {"total_amount", -25},
                                       {"paid_amount", 975},
                                       {"debt_amount", 1000},
                                       {"timestamp", "2026-03-01T10:00:00.000Z"}};
             const QString operation = newId();
             queue("create_cash_audit_invoice", "v2_invoices", operation,
                   {{"invoice", invoice}, {"invoice_doc_id", newId()}, {"invoice_number", "A-1"}});
             return operation;
         }},
        {"sale",
         [&] {
             const QString operation = newId();
             queue("create_sale_invoice", "v2_invoices", operation,
                   salePayload(newId(), "S-1", {{product, 2, 100}}, 200));
             return operation;
         }},
        {"expense return",
         [&] {
             // The expense being returned is put on the server directly with its line, so that
             // line belongs to the state before the upload and is left out of the comparison.
             const QString expense = newId();
             server(
                 "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount, "
                 "paid_amount) VALUES ($1, $2, $1, 'E-1', 'EXPENSE', 100, 100)",
                 {expense, shopId});
             server(
                 "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name, quantity, price_sell, subtotal) "
                 "VALUES ($1 || '_0', $2, $1, 'إيجار', 1, 100, 100)",
                 {expense, shopId});
             const QString operation = newId();
             queue("create_expense_return", "v2_invoices", operation,
                   {{"return_invoice_id", newId()},
                    {"return_invoice_number", "R-1"},
                    {"original_invoice_id", expense},
                    {"original_display_id", "E-1"},
                    {"refund_method", "نقدًا"},
                    {"item_name", "إيجار"},
                    {"amount", 100}});
             return operation;
         }},
    };
    // Each line of the shop as its invoice and name, less those of `before`, one line each in one order.
    const auto linesText = [](QStringList lines, const QStringList& before) {
        lines.removeIf([&](const QString& line) { return before.contains(line); });
        lines.sort();
        return lines.join(QLatin1Char('\n')).toStdString();
    };
    const auto serverLines = [&] {
        QStringList lines;
        for (const QVariantMap& row : server("SELECT invoice_id || ' ' || product_name FROM v2_invoice_items "
                                             "WHERE shop_id = $1 AND NOT is_deleted",
                                             {shopId}))
            lines << row.first().toString();
        return lines;
    };
    const auto localLines = [&] {
        QStringList lines;
        for (const DbRow& row : db().select("SELECT invoice_id || ' ' || product_name FROM v2_invoice_items "
                                            "WHERE shop_id = ? AND is_deleted = 0",
                                            {shopId}))
            lines << row.first().toString();
        return lines;
    };
    InvoiceLocalSyncService& invoices = pullers.invoices;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString operation = c.queueUpload();
        awaitTask(invoices.syncChangedSinceWatermark(shopId));
        // Taken after the operation is queued, so it includes what the case itself put on the
        // server but nothing of the upload.
        const QStringList before = serverLines();
        // SHARE mode bars writes and admits reads: the upload stops where it inserts the lines,
        // while the pulls can still read the table.
        auto held = std::make_unique<TableHeld>(backend.databaseConninfo(), "v2_invoice_items", "SHARE");
        // The upload is started and not awaited, since it cannot finish before the table is
        // released below.
        QCoro::Task<void> upload = drain.flushPending(50, shopId);
        ASSERT_TRUE(someoneWaitsOn("v2_invoice_items"));
        // This pull reads whatever the halted upload already shows, possibly a header without
        // lines. Rows its open transaction has locked are skipped by the update that follows;
        // waiting for them would hang, because the upload is itself waiting for this test.
        awaitTask(invoices.syncChangedSinceWatermark(shopId));
        // What the server shows has waited for its lines longer than the safety window (rows
        // the upload holds are not shown yet), and the shop sold on.
        server(QStringLiteral("DO $$ BEGIN SET LOCAL session_replication_role = replica; UPDATE public.v2_invoices "
                              "SET server_updated_at = server_updated_at - interval '2 minutes' WHERE id IN "
                              "(SELECT id FROM public.v2_invoices WHERE shop_id = '%1' FOR UPDATE SKIP LOCKED); "
                              "END $$")
                   .arg(shopId));
        // A sale with a fresh change time, newer than the rows just moved back, so that the pull
        // after it carries its mark past them.
        server(
            "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount) "
            "VALUES ($1, $2, $1, 'S-later', 'SALE', 10)",
            {newId(), shopId});
        awaitTask(invoices.syncChangedSinceWatermark(shopId));

        held->release();
        awaitTask(std::move(upload));
        // If the upload had failed, both sides would lack the new lines and the comparison below
        // would pass without proving anything.
        ASSERT_EQ(status(operation), "applied");
        // The mark now stands at the later sale. A pull that judged by the header's old change
        // time alone would not look at this invoice again.
        awaitTask(invoices.syncChangedSinceWatermark(shopId));
        // The lines are compared with what the server holds, not with a fixed list, since each
        // kind of operation writes its own.
        EXPECT_EQ(linesText(localLines(), before), linesText(serverLines(), before));
    }
}

// A gateway that answers at most 50 rows a read, as the hosted one answers 1,000:
// the pullers read shops of more rows than that whole.
class MirrorPullUnderRowCapTest : public MirrorPullTest {
protected:
    // The base class is already constructed here and GoogleTest calls SetUp after the
    // constructors, so the arguments are in place for a gateway started from there on.
    MirrorPullUnderRowCapTest() { gatewayArguments = {"--max-rows", "50"}; }
};

TEST_F(MirrorPullUnderRowCapTest, ThePullersReadEveryRowOfAShopLargerThanTheCap) {
    const QString prefix = newId() + "-";
    // Each table gets more than two pages of rows: 130 products take answers of 50, 50 and 30.
    seedProducts(prefix, 130);
    server(
        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount, "
        "paid_amount) SELECT $1 || 'i' || g, $2, $1 || 'i' || g, 'S-' || g, 'SALE', 20, 20 "
        "FROM generate_series(1, 120) g",
        {prefix, shopId});
    // Two lines for each of the 120 invoices, 240 in all, each naming a product that was seeded
    // above.
    server(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, quantity, price_sell, "
        "subtotal) SELECT $1 || 'i' || g || '_' || k, $2, $1 || 'i' || g, $1 || g, 'P' || g, 1, 10, 10 "
        "FROM generate_series(1, 120) g, generate_series(0, 1) k",
        {prefix, shopId});
    server(
        "INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name) "
        "SELECT $1 || 'c' || g, $2, $1 || 'c' || g, 'C' || g FROM generate_series(1, 110) g",
        {prefix, shopId});
    server(
        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, "
        "person_name) SELECT $1 || 't' || g, $2, $1 || 't' || g, 'أجل', 5, 'له', 'C' || g "
        "FROM generate_series(1, 105) g",
        {prefix, shopId});

    awaitTask(pullers.products.syncFromSupabase(shopId));
    awaitTask(pullers.invoices.syncFromSupabase(shopId));
    awaitTask(pullers.customers.syncFromSupabase(shopId));
    awaitTask(pullers.transactions.syncFromSupabase(shopId));

    struct Table {
        const char* name;
        int rows;
    };
    // The counts are those of the seeds; 240 is the 120 invoices times two lines.
    for (const Table& table : {Table{"v2_products", 130}, Table{"v2_invoices", 120}, Table{"v2_invoice_items", 240},
                               Table{"v2_customers", 110}, Table{"v2_transactions", 105}}) {
        SCOPED_TRACE(table.name);
        // Distinct ids are counted, so rows stored twice could not make up for rows the pull did
        // not reach.
        EXPECT_EQ(
            local(QStringLiteral("SELECT count(DISTINCT id) FROM %1 WHERE shop_id = ?").arg(table.name), {shopId}),
            QString::number(table.rows));
    }
}

} // namespace
