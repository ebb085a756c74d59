#pragma once

#include "models/live_list_patch.h"
#include "models/product_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// The shop's catalogue as the part search reads it: the products in the
// store's list order, each with its name lowered once. It follows the store's
// live product list (changed rows are patched in, a whole change is re-read
// off the user-interface thread), so a search walks memory instead of
// lowering every name in SQL.
class MaintenancePartIndex : public QObject {
public:
    explicit MaintenancePartIndex(QObject* parent = nullptr) : QObject(parent) {}

    // Follows the shop's products from now on (read at once when the shop is new).
    void follow(const QString& shopId);
    // At most `limit` products in stock whose lowered name holds the lowered
    // query or whose barcode holds the query as typed, in the store's order.
    QList<ProductModel> search(const QString& query, int limit) const;

private:
    struct Entry {
        ProductModel product;
        QString loweredName;
    };
    static Entry entryOf(const ProductModel& product);
    void onProducts(const QList<ProductModel>& products, const LiveListPatch& patch);

    QString m_shopId;
    QPointer<QObject> m_watch;
    QList<Entry> m_entries;
};
