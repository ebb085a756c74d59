/*
 * Keeps a shop's goods categories in the local database and reads them back as one list, merged
 * with the category names found on products. A write goes straight to v2_categories and is
 * followed by a whole-table notice on LocalDbChangeBus, so that live lists can follow it. Deleting
 * only flags a row, which lets upsertLocal and ensureNamed bring the same row back later. The
 * store holds no data between calls, and its methods work on the database that db() returns as
 * already opened.
 */
#include "local_db/local_category_store.h"

#include "local_db/live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

#include <algorithm>

namespace {
const QString kTable = QStringLiteral("v2_categories");

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
} // namespace

LocalCategoryStore& LocalCategoryStore::instance() {
    static LocalCategoryStore store;
    return store;
}

void LocalCategoryStore::upsertLocal(const CategoryModel& category, const QString& deviceId, const QString& categoryId,
                                     const QString& operationId, const QString& shopId) {
    const QString name = category.name.trimmed();
    const QString now = StoreTime::localNow();
    auto& database = db();
    // A row of the same name under another id, deleted or not, is moved onto the new id first.
    // Without this step the insert below would add a second row of that name. Example: "Tea" is
    // stored as a1 and arrives as b2; this turns a1 into b2, and the insert then conflicts on b2
    // and only updates it.
    database.execute(QStringLiteral("UPDATE v2_categories SET id = ?, firebase_doc_id = ?, updated_at = ?, "
                                    "operation_id = ?, device_id = ?, server_updated_at = ?, is_deleted = 0, "
                                    "deleted_at = NULL WHERE shop_id = ? AND name = ? AND id <> ?"),
                     {categoryId, categoryId, now, operationId, deviceId, now, shopId, name, categoryId});
    // created_at and sync_version are missing from the conflict branch on purpose of the key: a
    // row that already exists keeps both, and the values given here reach new rows only.
    database.execute(
        QStringLiteral("INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name, created_at, updated_at, "
                       "operation_id, device_id, sync_version, server_updated_at, is_deleted, deleted_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL) "
                       "ON CONFLICT(id) DO UPDATE SET firebase_doc_id = excluded.firebase_doc_id, "
                       "name = excluded.name, updated_at = excluded.updated_at, operation_id = excluded.operation_id, "
                       "device_id = excluded.device_id, server_updated_at = excluded.server_updated_at, "
                       "is_deleted = 0, deleted_at = NULL"),
        {categoryId, shopId, categoryId, name, now, now, operationId, deviceId, now});
    LocalDbChangeBus::instance().notify(kTable);
}

void LocalCategoryStore::markDeleted(const QString& deviceId, const QString& categoryId, const QString& shopId,
                                     const QString& operationId) {
    const QString now = StoreTime::localNow();
    // The id passed in may be the row's own id or its firebase_doc_id. An empty operationId is
    // written as NULL, so it also clears the one left by an earlier write.
    db().execute(QStringLiteral("UPDATE v2_categories SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                                "server_updated_at = ?, operation_id = ?, device_id = ? "
                                "WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?)"),
                 {now, now, now, operationId.isEmpty() ? QVariant() : QVariant(operationId), deviceId, shopId,
                  categoryId, categoryId});
    LocalDbChangeBus::instance().notify(kTable);
}

QString LocalCategoryStore::ensureNamed(const QString& name, const QString& deviceId, const QString& operationId,
                                        const QString& shopId) {
    auto& database = db();
    // The name is matched exactly as given, and a new row stores it the same way; unlike
    // upsertLocal, nothing is trimmed here.
    const DbRow stored = database.selectOne(
        QStringLiteral("SELECT id, is_deleted FROM v2_categories WHERE shop_id = ? AND name = ? LIMIT 1"),
        {shopId, name});
    const QString id = stored.isEmpty() ? LocalOutboxService::instance().generateUuidV4()
                                        : StoreValues::text(stored.value(QStringLiteral("id")));
    // A live category ends the call with no write and no notice, so asking for the same name again
    // costs one read.
    if (!stored.isEmpty() && StoreValues::integer(stored.value(QStringLiteral("is_deleted"))) == 0) return id;
    const QString now = StoreTime::localNow();
    // Serves both remaining cases. A fresh id is simply inserted, while the id of a deleted row
    // conflicts and has its deletion undone, keeping its name, firebase_doc_id and creation time.
    database.execute(
        QStringLiteral("INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name, created_at, updated_at, "
                       "operation_id, device_id, sync_version, server_updated_at, is_deleted, deleted_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL) "
                       "ON CONFLICT(id) DO UPDATE SET updated_at = excluded.updated_at, "
                       "operation_id = excluded.operation_id, device_id = excluded.device_id, "
                       "server_updated_at = excluded.server_updated_at, is_deleted = 0, deleted_at = NULL"),
        {id, shopId, id, name, now, now, operationId, deviceId, now});
    LocalDbChangeBus::instance().notify(kTable);
    return id;
}

QList<CategoryModel> LocalCategoryStore::fetchCategories(const QString& shopId) {
    auto& database = db();
    QHash<QString, CategoryModel> byKey;
    const DbRows stored = database.select(
        QStringLiteral("SELECT id, firebase_doc_id, shop_id, name FROM v2_categories WHERE shop_id = ? AND "
                       "COALESCE(is_deleted, 0) = 0 ORDER BY name COLLATE NOCASE ASC"),
        {shopId});
    for (const DbRow& row : stored) {
        const QString name = StoreValues::text(row.value(QStringLiteral("name"))).trimmed();
        if (name.isEmpty()) continue;
        // Stored categories enter the hash before the goods' names, so a name known to both keeps
        // its stored id. Stored names that differ only in case share one key, and the row read
        // last replaces the earlier one.
        byKey.insert(name.toLower(), CategoryModel{StoreValues::text(row.value(QStringLiteral("id"))), name});
    }
    // The goods' stored names, each once, read from the category index alone
    // (a few hundred names instead of every product row); trimmed here.
    const DbRows fromGoods =
        database.select(QStringLiteral("SELECT category_name AS name FROM v2_products WHERE shop_id = ? AND "
                                       "COALESCE(is_deleted, 0) = 0 AND COALESCE(main_visible, 1) = 1 AND "
                                       "COALESCE(is_active, 1) = 1 GROUP BY category_name"),
                        {shopId});
    for (const DbRow& row : fromGoods) {
        const QString name = StoreValues::text(row.value(QStringLiteral("name"))).trimmed();
        const QString key = name.toLower();
        // The two reserved names are dropped only when they come from goods; a stored category
        // called that is still listed. For the rest the first spelling wins: "Tea" and "tea " both
        // give the key "tea", so the second is skipped.
        if (name.isEmpty() || key == QLatin1String("pos") || key == QLatin1String("wallets") || byKey.contains(key))
            continue;
        // A name known only from products has no row in v2_categories, hence no id; callers must
        // expect the id to be absent.
        byKey.insert(key, CategoryModel{std::nullopt, name});
    }
    // By name in lower case, which is each one's key.
    QStringList keys = byKey.keys();
    // The hash has lost the order of the query, so the list is sorted here. QString compares by
    // character code, not by the rules of a language.
    std::sort(keys.begin(), keys.end());
    QList<CategoryModel> categories;
    categories.reserve(keys.size());
    for (const QString& key : std::as_const(keys)) categories.append(byKey.value(key));
    return categories;
}

// The columns named for v2_products are those the goods query in fetchCategories selects or
// filters by. A column added to that query must be added here too, or changes to it alone would
// not count as touching this list.
LiveQuery* LocalCategoryStore::watchCategories(const QString& shopId, QObject* context,
                                               std::function<void(const QList<CategoryModel>&)> sink) {
    // Goods name categories only through these columns: a sale moving stock
    // counts leaves the list as it is.
    const LiveQuerySource goods(
        QStringLiteral("v2_products"),
        {QStringLiteral("shop_id"), QStringLiteral("category_name"), QStringLiteral("is_deleted"),
         QStringLiteral("main_visible"), QStringLiteral("is_active")});
    return watchQuery(
        context, {kTable, goods}, [this, shopId] { return fetchCategories(shopId); }, std::move(sink));
}

// Hidden and inactive products count here, although fetchCategories ignores them; only deleted
// ones are passed over. A category may therefore be in use even when no product would bring its
// name into the list.
bool LocalCategoryStore::hasProductsForCategory(const QString& categoryName, const QString& shopId) {
    return !db().selectOne(QStringLiteral("SELECT 1 AS found FROM v2_products WHERE shop_id = ? AND "
                                          "category_name = ? AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
                           {shopId, categoryName})
                .isEmpty();
}
