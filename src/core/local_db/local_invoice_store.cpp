/*
 * Writes invoices and their lines to the local database and reads them back as models. Both write
 * paths, one invoice through upsertLocal and many through insertNew, first settle ids and times in
 * RowValues, store rows before lines, and then tell the change bus which ids changed. Values are
 * bound by position, so the SQL texts, rowArgs and appendLines have to keep the same column order.
 * Deleting an invoice only flags its row, so a read that wants live invoices filters for them
 * itself.
 */
#include "local_db/local_invoice_store.h"
#include "local_db/multi_row_statements.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "models/invoice_item_row.h"
#include "money/money.h"
#include "utils/time_text.h"

#include <algorithm>

using StoreValues::orNull;

namespace {
const QString kInvoices = QStringLiteral("v2_invoices");
const QString kItems = QStringLiteral("v2_invoice_items");

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

// Text of nothing but spaces counts as absent; text that passes is returned as it came, not
// trimmed.
std::optional<QString> nonBlank(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

// The `columns` of the invoice of shop ?1 that identity ?2 names, among the rows
// that also meet `condition`: the row id or document id wins over an invoice
// number that happens to equal another invoice's id. Each key is looked up on
// its own index: the three in one OR are planned as a walk over the whole shop.
QString identityLookup(const QString& columns, const QString& condition = {}) {
    // The condition goes into each branch, before the ranking. With the live condition, a deleted
    // invoice of id "7" therefore can't hide a live invoice whose number is "7".
    const QString branch =
        QStringLiteral("SELECT id, %1 AS identity_rank FROM v2_invoices WHERE shop_id = ?1 AND %2 = ?2") + condition;
    // The arg call with several values fills all places in one pass, so the text put in for one
    // place isn't searched for the next. If identity "17" is the id of one invoice (rank 0) and
    // the number of another (rank 2), the sort puts the first on top. With no match the inner
    // select is NULL, the comparison with id isn't true, and no row comes back.
    return QStringLiteral(
               "SELECT %1 FROM v2_invoices WHERE id = (SELECT id FROM (%2 UNION ALL %3 UNION ALL %4) "
               "ORDER BY identity_rank LIMIT 1)")
        .arg(columns, branch.arg(u"0", u"id"), branch.arg(u"1", u"firebase_doc_id"),
             branch.arg(u"2", u"invoice_number"));
}

// The quantity of the invoice line `alias` as returns count it: a wallet line,
// sold or returned, stores the money it moved as its quantity and counts as one
// transfer.
QString countedQuantity(const QString& alias) {
    // A wallet line that stores 250 counts as 1, a line of 3 pieces as 3. The alias is pasted into
    // the SQL, so it must be a table alias of the query around it.
    return QStringLiteral("CASE WHEN %1.category_name = 'wallets' THEN 1 ELSE %1.quantity END").arg(alias);
}
// The columns of an invoice row, and of one line, as the inserts bind them.
const QString kInsertRow = QStringLiteral(
    "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, customer_name, "
    "customer_phone, supplier_name, total_amount, paid_amount, debt_amount, deposit, total_wholesale_cost, "
    "payment_method, note, happened_at, created_at, updated_at, operation_id, device_id, sync_version, "
    "server_updated_at, is_deleted, deleted_at) VALUES ");
// Binds 21 of the 24 columns; sync_version, is_deleted and deleted_at are constants here. A new
// column needs its place in the head above, in this text and in rowArgs.
const QString kRowValues =
    QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL)");
// How many values appendLines binds for one line. The insert names 21 columns, but sync_version,
// is_deleted and deleted_at are constants in its text. insertLines cuts the flat list by this
// number, so if it were off by one, the columns of later lines would shift.
constexpr qsizetype kLineColumns = 18;
} // namespace

LocalInvoiceStore& LocalInvoiceStore::instance() {
    static LocalInvoiceStore store;
    return store;
}

// RowFields with the gaps filled: each time has a value and docKey falls back to the invoice id.
// upsertLocal may still swap rowId for a stored one, so it does that before it binds any value.
struct LocalInvoiceStore::RowValues {
    QString rowId;
    QString shopId;
    QString docKey;
    QString deviceId;
    QString operationId;
    QString created;
    QString happened;
    QString updated;
    QString serverTime;
};

LocalInvoiceStore::RowValues LocalInvoiceStore::rowValues(const InvoiceModel& invoice, const RowFields& row) {
    // The clock and the invoice's own time are read only for times not given (a pull gives them all).
    std::optional<QString> nowText;
    // Reads the clock at most once, so times that fall back to it get the same text rather than
    // values a moment apart.
    const auto now = [&] { return nowText ? *nowText : *(nowText = StoreTime::localNow()); };
    const auto invoiceTime = [&] { return invoice.timestamp ? StoreTime::text(*invoice.timestamp) : now(); };
    RowValues values;
    values.rowId = row.invoiceId;
    values.shopId = row.shopId;
    // The document id is trimmed before it is stored and looked up. A blank one makes the invoice
    // id the key, so a local invoice without a document is still found again by firebase_doc_id.
    values.docKey = row.documentId.trimmed().isEmpty() ? row.invoiceId : row.documentId.trimmed();
    values.deviceId = row.deviceId;
    values.operationId = row.operationId;
    values.created = row.createdAt ? *row.createdAt : invoiceTime();
    values.happened = row.happenedAt ? *row.happenedAt : invoiceTime();
    values.updated = row.updatedAt ? *row.updatedAt : now();
    // Has to follow the line above, as it borrows the settled updated time. With only createdAt
    // given as T1 and no timestamp on the invoice, created is T1 while happened, updated and the
    // server time share one clock reading.
    values.serverTime = row.serverUpdatedAt.value_or(values.updated);
    return values;
}

// Looks the invoice up by document id, skips the write if the stored copy matches, and otherwise
// upserts the row, clears the old lines and inserts the new ones. These are separate statements,
// so a caller that needs all or nothing wraps the call in a transaction.
LocalInvoiceStore::StoredRow LocalInvoiceStore::upsertLocal(const InvoiceModel& invoice, const RowFields& row) {
    auto& database = db();
    const QString& shopId = row.shopId;
    RowValues values = rowValues(invoice, row);

    // The stored row's columns in the order of StoredRow, then its live state.
    std::optional<StoredRow> existing;
    // Stays false when no row is found; the lookup doesn't filter out deleted rows, so a deleted
    // copy is found and its row is used again.
    bool live = false;
    database.forEachRow(QStringLiteral("SELECT id, firebase_doc_id, updated_at, server_updated_at, has_return, "
                                       "is_deleted FROM v2_invoices WHERE shop_id = ? AND firebase_doc_id = ? LIMIT 1"),
                        {shopId, values.docKey}, [&](const DbRowView& stored) {
                            existing = StoredRow{stored.text(0), stored.text(1), stored.text(2), stored.text(3),
                                                 stored.integer(4) != 0};
                            live = stored.integer(5) == 0;
                        });
    // The stored id wins over the caller's. Without this, a document already held under another id
    // would get a second row, and its lines, which are found and named by row id, would not be
    // replaced.
    if (existing) values.rowId = existing->id;

    // A local write gives no server time and so goes past this shortcut. A deleted copy has to go
    // past it too, even with an equal server time, because the write below is what makes the row
    // live again.
    if (nonBlank(row.serverUpdatedAt) && existing && existing->serverUpdatedAt == *row.serverUpdatedAt && live) {
        const DbRow count = database.selectOne(
            QStringLiteral("SELECT COUNT(*) AS total FROM v2_invoice_items WHERE shop_id = ? AND invoice_id = ? AND "
                           "COALESCE(is_deleted, 0) = 0"),
            {shopId, values.rowId});
        // Equal times alone don't show that the lines are there: an invoice of 3 lines with 2 live
        // ones stored is written again. The early return sends no notification, as nothing
        // changed.
        if (StoreValues::integer(count.value(QStringLiteral("total"))) == invoice.items.size()) return *existing;
    }

    const StoredRow written = upsertRow(database, invoice, values);
    // Removes the old lines for good instead of flagging them. Their ids start the list of changed
    // lines, so listeners also hear of lines that don't come back: going from 3 lines to 2 still
    // reports the third.
    QStringList lines = StoreValues::ids(database.select(
        QStringLiteral("DELETE FROM v2_invoice_items WHERE shop_id = ? AND invoice_id = ? RETURNING id"),
        {shopId, values.rowId}));
    QVariantList lineArgs;
    appendLines(invoice, values, lineArgs, lines);
    insertLines(database, lineArgs, OnConflict::Update);
    LocalDbChangeBus::instance().notifyRows(kInvoices, {values.rowId});
    LocalDbChangeBus::instance().notifyRows(kItems, lines);
    return written;
}

QSet<QString> LocalInvoiceStore::heldOf(const QString& shopId, const QStringList& ids) {
    QSet<QString> held;
    // No ids, no query.
    if (ids.isEmpty()) return held;
    // The ids travel as one JSON value, so a single statement serves a list of any length. The
    // first test leaves the shop out on purpose of the key: id is unique in the whole table, so a
    // row of another shop would make the plain insert fail as well. Lines without an invoice row
    // count too, since their ids could clash with new ones.
    db().forEachRow(
        QStringLiteral("SELECT j.value FROM json_each(?2) AS j WHERE "
                       "EXISTS (SELECT 1 FROM v2_invoices WHERE id = j.value) "
                       "OR EXISTS (SELECT 1 FROM v2_invoices WHERE shop_id = ?1 AND firebase_doc_id = j.value) "
                       "OR EXISTS (SELECT 1 FROM v2_invoice_items WHERE shop_id = ?1 AND invoice_id = j.value)"),
        {shopId, StoreValues::jsonList(ids)}, [&](const DbRowView& row) { held.insert(row.text(0)); });
    return held;
}

// Expects invoices that heldOf didn't report. Nothing is looked up or cleared here, and an id that
// is already stored makes the insert fail instead of being overwritten.
QList<LocalInvoiceStore::StoredRow> LocalInvoiceStore::insertNew(const QList<NewInvoice>& invoices) {
    // Up to this many rows, and lines, go in one statement.
    constexpr qsizetype kRowsPerStatement = 32;
    // One prepared text per row count, built on the first call and picked by the number of rows in
    // the batch.
    static const QList<QString> rowInserts = multiRowStatements(kRowsPerStatement, kInsertRow, kRowValues);
    auto& database = db();
    QList<StoredRow> written;
    written.reserve(invoices.size());
    QStringList rowIds;
    QStringList lineIds;
    QVariantList lineArgs;
    QVariantList args;
    for (qsizetype first = 0; first < invoices.size(); first += kRowsPerStatement) {
        // The last batch may be short: 70 invoices go as 32, 32 and 6 rows, each with the text for
        // its count.
        const qsizetype count = std::min(kRowsPerStatement, invoices.size() - first);
        args.clear();
        for (qsizetype i = first; i < first + count; ++i) {
            const NewInvoice& invoice = invoices.at(i);
            const RowValues values = rowValues(*invoice.invoice, invoice.row);
            // Appends the values one by one, not as a nested list, so a full batch binds 32 × 21 =
            // 672 values.
            args << rowArgs(*invoice.invoice, values);
            // The lines pile up over all batches and are written after the last row; only args is
            // emptied for each batch.
            appendLines(*invoice.invoice, values, lineArgs, lineIds);
            rowIds << values.rowId;
            // A new row is stored as given, without a return.
            written.append({values.rowId, values.docKey, values.updated, values.serverTime, false});
        }
        database.execute(rowInserts.at(count), args);
    }
    // The lines follow their rows: the last-sales trigger of a line reads its invoice.
    insertLines(database, lineArgs, OnConflict::Fail);
    // Sent once for the whole call, after rows and lines are both written, so a listener that
    // reads at once finds invoices with their lines.
    LocalDbChangeBus::instance().notifyRows(kInvoices, rowIds);
    LocalDbChangeBus::instance().notifyRows(kItems, lineIds);
    return written;
}

// The order is that of kInsertRow. The model's id goes into invoice_number, the fifth column; the
// row's own id comes from the values. invoiceFromRows turns this round when it reads.
QVariantList LocalInvoiceStore::rowArgs(const InvoiceModel& invoice, const RowValues& values) {
    return {values.rowId,
            values.shopId,
            values.docKey,
            invoice.invoiceType,
            invoice.id,
            orNull(invoice.customerName),
            orNull(invoice.customerPhone),
            orNull(invoice.supplierName),
            invoice.totalAmount,
            invoice.paidAmount,
            invoice.debtAmount,
            invoice.deposit,
            invoice.totalWholesaleCost,
            orNull(invoice.paymentMethod),
            orNull(invoice.note),
            values.happened,
            values.created,
            values.updated,
            values.operationId,
            values.deviceId,
            values.serverTime};
}

LocalInvoiceStore::StoredRow LocalInvoiceStore::upsertRow(TavlemDatabaseExecutor& database, const InvoiceModel& invoice,
                                                          const RowValues& values) {
    // On a conflict created_at, sync_version and has_return aren't assigned, so they keep their
    // stored values: an invoice that already had a return stays marked when it is pulled again.
    // Clearing is_deleted and deleted_at brings a deleted row back to life.
    static const QString upsert =
        kInsertRow + kRowValues +
        QStringLiteral(
            " ON CONFLICT(id) DO UPDATE SET shop_id = excluded.shop_id, firebase_doc_id = excluded.firebase_doc_id, "
            "invoice_type = excluded.invoice_type, invoice_number = excluded.invoice_number, "
            "customer_name = excluded.customer_name, customer_phone = excluded.customer_phone, "
            "supplier_name = excluded.supplier_name, total_amount = excluded.total_amount, "
            "paid_amount = excluded.paid_amount, debt_amount = excluded.debt_amount, deposit = excluded.deposit, "
            "total_wholesale_cost = excluded.total_wholesale_cost, payment_method = excluded.payment_method, "
            "note = excluded.note, "
            "happened_at = excluded.happened_at, updated_at = excluded.updated_at, "
            "operation_id = excluded.operation_id, device_id = excluded.device_id, "
            "server_updated_at = excluded.server_updated_at, is_deleted = 0, deleted_at = NULL "
            "RETURNING id, firebase_doc_id, updated_at, server_updated_at, has_return");
    // Stands only if the statement gives no row back. Otherwise RETURNING replaces it, which is
    // how a has_return kept from earlier reaches the caller.
    StoredRow written{values.rowId, values.docKey, values.updated, values.serverTime, false};
    database.forEachRow(upsert, rowArgs(invoice, values), [&](const DbRowView& row) {
        written = StoredRow{row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4) != 0};
    });
    return written;
}

// Adds to both lists without clearing them, so insertNew can gather the lines of many invoices and
// upsertLocal can start from the ids it deleted.
void LocalInvoiceStore::appendLines(const InvoiceModel& invoice, const RowValues& values, QVariantList& args,
                                    QStringList& ids) {
    args.reserve(args.size() + invoice.items.size() * kLineColumns);
    for (qsizetype i = 0; i < invoice.items.size(); ++i) {
        // The id comes from the row id and the position, so writing the same items in the same
        // order gives the same ids. Return lines point at them through original_item_id; if the
        // items of a stored invoice were reordered, earlier returns would count against other
        // lines.
        const QString lineId = InvoiceItemRow::idFor(values.rowId, int(i));
        ids << lineId;
        const InvoiceItemRow item = InvoiceItemRow::of(invoice.items.at(i));
        // The product id is bound twice, for product_id and for firebase_product_doc_id. All lines
        // take the created time of the invoice's values. The order must match the insert in
        // insertLines, and the number of values kLineColumns.
        args << lineId << values.shopId << values.rowId << orNull(item.productId) << orNull(item.productId) << item.name
             << item.category << item.quantity << item.priceBuy << item.priceSell << item.subtotal << values.created
             << values.operationId << values.deviceId << orNull(item.pricingTier) << orNull(item.actionType)
             << orNull(item.originalItemId) << values.serverTime;
    }
}

// Takes a flat list of whole lines and sends it in batches. Fail lets a line id that is already
// stored raise a conflict; Update overwrites that line's values and makes it live.
void LocalInvoiceStore::insertLines(TavlemDatabaseExecutor& database, const QVariantList& args, OnConflict onConflict) {
    // Up to this many lines go in one statement.
    constexpr qsizetype kLinesPerStatement = 64;
    static const QString head = QStringLiteral(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, firebase_product_doc_id, "
        "product_name, category_name, quantity, price_buy, price_sell, subtotal, created_at, operation_id, "
        "device_id, pricing_tier, action_type, original_item_id, sync_version, server_updated_at, "
        "is_deleted, deleted_at) VALUES ");
    static const QString row = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL)");
    static const QString update = QStringLiteral(
        " ON CONFLICT(id) DO UPDATE SET product_id = excluded.product_id, "
        "firebase_product_doc_id = excluded.firebase_product_doc_id, product_name = excluded.product_name, "
        "category_name = excluded.category_name, quantity = excluded.quantity, "
        "price_buy = excluded.price_buy, price_sell = excluded.price_sell, subtotal = excluded.subtotal, "
        "pricing_tier = excluded.pricing_tier, action_type = excluded.action_type, "
        "original_item_id = excluded.original_item_id, "
        "operation_id = excluded.operation_id, device_id = excluded.device_id, "
        "server_updated_at = excluded.server_updated_at, is_deleted = 0, deleted_at = NULL");
    static const QList<QString> inserts = multiRowStatements(kLinesPerStatement, head, row);
    static const QList<QString> upserts = multiRowStatements(kLinesPerStatement, head, row, update);
    const QList<QString>& texts = onConflict == OnConflict::Update ? upserts : inserts;
    // With 130 lines the list holds 2340 values, and 2340 / 18 gives back 130. They go as 64, 64
    // and 2 lines, the second batch starting at value 64 × 18 = 1152. An empty list runs no
    // statement.
    const qsizetype lines = args.size() / kLineColumns;
    for (qsizetype first = 0; first < lines; first += kLinesPerStatement) {
        const qsizetype count = std::min(kLinesPerStatement, lines - first);
        database.execute(texts.at(count), args.mid(first * kLineColumns, count * kLineColumns));
    }
}

// Tells listeners that the table changed without naming a row, and does so even when no invoice
// matched.
void LocalInvoiceStore::markDeleted(const QString& identity, const QString& shopId, const QString& deviceId,
                                    const QString& operationId) {
    markDeletedInDatabase(db(), deviceId, identity, StoreTime::localNow(), operationId, shopId);
    LocalDbChangeBus::instance().notify(kInvoices);
}

// Works on the executor it is given and leaves the notification to the caller, so it can be one
// step of a larger transaction.
std::optional<QString> LocalInvoiceStore::markDeletedInDatabase(TavlemDatabaseExecutor& database,
                                                                const QString& deviceId, const QString& identity,
                                                                const QString& deletedAt, const QString& operationId,
                                                                const QString& shopId) {
    // Has no live condition: an invoice that is already deleted matches again and gets the new
    // times, operation and device.
    static const QString lookup = identityLookup(QStringLiteral("id"));
    const DbRow row = database.selectOne(lookup, {shopId, identity});
    const QString id = StoreValues::text(row.value(QStringLiteral("id")));
    if (id.isEmpty()) return std::nullopt;
    // One time fills the deleted, updated and server columns. An empty operation or device id is
    // stored as NULL, which also replaces an id left by an earlier write.
    database.execute(QStringLiteral("UPDATE v2_invoices SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                                    "server_updated_at = ?, operation_id = ?, device_id = ? "
                                    "WHERE shop_id = ? AND id = ?"),
                     {deletedAt, deletedAt, deletedAt, operationId.isEmpty() ? QVariant() : QVariant(operationId),
                      deviceId.isEmpty() ? QVariant() : QVariant(deviceId), shopId, id});
    return id;
}

std::optional<InvoiceModel> LocalInvoiceStore::getInvoiceById(const QString& idOrNumber, const QString& shopId,
                                                              const QString& userId) {
    auto& database = db();
    static const QString lookup =
        identityLookup(QStringLiteral("*"), QStringLiteral(" AND COALESCE(is_deleted, 0) = 0"));
    const DbRow row = database.selectOne(lookup, {shopId, idOrNumber});
    if (row.isEmpty()) return std::nullopt;
    // The lines hang on the row id, while the caller may have passed a document id or a number, so
    // the id is taken from the row just found. The user id isn't read from the database but copied
    // into the model.
    return invoiceFromRows(row, fetchItemRows(database, StoreValues::text(row.value(QStringLiteral("id"))), shopId),
                           userId);
}

// Reads the flag alone and doesn't search for return invoices. Deleted invoices aren't filtered
// out.
bool LocalInvoiceStore::hasReturn(const QString& shopId, const QString& invoiceId) {
    return StoreValues::integer(
               db().selectOne(QStringLiteral("SELECT has_return FROM v2_invoices WHERE shop_id = ? AND (id = ? OR "
                                             "firebase_doc_id = ?) LIMIT 1"),
                              {shopId, invoiceId, invoiceId})
                   .value(QStringLiteral("has_return"))) != 0;
}

void LocalInvoiceStore::markHasReturn(const QString& shopId, const QString& invoiceId, const QString& operationId,
                                      const QString& deviceId) {
    const QString now = StoreTime::localNow();
    // RETURNING gives the row ids for the notification, as the caller may have named the invoice
    // by document id. The server time moves as well, so a pull that carries the earlier one no
    // longer matches in upsertLocal and writes the row again; has_return survives that, because
    // the upsert doesn't assign it.
    const DbRows changed = db().select(
        QStringLiteral("UPDATE v2_invoices SET has_return = 1, updated_at = ?, operation_id = ?, device_id = ?, "
                       "server_updated_at = ? WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) RETURNING id"),
        {now, operationId, deviceId, now, shopId, invoiceId, invoiceId});
    LocalDbChangeBus::instance().notifyRows(kInvoices, StoreValues::ids(changed));
}

std::optional<LocalInvoiceStore::ReturnedQuantity> LocalInvoiceStore::returnedQuantity(const QString& shopId,
                                                                                       const QString& originalId,
                                                                                       const QString& productId) {
    // Two sums in one row. Returns are found by the marker in their note, built from the id
    // exactly as passed, so the caller must use the form of the id that the notes carry. Returns
    // have to be live, but the original may be deleted. An original with lines of 3 and 2 of the
    // product and one return of 1 gives 5 and 1.
    const DbRow row = db().selectOne(
        QStringLiteral(
            "SELECT (SELECT SUM(%1) FROM v2_invoice_items it JOIN v2_invoices i ON i.shop_id = it.shop_id "
            "AND i.id = it.invoice_id WHERE i.shop_id = ?1 AND (i.id = ?2 OR i.firebase_doc_id = ?2) "
            "AND COALESCE(it.is_deleted, 0) = 0 AND (it.product_id = ?3 OR it.firebase_product_doc_id = ?3)) AS original, "
            "(SELECT SUM(%1) FROM v2_invoice_items it JOIN v2_invoices r ON r.shop_id = it.shop_id "
            "AND r.id = it.invoice_id WHERE r.shop_id = ?1 AND COALESCE(r.is_deleted, 0) = 0 "
            "AND instr(COALESCE(r.note, ''), '__RETURN_OF__:' || ?2) > 0 AND COALESCE(it.is_deleted, 0) = 0 "
            "AND (it.product_id = ?3 OR it.firebase_product_doc_id = ?3)) AS returned")
            .arg(countedQuantity(QStringLiteral("it"))),
        {shopId, originalId, productId});
    // A SUM over no rows is NULL, so this one test covers both an original that isn't stored and
    // one without a line of the product.
    if (row.value(QStringLiteral("original")).isNull()) return std::nullopt;
    return ReturnedQuantity{StoreValues::real(row.value(QStringLiteral("original"))),
                            StoreValues::real(row.value(QStringLiteral("returned")))};
}

std::optional<QList<LocalInvoiceStore::OriginalLine>> LocalInvoiceStore::originalLines(const QString& shopId,
                                                                                       const QString& originalId) {
    auto& database = db();
    // The comparison in ORDER BY yields 1 for a match on the row id and 0 for one on the document
    // id, so the row id wins if two invoices match.
    const DbRow original = database.selectOne(
        QStringLiteral("SELECT id FROM v2_invoices WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
                       "ORDER BY id = ? DESC LIMIT 1"),
        {shopId, originalId, originalId, originalId});
    if (original.isEmpty()) return std::nullopt;
    // Here returns are tied to a line by original_item_id, not by the note as in returnedQuantity,
    // so two lines of the same product keep separate counts. Both sides use the counted quantity:
    // a wallet line of 500 with one live return shows 1 sold and 1 returned, whatever sum the
    // return moved.
    const DbRows rows = database.select(
        QStringLiteral(
            "SELECT it.id, %1 AS quantity, it.price_sell, it.price_buy, it.category_name, it.action_type, "
            "(SELECT SUM(%2) FROM v2_invoice_items r JOIN v2_invoices ri ON ri.shop_id = r.shop_id "
            "AND ri.id = r.invoice_id WHERE r.shop_id = it.shop_id AND r.original_item_id = it.id "
            "AND COALESCE(r.is_deleted, 0) = 0 AND COALESCE(ri.is_deleted, 0) = 0 "
            "AND ri.invoice_type IN ('RETURN_SALE', 'RETURN_PURCHASE')) AS returned "
            "FROM v2_invoice_items it WHERE it.shop_id = ? AND it.invoice_id = ? AND COALESCE(it.is_deleted, 0) = 0 "
            "ORDER BY it.created_at ASC, it.id ASC")
            .arg(countedQuantity(QStringLiteral("it")), countedQuantity(QStringLiteral("r"))),
        {shopId, StoreValues::text(original.value(QStringLiteral("id")))});
    // An original that is stored but has no live lines gives an empty list, which callers can tell
    // from the missing original above.
    QList<OriginalLine> lines;
    for (const DbRow& row : rows)
        lines.append({StoreValues::text(row.value(QStringLiteral("id"))),
                      StoreValues::real(row.value(QStringLiteral("quantity"))),
                      StoreValues::real(row.value(QStringLiteral("price_sell"))),
                      StoreValues::real(row.value(QStringLiteral("price_buy"))),
                      StoreValues::text(row.value(QStringLiteral("category_name"))),
                      StoreValues::text(row.value(QStringLiteral("action_type"))),
                      StoreValues::real(row.value(QStringLiteral("returned")))});
    return lines;
}

// Ranks the identity like the other lookups. A blank stored number is answered like an unknown
// invoice.
std::optional<QString> LocalInvoiceStore::invoiceNumberForIdentity(const QString& identity, const QString& shopId) {
    static const QString lookup = identityLookup(QStringLiteral("invoice_number"));
    const DbRow row = db().selectOne(lookup, {shopId, identity});
    const QString number = StoreValues::text(row.value(QStringLiteral("invoice_number"))).trimmed();
    if (number.isEmpty()) return std::nullopt;
    return number;
}

// Needs the row id itself; a document id or number finds no lines here unless it equals the row
// id.
DbRows LocalInvoiceStore::fetchItemRows(TavlemDatabaseExecutor& database, const QString& invoiceRowId,
                                        const QString& shopId) {
    // Lines written together share their created_at, so the id settles their order and repeated
    // reads agree.
    return database.select(QStringLiteral("SELECT * FROM v2_invoice_items WHERE shop_id = ? AND invoice_id = ? AND "
                                          "COALESCE(is_deleted, 0) = 0 ORDER BY created_at ASC, id ASC"),
                           {shopId, invoiceRowId});
}

// Builds the model from rows already read and runs no query. The columns are taken by name, so the
// order in which SELECT * delivers them doesn't matter.
InvoiceModel LocalInvoiceStore::invoiceFromRows(const DbRow& invoiceRow, const DbRows& itemRows,
                                                const QString& userId) {
    using namespace StoreValues;
    const auto col = [&](const char* name) { return invoiceRow.value(QString::fromLatin1(name)); };
    InvoiceModel invoice;
    const QString number = text(col("invoice_number"));
    // The model's id is the invoice number, as rowArgs stored it. The row id steps in only when
    // the number is empty, so a caller that needs the row id can't count on finding it here.
    invoice.id = number.isEmpty() ? text(col("id")) : number;
    invoice.userId = userId;
    invoice.invoiceType = text(col("invoice_type"), QStringLiteral("SALE"));
    invoice.customerName = optionalText(col("customer_name"));
    invoice.supplierName = optionalText(col("supplier_name"));
    invoice.customerPhone = optionalText(col("customer_phone"));
    invoice.note = optionalText(col("note"));
    invoice.paymentMethod = optionalText(col("payment_method"));
    invoice.totalAmount = real(col("total_amount"));
    invoice.paidAmount = real(col("paid_amount"));
    invoice.deposit = real(col("deposit"));
    invoice.totalWholesaleCost = real(col("total_wholesale_cost"));
    // A row without a stored debt gets the unpaid rest: 100 in total with 60 paid gives 40.
    invoice.debtAmount = real(col("debt_amount"), invoice.totalAmount - invoice.paidAmount);
    // Worked out from the debt, not stored. The tolerant comparison keeps a tiny rounding
    // remainder from marking a settled invoice as partly paid.
    invoice.partialPayment = !Money::nearlyEqual(invoice.debtAmount, 0);
    // The first column that isn't NULL decides, and the loop ends there even if its text can't be
    // parsed.
    for (const char* key : {"happened_at", "created_at", "updated_at"}) {
        const QVariant value = col(key);
        if (isNull(value)) continue;
        invoice.timestamp = TimeText::parse(value.toString());
        break;
    }
    for (const DbRow& itemRow : itemRows) {
        CartItemModel item;
        // The product is rebuilt from the line alone, so its name and prices are those saved with
        // the invoice, not looked up in the product's current record.
        item.product.documentId = optionalText(itemRow.value(QStringLiteral("product_id")));
        item.product.userId = userId;
        item.product.name = text(itemRow.value(QStringLiteral("product_name")));
        item.product.categoryName = text(itemRow.value(QStringLiteral("category_name")));
        item.product.priceBuy = real(itemRow.value(QStringLiteral("price_buy")));
        item.product.priceSell = real(itemRow.value(QStringLiteral("price_sell")));
        // The stored quantity, without the one-transfer rule of countedQuantity: for a wallet line
        // this is the money it moved.
        item.quantity = real(itemRow.value(QStringLiteral("quantity")));
        item.actionType = optionalText(itemRow.value(QStringLiteral("action_type")));
        item.pricingTier = optionalText(itemRow.value(QStringLiteral("pricing_tier")));
        item.originalItemId = optionalText(itemRow.value(QStringLiteral("original_item_id")));
        invoice.items.append(item);
    }
    return invoice;
}
