// Each posting plan runs once through the local apply and once through its
// upload to the stand-in; the device's rows and the server's rows must agree
// field by field. Sales and the cash audit, then the repair operations.
#include "outbox_upload_fixture.h"

#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_maintenance_store.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_cash_audit_backend.h"
#include "operations/local_invoice_backend.h"
#include "operations/local_maintenance_backend.h"
#include "support/stored_product.h"

#include <QCoroTask>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

CartItemModel cartLine(const QString& action, const ProductModel& product, double quantity) {
    CartItemModel line;
    line.product = product;
    line.quantity = quantity;
    line.actionType = action;
    return line;
}

ProductModel cashProduct(const QString& id, const QString& name, const QString& category, double sell, double buy) {
    ProductModel product;
    product.documentId = id;
    product.name = name;
    product.categoryName = category;
    product.priceSell = sell;
    product.priceBuy = buy;
    return product;
}

// A row's value as text, numbers to four places, so that SQLite's REAL and
// PostgreSQL's double precision compare as the same amount.
QString cell(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("<null>");
    bool number = false;
    const double amount = value.toString().toDouble(&number);
    return number ? QString::number(amount, 'f', 4) : value.toString();
}

} // namespace

class PostingPlanAcceptanceTest : public OutboxUploadTest {
protected:
    void SetUp() override {
        OutboxUploadTest::SetUp();
        // Two accounts, a linked category and a linked machine, on the device and on the server.
        auto& treasury = LocalTreasuryStore::instance();
        for (const QString& account : {kAccountX, kAccountY}) {
            treasury.upsertAccountLocal(deviceId, account, {}, newId(), shopId, 0, account);
            backend.sql(QStringLiteral("INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, title, amount, type) "
                                       "VALUES ($1, $2, $1, $1, 0, 'ACCOUNT')"),
                        {account, shopId});
        }
        const QString phonesId = newId();
        LocalCategoryStore::instance().upsertLocal({phonesId, QStringLiteral("Phones")}, deviceId, phonesId, newId(),
                                                   shopId);
        link(QStringLiteral("category"), phonesId, QStringLiteral("Phones"), kAccountX);
        machineId = newId();
        walletId = newId();
        link(QStringLiteral("machine"), machineId, QStringLiteral("Fawry"), kAccountY);
        LocalMachineStore::instance().upsertLocal(deviceId, machineId, {machineId, shopId, QStringLiteral("Fawry"), 1000},
                                                  newId(), shopId);
        backend.sql(QStringLiteral("INSERT INTO v2_machines (id, shop_id, firebase_doc_id, name, balance) "
                                   "VALUES ($1, $2, $1, 'Fawry', 1000)"),
                    {machineId, shopId});
        WalletModel wallet;
        wallet.documentId = walletId;
        wallet.name = QStringLiteral("Vodafone Cash");
        wallet.currentBalance = 5000;
        LocalWalletStore::instance().upsertLocal(deviceId, walletId, newId(), shopId, wallet);
        backend.sql(QStringLiteral("INSERT INTO v2_wallets (id, shop_id, firebase_doc_id, name, current_balance) "
                                   "VALUES ($1, $2, $1, 'Vodafone Cash', 5000)"),
                    {walletId, shopId});
        phone = product(QStringLiteral("Phone"), QStringLiteral("Phones"), 300);
        cable = product(QStringLiteral("Cable"), QStringLiteral("Cables"), 100);
    }

    void link(const QString& type, const QString& sourceId, const QString& name, const QString& account) {
        const QString id = newId();
        LocalTreasuryLinkStore::instance().upsertLocal(deviceId, id, newId(), shopId, sourceId, name, type, account);
        backend.sql(QStringLiteral("INSERT INTO v2_treasury_links (id, shop_id, treasury_id, source_type, source_id, "
                                   "source_name) VALUES ($1, $2, $3, $4, $5, $6)"),
                    {id, shopId, account, type, type == QLatin1String("category") ? QVariant() : QVariant(sourceId),
                     name});
    }

    ProductModel product(const QString& name, const QString& category, double price) {
        const ProductModel stored = storeLocalProduct(shopId, name, category, price, 10);
        backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, "
                                   "price_sell, price_buy) VALUES ($1, $2, $1, $3, $4, 10, $5, $6)"),
                    {*stored.documentId, shopId, name, category, price, price / 2});
        return stored;
    }

    DbRows local(const QString& sql, const QVariantList& args) {
        return TavlemLocalDatabase::instance().openedDatabase().select(sql, args);
    }

    // The device's rows and the server's rows of one query pair, matched on
    // their first column and compared on every other one.
    void expectSameRows(const QString& what, const DbRows& device, const QList<QVariantMap>& server,
                        const QStringList& columns) {
        ASSERT_EQ(device.size(), server.size()) << what.toStdString();
        QHash<QString, QVariantMap> byId;
        for (const QVariantMap& row : server) byId.insert(cell(row.value(columns.first())), row);
        for (const DbRow& row : device) {
            const QString id = cell(row.value(columns.first()));
            ASSERT_TRUE(byId.contains(id)) << what.toStdString() << ": no server row " << id.toStdString();
            for (const QString& column : columns)
                EXPECT_EQ(cell(row.value(column)), cell(byId[id].value(column)))
                    << what.toStdString() << " " << id.toStdString() << " " << column.toStdString();
        }
    }

    void expectSameInvoice(const QString& name, const QString& docId) {
        const QString& what = name;
        expectSameRows(what + QStringLiteral(" invoice"),
                       local(QStringLiteral("SELECT id, invoice_number, invoice_type, customer_name, total_amount, "
                                            "paid_amount, debt_amount FROM v2_invoices WHERE id = ?"),
                             {docId}),
                       server(QStringLiteral("SELECT id, invoice_number, invoice_type, customer_name, total_amount, "
                                             "paid_amount, debt_amount FROM v2_invoices WHERE id = $1"),
                              {docId}),
                       {"id", "invoice_number", "invoice_type", "customer_name", "total_amount", "paid_amount",
                        "debt_amount"});
        const QStringList itemColumns{"id",        "product_name", "category_name", "quantity", "price_buy",
                                      "price_sell", "subtotal",    "action_type",   "pricing_tier"};
        expectSameRows(what + QStringLiteral(" lines"),
                       local(QStringLiteral("SELECT * FROM v2_invoice_items WHERE invoice_id = ?"), {docId}),
                       server(QStringLiteral("SELECT * FROM v2_invoice_items WHERE invoice_id = $1"), {docId}),
                       itemColumns);
        // A move booked on a linked account carries the link on the device and
        // the account on the server; both keep the plan's id, amount, title and note.
        DbRows cash = local(QStringLiteral("SELECT id AS doc, amount, title, note, type FROM v2_treasuries "
                                           "WHERE id LIKE ? || '_treasury_%'"),
                            {docId});
        for (DbRow& row : cash) {
            row.insert(QStringLiteral("note"), row.value(QStringLiteral("note")).toString().section(
                                                   QStringLiteral(" | treasury_link:"), 0, 0));
            row.insert(QStringLiteral("type"), row.value(QStringLiteral("type")).toString().remove(
                                                   QStringLiteral("TREASURY_")));
        }
        expectSameRows(what + QStringLiteral(" cash"), cash,
                       server(QStringLiteral("SELECT firebase_doc_id AS doc, amount, title, note, type FROM "
                                             "v2_treasuries WHERE firebase_doc_id LIKE $1 || '_treasury_%'"),
                              {docId}),
                       {"doc", "amount", "title", "note", "type"});
        expectSameRows(what + QStringLiteral(" debt"),
                       local(QStringLiteral("SELECT id AS doc, transaction_type, debt_type, amount, person_name, note "
                                            "FROM v2_transactions WHERE invoice_id = ?"),
                             {docId}),
                       server(QStringLiteral("SELECT firebase_doc_id AS doc, transaction_type, debt_type, amount, "
                                             "person_name, note FROM v2_transactions WHERE invoice_id = $1"),
                              {docId}),
                       {"doc", "transaction_type", "debt_type", "amount", "person_name", "note"});
    }

    static inline const QString kAccountX = QStringLiteral("acc-x");
    static inline const QString kAccountY = QStringLiteral("acc-y");
    QString machineId;
    QString walletId;
    ProductModel phone;
    ProductModel cable;
};

TEST_F(PostingPlanAcceptanceTest, EachPlanStoresTheSameRowsOnTheDeviceAndTheServer) {
    const QString sell = QStringLiteral("بيع_بضاعة");
    struct Case {
        QString name;
        QList<CartItemModel> lines;
        double paid;
        QString customer;
    };
    const QList<Case> cases{
        {QStringLiteral("cash sale"), {cartLine(sell, cable, 2)}, 200, QStringLiteral("عميل نقدي")},
        {QStringLiteral("credit sale with named customer"), {cartLine(sell, cable, 1)}, 40, QStringLiteral("أحمد")},
        {QStringLiteral("linked accounts"), {cartLine(sell, phone, 1), cartLine(sell, cable, 1)}, 400,
         QStringLiteral("عميل نقدي")},
        {QStringLiteral("machine and wallet lines"),
         {cartLine(QStringLiteral("شحن_رصيد"), cashProduct(machineId, QStringLiteral("Fawry"), QStringLiteral("pos"), 50, 50), 50),
          cartLine(QStringLiteral("إيداع_كاش"),
                   cashProduct(walletId, QStringLiteral("Vodafone Cash"), QStringLiteral("wallets"), 500, 500), 1),
          cartLine(sell, phone, 1)},
         850, QStringLiteral("عميل نقدي")},
    };
    const OperationContext context{shopId, deviceId, std::nullopt};
    QList<QString> stored;
    for (const Case& c : cases) {
        InvoiceModel cart;
        cart.invoiceType = QStringLiteral("SALE");
        cart.customerName = c.customer;
        cart.paidAmount = c.paid;
        cart.items = c.lines;
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        request.context = context;
        stored << QCoro::waitFor(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    }
    const QString auditNumber = LocalCashAuditBackend().createCashAuditInvoice(
        context,
        CashAuditRecord({{}, QStringLiteral("الدرج"), 300, {QStringLiteral("280")}},
                        {{machineId, QStringLiteral("Fawry"), 950, {QStringLiteral("950")}}},
                        {{walletId, QStringLiteral("Vodafone Cash"), 5500, {QStringLiteral("5510")}}}),
        QStringLiteral("نهاية اليوم"));
    drainAll();

    for (int i = 0; i < cases.size(); ++i) expectSameInvoice(cases[i].name, stored[i]);
    const DbRows audit = local(QStringLiteral("SELECT id FROM v2_invoices WHERE invoice_number = ?"), {auditNumber});
    ASSERT_EQ(audit.size(), 1);
    expectSameInvoice(QStringLiteral("cash audit"), audit[0].value(QStringLiteral("id")).toString());

    // The balance moves of every plan reach the same totals.
    expectSameRows(QStringLiteral("stock"),
                   local(QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = ?"), {shopId}),
                   server(QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = $1"), {shopId}),
                   {"id", "count"});
    expectSameRows(QStringLiteral("machine"),
                   local(QStringLiteral("SELECT id, balance FROM v2_machines WHERE shop_id = ?"), {shopId}),
                   server(QStringLiteral("SELECT id, balance FROM v2_machines WHERE shop_id = $1"), {shopId}),
                   {"id", "balance"});
    expectSameRows(QStringLiteral("wallet"),
                   local(QStringLiteral("SELECT id, current_balance FROM v2_wallets WHERE shop_id = ?"), {shopId}),
                   server(QStringLiteral("SELECT id, current_balance FROM v2_wallets WHERE shop_id = $1"), {shopId}),
                   {"id", "current_balance"});
}

TEST_F(PostingPlanAcceptanceTest, RepairOperationsStoreTheSameRowsOnTheDeviceAndTheServer) {
    const OperationContext context{shopId, deviceId, std::nullopt};
    LocalMaintenanceBackend repairs;
    const auto intake = [&](const QString& customer, qint64 serial, double total, double deposit) {
        MaintenanceModel job;
        job.documentId = newId();
        job.serialNumber = serial;
        job.customerName = customer;
        job.deviceModel = QStringLiteral("Redmi Note 12");
        job.problem = QStringLiteral("شاشة مكسورة");
        job.totalPrice = total;
        job.deposit = deposit;
        job.status = QStringLiteral("READY");
        job.timestamp = QDateTime::currentDateTime();
        repairs.saveJob(context, job, 0, true);
        return job;
    };
    const auto live = [&](const QString& id) { return *LocalMaintenanceStore::instance().findLive(shopId, id); };

    // Delivered: deposit raised then lowered, two parts taken, one of them back.
    MaintenanceModel delivered = intake(QStringLiteral("هالة"), 10, 400, 150);
    delivered.deposit = 200;
    repairs.saveJob(context, delivered, 150, false);
    delivered.deposit = 120;
    repairs.saveJob(context, delivered, 200, false);
    repairs.takePart(context, delivered.documentId, cable);
    repairs.takePart(context, delivered.documentId, phone);
    repairs.returnPart(context, live(delivered.documentId), 0);
    repairs.deliver(context, live(delivered.documentId));
    // Deleted: its deposit refunded, its part back in stock.
    const MaintenanceModel deleted = intake(QStringLiteral("Karim"), 11, 300, 100);
    repairs.takePart(context, deleted.documentId, cable);
    repairs.deleteJob(context, deleted.documentId, live(deleted.documentId));
    drainAll();

    const QStringList jobColumns{"id", "serial_number", "customer_name", "device_model", "total_price", "deposit",
                                 "status", "total_parts_wholesale_price", "is_deleted"};
    expectSameRows(QStringLiteral("repair jobs"),
                   local(QStringLiteral("SELECT id, serial_number, customer_name, device_model, total_price, deposit, "
                                        "status, total_parts_wholesale_price, is_deleted FROM v2_maintenance_jobs "
                                        "WHERE shop_id = ?"),
                         {shopId}),
                   server(QStringLiteral("SELECT id, serial_number, customer_name, device_model, total_price, deposit, "
                                         "status, total_parts_wholesale_price, is_deleted::int AS is_deleted "
                                         "FROM v2_maintenance_jobs WHERE shop_id = $1"),
                          {shopId}),
                   jobColumns);
    expectSameRows(QStringLiteral("repair drawer"),
                   local(QStringLiteral("SELECT id AS doc, amount, title, note, type FROM v2_treasuries "
                                        "WHERE shop_id = ? AND title LIKE '%صيانة%'"),
                         {shopId}),
                   server(QStringLiteral("SELECT firebase_doc_id AS doc, amount, title, note, type FROM v2_treasuries "
                                         "WHERE shop_id = $1 AND title LIKE '%صيانة%'"),
                          {shopId}),
                   {"doc", "amount", "title", "note", "type"});
    expectSameInvoice(QStringLiteral("delivery"), delivered.documentId + QStringLiteral("_maintenance_invoice"));
    expectSameRows(QStringLiteral("stock"),
                   local(QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = ?"), {shopId}),
                   server(QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = $1"), {shopId}),
                   {"id", "count"});
}
