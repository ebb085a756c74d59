/*
 * Keeps a shop's products in the v2_products table and serves reads, live lists, local edits and
 * merges of rows pulled from the server. Reads share one visibility condition and one order, and
 * turn rows into ProductModel values through productFrom. Writes go through the same open database
 * and then name the changed rows, sometimes with their columns, on LocalDbChangeBus, from which
 * the category totals learn what to sum again. Pulled rows pass in batches through
 * mergeServerRows, which inserts plainly new ones together and hands the others to mergeServerRow
 * one at a time. Both paths bind values by position, so column lists and argument lists must
 * change together.
 */
#include "local_db/local_product_store.h"
#include "local_db/multi_row_statements.h"

#include "errors/product_barcode_conflict_exception.h"
#include "local_db/keyed_live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

#include <QSet>

using StoreValues::orNull;

namespace {
const QString kTable = QStringLiteral("v2_products");
// A NULL flag counts as its usual value: not deleted, visible, active. The text is joined to other
// conditions with AND and without parentheses, so it must stay free of a top-level OR.
const QString kVisible =
    QStringLiteral("COALESCE(is_deleted, 0) = 0 AND COALESCE(main_visible, 1) = 1 AND COALESCE(is_active, 1) = 1");
const QString kListColumns = QStringLiteral(
    "id, firebase_doc_id, shop_id, name, category_name, classification_name, group_name, price_buy, price_sell, "
    "price_wholesale, count, barcode, created_at");

// Newest first. Rows written in one go (an import, a batch on the server) share
// their time: those follow their names, so lists and search results keep one
// readable order instead of whichever order the rows were stored in.
const QString kListOrder = QStringLiteral("created_at DESC, name COLLATE NOCASE ASC, id ASC");

// The visible rows `condition` picks, in list order.
KeyedListQuery visibleList(const QString& condition, const QVariantList& args) {
    // The condition is not put in parentheses: one with a top-level OR would bind looser than the
    // AND and let hidden rows through.
    return {kTable, kListColumns, condition + QStringLiteral(" AND ") + kVisible,
            args,   kListOrder,   {QStringLiteral("created_at"), QStringLiteral("name")}};
}

KeyedListQuery productList(const QString& shopId) { return visibleList(QStringLiteral("shop_id = ?"), {shopId}); }

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

// A product from a stored row: a map from select(), or a row while it is stepped.
template <class Row>
ProductModel productFrom(const Row& row) {
    using namespace StoreValues;
    ProductModel p;
    // The model's document id is the row's id column. firebase_doc_id is selected with the list
    // columns but not read here.
    p.documentId = text(row.value(QStringLiteral("id")));
    p.userId = optionalText(row.value(QStringLiteral("shop_id")));
    p.name = text(row.value(QStringLiteral("name")));
    p.categoryName = text(row.value(QStringLiteral("category_name")));
    p.classificationName = optionalText(row.value(QStringLiteral("classification_name")));
    p.groupName = optionalText(row.value(QStringLiteral("group_name")));
    p.priceBuy = real(row.value(QStringLiteral("price_buy")));
    p.priceSell = real(row.value(QStringLiteral("price_sell")));
    p.priceWholesale = optionalReal(row.value(QStringLiteral("price_wholesale")));
    p.count = real(row.value(QStringLiteral("count")));
    p.barcode = optionalText(row.value(QStringLiteral("barcode")));
    return p;
}

// The products of a list statement, each made as its row is stepped: a long
// list is read without a map per row.
QList<ProductModel> readProducts(const QString& sql, const QVariantList& args) {
    QList<ProductModel> products;
    db().forEachRow(sql, args, [&](const DbRowView& row) { products.append(productFrom(row)); });
    return products;
}

// Insert of whole product rows, each live, its sync version 0.
const QString kInsertProducts = QStringLiteral(
    "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, classification_name, group_name, "
    "price_buy, price_sell, price_wholesale, count, barcode, is_active, created_at, updated_at, main_visible, "
    "operation_id, device_id, sync_version, server_updated_at, is_deleted, deleted_at) VALUES ");
// Nineteen bound values for twenty-two columns: sync_version, is_deleted and deleted_at are
// literals. A column added to the insert needs its place here, in appendPulledRow and in the
// arguments upsertLocal builds.
const QString kProductRowValues =
    QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL)");

// Insert of a whole product row; on an existing id every column but id,
// created_at and sync_version takes the new value (a deleted row is revived).
const QString kUpsertProduct =
    kInsertProducts + kProductRowValues +
    QStringLiteral(
        " ON CONFLICT(id) DO UPDATE SET shop_id = excluded.shop_id, firebase_doc_id = excluded.firebase_doc_id, "
        "name = excluded.name, category_name = excluded.category_name, "
        "classification_name = excluded.classification_name, group_name = excluded.group_name, "
        "price_buy = excluded.price_buy, price_sell = excluded.price_sell, price_wholesale = excluded.price_wholesale, "
        "count = excluded.count, barcode = excluded.barcode, is_active = excluded.is_active, "
        "updated_at = excluded.updated_at, main_visible = excluded.main_visible, operation_id = excluded.operation_id, "
        "device_id = excluded.device_id, server_updated_at = excluded.server_updated_at, is_deleted = 0, "
        "deleted_at = NULL");

// Values for name through count, in the order the insert names them. The barcode comes next in the
// insert but is left to the callers, because a local save binds it trimmed and a pulled row binds
// it as it came.
QVariantList productValues(const ProductModel& p) {
    return {p.name,     p.categoryName, orNull(p.classificationName), orNull(p.groupName),
            p.priceBuy, p.priceSell,    orNull(p.priceWholesale),     p.count};
}

// Text of spaces alone counts as missing, just like no value.
bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// The times a pulled row is stored with: those it lacks come from the next one
// given, the creation time from the clock.
struct PulledTimes {
    QString created;
    QString updated;
    QString serverUpdated;

    // The order matters, as each time may fall back on the one before it. With only updatedAt = B,
    // created is the clock and the other two are B; with only createdAt = A, all three are A. A
    // row with no times at all takes a single clock reading for the three, so they agree with each
    // other.
    explicit PulledTimes(const ServerProductUpsert& row) {
        created = isBlank(row.createdAt) ? StoreTime::localNow() : *row.createdAt;
        updated = isBlank(row.updatedAt) ? created : *row.updatedAt;
        serverUpdated = isBlank(row.serverUpdatedAt) ? updated : *row.serverUpdatedAt;
    }
};

// The document id a pulled row is stored under.
QString storedDocumentId(const ServerProductUpsert& row) {
    return row.documentId.isEmpty() ? row.productId : row.documentId;
}

// The values of kProductRowValues for a pulled row.
void appendPulledRow(QVariantList& args, const ServerProductUpsert& row, const PulledTimes& times) {
    // Must yield exactly the nineteen values of kProductRowValues in column order: three ids,
    // eight from productValues, then barcode, active flag, creation and update times, visibility,
    // operation, device and server time.
    args << row.productId << row.shopId << storedDocumentId(row) << productValues(row.product)
         << orNull(row.product.barcode) << (row.isActive ? 1 : 0) << times.created << times.updated
         << (row.mainVisible ? 1 : 0) << orNull(row.operationId) << row.deviceId << times.serverUpdated;
}

// Pulled rows are checked against the stored ones, and those new to the file
// inserted, this many to a statement: a statement's set-up, its triggers'
// programs and its statement journal are paid once for them all.
constexpr qsizetype kPulledRowsPerStatement = 32;

// The places (from 0) of the pulled rows the file holds something of, as the
// merge of each would look them up: a row of the same id (in any shop, which
// the insert's key would meet), or of the shop with the same document id or barcode.
const QString kHeldHead = QStringLiteral("WITH pulled(place, shop_id, id, document_id, barcode) AS (VALUES ");
// One pulled row as place, shop, id, document id and trimmed barcode, the order mergeServerRows
// binds them in.
const QString kHeldRow = QStringLiteral("(?, ?, ?, ?, ?)");
// No visibility condition, so a deleted row also counts as held and its pulled copy goes through
// the merge, which can revive it. An empty barcode matches nothing, otherwise products without one
// would all seem to be the same.
const QString kHeldTail = QStringLiteral(
    ") SELECT place FROM pulled p WHERE EXISTS (SELECT 1 FROM v2_products WHERE id = p.id) "
    "OR EXISTS (SELECT 1 FROM v2_products WHERE shop_id = p.shop_id AND firebase_doc_id = p.document_id) "
    "OR (p.barcode <> '' AND EXISTS (SELECT 1 FROM v2_products WHERE shop_id = p.shop_id AND "
    "lower(trim(barcode)) = lower(p.barcode) AND barcode IS NOT NULL AND length(trim(barcode)) > 0))");

// What a server copy of a product that keeps its category and visibility may change.
const QStringList kServerValueColumns = {
    QStringLiteral("firebase_doc_id"),  QStringLiteral("name"),         QStringLiteral("classification_name"),
    QStringLiteral("group_name"),       QStringLiteral("price_buy"),    QStringLiteral("price_sell"),
    QStringLiteral("price_wholesale"),  QStringLiteral("count"),        QStringLiteral("barcode"),
    QStringLiteral("updated_at"),       QStringLiteral("operation_id"), QStringLiteral("device_id"),
    QStringLiteral("server_updated_at")};
} // namespace

LocalProductStore& LocalProductStore::instance() {
    static LocalProductStore store;
    return store;
}

QList<ProductModel> LocalProductStore::fetchProducts(const QString& shopId) {
    const KeyedListQuery list = productList(shopId);
    return readProducts(list.sql(), list.args);
}

QList<ProductModel> LocalProductStore::fetchProductsByIds(const QString& shopId, const QStringList& ids) {
    // Besides saving a query, this keeps chopped(1) below away from an empty string, which it must
    // not be given.
    if (ids.isEmpty()) return {};
    QVariantList args{shopId};
    for (const QString& id : ids) args << id;
    // One mark per id: three ids give "?,?,?," and dropping the last comma leaves "?,?,?". The
    // shop is bound first, ahead of the ids.
    const QString marks = QStringLiteral("?,").repeated(ids.size()).chopped(1);
    return productsWhere(QStringLiteral("shop_id = ? AND id IN (%1) AND ").arg(marks) + kVisible, args);
}

QStringList LocalProductStore::categoryNames(const QString& shopId) {
    // One seek of the category list's (shop_id, category_name, ...) index per
    // name, not a walk over every product (named: without statistics SQLite may
    // pick another).
    QStringList names;
    // Starts at the smallest name and asks again and again for the smallest one above it. With A,
    // A, B stored, the steps give A, B and NULL; the NULL ends the recursion and the last WHERE
    // drops it. Hidden products are not filtered out, so a category left with only those is still
    // named.
    for (const DbRow& row : db().select(
             QStringLiteral("WITH RECURSIVE names(category_name) AS ("
                            "SELECT min(category_name) FROM v2_products INDEXED BY idx_v2_products_shop_category_list "
                            "WHERE shop_id = ?1 "
                            "UNION ALL SELECT (SELECT min(category_name) FROM v2_products "
                            "INDEXED BY idx_v2_products_shop_category_list "
                            "WHERE shop_id = ?1 AND category_name > names.category_name) "
                            "FROM names WHERE names.category_name IS NOT NULL) "
                            "SELECT category_name FROM names WHERE category_name IS NOT NULL"),
             {shopId}))
        names << StoreValues::text(row.value(QStringLiteral("category_name")));
    return names;
}

QList<ProductModel> LocalProductStore::fetchProductsInCategories(const QString& shopId,
                                                                 const QStringList& categoryNames) {
    if (categoryNames.isEmpty()) return {};
    // The condition already carries the visibility test, so productsWhere gets it as it is.
    const auto [condition, args] = inCategories(shopId, categoryNames);
    return productsWhere(condition, args);
}

QStringList LocalProductStore::classificationsInCategories(const QString& shopId, const QStringList& categoryNames) {
    if (categoryNames.isEmpty()) return {};
    // Each stored value once, where it first appears in list order. A category's
    // thousands of rows hold a few classifications: the index hands them out one
    // seek each (in value order), and for each the first visible row in list
    // order; only those few rows are sorted.
    const QString classified = QStringLiteral(
        "v2_products INDEXED BY idx_v2_products_shop_category_classification "
        "WHERE shop_id = ?1 AND category_name = ");
    // The shop is ?1 and is used several times in the statement, so the categories are numbered
    // from ?2 on.
    QVariantList args{shopId};
    QStringList categories;
    for (const QString& name : categoryNames) {
        // The size is taken after the append, so it is the number of the name just added: two
        // categories give "(?2), (?3)".
        args << name;
        categories << QStringLiteral("(?%1)").arg(args.size());
    }
    // The %2 text ends in "category_name = ", and each use completes it with the column of the
    // table around it. The walk of a category ends in a NULL classification, which equals nothing
    // in the join and so falls away. CROSS JOIN makes SQLite take the few kinds first and look up
    // one product for each. The list order can stay unqualified because kinds has no created_at,
    // name or id column.
    const QString sql =
        QStringLiteral(
            "WITH RECURSIVE categories(name) AS (VALUES %1), "
            "kinds(category_name, classification_name) AS ("
            "SELECT name, (SELECT min(classification_name) FROM %2categories.name) FROM categories "
            "UNION ALL SELECT category_name, (SELECT min(classification_name) FROM %2kinds.category_name "
            "AND classification_name > kinds.classification_name) FROM kinds WHERE classification_name IS NOT NULL) "
            "SELECT k.classification_name FROM kinds k CROSS JOIN v2_products p ON p.rowid = "
            "(SELECT rowid FROM %2k.category_name AND classification_name = k.classification_name AND %3 "
            "ORDER BY %4 LIMIT 1) ORDER BY %4")
            .arg(categories.join(QStringLiteral(", ")), classified, kVisible, kListOrder);
    QStringList classifications;
    // Two categories may hold the same classification and then give one row each. The first in
    // list order sets its place and later ones are skipped.
    QSet<QString> seen;
    for (const DbRow& row : db().select(sql, args)) {
        const QString classification = StoreValues::text(row.value(QStringLiteral("classification_name")));
        if (!seen.contains(classification)) classifications << classification;
        seen.insert(classification);
    }
    return classifications;
}

std::pair<QString, QVariantList> LocalProductStore::inCategories(const QString& shopId,
                                                                 const QStringList& categoryNames) {
    // Shop first, then the names, to match the marks in the condition. The names must not be
    // empty, since chopped(1) needs a character to cut; fetchProductsInCategories returns before
    // calling with none.
    QVariantList args{shopId};
    for (const QString& name : categoryNames) args << name;
    const QString marks = QStringLiteral("?,").repeated(categoryNames.size()).chopped(1);
    return {QStringLiteral("shop_id = ? AND category_name IN (%1) AND ").arg(marks) + kVisible, args};
}

// Adds no visibility test of its own: a condition passed here must include kVisible or deleted
// rows will be listed.
QList<ProductModel> LocalProductStore::productsWhere(const QString& condition, const QVariantList& args) {
    return readProducts(
        QStringLiteral("SELECT %1 FROM v2_products WHERE %2 ORDER BY %3").arg(kListColumns, condition, kListOrder),
        args);
}

QObject* LocalProductStore::watchProducts(const QString& shopId, QObject* context,
                                          std::function<void(const QList<ProductModel>&, const LiveListPatch&)> sink) {
    auto* live = new KeyedLiveQuery<ProductModel>(productList(shopId), &LocalProductStore::productFromRow,
                                                  std::move(sink), context);
    // Reads through the handle opened here, unlike watchCategoryProducts, which leaves its first
    // read to the worker.
    live->readNow(db());
    return live;
}

QObject* LocalProductStore::watchCategoryProducts(
    const QString& shopId, const QString& categoryName, QObject* context,
    std::function<void(const QList<ProductModel>&, const LiveListPatch&)> sink) {
    auto* live = new KeyedLiveQuery<ProductModel>(
        visibleList(QStringLiteral("shop_id = ? AND category_name = ?"), {shopId, categoryName}),
        &LocalProductStore::productFromRow, std::move(sink), context);
    // First read on the worker: a category of thousands does not hold up the page opening it.
    live->readOnWorker();
    return live;
}

namespace {
// The category totals, read whole at first and after a change that may move
// products between categories; a change of some products' other columns (a
// sale's count) sums again only those products' categories, through the
// (shop_id, category_name) index.
class CategoryTotalsWatch : public QObject {
public:
    // Up to and including 500 changed products are looked up by id; from 501 on, the whole shop is
    // summed instead.
    static constexpr int kMostRowsSummedApart = 500;

    using Sink = std::function<void(const QList<ProductCategoryTotals>&)>;

    CategoryTotalsWatch(QString shopId, Sink sink, QObject* context)
        : QObject(context), m_shopId(std::move(shopId)), m_sink(std::move(sink)) {
        // Tied to this object, so the subscription ends when it is destroyed.
        connect(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed, this,
                [this](const LocalDbChange& change) { take(change); });
        // The first totals reach the sink from inside the constructor, before the caller has the
        // returned pointer, so the sink must not rely on that pointer yet.
        readAll();
        deliver();
    }

private:
    // The columns that can alter a total, either through the sums or through which rows are
    // counted. A change naming only others, such as price_sell, is passed over. A column added to
    // the query in sum() or to kVisible belongs here too.
    static const QStringList& summedColumns() {
        static const QStringList columns{QStringLiteral("shop_id"),    QStringLiteral("category_name"),
                                         QStringLiteral("count"),      QStringLiteral("price_buy"),
                                         QStringLiteral("is_deleted"), QStringLiteral("main_visible"),
                                         QStringLiteral("is_active")};
        return columns;
    }

    void take(const LocalDbChange& change) {
        if (change.table != kTable || !change.touchesAny(summedColumns())) return;
        // Summing apart needs to know which rows changed and that none left its category, because
        // the category a product came from can no longer be read from its row. The count change
        // sent by addToCount qualifies; a change that names no columns might have moved products
        // and leads to a whole read.
        const bool keepsCategories = !change.wholeTable && !change.keys.isEmpty() && !change.columns.isEmpty() &&
                                     !change.columns.contains(QStringLiteral("category_name")) &&
                                     !change.columns.contains(QStringLiteral("shop_id"));
        if (keepsCategories)
            m_changedRows.unite(change.keys);
        else
            m_readAll = true;
        // Changes that arrive before the queued refresh runs only add to what it will read, so a
        // burst of sales ends in one refresh and one delivery.
        if (m_scheduled) return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    }

    void refresh() {
        // Cleared before reading, so that a change arriving from here on queues a refresh of its
        // own. The changed rows are likewise copied and emptied first.
        m_scheduled = false;
        const QStringList rows(m_changedRows.cbegin(), m_changedRows.cend());
        m_changedRows.clear();
        // A pending whole read covers the collected rows too, so they are not looked up in that
        // case. When readCategoriesOf gives up, it has not touched the totals yet.
        if (std::exchange(m_readAll, false) || !readCategoriesOf(rows)) readAll();
        deliver();
    }

    // Sums the stored category names `condition` picks; each sum replaces the one kept.
    QSet<QString> sum(const QString& condition, const QVariantList& args) {
        using StoreValues::real;
        // Holds only names that gave a group. A category without visible rows gives none, which is
        // how readCategoriesOf finds the ones to drop.
        QSet<QString> summed;
        // The shop is bound ahead of the condition's own values. TOTAL skips NULL and gives 0
        // where SUM would give NULL. Products of count 2 at price 10 and count 3 at price 4 make 2
        // products, quantity 5 and cost 32.
        for (const DbRow& row : db().select(
                 QStringLiteral("SELECT category_name, COUNT(*) AS products, TOTAL(count) AS quantity, "
                                "TOTAL(count * price_buy) AS cost FROM v2_products WHERE shop_id = ? AND %1 AND %2 "
                                "GROUP BY category_name")
                     .arg(condition, kVisible),
                 QVariantList{m_shopId} + args)) {
            const QString name = StoreValues::text(row.value(QStringLiteral("category_name")));
            m_totals.insert(name,
                            {name, int(StoreValues::integer(row.value(QStringLiteral("products")))),
                             real(row.value(QStringLiteral("quantity"))), real(row.value(QStringLiteral("cost")))});
            summed << name;
        }
        return summed;
    }

    void readAll() {
        // sum() only adds or replaces entries, so without this a category that has vanished would
        // keep its old total.
        m_totals.clear();
        // The condition "1" holds for each row, which leaves just the shop and visibility tests.
        sum(QStringLiteral("1"), {});
    }

    // False when a changed product has no category name, or too many changed: a whole read sums them.
    bool readCategoriesOf(const QStringList& rows) {
        if (rows.isEmpty()) return true;
        if (rows.size() > kMostRowsSummedApart) return false;
        const QString marks = QStringLiteral("?,").repeated(rows.size()).chopped(1);
        // Change keys are row ids: read through the id index, the shop only checked.
        QVariantList args;
        // The ids are bound before the shop here, since the statement names them first.
        for (const QString& id : rows) args << id;
        args << m_shopId;
        QStringList names;
        // The plus sign before shop_id keeps SQLite from using an index on that column, which
        // leaves the id lookup as the way in. Visibility is not tested: a product just hidden must
        // still lead to its category, whose sum has to shrink.
        for (const DbRow& row : db().select(
                 QStringLiteral("SELECT DISTINCT category_name FROM v2_products WHERE id IN (%1) AND +shop_id = ?")
                     .arg(marks),
                 args)) {
            // A NULL name is never matched by the IN condition below, so such a category cannot be
            // summed apart.
            if (row.value(QStringLiteral("category_name")).isNull()) return false;
            names << StoreValues::text(row.value(QStringLiteral("category_name")));
        }
        // None of the changed rows belongs to this shop, so the totals stand as they are.
        if (names.isEmpty()) return true;
        QVariantList nameArgs;
        for (const QString& name : names) nameArgs << name;
        const QSet<QString> summed =
            sum(QStringLiteral("category_name IN (%1)").arg(QStringLiteral("?,").repeated(names.size()).chopped(1)),
                nameArgs);
        for (const QString& name : names)
            if (!summed.contains(name)) m_totals.remove(name); // its last visible product went
        return true;
    }

    // Hands over the complete list in name order each time, even when a refresh left the sums as
    // they were.
    void deliver() { m_sink(m_totals.values()); }

    QString m_shopId;
    Sink m_sink;
    QMap<QString, ProductCategoryTotals> m_totals; // by stored name, as GROUP BY orders them
    // Row ids collected by take() since the last refresh; a set, so a product sold twice is looked
    // up once.
    QSet<QString> m_changedRows;
    // Stays set until the next refresh, whatever narrower changes follow.
    bool m_readAll = false;
    // True while a refresh is queued and has not begun.
    bool m_scheduled = false;
};
} // namespace

QObject* LocalProductStore::watchCategoryTotals(const QString& shopId, QObject* context,
                                                std::function<void(const QList<ProductCategoryTotals>&)> sink) {
    // The context becomes the parent, so the watch is deleted with it. The sink is called once
    // before this returns.
    return new CategoryTotalsWatch(shopId, std::move(sink), context);
}

int LocalProductStore::countProducts(const QString& shopId) {
    const DbRow row = db().selectOne(
        QStringLiteral("SELECT COUNT(*) AS total FROM v2_products WHERE shop_id = ? AND %1").arg(kVisible), {shopId});
    return static_cast<int>(StoreValues::integer(row.value(QStringLiteral("total"))));
}

ProductLocalSaveResult LocalProductStore::upsertLocal(const QString& shopId, const QString& deviceId,
                                                      const QString& operationId, const QString& productId,
                                                      const ProductModel& product, bool mainVisible) {
    using StoreValues::text;
    const QString now = StoreTime::localNow();
    // The trimmed form is both compared and stored, and a blank barcode is stored as NULL, so it
    // takes no part in conflicts.
    const QString barcode = product.barcode.value_or(QString()).trimmed();
    auto& database = db();
    // Lookups and write share one transaction, so the row chosen from the lookups is still the
    // right one when it is written.
    const ProductLocalSaveResult result = database.transaction([&] {
        // What holds for a new product: it takes the given id, which also serves as its document
        // id.
        ProductLocalSaveResult saved{productId, false};
        QString wantedDocId = productId;
        // Finds the product under either of its ids and also when it is deleted, so saving it
        // again revives the row instead of adding a second one.
        const DbRow own =
            database.selectOne(QStringLiteral("SELECT id, firebase_doc_id, name, is_deleted FROM v2_products "
                                              "WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) LIMIT 1"),
                               {shopId, productId, productId});
        DbRows holders;
        if (!barcode.isEmpty()) {
            // The product's own row sorts first, so with two rows read, the second place can show
            // another product holding the barcode.
            holders = database.select(
                QStringLiteral("SELECT id, firebase_doc_id, name, is_deleted FROM v2_products "
                               "WHERE shop_id = ? AND lower(trim(COALESCE(barcode, ''))) = lower(?) "
                               "ORDER BY CASE WHEN id = ? OR firebase_doc_id = ? THEN 0 ELSE 1 END LIMIT 2"),
                {shopId, barcode, productId, productId});
        }
        // The row a save lands on keeps its id and document id.
        const auto takeRow = [&](const DbRow& row) {
            // The caller's id may have been a document id, or the id of a new product whose
            // barcode belongs to a deleted row. From here on the stored id is used, and a blank
            // document id falls back on it.
            saved.id = text(row.value(QStringLiteral("id")), productId);
            const QString docId = text(row.value(QStringLiteral("firebase_doc_id"))).trimmed();
            wantedDocId = docId.isEmpty() ? saved.id : docId;
        };
        if (own.isEmpty()) {
            if (!holders.isEmpty()) {
                const DbRow& holder = holders.first();
                // A new product may not take the barcode of a live one. If the holder is deleted,
                // its row is revived instead: saving p9 with the barcode of deleted p1 writes to
                // p1 and returns id p1, restored. Callers must go on with the returned id.
                if (StoreValues::integer(holder.value(QStringLiteral("is_deleted"))) == 0) {
                    throw ProductBarcodeConflictException(text(holder.value(QStringLiteral("name"))));
                }
                takeRow(holder);
                saved.restored = true;
            }
        } else {
            takeRow(own);
            saved.restored = StoreValues::integer(own.value(QStringLiteral("is_deleted"))) != 0;
            for (const DbRow& holder : holders) {
                // For a product already stored, another row with the barcode is a conflict even
                // when that row is deleted; only a new product may take over a deleted row.
                if (text(holder.value(QStringLiteral("id"))) != saved.id) {
                    throw ProductBarcodeConflictException(text(holder.value(QStringLiteral("name"))));
                }
            }
        }
        // Same order as kProductRowValues. The first of the two times after the active flag is the
        // creation time, which counts only for a new row, as the conflict branch leaves created_at
        // alone.
        QVariantList args{saved.id, shopId, wantedDocId};
        args << productValues(product);
        args << (barcode.isEmpty() ? QVariant() : QVariant(barcode)) << 1 << now << now << (mainVisible ? 1 : 0)
             << operationId << deviceId << now;
        database.execute(kUpsertProduct, args);
        return saved;
    });
    // Sent after the transaction has returned, so watchers that read in response find the saved
    // row. A barcode conflict leaves by exception and notifies nobody.
    LocalDbChangeBus::instance().notifyRows(kTable, {result.id});
    return result;
}

void LocalProductStore::upsertManyFromServer(const QList<ServerProductUpsert>& rows) {
    // A deadline that never expires, so the rows are merged to the last one in a single
    // transaction.
    upsertFromServerUntil(rows, QDeadlineTimer(QDeadlineTimer::Forever));
}

qsizetype LocalProductStore::upsertFromServerUntil(std::span<const ServerProductUpsert> rows,
                                                   const QDeadlineTimer& deadline) {
    // Returns before a transaction is opened; mergeServerRows also needs at least one row to
    // choose its statement.
    if (rows.empty()) return 0;
    auto& database = db();
    MergedRows merged;
    size_t written = 0;
    // Server copies: a power cut may take them, the next pull brings them again.
    database.transactionWithoutDiskWait([&] {
        // The deadline is checked after a batch, so a call always gets at least one batch done,
        // even with a deadline already past. With 70 rows the batches are 32, 32 and 6; if time
        // runs out during the first, 32 is returned and the caller goes on from row 32.
        do {
            const size_t count = std::min(size_t(kPulledRowsPerStatement), rows.size() - written);
            mergeServerRows(database, rows.subspan(written, count), merged);
            written += count;
        } while (written < rows.size() && !deadline.hasExpired());
    });
    // Placed rows may be new, gone or in another category, so no columns are named for them.
    // Valued rows kept category and visibility, and naming their columns lets the category totals
    // sum just the categories concerned.
    LocalDbChangeBus::instance().notifyRows(kTable, merged.placed);
    LocalDbChangeBus::instance().notifyRowColumns(kTable, merged.valued, kServerValueColumns);
    return qsizetype(written);
}

void LocalProductStore::mergeServerRows(TavlemDatabaseExecutor& database, std::span<const ServerProductUpsert> rows,
                                        MergedRows& merged) {
    // Built once and indexed by number of rows: a last batch of 6 uses entry 6. A batch must
    // therefore hold between 1 and 32 rows.
    static const QList<QString> heldStatements =
        multiRowStatements(kPulledRowsPerStatement, kHeldHead, kHeldRow, kHeldTail);
    static const QList<QString> insertStatements =
        multiRowStatements(kPulledRowsPerStatement, kInsertProducts, kProductRowValues);
    QVariantList args;
    qsizetype rowPlace = 0;
    for (const ServerProductUpsert& row : rows)
        args << rowPlace++ << row.shopId << row.productId << storedDocumentId(row)
             << row.product.barcode.value_or(QString()).trimmed();
    // Reflects the table before this batch writes anything. Clashes between rows of the batch
    // itself are caught by the sets below.
    QSet<qsizetype> held;
    database.forEachRow(heldStatements.at(rows.size()), args,
                        [&](const DbRowView& place) { held.insert(place.integer(0)); });

    // A row new to the file is inserted as the merge would have written it,
    // with the others new around it, unless it meets a row written before it
    // here (the same id, document or barcode): that one is merged once they are stored.
    QSet<QString> ids, documents, barcodes;
    args.clear();
    // Rows waiting in args. It picks the statement, so it has to grow by one with each
    // appendPulledRow and go back to zero when args is cleared.
    qsizetype inserting = 0;
    // Points into the caller's rows, which stay in place for the whole call.
    QList<std::pair<const ServerProductUpsert*, QString>> applied; // operations of the inserted rows, with their times
    // Writes the waiting rows and then marks their operations applied, so no operation is marked
    // before its product is stored. Does nothing when no row waits.
    const auto insertNew = [&] {
        if (inserting == 0) return;
        database.execute(insertStatements.at(inserting), args);
        for (const auto& [row, time] : std::as_const(applied)) markOperationApplied(database, *row, time);
        args.clear();
        applied.clear();
        inserting = 0;
    };
    for (qsizetype place = 0; place < qsizetype(rows.size()); ++place) {
        const ServerProductUpsert& row = rows[size_t(place)];
        const QString document = storedDocumentId(row);
        // Coarser than SQLite's lower(trim()): two barcodes it finds alike are alike here too.
        const QString barcode = row.product.barcode.value_or(QString()).trimmed().toCaseFolded();
        // Say A is new, B is held, and C is new with A's barcode in the same shop. A waits, B
        // makes it be written and is merged, and C is then merged, finds A as its duplicate and
        // replaces it. The sets ignore the shop: a match across shops only sends a row down the
        // slower path, where the shop is checked again.
        const bool meetsWritten = ids.contains(row.productId) || documents.contains(document) ||
                                  (!barcode.isEmpty() && barcodes.contains(barcode));
        ids.insert(row.productId);
        documents.insert(document);
        if (!barcode.isEmpty()) barcodes.insert(barcode);
        if (held.contains(place) || meetsWritten) {
            // The merge looks for duplicates in the table, so the rows still waiting must be there
            // before it runs.
            insertNew();
            const MergedRow one = mergeServerRow(database, row);
            (one.placeKept ? merged.valued : merged.placed) << one.changed;
            continue;
        }
        const PulledTimes times(row);
        appendPulledRow(args, row, times);
        ++inserting;
        if (!isBlank(row.operationId)) applied.append({&row, times.serverUpdated});
        merged.placed << row.productId;
    }
    // Writes the rows still waiting after the last merge; without it the end of a batch would be
    // lost.
    insertNew();
}

LocalProductStore::MergedRow LocalProductStore::mergeServerRow(TavlemDatabaseExecutor& database,
                                                               const ServerProductUpsert& row) {
    // UNION rather than UNION ALL, so a row found by id, document and barcode alike comes back
    // once. The column order matters, because the callback reads by position: id 0, server time 1,
    // deleted 2, category 3, visible 4, active 5.
    static const QString lookup =
        QStringLiteral(
            "SELECT * FROM ("
            "SELECT %1 FROM v2_products WHERE id = ? AND shop_id = ? "
            "UNION SELECT %1 FROM v2_products WHERE shop_id = ? AND firebase_doc_id = ? AND ? <> '' "
            "UNION SELECT %1 FROM v2_products WHERE shop_id = ? AND "
            "lower(trim(barcode)) = lower(?) AND barcode IS NOT NULL AND length(trim(barcode)) > 0 "
            "AND ? <> '') ORDER BY CASE WHEN id = ? THEN 0 ELSE 1 END")
            .arg(QStringLiteral("id, server_updated_at, is_deleted, category_name, "
                                "COALESCE(main_visible, 1) AS main_visible, COALESCE(is_active, 1) AS is_active"));
    const QString barcode = row.product.barcode.value_or(QString()).trimmed();
    // Three lookups that each use an index, read in place.
    QStringList duplicates;
    int withServerId = 0;
    bool current = false;
    bool placeKept = false;
    // The time compared below is the one that gets stored, fallback included. A pulled row without
    // a server time is thus still recognised next time, as long as its update time is the same.
    const PulledTimes times(row);
    database.forEachRow(lookup,
                        {row.productId, row.shopId, row.shopId, row.documentId, row.documentId, row.shopId, barcode,
                         barcode, row.productId},
                        [&](const DbRowView& candidate) {
                            const QString id = candidate.text(0);
                            // Found by document id or barcode under another id: the same product
                            // stored twice. The server's id is the one kept, and this row is to be
                            // folded into it.
                            if (id != row.productId) {
                                const QString other = id.trimmed();
                                if (!other.isEmpty() && other != row.productId && !duplicates.contains(other))
                                    duplicates.append(other);
                                return;
                            }
                            ++withServerId;
                            const bool live = candidate.integer(2) == 0;
                            // Only the server time is compared, not the contents: an equal time is
                            // taken as the same copy. A deleted row never counts as current, so a
                            // pulled copy brings it back.
                            current = candidate.text(1) == times.serverUpdated && live;
                            // Whether category and both flags stay as stored. If so, only the
                            // columns in kServerValueColumns are reported.
                            placeKept = live && candidate.text(3) == row.product.categoryName &&
                                        (candidate.integer(4) != 0) == row.mainVisible &&
                                        (candidate.integer(5) != 0) == row.isActive;
                        });
    // Nothing is written for a copy already held, and the list of changed rows stays empty. The
    // operation is still marked applied further down.
    const bool unchanged = duplicates.isEmpty() && withServerId == 1 && current;
    MergedRow merged{{}, duplicates.isEmpty() && withServerId == 1 && placeKept};
    QStringList& changed = merged.changed;
    if (!unchanged) {
        // Duplicates are reported along with the kept row, so that lists showing them drop them.
        changed << duplicates << row.productId;
        for (const QString& duplicate : duplicates) {
            rewriteProductReferences(database, row.shopId, duplicate, row.productId);
            // Removes the row for good instead of flagging it, since its product lives on under
            // the server's id.
            database.execute(QStringLiteral("DELETE FROM v2_products WHERE shop_id = ? AND id = ?"),
                             {row.shopId, duplicate});
        }
        QVariantList args;
        appendPulledRow(args, row, times);
        database.execute(kUpsertProduct, args);
    }
    if (!isBlank(row.operationId)) markOperationApplied(database, row, times.serverUpdated);
    return merged;
}

// Reads operationId without a test, so callers must check isBlank first. The outbox entry takes
// the given server time and not the clock, and an id with no entry changes nothing.
void LocalProductStore::markOperationApplied(TavlemDatabaseExecutor& database, const ServerProductUpsert& row,
                                             const QString& time) {
    database.execute(QStringLiteral("UPDATE local_outbox_operations SET status = 'applied', last_error = NULL, "
                                    "updated_at = ? WHERE shop_id = ? AND operation_id = ?"),
                     {time, row.shopId, *row.operationId});
}

// Moves references within one shop from a duplicate's id to the id that is kept. Invoice items
// appear twice because two of their columns may hold the id. A further table that refers to
// products needs an entry here, or its rows would go on naming a deleted product.
void LocalProductStore::rewriteProductReferences(TavlemDatabaseExecutor& database, const QString& shopId,
                                                 const QString& fromId, const QString& toId) {
    static const QList<QPair<QString, QString>> kReferences = {
        {QStringLiteral("v2_invoice_items"), QStringLiteral("product_id")},
        {QStringLiteral("v2_invoice_items"), QStringLiteral("firebase_product_doc_id")},
        {QStringLiteral("v2_warehouse_product_stocks"), QStringLiteral("product_id")},
        {QStringLiteral("v2_stock_movements"), QStringLiteral("product_id")},
    };
    for (const auto& [table, column] : kReferences) {
        // Run as a select because RETURNING hands back rows: the ids of those moved, which are
        // then announced for their own table.
        const DbRows moved =
            database.select(QStringLiteral("UPDATE \"%1\" SET \"%2\" = ? WHERE shop_id = ? AND \"%2\" = ? RETURNING id")
                                .arg(table, column),
                            {toId, shopId, fromId});
        LocalDbChangeBus::instance().notifyRows(table, StoreValues::ids(moved));
    }
}

void LocalProductStore::markDeleted(const QString& productId, const QString& shopId, const QString& deviceId,
                                    const QString& operationId) {
    const QString now = StoreTime::localNow();
    // Only flags the row. It drops out of the lists through kVisible but still holds its barcode,
    // and upsertLocal can revive it. RETURNING supplies the row id, as productId may be a document
    // id and the bus works with row ids.
    const DbRows changed =
        db().select(QStringLiteral("UPDATE v2_products SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                                   "server_updated_at = ?, operation_id = ?, device_id = ? "
                                   "WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) RETURNING id"),
                    {now, now, now, operationId.isEmpty() ? QVariant() : QVariant(operationId),
                     deviceId.isEmpty() ? QVariant() : QVariant(deviceId), shopId, productId, productId});
    LocalDbChangeBus::instance().notifyRows(kTable, StoreValues::ids(changed));
}

void LocalProductStore::adjustCount(const QString& shopId, const QString& productId, double delta,
                                    const QString& deviceId, const QString& operationId) {
    // No floor, so the count may fall below zero.
    addToCount(shopId, productId, delta, std::nullopt, deviceId, operationId);
}

bool LocalProductStore::addToCount(const QString& shopId, const QString& productId, double delta,
                                   std::optional<double> floor, const QString& deviceId, const QString& operationId) {
    // One increment: a concurrent write between a read and a write cannot be lost.
    static const QString set = QStringLiteral(
        "UPDATE v2_products SET count = COALESCE(count, 0) + ?1, updated_at = ?2, server_updated_at = ?2, "
        "operation_id = ?3, device_id = ?4 WHERE ");
    // With a floor, the update matches no row if the result would be below it. From a count of 5
    // and a floor of 0, a delta of -3 leaves 2, while -6 would give -1 and is refused. A NULL
    // floor always passes.
    static const QString floorHolds = QStringLiteral(" AND (?5 IS NULL OR COALESCE(count, 0) + ?1 >= ?5)");
    // A cart names its product by the row id: one keyed update with nothing to
    // read back. Only an id that is no row of the shop is looked up as a document id.
    static const QString byId = set + QStringLiteral("shop_id = ?6 AND id = ?7") + floorHolds;
    // NOT EXISTS matters when the first update was refused by the floor: the id is then a row of
    // the shop, and must not be tried as the document id of some other product.
    static const QString byDocument =
        set +
        QStringLiteral(
            "rowid = (SELECT rowid FROM v2_products WHERE shop_id = ?6 AND firebase_doc_id = ?7 AND NOT "
            "EXISTS (SELECT 1 FROM v2_products WHERE shop_id = ?6 AND id = ?7) LIMIT 1)") +
        floorHolds + QStringLiteral(" RETURNING id");
    // Only the count moved: lists that follow other columns (the categories) need not read again.
    static const QStringList columns{QStringLiteral("count"), QStringLiteral("updated_at"),
                                     QStringLiteral("server_updated_at"), QStringLiteral("operation_id"),
                                     QStringLiteral("device_id")};
    auto& database = db();
    // Bound to ?1 through ?7 in this order. Both statements use the same numbers, so one list
    // serves them.
    const QVariantList args{delta, StoreTime::localNow(), operationId, deviceId, orNull(floor), shopId, productId};
    database.execute(byId, args);
    // changes() must be read right after the keyed update, before another statement replaces its
    // number. Only when that update met no row is the document lookup run.
    const QStringList changed =
        database.changes() > 0 ? QStringList{productId} : StoreValues::ids(database.select(byDocument, args));
    LocalDbChangeBus::instance().notifyRowColumns(kTable, changed, columns);
    // False covers both an unknown product and a delta the floor refused; the caller cannot tell
    // them apart from this.
    return !changed.isEmpty();
}

void LocalProductStore::updateSharedLocal(const QString& shopId, const QString& productId, const QString& name,
                                          const QString& categoryName, double priceBuy, double priceSell,
                                          const std::optional<QString>& barcode, const QString& deviceId,
                                          const QString& operationId) {
    const QString now = StoreTime::localNow();
    // Sets name, category, two prices and barcode, and leaves count, classification, group,
    // wholesale price and the flags as stored. A missing barcode clears the stored one instead of
    // keeping it.
    const DbRows changed = db().select(
        QStringLiteral(
            "UPDATE v2_products SET name = ?, category_name = ?, price_buy = ?, price_sell = ?, barcode = ?, "
            "updated_at = ?, operation_id = ?, device_id = ?, server_updated_at = ? "
            "WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) RETURNING id"),
        {name, categoryName, priceBuy, priceSell, orNull(barcode), now, operationId, deviceId, now, shopId, productId,
         productId});
    // No columns are named, because the product may have changed category and the totals then need
    // a whole read.
    LocalDbChangeBus::instance().notifyRows(kTable, StoreValues::ids(changed));
}

// Gives the live queries a plain function to point to, so their rows are read by the same template
// as the one-time lists.
ProductModel LocalProductStore::productFromRow(const DbRow& row) { return productFrom(row); }

QString LocalProductStore::firstFreeCode(const QString& shopId, const QString& prefix, int digits, qint64 start,
                                         const QSet<QString>& alsoTaken) {
    // The number of codes with this many digits: 3 digits give 1000, that is 000 to 999. More than
    // 18 digits would overflow qint64.
    qint64 range = 1;
    for (int i = 0; i < digits; ++i) range *= 10;
    auto& database = db();
    // Brings any start into the range, negative ones too, for which % alone gives a negative
    // result: with 1000 codes, -1 becomes -1, then 999, and stays 999.
    qint64 value = ((start % range) + range) % range;
    // Tries each code once, going from the highest back to 0, so the search ends even when all are
    // taken.
    for (qint64 step = 0; step < range; ++step, value = (value + 1) % range) {
        // Padded with zeros to the full width: prefix 20, value 7 and 3 digits give 20007.
        const QString code = prefix + QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
        // Codes the caller has set aside are skipped without asking the database.
        if (alsoTaken.contains(code)) continue;
        // Deleted products are not left out, so their barcodes are not handed out again; a later
        // save could revive such a row.
        if (database
                .selectOne(QStringLiteral("SELECT 1 AS taken FROM v2_products WHERE shop_id = ? AND "
                                          "lower(trim(barcode)) = ? LIMIT 1"),
                           {shopId, code})
                .isEmpty())
            return code;
    }
    // Reached only when each code of the range is taken.
    throw BusinessError(QStringLiteral("تعذر توليد باركود جديد"));
}
