#pragma once

#include "outbox_upload_fixture.h"

#include "local_db/tavlem_database_executor.h"
#include "models/cart_item_model.h"
#include "models/operation_context.h"
#include "models/product_model.h"

#include <QStringList>

// A shop on the device and on the stand-in alike: two treasury accounts, the
// category "Phones" linked to the first, the machine "Fawry" linked to the
// second, a wallet, and two products. Posting plans run through the local apply
// and through their upload, and the device's rows and the server's are compared
// field by field.
class PostingPlanFixture : public OutboxUploadTest {
protected:
    void SetUp() override;

    OperationContext context() const { return {shopId, deviceId, std::nullopt}; }
    // A link of a category, machine or wallet to an account, on both sides.
    void link(const QString& type, const QString& sourceId, const QString& name, const QString& account);
    // A product of 10 in stock at `price`, on both sides.
    ProductModel product(const QString& name, const QString& category, double price);
    // A treasury account's balance set on both sides.
    void setAccountBalance(const QString& account, double balance);
    DbRows local(const QString& sql, const QVariantList& args = {});

    // The device's rows and the server's rows of one query pair, matched on
    // their first column and compared on every other one.
    void expectSameRows(const QString& what, const DbRows& device, const QList<QVariantMap>& server,
                        const QStringList& columns);
    // An invoice, its lines and the cash and person rows named after it.
    void expectSameInvoice(const QString& name, const QString& docId);
    // Every money and stock row of the shop: drawer rows, account movements and
    // accounts, person rows, products, machines and wallets with their usage,
    // and the warehouses' stock.
    void expectSameBooks(const QString& what);

    // The drawer, account, machine, wallet, stock, warehouse stock and person
    // balances this device shows, one line each.
    QStringList balances();
    // The same, as a till that starts empty shows them once it pulled the shop.
    QStringList balancesPulledByAnotherTill();

    static inline const QString kAccountX = QStringLiteral("acc-x");
    static inline const QString kAccountY = QStringLiteral("acc-y");
    QString machineId;
    QString walletId;
    ProductModel phone;
    ProductModel cable;
};

// A cart line of `quantity` of `product`, sold by `action`.
CartItemModel cartLine(const QString& action, const ProductModel& product, double quantity);

// A row's value as text, numbers to four places, so that SQLite's REAL and
// PostgreSQL's double precision compare as the same amount.
QString planCell(const QVariant& value);
