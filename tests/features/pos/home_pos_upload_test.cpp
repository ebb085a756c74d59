#include "home_pos_fixture.h"

#include "../../ui/themed_window.h"
#include "features/pos/add_extra_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_raised_button.h"
#include "features/pos/pos_search_row.h"
#include "features/pos/sale_action_sheet.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/supabase_session_service.h"
#include "support/backend_stand_in.h"
#include "sync/outbox_sync_service.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDialog>
#include <QJsonDocument>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace {

// The sales screen of a shop signed in on a fresh backend stand-in.
class HomePosUploadTest : public HomePosTest {
protected:
    // Goes from the local side to the remote one. The base set-up leaves a fixed shop and user,
    // which are then replaced by those of the new sign-in. Tests have to use m_shopId and
    // m_userId, not the fixture's constants.
    void SetUp() override {
        HomePosTest::SetUp();
        try {
            m_backend.start();
        } catch (const std::exception& e) {
            // FAIL returns from SetUp as a fatal failure, and GoogleTest then skips the test body,
            // so nothing runs against a backend that is not there.
            FAIL() << "backend stand-in could not start: " << e.what();
        }
        BackendClient& client = BackendClient::initialize(m_backend.clientConfig());
        m_shopId = signInWithNewShop(client);
        m_userId = client.auth().currentUser()->id;
        SupabaseSessionService::instance().setSavedShopId(m_shopId);
        // The drain is a member of the base fixture, built before this client existed, so it is
        // handed the client here.
        m_drain.setBackendClient(&client);
    }
    // Reverse of SetUp: the base tears its side down while the backend is still up, and the
    // backend stops last.
    void TearDown() override {
        HomePosTest::TearDown();
        m_backend.stop();
    }
    QString serverValue(const QString& sql, const QList<QVariant>& params) const {
        const auto rows = m_backend.sql(sql, params);
        return rows.isEmpty() ? QString() : rows.first().first().toString();
    }

    BackendStandIn m_backend;
};

// The figures to follow: 2 x 40 for goods, plus 15 for the service, minus 5 for the discount, make
// 90. With 50 paid, 40 remains as debt. Stock goes from 10 to 8.
TEST_F(HomePosUploadTest, PartlyPaidSaleEnteredByKeysIsStoredWithItsDebtAndUploaded) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي أخضر"), 40, 10);
    const QString productId = tea.documentId.value();
    // The server needs the product under the same id as the local row, so that the uploaded sale
    // finds it. It starts at the same count of 10; $1 fills both id columns.
    m_backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, "
                                 "price_sell) VALUES ($1, $2, $1, $3, 'مشروبات', 10, 40)"),
                  {productId, m_shopId, tea.name});
    HomePosScreen* screen = openScreen();

    // Goods: typed name, the suggestion picked, quantity 2.
    typeText(screen->searchField(), QStringLiteral("شاي"));
    ASSERT_TRUE(waitUntil([screen] { return screen->suggestions().size() == 1; }));
    emit screen->resultsPane()->row(0)->tapped();
    auto* action = waitForChild<SaleActionSheet>();
    ASSERT_TRUE(action);
    retype(action->quantityField(), QStringLiteral("2"));
    click(action->submitButton());
    // Each line is awaited before the next step, so the cart grows by one at a time and a failure
    // shows which entry was lost.
    ASSERT_TRUE(waitUntil([this] { return m_registry.get<PosController>().state().items.size() == 1; }));

    // A service of 15 and an invoice discount of 5.
    click(screen->extraButton());
    auto* extra = waitForChild<AddExtraSheet>();
    ASSERT_TRUE(extra);
    retype(extra->amountField(), QStringLiteral("15"));
    click(extra->confirmButton());
    ASSERT_TRUE(waitUntil([this] { return m_registry.get<PosController>().state().items.size() == 2; }));
    click(screen->expenseButton());
    QDialog* kind = waitForChild<QDialog>();
    ASSERT_TRUE(kind);
    // The dialog offers more than one kind, so the button is picked by its text. Typing 5 then
    // gives a line that lowers the total.
    for (auto* button : kind->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("خصم على الفاتورة")) click(button);
    auto* discount = waitForChild<AddExtraSheet>();
    ASSERT_TRUE(discount);
    retype(discount->amountField(), QStringLiteral("5"));
    click(discount->confirmButton());
    ASSERT_TRUE(waitUntil([this] { return m_registry.get<PosController>().state().items.size() == 3; }));
    screenshot(QStringLiteral("home_pos_wide_filled"));

    // Partial payment of 50 by a named customer.
    click(screen->invoiceTable()->confirmButton());
    auto* confirm = waitForChild<ConfirmInvoiceSheet>();
    ASSERT_TRUE(confirm);
    retype(confirm->nameField(), QStringLiteral("أحمد"));
    // The partial tab is chosen before the paid amount is typed. The sheet works out the debt at
    // once: 90 - 50 = 40.
    confirm->tabs()->setCurrentIndex(ConfirmInvoiceSheet::Partial);
    retype(confirm->paidField(), QStringLiteral("50"));
    EXPECT_EQ(confirm->debtBox()->text(), QStringLiteral("40.00"));
    click(confirm->submitButton());
    // The success notice marks the end of the local save, so the rows below can be read without
    // further waiting.
    ASSERT_TRUE(waitUntil([] { return noticeText() == QStringLiteral("تم حفظ الفاتورة بنجاح"); }))
        << noticeText().toStdString();

    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    const DbRows sales =
        db.select(QStringLiteral("SELECT firebase_doc_id, invoice_type, invoice_number, customer_name, "
                                 "total_amount, paid_amount, debt_amount FROM v2_invoices"));
    ASSERT_EQ(sales.size(), 1);
    const DbRow sale = sales.first();
    const QString doc = sale.value(QStringLiteral("firebase_doc_id")).toString();
    EXPECT_EQ(sale.value(QStringLiteral("invoice_type")).toString(), QStringLiteral("SALE"));
    EXPECT_EQ(sale.value(QStringLiteral("invoice_number")).toString(), QStringLiteral("S-1"));
    EXPECT_EQ(sale.value(QStringLiteral("customer_name")).toString(), QStringLiteral("أحمد"));
    EXPECT_DOUBLE_EQ(sale.value(QStringLiteral("total_amount")).toDouble(), 90);
    EXPECT_DOUBLE_EQ(sale.value(QStringLiteral("paid_amount")).toDouble(), 50);
    EXPECT_DOUBLE_EQ(sale.value(QStringLiteral("debt_amount")).toDouble(), 40);
    // The debt row's id is the invoice's id with a fixed suffix, so it can be looked up from the
    // sale alone.
    const DbRows debts =
        db.select(QStringLiteral("SELECT debt_type, amount FROM v2_transactions WHERE firebase_doc_id = ?"),
                  {doc + QStringLiteral("_sale_debt_balance")});
    ASSERT_EQ(debts.size(), 1);
    EXPECT_EQ(debts.first().value(QStringLiteral("debt_type")).toString(), QStringLiteral("عليه"));
    EXPECT_DOUBLE_EQ(debts.first().value(QStringLiteral("amount")).toDouble(), 40);
    // Only the goods line touches stock: 10 - 2 = 8.
    EXPECT_DOUBLE_EQ(db.selectOne(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {productId})
                         .value(QStringLiteral("count"))
                         .toDouble(),
                     8);
    // The sale must be queued exactly once. This is checked before the flush, while the operation
    // is still waiting to be sent.
    const DbRows outbox = db.select(QStringLiteral("SELECT payload FROM local_outbox_operations WHERE action = ?"),
                                    {QStringLiteral("create_sale_invoice")});
    ASSERT_EQ(outbox.size(), 1);
    const QVariantMap payload =
        QJsonDocument::fromJson(outbox.first().value(QStringLiteral("payload")).toString().toUtf8())
            .toVariant()
            .toMap();
    EXPECT_EQ(payload.value(QStringLiteral("invoice_doc_id")).toString(), doc);
    EXPECT_EQ(payload.value(QStringLiteral("invoice_number")).toString(), QStringLiteral("S-1"));
    // Goods, service and discount travel as three items; the discount is a line of its own and is
    // not folded into the total.
    EXPECT_EQ(payload.value(QStringLiteral("items")).toList().size(), 3);

    // waitFor runs an event loop until the upload coroutine ends, so the server can be queried
    // right after it.
    QCoro::waitFor(m_drain.flushPending(50, m_shopId));
    // The server's invoice id equals the local firebase_doc_id, which is how one key finds the
    // sale on both sides.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT invoice_number FROM v2_invoices WHERE id = $1"), {doc}),
              QStringLiteral("S-1"));
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("SELECT debt_amount FROM v2_invoices WHERE id = $1"), {doc}).toDouble(),
                     40);
    EXPECT_EQ(serverValue(QStringLiteral("SELECT count(*) FROM v2_invoice_items WHERE invoice_id = $1"), {doc}),
              QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(
        serverValue(QStringLiteral("SELECT amount FROM v2_transactions WHERE invoice_id = $1"), {doc}).toDouble(), 40);
    // The upload has lowered the server's own count from the 10 inserted above, in step with the
    // local stock.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT count FROM v2_products WHERE id = $1"), {productId}).toDouble(), 8);
}

} // namespace
