#include "features/pos/cash_audit_sheet.h"

#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "repositories/cash_audit_repository.h"
#include "services/audit_log_service.h"
#include "services/permission_access.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/backend_stand_in.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "sync/outbox_sync_service.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "utils/app_preferences.h"
#include "../../ui/themed_window.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

SuggestionItem balanceItem(const QString& type, const QString& id, const QString& name, QVariant balance) {
    return {type, id, name, {{QStringLiteral("currentBalance"), balance}}};
}

// A sales page in a themed window over a fresh local database, a saved shop,
// full permissions and an acting user for the audit entries.
class CashAuditSheetTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemLocalDatabase::instance().open();
        useShop(QStringLiteral("shop-1"));
        m_ui = std::make_unique<ThemedWindow>();
        m_audit = new CashAudit(m_ui->page, std::make_shared<CashAuditRepository>(std::make_shared<LocalCashAuditBackend>()),
                                [this] { return m_drawer; });
        allowAllBut({});
        PermissionAccess::setDenialNoticeSink([this](const QString& message) { m_denials << message; });
        AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
            co_return AuditActor{QStringLiteral("user-1"), {}, QStringLiteral("الكاشير"), {}, {}};
        });
    }
    void TearDown() override {
        m_ui.reset();
        TempAppDirTest::TearDown();
    }

    void useShop(const QString& shopId) {
        m_shopId = shopId;
        AppPreferences::instance().setString(SupabaseSessionService::kShopIdKey, shopId);
    }
    static void allowAllBut(const QStringList& denied) {
        UserPermissions::Grants grants;
        // "data.balances.view" is granted through "home.balances.view".
        for (const char* key : {"home.audit", "home.balances.view"})
            grants.insert(key, !denied.contains(key));
        ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants));
    }

    // Opens the audit and returns its sheet once shown (null when none opened).
    QWidget* open(QList<SuggestionItem> machines = {}, QList<SuggestionItem> wallets = {}) {
        m_opening = m_audit->showSheet(machines, wallets);
        QWidget* sheet = nullptr;
        waitUntil([&] { return (sheet = shownSheet()) || m_opening.isReady(); });
        return sheet;
    }
    // The audit sheet on screen, its pinned totals included; a closed one may wait for its deletion.
    QWidget* shownSheet() const {
        for (auto* sheet : m_ui->host->findChildren<TavlemBottomSheet*>())
            if (sheet->isVisible() && sheet->findChild<QWidget*>(QStringLiteral("cashAuditSheet"))) return sheet;
        return nullptr;
    }
    void close(QWidget* sheet) {
        QTest::mouseClick(sheet->findChild<QToolButton*>("auditClose"), Qt::LeftButton);
        waitUntil([&] { return !shownSheet(); });
    }
    // The part fields of a row; a removed one is hidden until it is deleted.
    static QList<QLineEdit*> parts(QWidget* sheet, const QString& row) {
        QWidget* box = sheet->findChild<QWidget*>(row);
        QList<QLineEdit*> shown;
        for (auto* field : box->findChildren<QLineEdit*>(QStringLiteral("auditPart")))
            if (field->isVisibleTo(box)) shown << field;
        return shown;
    }
    static QStringList texts(const QList<QLineEdit*>& fields) {
        QStringList out;
        for (auto* field : fields) out << field->text();
        return out;
    }
    static QString labelText(QWidget* in, const QString& name) {
        auto* label = in->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    static void retype(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Presses save and waits until the sheet has closed or shows a failure.
    void save(QWidget* sheet) {
        QPointer<QWidget> guard(sheet);
        QPointer<TavlemRaisedButton> button = sheet->findChild<TavlemRaisedButton*>(QStringLiteral("auditSave"));
        QTest::mouseClick(button, Qt::LeftButton);
        waitUntil([&] { return !guard || !guard->isVisible() || (button && button->isEnabled()); });
    }
    static QString noticeText() {
        auto notice = TopBarNotice::instance().current();
        return notice ? notice->message : QString();
    }
    static DbRows rows(const QString& sql) {
        return TavlemLocalDatabase::instance().openedDatabase().select(sql);
    }

    std::unique_ptr<ThemedWindow> m_ui;
    CashAudit* m_audit = nullptr;
    QCoro::Task<void> m_opening;
    double m_drawer = 500;
    QString m_shopId;
    QStringList m_denials;
};

} // namespace

TEST_F(CashAuditSheetTest, CountStartsAtTheRecordedBalancesAndTheKeysEditTheParts) {
    QWidget* sheet = open({balanceItem("pos", "m2", "مكنة ب", 80), balanceItem("pos", "m1", "مكنة أ", "120.5")},
                          {balanceItem("wallets", "w1", "فودافون", QVariant())});
    ASSERT_TRUE(sheet);
    ThemedWindow& ui = *m_ui;
    ui.screenshot(QStringLiteral("cash_audit_sheet"));
    auto drawer = parts(sheet, "auditRow:cash");
    EXPECT_EQ(texts(drawer), QStringList{"500.00"});
    EXPECT_EQ(texts(parts(sheet, "auditRow:machine:m1")), QStringList{"120.50"});
    EXPECT_EQ(texts(parts(sheet, "auditRow:wallet:w1")), QStringList{"0.00"});
    EXPECT_EQ(labelText(sheet->findChild<QWidget*>("auditRow:machine:m1"), "auditRecorded"), "المسجل: 120.50");
    EXPECT_EQ(labelText(sheet, "auditExpectedTotal"), "إجمالي المسجل: 700.50");
    EXPECT_EQ(labelText(sheet, "auditFinalDifference"), "مطابق");
    // Machines are listed by name whatever order the screen holds them in.
    const auto titles = sheet->findChildren<QLabel*>("auditTitle");
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(titles[1]->text(), "مكنة أ");

    // "+" adds a part after the active one; a comma reads as a decimal point; letters are refused.
    retype(drawer[0], "400");
    QTest::keyClick(drawer[0], Qt::Key_Plus);
    drawer = parts(sheet, "auditRow:cash");
    ASSERT_EQ(drawer.size(), 2);
    EXPECT_TRUE(drawer[1]->hasFocus());
    QTest::keyClicks(drawer[1], "99,5x");
    EXPECT_EQ(drawer[1]->text(), "99,5");
    EXPECT_EQ(labelText(sheet->findChild<QWidget*>("auditRow:cash"), "auditSum"), "المجموع الحقيقي: 499.50");
    EXPECT_EQ(labelText(sheet->findChild<QWidget*>("auditRow:cash"), "auditBadge"), "-0.50");
    EXPECT_EQ(labelText(sheet, "auditFinalDifference"), "-0.50");
    ui.screenshot(QStringLiteral("cash_audit_sheet_short"));

    // Tab cycles through the part fields only, wrapping both ways.
    QTest::keyClick(drawer[0], Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(parts(sheet, "auditRow:wallet:w1")[0]->hasFocus());
    QTest::keyClick(parts(sheet, "auditRow:wallet:w1")[0], Qt::Key_Tab);
    EXPECT_TRUE(drawer[0]->hasFocus());

    // "-" removes the active part; in the only part of a row it empties it.
    QTest::keyClick(drawer[1], Qt::Key_Minus);
    EXPECT_TRUE(drawer[0]->hasFocus());
    EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), QStringList{"400"});
    auto m1 = parts(sheet, "auditRow:machine:m1");
    QTest::keyClick(m1[0], Qt::Key_Minus);
    EXPECT_EQ(m1[0]->text(), "");
    EXPECT_EQ(labelText(sheet->findChild<QWidget*>("auditRow:machine:m1"), "auditBadge"), "-120.50");

    // A row takes at most ten parts.
    for (int i = 0; i < 9; ++i) QTest::keyClick(parts(sheet, "auditRow:machine:m1").last(), Qt::Key_Plus);
    EXPECT_EQ(parts(sheet, "auditRow:machine:m1").size(), 10);
    QTest::keyClick(parts(sheet, "auditRow:machine:m1").last(), Qt::Key_Plus);
    EXPECT_EQ(parts(sheet, "auditRow:machine:m1").size(), 10);
    EXPECT_EQ(noticeText(), "الحد الأقصى 10 خانات لكل بند");

    // Closing keeps the count and the note; a machine added meanwhile starts at its balance.
    QTest::keyClicks(sheet->findChild<QPlainTextEdit*>("auditNote"), "count");
    close(sheet);
    sheet = open({balanceItem("pos", "m1", "مكنة أ", 120.5), balanceItem("pos", "m3", "مكنة ج", 7)}, {});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), QStringList{"400"});
    EXPECT_EQ(parts(sheet, "auditRow:machine:m1").size(), 10);
    EXPECT_EQ(texts(parts(sheet, "auditRow:machine:m3")), QStringList{"7.00"});
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>("auditNote")->toPlainText(), "count");
    EXPECT_TRUE(rows("SELECT id FROM v2_invoices").isEmpty());
}

TEST_F(CashAuditSheetTest, ABlindCountShowsNoRecordedValueButStoresThem) {
    const struct { bool mayView; QStringList prefilled; bool recordedShown; } cases[] = {
        {true, {"500.00"}, true},
        {false, {""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mayView);
        m_audit->resetDraft();
        allowAllBut(c.mayView ? QStringList{} : QStringList{"home.balances.view"});
        QWidget* sheet = open({balanceItem("pos", "m1", "مكنة", 120)}, {});
        ASSERT_TRUE(sheet);
        m_ui->screenshot(c.mayView ? QStringLiteral("cash_audit_sheet_counted") : QStringLiteral("cash_audit_sheet_blind"));
        EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), c.prefilled);
        for (const char* name : {"auditRecorded", "auditBadge", "auditExpectedTotal", "auditFinalDifference"})
            EXPECT_EQ(sheet->findChild<QLabel*>(name) != nullptr, c.recordedShown) << name;
        bool balanceShown = false;
        for (auto* label : sheet->findChildren<QLabel*>())
            balanceShown = balanceShown || label->text().contains("500") || label->text().contains("120");
        EXPECT_EQ(balanceShown, c.recordedShown);
        if (c.mayView) {
            close(sheet);
            continue;
        }
        // The blind count is stored against the recorded balances all the same.
        retype(parts(sheet, "auditRow:cash")[0], "450");
        retype(parts(sheet, "auditRow:machine:m1")[0], "120");
        save(sheet);
        const DbRows stored = rows("SELECT invoice_number, total_amount, paid_amount, debt_amount FROM v2_invoices");
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0]["invoice_number"], "A-1");
        EXPECT_DOUBLE_EQ(stored[0]["total_amount"].toDouble(), -50);
        EXPECT_DOUBLE_EQ(stored[0]["paid_amount"].toDouble(), 570);
        EXPECT_DOUBLE_EQ(stored[0]["debt_amount"].toDouble(), 620);
    }
}

TEST_F(CashAuditSheetTest, NothingIsWrittenWithoutTheAuditRightOrWhenAWriteFails) {
    allowAllBut({"home.audit"});
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(m_denials.size(), 1);

    // The right withdrawn while the sheet is open; then an upload row that cannot be queued.
    const struct { const char* name; std::function<void()> arrange; } faults[] = {
        {"right withdrawn", [] { allowAllBut({"home.audit"}); }},
        {"outbox refuses", [] {
             TavlemLocalDatabase::instance().openedDatabase().execute(
                 "CREATE TRIGGER refuse_audit_upload BEFORE INSERT ON local_outbox_operations "
                 "WHEN NEW.action = 'create_cash_audit_invoice' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
         }},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        allowAllBut({});
        QWidget* sheet = open();
        ASSERT_TRUE(sheet);
        retype(parts(sheet, "auditRow:cash")[0], "450");
        fault.arrange();
        save(sheet);
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_TRUE(noticeText().startsWith("تعذر حفظ الجرد: ")) << noticeText().toStdString();
        EXPECT_TRUE(sheet->findChild<TavlemRaisedButton*>("auditSave")->isEnabled());
        EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), QStringList{"450"});
        for (const char* table : {"v2_invoices", "local_outbox_operations", "v2_audit_logs"})
            EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM ") + table).isEmpty()) << table;
        close(sheet);
    }

    // Mended, the same count saves under the first number: failures drew none.
    TavlemLocalDatabase::instance().openedDatabase().execute("DROP TRIGGER refuse_audit_upload");
    QWidget* sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), QStringList{"450"});
    save(sheet);
    EXPECT_EQ(rows("SELECT invoice_number FROM v2_invoices").value(0)["invoice_number"], "A-1");
}

namespace {

// The audit saved on a signed-in shop of the backend stand-in, then uploaded.
class CashAuditUploadTest : public CashAuditSheetTest {
protected:
    void SetUp() override {
        CashAuditSheetTest::SetUp();
        try {
            m_backend.start();
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in could not start: " << e.what();
        }
        m_client = std::make_unique<BackendClient>(m_backend.clientConfig());
        useShop(signInWithNewShop(*m_client));
        const QString user = m_client->auth().currentUser()->id;
        LocalOutboxService::instance().setSignedInUserIdProvider([user] { return QVariant(user); });
        OutboxSyncService::instance().setBackendClient(m_client.get());
    }
    void TearDown() override {
        m_client.reset();
        m_backend.stop();
        CashAuditSheetTest::TearDown();
    }

    BackendStandIn m_backend;
    std::unique_ptr<BackendClient> m_client;
};

} // namespace

TEST_F(CashAuditUploadTest, DrawerShortOfFiftyIsStoredAndUploadedAsACashAudit) {
    ASSERT_FALSE(m_shopId.isEmpty());
    QWidget* sheet = open();
    ASSERT_TRUE(sheet);
    QSignalSpy saved(m_audit, &CashAudit::saved);
    auto drawer = parts(sheet, "auditRow:cash");
    retype(drawer[0], "400");
    QTest::keyClick(drawer[0], Qt::Key_Plus);
    QTest::keyClicks(parts(sheet, "auditRow:cash")[1], "50");
    QTest::keyClicks(sheet->findChild<QPlainTextEdit*>("auditNote"), "   ");
    save(sheet);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0][0].toString(), "A-1");
    EXPECT_FALSE(shownSheet());
    EXPECT_EQ(noticeText(), "تم حفظ تقرير الجرد بنجاح ✅");
    EXPECT_FALSE(m_audit->draft().ready);

    const QString note = "__CASH_AUDIT_DETAILS__{\"cashier\":{\"system\":500,\"actual\":450,\"difference\":-50,"
                         "\"parts\":[400,50]},\"machines\":[],\"wallets\":[]}";
    const DbRows stored = rows("SELECT id, invoice_number, invoice_type, total_amount, paid_amount, debt_amount, note "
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
    EXPECT_EQ(audit[0]["entity_id"], stored[0]["id"]);

    QCoro::waitFor(OutboxSyncService::instance().flushPending(10, m_shopId));
    const auto server = m_backend.sql("SELECT invoice_number, invoice_type, total_amount, paid_amount, debt_amount, "
                                      "note FROM v2_invoices WHERE shop_id = $1", {m_shopId});
    ASSERT_EQ(server.size(), 1);
    EXPECT_EQ(server[0]["invoice_number"], "A-1");
    EXPECT_EQ(server[0]["invoice_type"], "CASH_AUDIT");
    EXPECT_EQ(server[0]["total_amount"].toDouble(), -50);
    EXPECT_EQ(server[0]["paid_amount"].toDouble(), 450);
    EXPECT_EQ(server[0]["debt_amount"].toDouble(), 500);
    EXPECT_EQ(server[0]["note"].toString(), note);
    const auto states = rows("SELECT action, status FROM local_outbox_operations ORDER BY action");
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states[0]["action"], "create_cash_audit_invoice");
    EXPECT_EQ(states[0]["status"], "applied");
}
