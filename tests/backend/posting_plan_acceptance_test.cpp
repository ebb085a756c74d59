// Each posting plan runs once through the local apply and once through its
// upload to the stand-in; the device's rows and the server's rows must agree
// field by field. Sales and the cash audit, then the repair operations (the
// back-office operations are in back_office_plan_acceptance_test.cpp).
#include "posting_plan_fixture.h"

#include "local_db/local_maintenance_store.h"
#include "operations/local_cash_audit_backend.h"
#include "operations/local_invoice_backend.h"
#include "operations/local_maintenance_backend.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

// Builds a product in memory for a cart line that moves money rather than goods. The id passed in
// is that of a machine or wallet the fixture has seeded, which ties the line to that balance.
// Nothing is stored here, so the product tables stay as they were.
ProductModel cashProduct(const QString& id, const QString& name, const QString& category, double sell, double buy) {
    ProductModel product;
    product.documentId = id;
    product.name = name;
    product.categoryName = category;
    product.priceSell = sell;
    product.priceBuy = buy;
    return product;
}

} // namespace

using PostingPlanAcceptanceTest = PostingPlanFixture;

// Sales and the audit are all applied on the device first, then uploaded together, and compared
// only afterwards. An upload that depends on an earlier sale is therefore tested in the order the
// device queued it.
TEST_F(PostingPlanAcceptanceTest, EachPlanStoresTheSameRowsOnTheDeviceAndTheServer) {
    const QString sell = QStringLiteral("بيع_بضاعة");
    struct Case {
        QString name;
        QList<CartItemModel> lines;
        double paid;
        QString customer;
    };
    // Prices come from the fixture: cable 100, phone 300. Two cables paid with 200 leave no debt,
    // while one cable paid with 40 leaves 60. The third case mixes a category linked to an account
    // (Phones) with one that has no link (Cables), 300 + 100 = 400. The last paid amount, 850,
    // equals 50 + 500 + 300, and touches a linked machine, an unlinked wallet and a linked
    // category in one invoice.
    const QList<Case> cases{
        {QStringLiteral("cash sale"), {cartLine(sell, cable, 2)}, 200, QStringLiteral("عميل نقدي")},
        {QStringLiteral("credit sale with named customer"), {cartLine(sell, cable, 1)}, 40, QStringLiteral("أحمد")},
        {QStringLiteral("linked accounts"),
         {cartLine(sell, phone, 1), cartLine(sell, cable, 1)},
         400,
         QStringLiteral("عميل نقدي")},
        {QStringLiteral("machine and wallet lines"),
         {cartLine(QStringLiteral("شحن_رصيد"),
                   cashProduct(machineId, QStringLiteral("Fawry"), QStringLiteral("pos"), 50, 50), 50),
          cartLine(QStringLiteral("إيداع_كاش"),
                   cashProduct(walletId, QStringLiteral("Vodafone Cash"), QStringLiteral("wallets"), 500, 500), 1),
          cartLine(sell, phone, 1)},
         850,
         QStringLiteral("عميل نقدي")},
    };
    const OperationContext context{shopId, deviceId, std::nullopt};
    QList<QString> stored;
    // Each sale is waited for before the next starts, and its id is appended in case order, so
    // stored[i] belongs to cases[i] below.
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
    // The figures continue from the sales above: the machine's 950 is its seeded 1000 less 50, and
    // the wallet's 5500 is 5000 plus 500. The second figures give one shortfall (280 against 300),
    // one match and one surplus of 10. Changing the sale cases means changing these numbers too.
    const QString auditNumber = LocalCashAuditBackend().createCashAuditInvoice(
        context,
        CashAuditRecord({{}, QStringLiteral("الدرج"), 300, {QStringLiteral("280")}},
                        {{machineId, QStringLiteral("Fawry"), 950, {QStringLiteral("950")}}},
                        {{walletId, QStringLiteral("Vodafone Cash"), 5500, {QStringLiteral("5510")}}}),
        QStringLiteral("نهاية اليوم"));
    // The comparisons below read server rows, so the queued work has to be uploaded before them.
    drainAll();

    for (int i = 0; i < cases.size(); ++i) expectSameInvoice(cases[i].name, stored[i]);
    // The audit call returns the invoice number, whereas expectSameInvoice needs the id, so the id
    // is looked up on the device.
    const DbRows audit = local(QStringLiteral("SELECT id FROM v2_invoices WHERE invoice_number = ?"), {auditNumber});
    // Stops the test here when the lookup finds nothing, because audit[0] needs a row.
    ASSERT_EQ(audit.size(), 1);
    expectSameInvoice(QStringLiteral("cash audit"), audit[0].value(QStringLiteral("id")).toString());

    // The balance moves of every plan reach the same totals, on the server and
    // on a till that pulls the shop afterwards.
    expectSameBooks(QStringLiteral("sales"));
    // Taken before the pull, which resets the local database; afterwards the device's own result
    // can no longer be read.
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
}

TEST_F(PostingPlanAcceptanceTest, RepairOperationsStoreTheSameRowsOnTheDeviceAndTheServer) {
    const OperationContext context{shopId, deviceId, std::nullopt};
    LocalMaintenanceBackend repairs;
    // Saves a new job with a former deposit of 0 and returns the in-memory copy. Later repair
    // calls do not update that copy.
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
    // Reads the job as it is stored now, including parts taken since intake. The result is
    // dereferenced directly, so the id must belong to a job that is still live.
    const auto live = [&](const QString& id) { return *LocalMaintenanceStore::instance().findLive(shopId, id); };

    // Delivered: deposit raised then lowered, two parts taken, one of them back.
    MaintenanceModel delivered = intake(QStringLiteral("هالة"), 10, 400, 150);
    // The third argument of saveJob is the deposit before the edit: 150 to 200 is a rise of 50,
    // then 200 to 120 a drop of 80. Passing the wrong former value would change the difference.
    delivered.deposit = 200;
    repairs.saveJob(context, delivered, 150, false);
    delivered.deposit = 120;
    repairs.saveJob(context, delivered, 200, false);
    repairs.takePart(context, delivered.documentId, cable);
    repairs.takePart(context, delivered.documentId, phone);
    // The job is read again for each step, since the return needs the parts just taken and the
    // delivery needs the list after the return.
    repairs.returnPart(context, live(delivered.documentId), 0);
    repairs.deliver(context, live(delivered.documentId));
    // Deleted: its deposit refunded, its part back in stock.
    const MaintenanceModel deleted = intake(QStringLiteral("Karim"), 11, 300, 100);
    repairs.takePart(context, deleted.documentId, cable);
    repairs.deleteJob(context, deleted.documentId, live(deleted.documentId));
    drainAll();

    // The deleted flag is compared instead of filtered on, so the deleted job must still have a
    // row on both sides. The server's boolean is cast to int because planCell would otherwise set
    // "true" against the device's 1.
    const QStringList jobColumns{"id",          "serial_number", "customer_name", "device_model",
                                 "total_price", "deposit",       "status",        "total_parts_wholesale_price",
                                 "is_deleted"};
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
    // The delivery invoice's id is the job id plus a fixed suffix, so it can be found without a
    // lookup.
    expectSameInvoice(QStringLiteral("delivery"), delivered.documentId + QStringLiteral("_maintenance_invoice"));
    // The drawer, parts and stock agree everywhere, on a till that pulls the shop too.
    expectSameBooks(QStringLiteral("repairs"));
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
}
