// The uploads of a device whose user is a member holding exactly the rights of the
// operation: every row, procedure call and audit entry of the upload is accepted, so
// the member's device converges as the owner's does.
#include "backend_test_client.h"
#include "outbox_upload_fixture.h"

#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_transaction_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_cash_audit_backend.h"
#include "operations/local_category_backend.h"
#include "operations/local_customer_backend.h"
#include "operations/local_invoice_backend.h"
#include "operations/local_liquidity_backend.h"
#include "operations/local_purchase_backend.h"
#include "operations/local_return_invoice_service.h"
#include "operations/local_transaction_backend.h"
#include "operations/local_warehouse_backend.h"
#include "support/await_task.h"
#include "support/stored_product.h"

#include <QJsonObject>

namespace {

// One row of the table the test walks: a member holding just these actions runs the write, the
// outbox is drained, and the server is asked whether the result arrived. The writes capture locals
// of the test body by reference, so rows must not outlive it.
struct MemberUpload {
    const char* name;
    // Each name becomes a key set to true in the member's permissions; an action left out here is
    // simply absent from the grants.
    QStringList actions;
    // Stores the operation on the device as its screen would.
    std::function<void(const OperationContext&)> write;
    // What the server holds afterwards: a count above 0 of this query (shop as $1).
    const char* serverRows;
};

// Puts one member after another on the same shop and device. Each sign-in replaces the client's
// session, the outbox's user id and the context together, so the three always name the same
// person.
class MemberUploadsTest : public OutboxUploadTest {
protected:
    // Signs the device in as a new member of the shop with every page and these actions.
    void becomeMember(const QStringList& actions) {
        // The member row is inserted through a separate client carrying the owner's token, which
        // leaves the device's own client free to hold the member's session.
        BackendTestClient owner(backend);
        owner.setAccessToken(backend.mintUserJwt(userId));
        QJsonObject grants;
        for (const QString& action : actions) grants.insert(action, true);
        // A fresh subject per call keeps the e-mail unique, since every upload adds another member
        // to the same shop. The same address goes into the member row and the id token, which ties
        // the invitation to the account that signs in.
        const QString subject = newId();
        const QString email = subject + "@example.com";
        QJsonObject row{{"shop_id", shopId},
                        {"email", email},
                        {"role", "cashier"},
                        {"permissions", QJsonObject{{"version", 2}, {"actions", grants}}}};
        // Every page is opened for every member, so only the granted actions differ between
        // uploads.
        for (const char* page : {"p_home", "p_history", "p_maint", "p_inv", "p_trans", "p_stats"})
            row.insert(page, true);
        // A failed ASSERT returns from this function only, not from the test, so callers have to
        // check HasFatalFailure() before using the context.
        ASSERT_EQ(owner.post("/rest/v1/v2_shop_members", jsonText(row)).status, 201);
        // Sign-in comes after the row exists and before the claim, because the claim and
        // currentUser() below both work on the new session.
        awaitTask(client->auth().signInWithIdToken("google", QString::fromUtf8(backend.mintIdToken(subject, email))));
        // Exactly one membership is expected: the row inserted above for this new address.
        ASSERT_EQ(awaitTask(client->rpc("v2_claim_shop_memberships")).toInt(), 1);
        const QString member = client->auth().currentUser()->id;
        // The id is captured by value because the provider stays installed after this function
        // returns, until the next member replaces it.
        LocalOutboxService::instance().setSignedInUserIdProvider([member] { return QVariant(member); });
        context = {shopId, deviceId, AuditActor{member, std::nullopt, "عضو", std::nullopt, "cashier"}};
    }
    // Lists every outbox row that is not applied as "action: last error", so a failed expectation
    // prints which operation stuck and why. An empty list means nothing is left waiting.
    QStringList unsent() const {
        QStringList rows;
        for (const DbRow& row : TavlemLocalDatabase::instance().openedDatabase().select(
                 "SELECT action, last_error FROM local_outbox_operations WHERE status <> 'applied'"))
            rows << row.value("action").toString() + ": " + row.value("last_error").toString();
        return rows;
    }

    // Filled only as the last step of becomeMember(); before that it names no shop, device or
    // actor.
    OperationContext context;
};

TEST_F(MemberUploadsTest, AMemberHoldingAnOperationsRightsUploadsItWhole) {
    // The product is stored on the device and on the server under the same id, price 100 and count
    // 10, so uploads that name it refer to a row the server already has.
    const ProductModel cable = storeLocalProduct(shopId, "Cable", "Cables", 100, 10);
    backend.sql(
        "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, price_sell) "
        "VALUES ($1, $2, $1, 'Cable', 'Cables', 10, 100)",
        {*cable.documentId, shopId});
    // Both sides start at a balance of 100, which lets the later edit to 900 be told apart from
    // the seed.
    const QString machine = newId();
    LocalMachineStore::instance().upsertLocal(deviceId, machine, {machine, shopId, "Fawry", 100}, newId(), shopId);
    backend.sql(
        "INSERT INTO v2_machines (id, shop_id, firebase_doc_id, name, balance) VALUES ($1, $2, $1, 'Fawry', 100)",
        {machine, shopId});
    // This debt entry is inserted on the server only; the archive operation below passes nothing
    // but its id.
    const QString entry = newId();
    backend.sql(
        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, amount, debt_type, person_name) "
        "VALUES ($1, $2, $1, 50, 'له', 'أحمد')",
        {entry, shopId});
    const QString shelf = newId();
    LocalCategoryStore::instance().upsertLocal({shelf, "أرفف"}, deviceId, shelf, newId(), shopId);
    backend.sql("INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name) VALUES ($1, $2, $1, 'أرفف')",
                {shelf, shopId});
    // Sells one cable at 100. Paying 100 settles the invoice, while paying 40 leaves 60 owed,
    // which is why the second sale also needs the credit right.
    const auto sale = [&](const OperationContext& at, double paid, const QString& customer) {
        CartItemModel line;
        line.product = cable;
        line.quantity = 1;
        line.actionType = "بيع_بضاعة";
        InvoiceModel cart;
        cart.invoiceType = "SALE";
        cart.customerName = customer;
        cart.paidAmount = paid;
        cart.items = {line};
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        request.context = at;
        // Blocks until the sale is stored, so its outbox rows exist before the test drains them.
        QCoro::waitFor(LocalInvoiceBackend().createSaleInvoice(std::move(request)));
    };
    LocalLiquidityBackend liquidity;
    // All rows share one shop and their effects pile up on the server, so each query looks for
    // something its own write leaves behind, such as a distinct name, type or amount.
    const QList<MemberUpload> uploads{
        {"cash sale",
         {"sale.create"},
         [&](const OperationContext& at) { sale(at, 100, "عميل نقدي"); },
         "SELECT count(*) FROM v2_treasuries WHERE shop_id = $1 AND type = 'IN' AND firebase_doc_id LIKE '%_treasury_%'"},
        {"credit sale",
         {"sale.create", "sale.credit"},
         [&](const OperationContext& at) { sale(at, 40, "منى"); },
         "SELECT count(*) FROM v2_transactions WHERE shop_id = $1 AND invoice_id IS NOT NULL"},
        {"purchase on credit",
         {"purchase.create"},
         [&](const OperationContext& at) {
             // The member holds purchase.create alone, so the supplier debt and the raised stock
             // counts must be accepted under that single right.
             PurchaseRequest request;
             request.supplierName = "المورد";
             request.debtAmount = 200;
             request.lines = {PurchaseLine{cable, 4, 200}};
             request.raisesCounts = true;
             request.context = at;
             LocalPurchaseBackend().createPurchaseInvoice(request);
         },
         "SELECT count(*) FROM v2_invoices WHERE shop_id = $1 AND invoice_type = 'PURCHASE'"},
        {"cash audit",
         {"home.audit"},
         [&](const OperationContext& at) {
             // The query for this row joins items to their invoice, so an audit invoice that
             // arrived without its lines would not count.
             LocalCashAuditBackend().createCashAuditInvoice(at, CashAuditRecord({{}, "الدرج", 100, {"90"}}, {}, {}),
                                                            "جرد");
         },
         "SELECT count(*) FROM v2_invoice_items i JOIN v2_invoices v ON v.id = i.invoice_id "
         "WHERE v.shop_id = $1 AND v.invoice_type = 'CASH_AUDIT'"},
        {"cash sale return paid back",
         {"sale.return", "return.cash"},
         [&](const OperationContext& at) {
             ReturnLine returned;
             returned.productId = *cable.documentId;
             returned.name = "Cable";
             returned.category = "Cables";
             returned.quantity = 1;
             returned.priceSell = 100;
             SaleReturnRequest request;
             request.customerName = "منى";
             request.lines = {returned};
             request.originalDisplayId = "S-1";
             // The original sale is seeded when this write runs, with one cable at 100, matching
             // the quantity and price being returned.
             request.originalInvoiceId = seedInvoice("SALE", {*cable.documentId, 1, 100});
             request.refundMethod = "نقدًا";
             request.context = at;
             LocalReturnInvoiceService().createSaleReturn(request);
         },
         "SELECT count(*) FROM v2_invoices WHERE shop_id = $1 AND invoice_type = 'RETURN_SALE'"},
        {"drawer adjustment",
         {"cash.adjust"},
         [&](const OperationContext& at) {
             // The amount of 70 is used by no other row, so the sales' own 'IN' entries cannot
             // satisfy the query.
             liquidity.moveDrawer({at, 70, false, {}});
         },
         "SELECT count(*) FROM v2_treasuries WHERE shop_id = $1 AND type = 'IN' AND amount = 70"},
        {"treasury account and its links",
         {"treasury.manage"},
         [&](const OperationContext& at) {
             // The new account's id feeds the link, and the query joins the two tables, so both
             // uploads have to arrive.
             const QString account = liquidity.addAccount(at, "خزنة");
             liquidity.saveLinks({at, account, {{"category", {}, "Cables"}}});
         },
         "SELECT count(*) FROM v2_treasury_links l JOIN v2_treasuries t ON t.id = l.treasury_id "
         "WHERE l.shop_id = $1 AND t.type = 'ACCOUNT'"},
        {"machine balance set",
         {"resources.balance.edit"},
         [&](const OperationContext& at) {
             liquidity.editMachine({at, machine, "Fawry", 900});
         },
         "SELECT count(*) FROM v2_machines WHERE shop_id = $1 AND balance = 900"},
        {"debt entry archived",
         {"transaction.archive"},
         [&](const OperationContext& at) { LocalTransactionBackend().setTransactionsArchived(at, true, {entry}); },
         "SELECT count(*) FROM v2_transactions WHERE shop_id = $1 AND is_archived"},
        {"category",
         {"category.create"},
         [&](const OperationContext& at) {
             // The name differs from the seeded shelf category, so only this upload can satisfy
             // the query.
             QCoro::waitFor(LocalCategoryBackend().upsertCategory(at, {std::nullopt, "سماعات"}, newId()));
         },
         "SELECT count(*) FROM v2_categories WHERE shop_id = $1 AND name = 'سماعات'"},
        {"category deleted",
         {"category.delete"},
         [&](const OperationContext& at) { QCoro::waitFor(LocalCategoryBackend().deleteCategory(at, shelf)); },
         "SELECT count(*) FROM v2_categories WHERE shop_id = $1 AND name = 'أرفف' AND is_deleted"},
        {"warehouse with a category",
         {"warehouse.manage", "category.create"},
         [&](const OperationContext& at) {
             LocalWarehouseBackend warehouses;
             // The category needs the id of the warehouse just created, so the first write must
             // finish before the second starts; the row grants one right for each.
             const QString warehouse = QCoro::waitFor(warehouses.addWarehouse(at, "المخزن", std::nullopt));
             QCoro::waitFor(warehouses.addWarehouseCategory(at, "رف", warehouse));
         },
         "SELECT count(*) FROM v2_warehouse_categories WHERE shop_id = $1 AND name = 'رف'"},
        {"customer",
         {"customer.create"},
         [&](const OperationContext& at) {
             // A name no sale or return uses, so a customer that came from those cannot be
             // mistaken for this one.
             CustomerModel customer;
             customer.name = "سعيد";
             QCoro::waitFor(LocalCustomerBackend().upsertCustomer(at, customer, newId()));
         },
         "SELECT count(*) FROM v2_customers WHERE shop_id = $1 AND name = 'سعيد'"},
    };
    // The member signs in before writing, because the write takes the context set there, and the
    // queue is drained before the next turn, or leftover rows would go up under another member's
    // session.
    for (const MemberUpload& upload : uploads) {
        SCOPED_TRACE(upload.name);
        becomeMember(upload.actions);
        // Stops the whole test when sign-in failed, as the context would still belong to the
        // previous member.
        if (HasFatalFailure()) return;
        upload.write(context);
        drainAll();
        // Comparing text instead of a count makes a failure show the stuck actions and their
        // errors.
        EXPECT_EQ(unsent().join('\n').toStdString(), "");
        // An empty queue only tells that the device regards its rows as applied; this asks the
        // server for the effect itself. Both checks are EXPECT, so one failing upload does not
        // hide the results of the rest.
        EXPECT_GT(serverValue(upload.serverRows, {shopId}).toInt(), 0);
    }
    // The audit entries the writes queued went up with them.
    EXPECT_GT(serverValue("SELECT count(*) FROM v2_audit_logs WHERE shop_id = $1", {shopId}).toInt(), 0);
}

} // namespace
