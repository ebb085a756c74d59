/*
 * Pulls product rows from the server and writes them to the local product store. syncFromSupabase
 * compares the cursor, the local count and the server count to choose between a full and an
 * incremental read; each page is then parsed by PulledProduct::of and written by syncRows, whose
 * outcomes add up in a state shared by the pages. After a full read the search pieces are written
 * in one pass. A successful read then saves the cursor if it changed, and a full one removes
 * unseen local rows last. syncRecordFromSupabase sends a single product through syncRows and
 * leaves the cursor alone.
 */
#include "sync/mirror/product_local_sync_service.h"

#include "local_db/local_product_search_grams.h"
#include "local_db/local_sync_cursor_store.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/product_sync_policy.h"
#include "sync/mirror/pull_context.h"
#include "sync/mirror/pull_cursor.h"
#include "sync/mirror/row_turns.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "sync/mirror/unsent_row_ids.h"

#include <QDeadlineTimer>

#include <exception>
#include <memory>
#include <span>

namespace {
const QString kTable = QStringLiteral("v2_products");
const QString kFullColumns = QStringLiteral(
    "id, shop_id, firebase_doc_id, name, category_name, classification_name, group_name, price_buy, price_sell, "
    "price_wholesale, count, barcode, is_active, main_visible, operation_id, device_id, sync_version, "
    "server_updated_at, is_deleted, deleted_at, created_at, updated_at");
// The full list less the three columns that isMissingOptionalProductColumn names. Keep them in
// step: an optional column left in this list would make the second read fail like the first.
const QString kReducedColumns = QStringLiteral(
    "id, shop_id, firebase_doc_id, name, category_name, price_buy, price_sell, count, barcode, is_active, "
    "main_visible, operation_id, device_id, sync_version, server_updated_at, is_deleted, deleted_at, created_at, "
    "updated_at");

// The pieces of the products a bulk write noted, a slice per turn of the event loop.
QCoro::Task<void> writeSearchPiecesInTurns() {
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    LocalProductSearchGrams::BulkWrite pass(database);
    // Each slice has a transaction of its own, and the wait between slices falls outside it, so no
    // transaction stays open across a suspension.
    for (bool done = false; !done;) {
        database.transactionWithoutDiskWait([&] { done = pass.writeSlice(int(kWriteTurn.count())); });
        if (!done) co_await betweenWriteTurns();
    }
}

// Only a real boolean false counts. A missing or null flag, or one that arrives as a number or
// text, is not false, so such a product stays visible and active.
bool isFalse(const QVariant& value) { return value.typeId() == QMetaType::Bool && !value.toBool(); }

// Reads the product pages in change order, each prepared by `prepare` on a
// worker thread: again from the first page with the reduced column list when
// the server lacks an optional column.
template <class Page>
QCoro::Task<void> readProductPages(std::optional<QString> cursor, QString shopId,
                                   std::function<Page(QList<QVariantMap>)> prepare,
                                   std::function<QCoro::Task<void>(Page, qint64)> handler) {
    // Gives a query builder for a column list. The inner lambda holds copies of the cursor and
    // shop id, as it is called after this call has returned.
    const auto pages = [cursor, shopId](QString columns) {
        return [cursor, shopId, columns] {
            TableQuery query =
                MirrorSyncContext::client().from(kTable).select(columns).eq(QStringLiteral("shop_id"), shopId);
            // Without a cursor there is no time filter, so the read covers all of the shop's rows,
            // including those marked deleted.
            if (cursor && !cursor->isEmpty())
                query.gte(QStringLiteral("server_updated_at"), PullCursor::readFrom(*cursor));
            return query;
        };
    };
    const QString changed = QStringLiteral("server_updated_at");
    // Lambdas are built outside the awaited expressions (GCC 12 frees their captures twice otherwise).
    const SupabasePagedReader::QueryBuilder full = pages(kFullColumns);
    try {
        // `prepare` and `handler` are passed without moving them, because the reduced read below
        // needs them again.
        auto read = SupabasePagedReader::readPreparedPagesInKeyOrder(full, changed, prepare, handler);
        co_await std::move(read);
        co_return;
    } catch (const BackendError& e) {
        // Other backend errors go to the caller; a second read with fewer columns would not cure
        // them.
        if (!ProductLocalSyncService::isMissingOptionalProductColumn(e)) throw;
    }
    // Reached only after a missing optional column. The second read stands outside the catch block
    // because a coroutine may not await inside one.
    const SupabasePagedReader::QueryBuilder reduced = pages(kReducedColumns);
    auto read = SupabasePagedReader::readPreparedPagesInKeyOrder(reduced, changed, prepare, handler);
    co_await std::move(read);
}
} // namespace

bool ProductLocalSyncService::isMissingOptionalProductColumn(const BackendError& error) {
    return error.isMissingColumn(
        {QStringLiteral("classification_name"), QStringLiteral("group_name"), QStringLiteral("price_wholesale")});
}

// Called inside a try block by PulledProduct::of, so a value that strictNumber refuses fails the
// row when it is written and not while it is parsed.
ProductModel ProductLocalSyncService::productFromRow(const QVariantMap& row) {
    using MirrorRow::strictNumber;
    ProductModel product;
    product.documentId = MirrorRow::id(row);
    product.userId = MirrorRow::text(row, QStringLiteral("shop_id"));
    product.name = MirrorRow::textOr(row, QStringLiteral("name"));
    product.categoryName = MirrorRow::textOr(row, QStringLiteral("category_name"));
    product.classificationName = MirrorRow::text(row, QStringLiteral("classification_name"));
    product.groupName = MirrorRow::text(row, QStringLiteral("group_name"));
    product.priceBuy = strictNumber(row, QStringLiteral("price_buy"));
    product.priceSell = strictNumber(row, QStringLiteral("price_sell"));
    // The wholesale price is optional: without a value in the row the model keeps its default, and
    // strictNumber is not asked to read an absent price.
    if (MirrorRow::text(row, QStringLiteral("price_wholesale")))
        product.priceWholesale = strictNumber(row, QStringLiteral("price_wholesale"));
    product.count = strictNumber(row, QStringLiteral("count"));
    product.barcode = MirrorRow::text(row, QStringLiteral("barcode"));
    return product;
}

// Asks for an exact count with a limit of 0, so the number comes without product rows. A failed
// request gives none, and the choice of read then rests on the cursor and the local count.
QCoro::Task<std::optional<qint64>> ProductLocalSyncService::countVisibleProducts(QString shopId) {
    try {
        const QueryResult result = co_await MirrorSyncContext::client()
                                       .from(kTable)
                                       .select(QStringLiteral("id"))
                                       .eq(QStringLiteral("shop_id"), shopId)
                                       .eq(QStringLiteral("is_deleted"), false)
                                       .eq(QStringLiteral("main_visible"), true)
                                       .eq(QStringLiteral("is_active"), true)
                                       .limit(0)
                                       .countExact()
                                       .execute();
        co_return result.count;
    } catch (const std::exception&) {
        co_return std::nullopt; // the read then does not depend on the count
    }
}

// Does the parsing that needs no local store, since it can run on a worker thread. Deleted rows
// and rows without an id return early, with just the fields that syncRows uses for them.
ProductLocalSyncService::PulledProduct ProductLocalSyncService::PulledProduct::of(const QVariantMap& row,
                                                                                  const QString& shopId) {
    PulledProduct pulled;
    pulled.id = MirrorRow::id(row);
    pulled.docId = MirrorRow::docId(row);
    const std::optional<QString> changeTime = MirrorRow::changeTime(row);
    // Brought to one text form here because PullCursor compares change times as text.
    pulled.changed = ProductSyncPolicy::normalizeCursor(changeTime ? QVariant(*changeTime) : QVariant());
    pulled.deleted = MirrorRow::isDeleted(row);
    const std::optional<QString> device = MirrorRow::text(row, QStringLiteral("device_id"));
    // This device's id comes from an awaited call that cannot be made here, so the row is flagged
    // and syncRows fills the id in.
    pulled.ownDevice = !device;
    ServerProductUpsert& upsert = pulled.upsert;
    upsert.deviceId = device.value_or(QString());
    upsert.operationId = MirrorRow::text(row, QStringLiteral("operation_id"));
    if (pulled.deleted || pulled.id.isEmpty()) return pulled;
    upsert.shopId = shopId;
    upsert.productId = pulled.id;
    upsert.documentId = pulled.docId;
    // The error is kept and not thrown, so that syncRows can first pass over a row that unsent
    // work holds back; such a row does not fail the page.
    try {
        upsert.product = productFromRow(row);
    } catch (...) {
        pulled.unreadable = std::current_exception();
    }
    upsert.createdAt = MirrorRow::text(row, QStringLiteral("created_at"));
    upsert.updatedAt = MirrorRow::text(row, QStringLiteral("updated_at"));
    upsert.serverUpdatedAt = changeTime;
    upsert.mainVisible = !isFalse(row.value(QStringLiteral("main_visible")));
    upsert.isActive = !isFalse(row.value(QStringLiteral("is_active")));
    return pulled;
}

// Writes one page: deletions are applied while the rows are sorted, live rows are collected and
// written in slices afterwards. The outcome tells the caller which ids came and how far the cursor
// may move.
QCoro::Task<ProductLocalSyncService::PageOutcome> ProductLocalSyncService::syncRows(QList<PulledProduct> rows,
                                                                                    QString shopId) {
    const QString deviceId = co_await MirrorSyncContext::deviceId();
    // Read per page: work queued while the pull runs is honoured too.
    const QSet<QString> unsent = UnsentRowIds::forTable(kTable, shopId);
    PageOutcome outcome;
    std::vector<ServerProductUpsert> upserts;
    upserts.reserve(size_t(rows.size()));
    for (PulledProduct& row : rows) {
        // A row without an id cannot be matched to a local one; it is neither counted as seen nor
        // allowed to move the cursor.
        if (row.id.isEmpty()) continue;
        // Noted before the check for unsent work, so that a deferred product still counts as
        // present on the server and is not removed as unseen after a full read.
        outcome.seen.insert(row.id);
        // Unsent work may name the product by either id. The change time of a deferred row goes to
        // oldestDeferred and not to newest, which keeps the saved cursor from passing it.
        if (unsent.contains(row.id) || unsent.contains(row.docId)) {
            m_context.deferred.defer(shopId, QStringLiteral("products"), row.id);
            outcome.oldestDeferred = PullCursor::older(outcome.oldestDeferred, row.changed);
            continue;
        }
        outcome.newest = PullCursor::newer(outcome.newest, row.changed);
        if (row.ownDevice) row.upsert.deviceId = deviceId;
        if (row.deleted) {
            LocalProductStore::instance().markDeleted(row.id, shopId, row.upsert.deviceId,
                                                      row.upsert.operationId.value_or(QString()));
            continue;
        }
        // Thrown before any live row of this page is written, though deletions met earlier in the
        // page are already applied. The pull then ends without saving its cursor, so the page is
        // read again next time.
        if (row.unreadable) std::rethrow_exception(row.unreadable);
        upserts.push_back(std::move(row.upsert));
    }
    MirrorRow::releaseOffThread(std::move(rows));
    // Each slice is written in a turn of the event loop of its own, apart from the page's reading,
    // once the write-ahead log is back within its bound: a log left to grow is cut back
    // later in one long truncation on this thread.
    const std::span<const ServerProductUpsert> all(upserts);
    // The span points into `upserts`, which must stay unchanged until the loop ends. Each call
    // returns how many rows it wrote: with 500 rows and calls writing 200, 200 and 100, the offset
    // goes to 200, 400 and 500.
    for (size_t written = 0; written < all.size();) {
        co_await betweenWriteTurns();
        written += size_t(
            LocalProductStore::instance().upsertFromServerUntil(all.subspan(written), QDeadlineTimer(kWriteTurn)));
    }
    MirrorRow::releaseOffThread(std::move(upserts));
    co_return outcome;
}

// Order matters here: the cursor and unseen rows are settled only once all pages are stored, so an
// interrupted pull leaves the old cursor and can be repeated.
QCoro::Task<void> ProductLocalSyncService::syncFromSupabase(QString shopId, Progress onProgress) {
    auto& cursors = LocalSyncCursorStore::instance();
    const QString stored = cursors.getCursor(shopId, kCursorTarget);
    const std::optional<QString> cursor = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
    const qint64 localCount = LocalProductStore::instance().countProducts(shopId);
    const std::optional<qint64> remoteCount = co_await countVisibleProducts(shopId);
    const bool full = ProductSyncPolicy::requiresFullSync(cursor, localCount, remoteCount);
    // The count describes the visible catalogue, so it would mislead as the total of an
    // incremental read. A full read also returns hidden and deleted rows, so its progress can pass
    // this total.
    const std::optional<qint64> total = full ? remoteCount : std::nullopt;

    // Held by shared pointer because the handler is stored in a std::function, whose copies must
    // all add to the same state.
    auto state = std::make_shared<PageOutcome>();
    // Starting from the stored cursor keeps it from moving back when the read returns nothing, or
    // only older rows from the safety window.
    state->newest = cursor;
    auto local = std::make_shared<UnseenLocalRows>();
    // Taken before the first page, so the handler can mark ids as seen while the pages arrive.
    if (full) *local = co_await m_context.snapshots.snapshot(kTable, shopId);
    const std::function<QList<PulledProduct>(QList<QVariantMap>)> prepare = [shopId](QList<QVariantMap> rows) {
        return MirrorRow::pulledAll<PulledProduct>(rows, shopId);
    };
    const std::function<QCoro::Task<void>(QList<PulledProduct>, qint64)> handler =
        [this, state, local, shopId, total, onProgress](QList<PulledProduct> page,
                                                        qint64 readSoFar) -> QCoro::Task<void> {
        const PageOutcome written = co_await syncRows(std::move(page), shopId);
        for (const QString& id : written.seen) local->seen(id);
        state->newest = PullCursor::newer(state->newest, written.newest);
        state->oldestDeferred = PullCursor::older(state->oldestDeferred, written.oldestDeferred);
        if (onProgress) onProgress(readSoFar, total);
    };
    const std::optional<QString> readFrom = full ? std::nullopt : cursor;
    // A whole shop's products get their search pieces in one pass after the last page.
    if (full) LocalProductSearchGrams::BulkWrite::begin(TavlemLocalDatabase::instance().openedDatabase());
    std::exception_ptr failure;
    // The failure is held back because rows of earlier pages may already be stored and still need
    // their search pieces. Awaiting that work inside the catch block is not allowed.
    try {
        auto read = readProductPages(readFrom, shopId, prepare, handler);
        co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (full) co_await writeSearchPiecesInTurns();
    if (failure) std::rethrow_exception(failure);
    // Saved after every page is written, never past a row left for unsent work.
    const std::optional<QString> save = PullCursor::toSave(state->newest, state->oldestDeferred);
    // If the newest written row is from 10:10 and a deferred one from 10:05, 10:05 is saved and
    // the next pull meets the deferred row again.
    if (save && *save != stored) cursors.saveCursor(*save, shopId, kCursorTarget);
    // Must follow a complete read: after a partial one, products on the unread pages would look as
    // if they had gone from the server.
    if (full) m_context.snapshots.removeUnseen(kTable, *local, shopId, kTable);
}

// Reads one product with the same fallback to the reduced columns as the page read; none means no
// row matched both the shop and the id.
QCoro::Task<std::optional<QVariantMap>> ProductLocalSyncService::readProductRecord(QString productId, QString shopId) {
    const auto read = [productId, shopId](QString columns) {
        return MirrorSyncContext::client()
            .from(kTable)
            .select(columns)
            .eq(QStringLiteral("shop_id"), shopId)
            .eq(QStringLiteral("id"), productId)
            .maybeSingle();
    };
    try {
        co_return co_await read(kFullColumns);
    } catch (const BackendError& e) {
        if (!isMissingOptionalProductColumn(e)) throw;
    }
    co_return co_await read(kReducedColumns);
}

// The check for unsent work comes first to spare a server request; syncRows checks again, since
// work may be queued while the row is read. The outcome is dropped, as one record says nothing
// about how far the whole table has been read.
QCoro::Task<void> ProductLocalSyncService::syncRecordFromSupabase(QString productId, QString shopId) {
    if (UnsentRowIds::forTable(kTable, shopId).contains(productId)) {
        m_context.deferred.defer(shopId, QStringLiteral("products"), productId);
        co_return;
    }
    const std::optional<QVariantMap> row = co_await readProductRecord(productId, shopId);
    // A product the server no longer returns for this shop is marked deleted locally.
    if (!row) {
        LocalProductStore::instance().markDeleted(productId, shopId);
        co_return;
    }
    QList<PulledProduct> pulled = MirrorRow::pulledAll<PulledProduct>({*row}, shopId);
    auto written = syncRows(std::move(pulled), shopId);
    co_await std::move(written);
}
