/*
 * Follows one cash audit from the sheet through the local tables and the outbox to the backend's
 * own database. The fixture starts a backend, signs in with a new shop and points the local
 * session at that shop, so the local rows and the server rows carry the same shop id. The test
 * saves a short drawer, checks what was stored locally, flushes the outbox and then expects the
 * same figures and note on the server.
 */
#include "features/pos/cash_audit_sheet_fixture.h"

#include "app/application_services.h"
#include "local_db/local_outbox_service.h"
#include "remote/backend_client.h"
#include "support/backend_stand_in.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"

#include <QPlainTextEdit>
#include <QSignalSpy>

namespace {

// The audit saved on a signed-in shop of the backend stand-in, then uploaded.
class CashAuditUploadTest : public CashAuditSheetTest {
protected:
    void SetUp() override {
        // The base set-up saves its own shop id first; useShop below replaces it with the shop
        // just created on the backend.
        CashAuditSheetTest::SetUp();
        try {
            m_backend.start();
        } catch (const std::exception& e) {
            // FAIL returns from SetUp, so nothing below runs without a backend and the test body
            // is skipped.
            FAIL() << "backend stand-in could not start: " << e.what();
        }
        m_client = std::make_unique<BackendClient>(m_backend.clientConfig());
        useShop(signInWithNewShop(*m_client));
        const QString user = m_client->auth().currentUser()->id;
        // The id is captured by value, so the provider does not depend on the client still being
        // alive.
        LocalOutboxService::instance().setSignedInUserIdProvider([user] { return QVariant(user); });
        m_drain.setBackendClient(m_client.get());
    }
    void TearDown() override {
        // The client goes before the server it talks to is stopped.
        m_client.reset();
        m_backend.stop();
        CashAuditSheetTest::TearDown();
    }

    BackendStandIn m_backend;
    std::unique_ptr<BackendClient> m_client;
    // Has to be declared before m_drain, whose initializer uses its products; members are built in
    // declaration order.
    MirrorPullers m_pullers;
    OutboxSyncService m_drain{OutboxUploaders::all(m_pullers.products), applicationDrainSources()};
};

} // namespace

TEST_F(CashAuditUploadTest, DrawerShortOfFiftyIsStoredAndUploadedAsACashAudit) {
    ASSERT_FALSE(m_shopId.isEmpty());
    QWidget* sheet = open();
    ASSERT_TRUE(sheet);
    // The spy must be listening before the save, since it records only signals emitted after it is
    // attached.
    QSignalSpy saved(m_audit, &CashAudit::saved);
    auto drawer = parts(sheet, "auditRow:cash");
    retype(drawer[0], "400");
    QTest::keyClick(drawer[0], Qt::Key_Plus);
    QTest::keyClicks(parts(sheet, "auditRow:cash")[1], "50");
    // A note of spaces alone counts as no note: the stored text expected below is just the audit
    // details.
    QTest::keyClicks(sheet->findChild<QPlainTextEdit*>("auditNote"), "   ");
    save(sheet);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0][0].toString(), "A-1");
    EXPECT_FALSE(shownSheet());
    EXPECT_EQ(noticeText(), "تم حفظ تقرير الجرد بنجاح ✅");
    EXPECT_FALSE(m_audit->draft().ready);

    // The expected note is a marker followed by compact JSON. The difference is actual minus
    // system, 450 - 500 = -50, and the parts 400 and 50 keep their order.
    const QString note =
        "__CASH_AUDIT_DETAILS__{\"cashier\":{\"system\":500,\"actual\":450,\"difference\":-50,"
        "\"parts\":[400,50]},\"machines\":[],\"wallets\":[]}";
    const DbRows stored = rows(
        "SELECT id, invoice_number, invoice_type, total_amount, paid_amount, debt_amount, note "
        "FROM v2_invoices");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["invoice_number"], "A-1");
    EXPECT_EQ(stored[0]["invoice_type"], "CASH_AUDIT");
    EXPECT_DOUBLE_EQ(stored[0]["total_amount"].toDouble(), -50);
    EXPECT_DOUBLE_EQ(stored[0]["paid_amount"].toDouble(), 450);
    EXPECT_DOUBLE_EQ(stored[0]["debt_amount"].toDouble(), 500);
    EXPECT_EQ(stored[0]["note"].toString(), note);
    const DbRows audit = rows("SELECT entity_id, summary, operation_id FROM v2_audit_logs");
    ASSERT_EQ(audit.size(), 1);
    EXPECT_EQ(audit[0]["summary"].toString(), "تقرير جرد #A-1");
    // The log entry refers to the invoice by its row id; the number appears only in the summary.
    EXPECT_EQ(audit[0]["entity_id"], stored[0]["id"]);

    // Runs the upload to its end before the server is queried. The limit of 10 leaves room for the
    // two operations that are queued.
    QCoro::waitFor(m_drain.flushPending(10, m_shopId));
    const auto server = m_backend.sql(
        "SELECT invoice_number, invoice_type, total_amount, paid_amount, debt_amount, "
        "note FROM v2_invoices WHERE shop_id = $1",
        {m_shopId});
    ASSERT_EQ(server.size(), 1);
    EXPECT_EQ(server[0]["invoice_number"], "A-1");
    EXPECT_EQ(server[0]["invoice_type"], "CASH_AUDIT");
    EXPECT_EQ(server[0]["total_amount"].toDouble(), -50);
    EXPECT_EQ(server[0]["paid_amount"].toDouble(), 450);
    EXPECT_EQ(server[0]["debt_amount"].toDouble(), 500);
    EXPECT_EQ(server[0]["note"].toString(), note);
    const auto states = rows("SELECT action, status FROM local_outbox_operations ORDER BY action");
    // Saving queued two operations. Sorting by action puts the invoice first, and its status is
    // the one checked.
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states[0]["action"], "create_cash_audit_invoice");
    EXPECT_EQ(states[0]["status"], "applied");
}
