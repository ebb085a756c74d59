#pragma once

#include "local_db/tavlem_database_executor.h"
#include "models/live_list_patch.h"
#include "models/product_category_totals.h"
#include "models/product_model.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <span>

// The outcome of a local product save.
struct ProductLocalSaveResult {
    QString id;            // the row written; a revived deleted row keeps its own id
    bool restored = false; // a soft-deleted row was revived
};

// One product row pulled from the server; the store reads it and changes nothing.
struct ServerProductUpsert {
    QString shopId;
    QString productId;
    QString documentId;
    ProductModel product;
    std::optional<QString> operationId;
    QString deviceId;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> serverUpdatedAt;
    bool mainVisible = true;
    bool isActive = true;
};

// The shop's catalogue (table v2_products) with its barcode rule: a barcode is
// held by at most one row of a shop, deleted rows included.
class LocalProductStore {
public:
    static LocalProductStore& instance();
    // The product a stored v2_products row holds.
    static ProductModel productFromRow(const DbRow& row);

    // Visible products (live, main-visible, active), newest first.
    QList<ProductModel> fetchProducts(const QString& shopId);
    // The visible products among `ids`, newest first.
    QList<ProductModel> fetchProductsByIds(const QString& shopId, const QStringList& ids);
    // The distinct category names the shop's rows carry (deleted rows included):
    // a scan of an index, for callers that compare names by a rule of their own.
    QStringList categoryNames(const QString& shopId);
    // The visible products filed under any of `categoryNames`, newest first.
    QList<ProductModel> fetchProductsInCategories(const QString& shopId, const QStringList& categoryNames);
    // The classifications of those products, each stored value once (missing ones left out), in the order
    // they first appear.
    QStringList classificationsInCategories(const QString& shopId, const QStringList& categoryNames);
    // Follows row keys: a sale's stock change patches the list in place.
    QObject* watchProducts(const QString& shopId, QObject* context,
                           std::function<void(const QList<ProductModel>&, const LiveListPatch&)> sink);
    // The visible products filed under exactly `categoryName`, newest first,
    // live: read through the (shop_id, category_name) index, not the whole catalogue.
    QObject* watchCategoryProducts(const QString& shopId, const QString& categoryName, QObject* context,
                                   std::function<void(const QList<ProductModel>&, const LiveListPatch&)> sink);
    int countProducts(const QString& shopId);
    // The totals of every stored category name, now and after every change that
    // moves them: summed by SQLite, without reading the products themselves.
    QObject* watchCategoryTotals(const QString& shopId, QObject* context,
                                 std::function<void(const QList<ProductCategoryTotals>&)> sink);
    // Saves a product made on this device. Throws ProductBarcodeConflictException
    // when the barcode belongs to another product; revives a deleted holder instead
    // when the product is new.
    ProductLocalSaveResult upsertLocal(const QString& shopId, const QString& deviceId, const QString& operationId,
                                       const QString& productId, const ProductModel& product, bool mainVisible = true);
    // Merges pulled rows in one transaction (a local duplicate by document id or
    // barcode gives way to the server id) and marks their operations applied.
    void upsertManyFromServer(const QList<ServerProductUpsert>& rows);
    // The same for the rows from the front until `deadline` passes (at least
    // one): answers how many were merged.
    qsizetype upsertFromServerUntil(std::span<const ServerProductUpsert> rows, const QDeadlineTimer& deadline);
    void markDeleted(const QString& productId, const QString& shopId, const QString& deviceId = {},
                     const QString& operationId = {});
    // Adds a signed delta to the main stock; a missing product is left alone.
    void adjustCount(const QString& shopId, const QString& productId, double delta, const QString& deviceId,
                     const QString& operationId);
    // Adds a signed delta to the main stock in SQL. With `floor`, a change that
    // would take the count below it is refused. False: refused, or no such product.
    bool addToCount(const QString& shopId, const QString& productId, double delta, std::optional<double> floor,
                    const QString& deviceId, const QString& operationId);
    // The first code `prefix` + `digits` digits, counting up from `start`,
    // that no product of the shop (deleted ones included) and none of
    // `alsoTaken` holds (compared trimmed and lower-cased). Throws when every
    // code is taken.
    QString firstFreeCode(const QString& shopId, const QString& prefix, int digits, qint64 start,
                          const QSet<QString>& alsoTaken = {});
    // Overwrites the catalogue fields shared with warehouses.
    void updateSharedLocal(const QString& shopId, const QString& productId, const QString& name,
                           const QString& categoryName, double priceBuy, double priceSell,
                           const std::optional<QString>& barcode, const QString& deviceId, const QString& operationId);

private:
    LocalProductStore() = default;
    QList<ProductModel> productsWhere(const QString& condition, const QVariantList& args);
    // "category_name IN (...)" among the shop's visible rows, with its arguments.
    static std::pair<QString, QVariantList> inCategories(const QString& shopId, const QStringList& categoryNames);
    // The ids of the rows a server row wrote or removed (none when the stored copy
    // was current), and whether the row kept its category and its visibility.
    struct MergedRow {
        QStringList changed;
        bool placeKept = false;
    };
    MergedRow mergeServerRow(TavlemDatabaseExecutor& database, const ServerProductUpsert& row);
    // What a run of merges wrote: rows that may have left or joined a category,
    // and rows that changed other values only (a sale's count coming back).
    struct MergedRows {
        QStringList placed;
        QStringList valued;
    };
    // Merges `rows` (at most a statement's worth) in order, as mergeServerRow would one by one.
    void mergeServerRows(TavlemDatabaseExecutor& database, std::span<const ServerProductUpsert> rows,
                         MergedRows& merged);
    // A pulled row's operation is applied on the server: its queued upload is marked so.
    static void markOperationApplied(TavlemDatabaseExecutor& database, const ServerProductUpsert& row,
                                     const QString& time);
    void rewriteProductReferences(TavlemDatabaseExecutor& database, const QString& shopId, const QString& fromId,
                                  const QString& toId);
};
