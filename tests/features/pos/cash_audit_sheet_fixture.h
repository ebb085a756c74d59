/*
 * Drives the cash audit sheet through its real widgets, found by object name, while what it saves
 * lands in a local database that tests read back with SQL. SetUp builds the window and the audit,
 * open shows the sheet, parts and labelText read it, retype and save act on it, and close
 * dismisses it. The drawer amount, the shop id and the collected denial messages are fixture state
 * that a test can change or inspect between steps. Opening, closing and saving are followed by a
 * wait on a visible result, because they need not be finished when the click or call returns.
 */
#pragma once

#include "features/pos/cash_audit_sheet.h"

#include "../../ui/themed_window.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/cash_audit_repository.h"
#include "services/audit_log_service.h"
#include "services/permission_access.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/front_notice.h"
#include "support/temp_app_dir.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

// A sales page in a themed window over a fresh local database, a saved shop,
// full permissions and an acting user for the audit entries.
class CashAuditSheetTest : public TempAppDirTest {
protected:
    // The balance stays a QVariant so that a test can pass a number, text such as "120.5", or no
    // value at all.
    static SuggestionItem balanceItem(const QString& type, const QString& id, const QString& name, QVariant balance) {
        return {type, id, name, {{QStringLiteral("currentBalance"), balance}}};
    }

    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemLocalDatabase::instance().open();
        useShop(QStringLiteral("shop-1"));
        m_ui = std::make_unique<ThemedWindow>();
        // The drawer balance goes in as a callback that reads m_drawer, so a value changed later
        // is what the audit gets the next time it asks.
        m_audit =
            new CashAudit(m_ui->page, std::make_shared<CashAuditRepository>(std::make_shared<LocalCashAuditBackend>()),
                          SupabaseSessionService::instance(), [this] { return m_drawer; });
        allowAllBut({});
        // Refusals are collected in a list so that a test can count them.
        PermissionAccess::setDenialNoticeSink([this](const QString& message) { m_denials << message; });
        AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
            co_return AuditActor{QStringLiteral("user-1"), {}, QStringLiteral("الكاشير"), {}, {}};
        });
    }
    void TearDown() override {
        // The window and its widgets go before the base class tears down what they were built on.
        m_ui.reset();
        TempAppDirTest::TearDown();
    }

    // Keeps m_shopId and the stored preference in step; changing just one would make tests query a
    // different shop from the one saved.
    void useShop(const QString& shopId) {
        m_shopId = shopId;
        AppPreferences::instance().setString(SupabaseSessionService::kShopIdKey, shopId);
    }
    static void allowAllBut(const QStringList& denied) {
        // A denied key is entered as false rather than left out, and the six leading flags stay
        // true, so just these two grants vary between tests.
        UserPermissions::Grants grants;
        // "data.balances.view" is granted through "home.balances.view".
        for (const char* key : {"home.audit", "home.balances.view"}) grants.insert(key, !denied.contains(key));
        ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants));
    }

    // Opens the audit and returns its sheet once shown (null when none opened).
    QWidget* open(QList<SuggestionItem> machines = {}, QList<SuggestionItem> wallets = {}) {
        // The task is held in a member because it has to outlive this call. The wait ends when a
        // sheet is visible or when the task finishes without one, as it does when the audit right
        // is denied.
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
        // A missing label reads as empty text, so a test that cares whether the label exists has
        // to look it up itself.
        return label ? label->text() : QString();
    }
    static void retype(QLineEdit* field, const QString& text) {
        field->setFocus();
        // With everything selected, the first typed key replaces the old text; sending keys also
        // exercises the field's own key handling.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Presses save and waits until the sheet has closed or shows a failure.
    void save(QWidget* sheet) {
        // Both pointers turn null if the widgets are deleted during the wait, so the condition
        // below never touches a dead sheet or button.
        QPointer<QWidget> guard(sheet);
        QPointer<TavlemRaisedButton> button = sheet->findChild<TavlemRaisedButton*>(QStringLiteral("auditSave"));
        QTest::mouseClick(button, Qt::LeftButton);
        // An enabled button on a sheet that is still open is taken as the sign that the save has
        // ended without closing it.
        waitUntil([&] { return !guard || !guard->isVisible() || (button && button->isEnabled()); });
    }
    static QString noticeText() {
        auto notice = frontNotice().current();
        return notice ? notice->message : QString();
    }
    static DbRows rows(const QString& sql) { return TavlemLocalDatabase::instance().openedDatabase().select(sql); }

    std::unique_ptr<ThemedWindow> m_ui;
    CashAudit* m_audit = nullptr;
    QCoro::Task<void> m_opening;
    // The recorded cash in the drawer, and so the amount an audit is measured against in the
    // tests.
    double m_drawer = 500;
    QString m_shopId;
    QStringList m_denials;
};
