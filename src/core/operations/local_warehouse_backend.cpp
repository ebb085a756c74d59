/*
 * Carries out warehouse, category, product and stock changes on the local database, queues each
 * for upload, and searches products for the warehouse screens. A write opens a CommitUnit in its
 * own block, changes rows through the stores, enqueues its upload and commits; only after that
 * block closes does it await a flush. Stock changes share applyMove, which turns a WarehouseMove
 * into a plan and writes that plan. An exception thrown inside the block leaves before commit, so
 * no flush follows it. The two deletes also look up their queued operation after the flush, to
 * report a refusal by the server.
 */
#include "operations/local_warehouse_backend.h"

#include "errors/tavlem_error.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_search_grams.h"
#include "local_db/local_product_store.h"
#include "local_db/local_warehouse_store.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "operations/commit_unit.h"

#include <cmath>

namespace {
const QString kWarehouses = QStringLiteral("v2_warehouses");
const QString kCategories = QStringLiteral("v2_warehouse_categories");
const QString kProducts = QStringLiteral("v2_products");
// Slack for rounding in double quantities: a source may end as low as -kTolerance, and a quantity
// difference no larger than this counts as no change.
constexpr double kTolerance = LocalWarehouseStore::kQuantityTolerance;

// Absent and blank text both become nullopt, so a form field holding only spaces is treated as not
// filled in; " A1 " becomes "A1".
std::optional<QString> cleanText(const std::optional<QString>& text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Keeps the key in an upload payload when there is no text: the value is then an invalid QVariant
// instead of an empty string.
QVariant orNull(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

struct ProductSnapshot {
    QString name;
    std::optional<QString> barcode;
};

// The given id may be the row id or the firebase_doc_id, so both columns are tried within the
// shop.
ProductSnapshot productSnapshot(TavlemDatabaseExecutor& database, const QString& shopId, const QString& productId) {
    const DbRow row = database.selectOne(QStringLiteral("SELECT name, barcode FROM v2_products WHERE shop_id = ? AND "
                                                        "(id = ? OR firebase_doc_id = ?) LIMIT 1"),
                                         {shopId, productId, productId});
    return {StoreValues::text(row.value(QStringLiteral("name"))),
            StoreValues::optionalText(row.value(QStringLiteral("barcode")))};
}

// Writes the move's plan inside the unit and queues its upload. Every source
// is checked in SQL as it is taken: none may fall below 0.
void applyMove(CommitUnit& unit, WarehouseMove move) {
    auto& store = LocalWarehouseStore::instance();
    // A removal takes whatever the warehouse holds now, replacing any quantity the caller set, and
    // a missing stock row counts as 0. This has to come before validate and plan, which work on
    // the filled-in move.
    if (move.kind == WarehouseMove::Kind::Remove)
        move.quantity = store.stockQuantity(move.productId, unit.shopId(), move.sourceWarehouseId).value_or(0);
    move.validate();
    // Fixed before the plan and the upload payload are built, because both are made from this move
    // and must carry the same movement id. An id set by the caller is kept.
    if (move.movementId.isEmpty()) move.movementId = CommitUnit::newId();
    const WarehouseMovePosting::Plan plan = WarehouseMovePosting::plan(move);
    // Only a fall in the main count passes a floor, and only then does a false result become an
    // error. Taking 5 when the main stock holds 3 would end at -2, below -kTolerance, so it is
    // refused; a rise has no floor.
    if (plan.mainDelta != 0 &&
        !LocalProductStore::instance().addToCount(
            unit.shopId(), move.productId, plan.mainDelta,
            plan.mainDelta < 0 ? std::optional<double>(-kTolerance) : std::nullopt, unit.deviceId(),
            unit.operationId()) &&
        plan.mainDelta < 0)
        throw BusinessError(QStringLiteral("الكمية غير كافية في المخزون الرئيسي"));
    for (const WarehouseMovePosting::StockChange& change : plan.stocks) {
        // The stock is written first and the returned quantity is checked afterwards. That works
        // because the exception leaves the unit before its commit: a source holding 3 with a delta
        // of -5 returns -2 and throws. Destinations are not checked.
        const double after = store.upsertWarehouseStock(move.productId, unit.shopId(), change.categoryName,
                                                        change.warehouseId, change.delta);
        if (change.isSource && after < -kTolerance)
            throw BusinessError(QStringLiteral("الكمية غير كافية داخل هذا المخزن"));
    }
    // Runs after the stock changes, so the source row's quantity has been posted and checked
    // before the row is deleted.
    if (plan.removesRow) store.deleteWarehouseStock(move.productId, unit.shopId(), move.sourceWarehouseId);
    if (plan.writesMovement) {
        StockMovementModel movement = plan.movement;
        // The movement stores the product's name, and for some plans its barcode, as they are at
        // this moment, so that later edits to the product do not alter what the movement recorded.
        const ProductSnapshot snapshot = productSnapshot(unit.database(), unit.shopId(), move.productId);
        movement.productNameSnapshot = snapshot.name;
        if (plan.snapshotsBarcode) movement.barcodeSnapshot = snapshot.barcode;
        store.insertMovement(movement, unit.shopId(), unit.operationId(), unit.deviceId());
    }
    // The payload is built from the move and not from the plan, so it includes the quantity and
    // movement id filled in above.
    unit.enqueue({plan.action, kWarehouses, WarehouseMovePosting::payload(move)});
}
} // namespace

// Awaited only after the caller's unit has committed and closed. The local write already stands by
// then, so a failed upload is swallowed instead of making the finished write look failed.
QCoro::Task<void> LocalWarehouseBackend::flushQuietly() {
    try {
        co_await LocalOutboxService::instance().flush(10);
    } catch (...) {
        // The rows stay queued for the next drain.
    }
}

// The ids are taken by value because the coroutine still needs them after it resumes from the
// flush.
QCoro::Task<void> LocalWarehouseBackend::flushThenRaiseRefusal(QueuedOperation queued) {
    co_await flushQuietly();
    // The server decides a delete again; when this flush met its refusal, the
    // row is back here and the refusal is the delete's answer.
    const std::optional<LocalOutboxState> state =
        LocalOutboxService::instance().getOperationState(queued.operationId, queued.shopId);
    // Every other outcome ends normally: no state found for the operation, a status other than
    // dead_letter, or a dead letter without error text. A delete made offline therefore succeeds
    // locally.
    if (state && state->status == QLatin1String("dead_letter") && state->lastError)
        throw BusinessError(*state->lastError);
}

QCoro::Task<QString> LocalWarehouseBackend::addWarehouse(OperationContext context, QString name,
                                                         std::optional<QString> notes) {
    QString id;
    {
        // The inner block ends the unit before the co_await below, so the unit is not held open
        // while the coroutine is suspended on the network. The id is declared outside because it
        // is returned after the unit is gone.
        CommitUnit unit(std::move(context));
        id = CommitUnit::newId();
        WarehouseModel warehouse{id, name.trimmed(), cleanText(notes), QDateTime::currentDateTime()};
        LocalWarehouseStore::instance().upsertWarehouseLocal(unit.deviceId(), id, unit.operationId(), unit.shopId(),
                                                             warehouse);
        unit.enqueue({QStringLiteral("add_warehouse"),
                      kWarehouses,
                      {{QStringLiteral("docId"), id},
                       {QStringLiteral("name"), warehouse.name},
                       {QStringLiteral("notes"), orNull(warehouse.notes)}}});
        // The commit is told to start nothing afterwards, since this method awaits the flush
        // itself.
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushQuietly();
    co_return id;
}

QCoro::Task<void> LocalWarehouseBackend::updateWarehouse(OperationContext context, QString warehouseId, QString name,
                                                         std::optional<QString> notes) {
    {
        CommitUnit unit(std::move(context));
        // The last field, which addWarehouse fills with the current time, is left empty here
        // because an edit has no new time to give.
        const WarehouseModel warehouse{warehouseId, name.trimmed(), cleanText(notes), std::nullopt};
        LocalWarehouseStore::instance().upsertWarehouseLocal(unit.deviceId(), warehouseId, unit.operationId(),
                                                             unit.shopId(), warehouse);
        unit.enqueue({QStringLiteral("update_warehouse"),
                      kWarehouses,
                      {{QStringLiteral("warehouseId"), warehouseId},
                       {QStringLiteral("name"), warehouse.name},
                       {QStringLiteral("notes"), orNull(warehouse.notes)}}});
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushQuietly();
}

QCoro::Task<void> LocalWarehouseBackend::deleteEmptyWarehouse(OperationContext context, QString warehouseId) {
    QueuedOperation queued;
    {
        CommitUnit unit(std::move(context));
        // Copied out while the unit still exists; the refusal lookup after the flush needs both
        // ids.
        queued = {unit.operationId(), unit.shopId()};
        auto& store = LocalWarehouseStore::instance();
        // Checked inside the unit and before any write, so a refused delete marks no row and
        // queues no upload.
        if (store.warehouseHoldsStock(warehouseId, unit.shopId()))
            throw BusinessError(QStringLiteral("يمكن حذف المخزن فقط إذا كان فارغًا."));
        store.markWarehouseDeleted(warehouseId, unit.shopId(), unit.deviceId(), unit.operationId());
        unit.enqueue(
            {QStringLiteral("delete_empty_warehouse"), kWarehouses, {{QStringLiteral("warehouseId"), warehouseId}}});
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushThenRaiseRefusal(std::move(queued));
}

QCoro::Task<QString> LocalWarehouseBackend::addWarehouseCategory(OperationContext context, QString name,
                                                                 QString warehouseId) {
    QString id;
    {
        CommitUnit unit(std::move(context));
        id = CommitUnit::newId();
        const QString trimmed = name.trimmed();
        // The same id and trimmed name go to the local row and to the upload, so both sides
        // describe one category.
        LocalWarehouseStore::instance().upsertWarehouseCategoryLocal(id, trimmed, unit.shopId(), warehouseId);
        unit.enqueue({QStringLiteral("add_warehouse_category"),
                      kCategories,
                      {{QStringLiteral("docId"), id},
                       {QStringLiteral("warehouseId"), warehouseId},
                       {QStringLiteral("name"), trimmed}}});
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushQuietly();
    co_return id;
}

QCoro::Task<void> LocalWarehouseBackend::renameWarehouseCategory(OperationContext context, QString newName,
                                                                 QString oldName, QString warehouseId) {
    {
        CommitUnit unit(std::move(context));
        // The category is identified by its old name and its warehouse, not by an id, which is why
        // the upload carries both names.
        LocalWarehouseStore::instance().renameWarehouseCategoryLocal(newName, oldName, unit.shopId(), warehouseId);
        unit.enqueue({QStringLiteral("rename_warehouse_category"),
                      kCategories,
                      {{QStringLiteral("warehouseId"), warehouseId},
                       {QStringLiteral("oldName"), oldName},
                       {QStringLiteral("newName"), newName}}});
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushQuietly();
}

QCoro::Task<void> LocalWarehouseBackend::deleteEmptyWarehouseCategory(OperationContext context, QString name,
                                                                      QString warehouseId) {
    QueuedOperation queued;
    {
        CommitUnit unit(std::move(context));
        queued = {unit.operationId(), unit.shopId()};
        auto& store = LocalWarehouseStore::instance();
        // The same order as for a warehouse: the stock check throws before the category is deleted
        // or anything is queued.
        if (store.categoryHoldsStock(name, unit.shopId(), warehouseId))
            throw BusinessError(QStringLiteral("لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولًا."));
        store.deleteWarehouseCategoryLocal(name, unit.shopId(), warehouseId);
        unit.enqueue({QStringLiteral("delete_empty_warehouse_category"),
                      kCategories,
                      {{QStringLiteral("warehouseId"), warehouseId}, {QStringLiteral("name"), name}}});
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushThenRaiseRefusal(std::move(queued));
}

QList<ProductModel> LocalWarehouseBackend::searchProductsForWarehouse(const QString& shopId, const QString& query,
                                                                      int limit) {
    const QString search = query.trimmed().toLower();
    QString pattern = search;
    // The backslash must be escaped first, or the backslashes added for % and _ would be doubled
    // in turn. With this order a search for "50%" becomes "%50\%%", which matches a literal
    // percent sign.
    pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    pattern.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    pattern.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
    // Products whose whole barcode is the search come first (for an empty search: those without a
    // barcode), then the other matches; each part by name. Both parts walk an index in name order
    // and stop at the limit instead of sorting every match. The exact barcode goes through the
    // shop's barcode index; the terms it needs follow from the equality.
    const QString columns = QStringLiteral(
        "SELECT id, name, category_name, classification_name, group_name, price_buy, price_sell, price_wholesale, "
        "count, barcode FROM ");
    // Flags that are NULL count as not deleted and active. Both queries share this text, so a
    // product's visibility is judged the same way in each.
    const QString visible =
        QStringLiteral("shop_id = ?1 AND COALESCE(is_deleted, 0) = 0 AND COALESCE(is_active, 1) = 1 ");
    const QString byName = QStringLiteral("ORDER BY name COLLATE NOCASE LIMIT ?4");
    // The raw barcode must equal the search as well as the trimmed one. A barcode stored as " 12 "
    // is therefore not exact for "12"; it falls to the second query, whose pattern still finds it.
    const QString exact =
        search.isEmpty()
            ? QStringLiteral("v2_products INDEXED BY idx_v2_products_shop_name_search WHERE ") + visible +
                  QStringLiteral("AND COALESCE(barcode, '') = '' ")
            : QStringLiteral("v2_products INDEXED BY idx_v2_products_shop_barcode_unique_nonempty WHERE ") + visible +
                  QStringLiteral(
                      "AND barcode IS NOT NULL AND length(trim(barcode)) > 0 AND lower(trim(barcode)) = ?2 "
                      "AND lower(barcode) = ?2 ");
    // The first condition is the opposite of the exact query's barcode test, so a product is not
    // returned by both. An empty search skips the LIKE tests and lets every remaining visible
    // product through.
    const QString matches = QStringLiteral(
        "AND lower(COALESCE(barcode, '')) <> ?2 AND "
        "(?2 = '' OR lower(name) LIKE ?3 ESCAPE '\\' OR lower(COALESCE(barcode, '')) LIKE ?3 ESCAPE '\\') ");
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    // A search of three letters or more reads only the products holding its
    // rarest piece, sorted as the index walk would meet them (the index's
    // columns after the name, then the row); a search whose pieces are all
    // common walks the index, where matches come soon.
    const std::optional<QString> gram = LocalProductSearchGrams::narrowestGram(database, search);
    // In SQLite, CROSS JOIN keeps the left table as the outer loop, so the gram's rows drive the
    // read and products are looked up by rowid. The gram only narrows the candidates; the full
    // name and barcode conditions still decide.
    const QString others =
        gram ? QStringLiteral(
                   "local_product_search_grams g CROSS JOIN v2_products p ON p.rowid = g.product_rowid "
                   "WHERE g.gram = ?5 AND ") +
                   visible + matches +
                   QStringLiteral("ORDER BY name COLLATE NOCASE, barcode, is_deleted, is_active, p.rowid LIMIT ?4")
             : QStringLiteral("v2_products INDEXED BY idx_v2_products_shop_name_search WHERE ") + visible + matches +
                   byName;
    QList<ProductModel> products;
    // The numbered placeholders are common to both queries. The exact query does not use ?3, but
    // the pattern stays in the list so that the limit remains the fourth value.
    for (const DbRow& row : database.select(columns + exact + byName, {shopId, search, pattern, limit}))
        products.append(LocalProductStore::productFromRow(row));
    // A limit of 20 with 3 exact matches leaves 17 for the second query. A negative limit means no
    // limit in SQLite, so it is passed on unchanged instead of being reduced.
    const int rest = limit < 0 ? limit : limit - int(products.size());
    if (rest == 0) return products;
    QVariantList args{shopId, search, pattern, rest};
    // Only the gram form of the query has a ?5, so the fifth value is added only for it.
    if (gram) args << *gram;
    for (const DbRow& row : database.select(columns + others, args))
        products.append(LocalProductStore::productFromRow(row));
    return products;
}

// For a millis of 1700001234567 the first candidate is "21234567".
QString LocalWarehouseBackend::freeGeneratedBarcode(const QString& shopId, qint64 millis) {
    return LocalProductStore::instance().firstFreeCode(shopId, QStringLiteral("2"), 7, millis);
}

QCoro::Task<QString> LocalWarehouseBackend::createProductInWarehouse(OperationContext context,
                                                                     WarehouseProductFields fields,
                                                                     WarehousePlacement placement) {
    QString stored;
    {
        CommitUnit unit(std::move(context));
        // The finite check is needed because NaN is not less than 0 and would pass the second
        // test. Zero is accepted.
        if (!std::isfinite(placement.quantity) || placement.quantity < 0)
            throw InvalidArgumentError(QStringLiteral("الكمية مطلوبة ويجب أن تكون صفر أو أكثر"));
        ProductModel product;
        product.userId = unit.shopId();
        product.name = fields.name.trimmed();
        product.categoryName = fields.categoryName.trimmed();
        product.priceBuy = fields.priceBuy;
        product.priceSell = fields.priceSell;
        product.barcode = cleanText(fields.barcode);
        // It arrives with the placed quantity as its main count and moves it into the warehouse.
        product.count = placement.quantity;
        // This unit queues two uploads. The product gets an operation id of its own, while the
        // move made by applyMove keeps the unit's.
        const QString productOperation = CommitUnit::newId();
        const ProductLocalSaveResult saved = LocalProductStore::instance().upsertLocal(
            unit.shopId(), unit.deviceId(), productOperation, CommitUnit::newId(), product, false);
        // From here on only saved.id is used, because the store may have revived an existing
        // product instead of using the newly made id.
        stored = saved.id;
        // Queued ahead of the move's upload, which refers to the product by this id.
        unit.enqueue({QStringLiteral("upsert_product"),
                      kProducts,
                      {{QStringLiteral("docId"), saved.id},
                       {QStringLiteral("restored"), saved.restored},
                       {QStringLiteral("mainVisible"), false},
                       {QStringLiteral("setsCount"), true},
                       {QStringLiteral("product"), product.toMap()}},
                      productOperation});
        // With a quantity of 12 the product is saved with a main count of 12, then this move takes
        // 12 from the main stock and puts 12 in the warehouse, leaving the main count at 0.
        WarehouseMove move;
        move.kind = WarehouseMove::Kind::AddQuantity;
        move.productId = saved.id;
        move.destinationWarehouseId = placement.warehouseId;
        move.quantity = placement.quantity;
        move.categoryName = cleanText(placement.categoryName);
        applyMove(unit, move);
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushQuietly();
    co_return stored;
}

QCoro::Task<void> LocalWarehouseBackend::updateCatalogProductShared(OperationContext context, QString productId,
                                                                    WarehouseProductFields fields) {
    {
        CommitUnit unit(std::move(context));
        auto& database = unit.database();
        const std::optional<QString> barcode = cleanText(fields.barcode);
        if (barcode) {
            // The comparison ignores case and surrounding spaces, and deleted products count too.
            // The product itself is excluded under either of its ids; COALESCE is needed because a
            // NULL firebase_doc_id compared with <> would drop the row and hide a clash. A blank
            // barcode skips the check, so several products may have none.
            const DbRow clash = database.selectOne(
                QStringLiteral("SELECT name FROM v2_products WHERE shop_id = ? AND lower(trim(barcode)) = lower(?) "
                               "AND id <> ? AND COALESCE(firebase_doc_id, '') <> ? LIMIT 1"),
                {unit.shopId(), *barcode, productId, productId});
            if (!clash.isEmpty())
                throw BusinessError(QStringLiteral("هذا الباركود مرتبط بمنتج آخر: ") +
                                    StoreValues::text(clash.value(QStringLiteral("name"))));
        }
        const DbRow visibility = database.selectOne(QStringLiteral("SELECT main_visible FROM v2_products WHERE "
                                                                   "shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
                                                                   "LIMIT 1"),
                                                    {unit.shopId(), productId, productId});
        const QVariant flag = visibility.value(QStringLiteral("main_visible"));
        // Only a stored 0 means hidden; a NULL flag or a product row that is not found counts as
        // visible.
        const bool mainVisible = StoreValues::isNull(flag) || flag.toString() != QLatin1String("0");
        const QString name = fields.name.trimmed();
        const QString category = fields.categoryName.trimmed();
        LocalProductStore::instance().updateSharedLocal(unit.shopId(), productId, name, category, fields.priceBuy,
                                                        fields.priceSell, barcode, unit.deviceId(), unit.operationId());
        // Sends the visibility just read, so that this edit does not change it. The count is a
        // fixed 0 and not the product's stock; the local update above is given no count either.
        unit.enqueue({QStringLiteral("update_shared_product"),
                      kProducts,
                      {{QStringLiteral("docId"), productId},
                       {QStringLiteral("mainVisible"), mainVisible},
                       {QStringLiteral("product"), QVariantMap{{QStringLiteral("name"), name},
                                                               {QStringLiteral("categoryName"), category},
                                                               {QStringLiteral("priceBuy"), fields.priceBuy},
                                                               {QStringLiteral("priceSell"), fields.priceSell},
                                                               {QStringLiteral("barcode"), orNull(barcode)},
                                                               {QStringLiteral("count"), 0}}}}});
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushQuietly();
}

QCoro::Task<void> LocalWarehouseBackend::setProductQuantityInWarehouse(OperationContext context, QString productId,
                                                                       WarehousePlacement placement) {
    {
        CommitUnit unit(std::move(context));
        if (!std::isfinite(placement.quantity) || placement.quantity < 0)
            throw InvalidArgumentError(QStringLiteral("الكمية مطلوبة ويجب أن تكون صفر أو أكثر"));
        // Read inside the unit that writes the move, so the difference is taken from the quantity
        // stored now and not from what a form showed earlier. No stock row counts as 0.
        const double stored =
            LocalWarehouseStore::instance().stockQuantity(productId, unit.shopId(), placement.warehouseId).value_or(0);
        const double difference = placement.quantity - stored;
        WarehouseMove move;
        move.productId = productId;
        // From a stored 10, a target of 12.5 adds 2.5 from the main stock, and a target of 7 sends
        // 3 back to it. The move's quantity is positive in both directions; the kind carries the
        // direction.
        if (difference > kTolerance) {
            move.kind = WarehouseMove::Kind::AddQuantity;
            move.destinationWarehouseId = placement.warehouseId;
            move.quantity = difference;
            move.categoryName = cleanText(placement.categoryName);
        } else if (difference < -kTolerance) {
            move.kind = WarehouseMove::Kind::WarehouseToMain;
            move.sourceWarehouseId = placement.warehouseId;
            move.quantity = -difference;
        } else {
            // Nothing has been written or queued at this point, so the unit is left without a
            // commit and no flush is made.
            co_return;
        }
        applyMove(unit, move);
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushQuietly();
}

QCoro::Task<void> LocalWarehouseBackend::move(OperationContext context, WarehouseMove move) {
    {
        CommitUnit unit(std::move(context));
        // If applyMove refuses the move, its exception passes the commit and the flush, and the
        // caller receives it directly.
        applyMove(unit, std::move(move));
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    co_await flushQuietly();
}
