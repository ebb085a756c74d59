/*
 * Turns server invoices with their nested lines into PulledInvoice values and stores them locally.
 * Reads of all pages, of changes since a cursor, of the newest few or of one invoice all end in
 * syncRows, which weighs each row against unsent work in the outbox before it writes. The deletion
 * pass goes its own way: it walks light rows by id and only marks or removes invoices. A complete
 * read takes its local snapshot first, then writes the pages, and only then saves the cursor and
 * removes what the server did not name, so a read that breaks off does neither.
 */
#include "sync/mirror/invoice_local_sync_service.h"

#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_sync_cursor_store.h"
#include "local_db/tavlem_local_database.h"
#include "money/money.h"
#include "operations/commit_unit.h"
#include "remote/backend_client.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/pull_context.h"
#include "sync/mirror/pull_cursor.h"
#include "sync/mirror/row_turns.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "utils/time_text.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {
const QString kTable = QStringLiteral("v2_invoices");
// A job's invoice is removed with the job, so unsent repair work blocks the deletion passes too.
const LocalSnapshotReconciler::Options kRemoveMissing{
    .additionalBlockingEntities = {QStringLiteral("v2_maintenance_jobs")}};
const LocalSnapshotReconciler::Options kAlignDeletions{
    .additionalBlockingEntities = {QStringLiteral("v2_maintenance_jobs")}, .keepLocalWhenRemoteSnapshotIsEmpty = true};

TableQuery invoiceQuery(const QString& shopId, const QString& columns) {
    return MirrorSyncContext::client().from(kTable).select(columns).eq(QStringLiteral("shop_id"), shopId);
}

// Ties on happened_at fall through to created_at, updated_at and at last id, so which invoices
// make the cut at a limit does not hang on the order the server happens to return.
TableQuery newestFirst(TableQuery query) {
    return query.order(QStringLiteral("happened_at"))
        .order(QStringLiteral("created_at"))
        .order(QStringLiteral("updated_at"))
        .order(QStringLiteral("id"));
}

// The document ids and numbers that unsent sales name (every active row,
// "processing" ones included: a pull during the upload must not drop lines).
QSet<QString> unsentSaleKeys(const QString& shopId) {
    // A sale can be named by document id or by number, at the top of the payload or inside its
    // invoice, so each spelling goes into one set and the caller looks up both values of a row.
    // Empty names are left out, or a row with an empty document id would match.
    QSet<QString> keys;
    for (const LocalOutboxActiveOperation& operation : LocalOutboxService::instance().activeOperations(shopId)) {
        if (operation.entity != kTable || operation.action != QLatin1String("create_sale_invoice")) continue;
        const QVariantMap invoice = operation.payload.value(QStringLiteral("invoice")).toMap();
        for (const QString& candidate : {operation.payload.value(QStringLiteral("invoice_doc_id")).toString(),
                                         operation.payload.value(QStringLiteral("invoice_number")).toString(),
                                         invoice.value(QStringLiteral("invoice_number")).toString(),
                                         invoice.value(QStringLiteral("invoiceId")).toString(),
                                         invoice.value(QStringLiteral("invoice_id")).toString()})
            if (!candidate.isEmpty()) keys.insert(candidate);
    }
    return keys;
}

// The invoices that returns this device has not sent yet take back: the
// server does not know they have a return yet.
QSet<QString> unsentReturnOriginals(const QString& shopId) {
    QSet<QString> originals;
    for (const LocalOutboxActiveOperation& operation : LocalOutboxService::instance().activeOperations(shopId)) {
        if (operation.entity != kTable || !operation.action.endsWith(QLatin1String("_return"))) continue;
        const QString original = operation.payload.value(QStringLiteral("original_invoice_id")).toString().trimmed();
        if (!original.isEmpty()) originals.insert(original);
    }
    return originals;
}

// The invoice's lines in the order of their row ids "<invoice id>_<i>", so
// that each local line takes the id its server row has (a return names the
// line it takes back by that id); other lines keep the server's order after them.
template <class Row>
QList<Row> linesInStoredOrder(const Row& row) {
    // For invoice A7 the ids A7_10, A7_2 and X9 get the keys 10, 2 and the largest number, which
    // puts A7_2 first, A7_10 next and X9 last. Compared as text, A7_10 would come before A7_2.
    const QString prefix = MirrorRow::id(row) + QLatin1Char('_');
    QList<std::pair<qint64, Row>> lines;
    for (const Row& line : MirrorRow::embedded(row, QStringLiteral("v2_invoice_items"))) {
        const QString id = MirrorRow::id(line);
        bool numbered = false;
        // toLongLong gives 0 when the rest of the id is not a number, so the flag decides: without
        // it a line such as A7_b would sort to the front.
        const qint64 index = id.startsWith(prefix) ? id.mid(prefix.size()).toLongLong(&numbered) : 0;
        lines.append({numbered ? index : std::numeric_limits<qint64>::max(), line});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Row> ordered;
    for (auto& line : lines) ordered.append(std::move(line.second));
    return ordered;
}

// Row is a server row or the column probe. A column read here therefore also enters the select
// list of the pulls, and one read under a condition the probe does not meet would be missing from
// it.
template <class Row>
CartItemModel itemOf(const Row& line) {
    CartItemModel item;
    item.product.documentId = MirrorRow::text(line, QStringLiteral("product_id"));
    item.product.userId = MirrorRow::text(line, QStringLiteral("shop_id"));
    item.product.name = MirrorRow::textOr(line, QStringLiteral("product_name"));
    item.product.categoryName = MirrorRow::textOr(line, QStringLiteral("category_name"));
    item.product.priceBuy = MirrorRow::number(line, QStringLiteral("price_buy"));
    item.product.priceSell = MirrorRow::number(line, QStringLiteral("price_sell"));
    item.quantity = MirrorRow::number(line, QStringLiteral("quantity"));
    item.actionType = MirrorRow::text(line, QStringLiteral("action_type"));
    item.pricingTier = MirrorRow::text(line, QStringLiteral("pricing_tier"));
    item.originalItemId = MirrorRow::text(line, QStringLiteral("original_item_id"));
    return item;
}

// The model's id is the invoice number, with the row id only as a fallback; the key of the stored
// row is PulledInvoice::id, so the two must not be swapped.
template <class Row>
InvoiceModel invoiceOf(const Row& row, const QString& shopId) {
    using MirrorRow::number;
    using MirrorRow::text;
    InvoiceModel invoice;
    invoice.id = MirrorRow::textOr(row, QStringLiteral("invoice_number"), MirrorRow::id(row));
    invoice.userId = shopId;
    invoice.invoiceType = MirrorRow::textOr(row, QStringLiteral("invoice_type"), QStringLiteral("SALE"));
    invoice.customerName = text(row, QStringLiteral("customer_name"));
    invoice.supplierName = text(row, QStringLiteral("supplier_name"));
    invoice.customerPhone = text(row, QStringLiteral("customer_phone"));
    invoice.note = text(row, QStringLiteral("note"));
    invoice.paymentMethod = text(row, QStringLiteral("payment_method"));
    invoice.totalAmount = number(row, QStringLiteral("total_amount"));
    invoice.paidAmount = number(row, QStringLiteral("paid_amount"));
    invoice.debtAmount = number(row, QStringLiteral("debt_amount"));
    invoice.deposit = number(row, QStringLiteral("deposit"));
    invoice.totalWholesaleCost = number(row, QStringLiteral("total_wholesale_cost"));
    // Taken from the debt rather than read from a column. The absolute value makes a debt below
    // zero count as well, while a rounding rest within the tolerance does not.
    invoice.partialPayment = std::abs(invoice.debtAmount) > Money::kTolerance;
    for (const Row& line : linesInStoredOrder(row)) invoice.items.append(itemOf(line));
    // The first of the three times that has a value wins. pulledOf reads the same columns itself,
    // so the early break cannot drop one from the select list.
    for (const char* column : {"happened_at", "created_at", "updated_at"}) {
        if (const auto value = text(row, QLatin1String(column))) {
            invoice.timestamp = TimeText::parse(*value);
            break;
        }
    }
    return invoice;
}

template <class Row>
InvoiceLocalSyncService::PulledInvoice pulledOf(const Row& row, const QString& shopId) {
    InvoiceLocalSyncService::PulledInvoice pulled;
    pulled.id = MirrorRow::id(row);
    pulled.docId = MirrorRow::docId(row);
    pulled.invoiceNumber = MirrorRow::textOr(row, QStringLiteral("invoice_number"), pulled.id);
    pulled.deleted = MirrorRow::isDeleted(row);
    pulled.invoice = invoiceOf(row, shopId);
    pulled.deviceId = MirrorRow::text(row, QStringLiteral("device_id"));
    pulled.operationId = MirrorRow::textOr(row, QStringLiteral("operation_id"));
    pulled.createdAt = MirrorRow::text(row, QStringLiteral("created_at"));
    pulled.happenedAt = MirrorRow::text(row, QStringLiteral("happened_at"));
    if (!pulled.happenedAt) pulled.happenedAt = pulled.createdAt;
    pulled.changeTime = MirrorRow::changeTime(row);
    pulled.updatedAt = MirrorRow::text(row, QStringLiteral("updated_at"));
    pulled.returned = MirrorRow::isTrue(row, QStringLiteral("has_return"));
    return pulled;
}

void applyServerMetadata(LocalServerIdentityReconciler& identity, const InvoiceLocalSyncService::PulledInvoice& row,
                         const QString& shopId) {
    identity.applyServerMetadata(row.docId, row.id, shopId, kTable, row.updatedAt, row.changeTime);
}
// Whether the upsert already left the row as applyServerMetadata would: a
// pulled invoice costs one write instead of three.
bool holdsServerMetadata(const LocalInvoiceStore::StoredRow& stored,
                         const InvoiceLocalSyncService::PulledInvoice& row) {
    if (stored.id != row.id || stored.documentId != (row.docId.trimmed().isEmpty() ? row.id : row.docId)) return false;
    const std::optional<QString> updated = MirrorRow::nonBlank(row.updatedAt);
    return (!updated || *updated == stored.updatedAt) && (!row.changeTime || *row.changeTime == stored.serverUpdatedAt);
}
} // namespace

InvoiceLocalSyncService::PulledInvoice InvoiceLocalSyncService::PulledInvoice::of(const QVariantMap& row,
                                                                                  const QString& shopId) {
    return pulledOf(row, shopId);
}

const QString& InvoiceLocalSyncService::PulledInvoice::columns() {
    // Runs pulledOf once on a probe that notes the columns asked for, and keeps the result for the
    // life of the program. The list thus follows the reading code by itself and needs no second
    // copy to maintain.
    static const QString columns = [] {
        const MirrorRow::ColumnProbe probe;
        pulledOf(probe, {});
        return probe.selectList();
    }();
    return columns;
}

// A row with id A7 and document id A7 or blanks passes; with document id D1 it does not, and
// syncRows then goes through the upsert, because a local copy may be stored under the other id.
bool InvoiceLocalSyncService::PulledInvoice::ownDocument() const {
    const QString doc = docId.trimmed();
    return doc.isEmpty() || doc == id;
}

// Decides row by row, in a fixed order: a hiding made on this device wins over a live server copy,
// an unsent sale keeps its lines, a deletion is marked, a new invoice waits for a joint insert and
// the rest is upserted.
QCoro::Task<QSet<QString>> InvoiceLocalSyncService::syncRows(QList<PulledInvoice> rows, QString shopId) {
    const QString ownDevice = co_await MirrorSyncContext::deviceId();
    auto& outbox = LocalOutboxService::instance();
    const auto intents = outbox.invoiceDeletionIntents(shopId);
    const QSet<QString> unsentSales = unsentSaleKeys(shopId);
    const QSet<QString> unsentReturns = unsentReturnOriginals(shopId);
    auto& store = LocalInvoiceStore::instance();
    QSet<QString> seen;
    // Of the rows before `heldUntil`, the ids the file holds something of,
    // read in the turn's transaction: an invoice it holds nothing of (most of
    // a first pull) is inserted without reading or clearing a stored copy.
    constexpr qsizetype kHeldReadAhead = 64;
    QSet<QString> held;
    qsizetype heldUntil = 0;
    // With 100 rows, a call at 0 looks up rows 0 to 63 and one at 64 the rows 64 to 99. Rows whose
    // document id differs are left out, since they take the upsert in either case.
    const std::function<void(qsizetype)> readHeld = [&](qsizetype first) {
        heldUntil = std::min(first + kHeldReadAhead, rows.size());
        QStringList ids;
        for (qsizetype at = first; at < heldUntil; ++at)
            if (rows.at(at).ownDocument()) ids << rows.at(at).id;
        held = store.heldOf(shopId, ids);
    };
    // What is left to do once the row is stored.
    const auto afterStored = [&](const PulledInvoice& row, const LocalInvoiceStore::StoredRow& stored) {
        if (!holdsServerMetadata(stored, row)) applyServerMetadata(m_context.identity, row, shopId);
        // A return still queued here keeps the mark the server has not seen yet.
        const bool markKept = !row.returned && (unsentReturns.contains(row.id) || unsentReturns.contains(row.docId));
        // The update is spared when the stored row already has the server's mark under the same
        // id. A mark the server does have is written even if a return is still queued.
        if (!markKept && !(stored.id == row.id && stored.hasReturn == row.returned))
            TavlemLocalDatabase::instance().database().execute(
                QStringLiteral("UPDATE v2_invoices SET has_return = ? WHERE shop_id = ? AND id = ?"),
                {row.returned ? 1 : 0, shopId, row.id});
    };
    // Invoices the file holds nothing of are held back and inserted together,
    // kNewPerWrite at a time and at the end of each turn; any other write
    // waits for them, so each row is written as if in its own turn.
    constexpr qsizetype kNewPerWrite = 32;
    QList<qsizetype> heldBack;
    QList<LocalInvoiceStore::NewInvoice> heldBackRows;
    const std::function<void()> writeHeldBack = [&] {
        if (heldBack.isEmpty()) return;
        const QList<LocalInvoiceStore::StoredRow> stored = store.insertNew(heldBackRows);
        for (qsizetype i = 0; i < heldBack.size(); ++i) afterStored(rows.at(heldBack.at(i)), stored.at(i));
        heldBack.clear();
        heldBackRows.clear();
    };
    const std::function<void(qsizetype)> write = [&](qsizetype at) {
        const PulledInvoice& row = rows.at(at);
        const QString& id = row.id;
        if (id.isEmpty()) return;
        // Noted before any of the returns below: a row that is hidden or kept back still exists on
        // the server and must not be removed as missing.
        seen.insert(id);
        const QString& docId = row.docId;
        if (!row.deleted && (intents.contains(id) || intents.contains(docId))) {
            writeHeldBack();
            store.markDeleted(id, shopId);
            return;
        }
        m_context.identity.prepare(docId, id, shopId, kTable);
        // The local copy keeps its lines until this device has uploaded the sale.
        if (row.invoice.items.isEmpty() && (unsentSales.contains(docId) || unsentSales.contains(row.invoiceNumber)))
            return;
        const QString deviceId = row.deviceId.value_or(ownDevice);
        if (row.deleted) {
            writeHeldBack();
            store.markDeleted(id, shopId, deviceId, row.operationId);
            applyServerMetadata(m_context.identity, row, shopId);
            return;
        }
        // The window moves on in the middle of a turn once its 64 rows are used up, or held would
        // say nothing about this row and it would pass for new.
        if (at >= heldUntil) readHeld(at);
        const LocalInvoiceStore::RowFields fields{.invoiceId = id,
                                                  .documentId = docId,
                                                  .shopId = shopId,
                                                  .deviceId = deviceId,
                                                  .operationId = row.operationId,
                                                  .createdAt = row.createdAt,
                                                  .happenedAt = row.happenedAt,
                                                  .serverUpdatedAt = row.changeTime,
                                                  .updatedAt = row.updatedAt};
        // Not being in held proves a row new only when its document id is its own; otherwise the
        // stored copy may sit under another id, and that case is left to the upsert.
        if (row.ownDocument() && !held.contains(id)) {
            heldBack.append(at);
            // The stored pointer aims into rows, which must neither grow nor be moved before
            // writeHeldBack has run.
            heldBackRows.append({&row.invoice, fields});
            if (heldBack.size() >= kNewPerWrite) writeHeldBack();
            return;
        }
        writeHeldBack();
        afterStored(row, store.upsertLocal(row.invoice, fields));
    };
    // The callbacks refer to locals of this coroutine, which stay alive because it waits here
    // until the last turn. readHeld is handed over too, so the look-up can be renewed when the
    // table may have changed between turns.
    co_await writeRowsInTurns(rows.size(), write, readHeld, writeHeldBack);
    MirrorRow::releaseOffThread(std::move(rows));
    co_return seen;
}

QCoro::Task<void> InvoiceLocalSyncService::readChangedPages(QString shopId, std::optional<QString> since,
                                                            bool removeMissing) {
    auto local = std::make_shared<UnseenLocalRows>();
    // Taken before the first page is asked for: an invoice added here while the pages arrive is
    // not in it and so is not mistaken for one the server lost.
    if (removeMissing) *local = co_await m_context.snapshots.snapshot(kTable, shopId);
    auto newest = std::make_shared<std::optional<QString>>();
    // Lambdas are built outside the awaited expression (GCC 12 frees their captures twice otherwise).
    const SupabasePagedReader::QueryBuilder request = [shopId, since] {
        TableQuery query = invoiceQuery(shopId, PulledInvoice::columns());
        // The bound is inclusive, so invoices that share the start time are read once more instead
        // of being skipped.
        if (since) query.gte(QStringLiteral("server_updated_at"), PullCursor::readFrom(*since));
        return query;
    };
    const std::function<QList<PulledInvoice>(QList<QVariantMap>)> prepare = [shopId](QList<QVariantMap> rows) {
        return MirrorRow::pulledAll<PulledInvoice>(rows, shopId);
    };
    const std::function<QCoro::Task<void>(QList<PulledInvoice>, qint64)> handler =
        [this, shopId, local, newest](QList<PulledInvoice> page, qint64) -> QCoro::Task<void> {
        // Has to come before syncRows, which takes the page away by move.
        for (const PulledInvoice& row : page) *newest = PullCursor::newer(*newest, row.changeTime);
        const QSet<QString> written = co_await syncRows(std::move(page), shopId);
        for (const QString& id : written) local->seen(id);
    };
    auto read =
        SupabasePagedReader::readSplitPagesInKeyOrder(request, QStringLiteral("server_updated_at"), prepare, handler);
    co_await std::move(read);
    // Reached only when the pages have all been written, since a failure leaves by exception
    // above. The next read then starts from the old cursor again; a read without rows keeps it as
    // well.
    if (*newest) LocalSyncCursorStore::instance().saveCursor(**newest, shopId, kWatermarkTarget);
    if (removeMissing) m_context.snapshots.removeUnseen(kTable, *local, shopId, kTable, kRemoveMissing);
}

// The limited read touches neither the cursor nor invoices it did not see, because the newest few
// say nothing about the rest.
QCoro::Task<void> InvoiceLocalSyncService::syncFromSupabase(QString shopId, std::optional<int> limit) {
    const std::optional<QString> everyPage;
    if (!limit) co_return co_await readChangedPages(shopId, everyPage, true);
    const QList<QVariantMap> rows =
        co_await newestFirst(invoiceQuery(shopId, PulledInvoice::columns())).range(0, *limit - 1).rows();
    QList<PulledInvoice> pulled = MirrorRow::pulledAll<PulledInvoice>(rows, shopId);
    QCoro::Task<QSet<QString>> written = syncRows(std::move(pulled), shopId);
    co_await std::move(written);
}

QCoro::Task<void> InvoiceLocalSyncService::syncChangedSinceWatermark(QString shopId) {
    const QString watermark = LocalSyncCursorStore::instance().getCursor(shopId, kWatermarkTarget);
    const std::optional<QString> since = watermark.isEmpty() ? std::nullopt : std::optional<QString>(watermark);
    // With a watermark the removal stays off: only changed invoices are read, and each unchanged
    // one would look missing. Without one the read is complete and may remove.
    co_await readChangedPages(shopId, since, !since);
}

// An existing watermark is left alone, since moving it forward would skip changes not yet read.
QCoro::Task<void> InvoiceLocalSyncService::ensureWatermark(QString shopId) {
    auto& cursors = LocalSyncCursorStore::instance();
    if (!cursors.getCursor(shopId, kWatermarkTarget).isEmpty()) co_return;
    const auto rows = co_await invoiceQuery(shopId, QStringLiteral("server_updated_at"))
                          .order(QStringLiteral("server_updated_at"))
                          .limit(1)
                          .rows();
    if (rows.isEmpty()) co_return;
    if (const auto newest = MirrorRow::changeTime(rows.first())) cursors.saveCursor(*newest, shopId, kWatermarkTarget);
}

// Serves a single changed invoice. The cursor does not move, as other changes before this one may
// still be unread.
QCoro::Task<void> InvoiceLocalSyncService::syncInvoiceFromSupabase(QString invoiceId, QString shopId) {
    const std::optional<QVariantMap> row =
        co_await invoiceQuery(shopId, PulledInvoice::columns()).eq(QStringLiteral("id"), invoiceId).maybeSingle();
    if (!row) {
        LocalInvoiceStore::instance().markDeleted(invoiceId, shopId);
        co_return;
    }
    QList<PulledInvoice> rows;
    rows.append(PulledInvoice::of(*row, shopId));
    co_await syncRows(std::move(rows), shopId);
}

QCoro::Task<void> InvoiceLocalSyncService::reconcileDeletionState(QString shopId) {
    auto local = std::make_shared<UnseenLocalRows>(co_await m_context.snapshots.snapshot(kTable, shopId));
    // Pages go by key, not by offset: after a page ending in id k5 the next asks for ids above k5,
    // so rows added or removed meanwhile do not shift the rest.
    const SupabasePagedReader::KeyedPageRequest request = [shopId](std::optional<QString> after, int limit) {
        TableQuery query = invoiceQuery(shopId, QStringLiteral("id,is_deleted,deleted_at,operation_id,device_id,"
                                                               "updated_at,server_updated_at"));
        if (after) query.gt(QStringLiteral("id"), *after);
        return query.order(QStringLiteral("id"), true).limit(limit).rows();
    };
    const SupabasePagedReader::PageHandler handler = [shopId, local](QList<QVariantMap> page,
                                                                     qint64) -> QCoro::Task<void> {
        auto& outbox = LocalOutboxService::instance();
        auto& database = TavlemLocalDatabase::instance().openedDatabase();
        // Read again for each page, so a hiding made during the walk counts for the pages still to
        // come.
        const auto intents = outbox.invoiceDeletionIntents(shopId);
        auto& store = LocalInvoiceStore::instance();
        database.transactionWithoutDiskWait([&] {
            for (const QVariantMap& row : page) {
                const QString id = MirrorRow::id(row);
                if (id.isEmpty()) continue;
                // Also for deleted rows, which keep a marked local copy instead of being removed
                // as missing.
                local->seen(id);
                if (MirrorRow::isDeleted(row)) {
                    store.markDeleted(id, shopId, MirrorRow::textOr(row, QStringLiteral("device_id")),
                                      MirrorRow::textOr(row, QStringLiteral("operation_id")));
                    continue;
                }
                const auto intent = intents.constFind(id);
                if (intent == intents.constEnd()) continue;
                // The hiding is marked here again, whatever its status; only one reported as
                // applied goes back into the outbox, under its old operation id.
                store.markDeleted(id, shopId, intent->deviceId, intent->operationId);
                // The upload reported the hiding done, yet the server shows the invoice: hide it again.
                if (intent->status == QLatin1String("applied") && !intent->operationId.isEmpty()) {
                    // The stored payload keeps its actor; the page's transaction commits the row.
                    CommitUnit unit(OperationContext{shopId, intent->deviceId, std::nullopt}, intent->operationId);
                    unit.enqueue({QStringLiteral("hide_invoice"), kTable, intent->payload});
                    unit.commit(CommitUnit::AfterCommit::Nothing);
                }
            }
        });
        co_return;
    };
    co_await SupabasePagedReader::readPagesAfterKey(request, QStringLiteral("id"), handler);
    // Runs only after the walk reached its end, or the invoices on unread pages would be removed.
    m_context.snapshots.removeUnseen(kTable, *local, shopId, kTable, kAlignDeletions);
}
