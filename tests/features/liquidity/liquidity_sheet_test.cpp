// The liquidity sheet and its management sheets at 1280x800, driven by keys
// over a real database file of a saved shop.
#include "features/inventory/inventory_keys_fixture.h"

#include "features/statistics/liquidity/liquidity_balance_sheet.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "models/user_permissions.h"
#include "services/shop_context.h"
#include "support/front_notice.h"
#include "support/screenshots.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QTextLayout>

namespace {
// Gives a new id on each call, so the two ids passed in one insert differ from each other and from
// those of other rows.
QString liquiditySheetId() { return LocalOutboxService::instance().generateUuidV4(); }
} // namespace

// These tests build a bare window of their own and open the balance sheet straight on it. Rows are
// written through the local stores before openSheet, so the first load already finds them. The
// management sheets are then reached by keys and looked up by object name in the same window.
class LiquiditySheetTest : public InventoryKeysTest {
protected:
    // The layout direction and size are set before the window shows, so that geometry checks and
    // screenshots have fixed conditions. The host is a child of the window and goes with it. The
    // function returns void because ASSERT_TRUE can leave only such a function, and the wait is
    // there because keys need an active window.
    void openWindow() {
        window = std::make_unique<QWidget>();
        m_services.publishOn(window.get());
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(1280, 800);
        host = new KeyboardNavigationHost(window.get());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Makes the window on first use, so a test may call openWindow itself beforehand or leave it
    // out. The drawer total is empty until figures arrive, which makes its text the sign that the
    // first load is over. Tests check the result for null before using it.
    LiquidityBalanceSheet* openSheet(LiquiditySheetOptions options = {}) {
        if (!window) openWindow();
        showLiquidityBalanceSheet(window.get(), options);
        LiquidityBalanceSheet* sheet = nullptr;
        waitUntil([&] {
            sheet = window->findChild<LiquidityBalanceSheet*>();
            return sheet && sheet->isVisible() && !label(sheet, "liquidity-drawer-total").isEmpty();
        });
        return sheet;
    }
    // A shown sheet content of the given object name.
    QWidget* waitForSheet(const QString& name) {
        // Looks at visible widgets alone, because a sheet that was closed may still be a child of
        // the window under the same name. The result is null when none shows up in time.
        QWidget* found = nullptr;
        waitUntil([&] {
            for (QWidget* w : window->findChildren<QWidget*>(name))
                if (w->isVisible()) found = w;
            return found != nullptr;
        });
        return found;
    }
    // A missing label reads as empty text, the same as one not filled yet, so openSheet can poll
    // it from the moment the sheet exists.
    static QString label(QWidget* root, const char* name) {
        auto* l = root->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QString();
    }
    // Compares just the start of the accessible name, so whatever a row says after its title does
    // not matter. Null means no visible row has that title.
    QPushButton* rowButton(QWidget* root, const QString& title) {
        for (QPushButton* b : root->findChildren<QPushButton*>())
            if (b->accessibleName().startsWith(title) && b->isVisible()) return b;
        return nullptr;
    }
    // Every drawer field keeps its height and stays clear of the control under it.
    static void expectDrawerFieldsWhole(LiquidityBalanceSheet* sheet) {
        // Each field is paired with the button below it. Both edges are mapped to the sheet's
        // coordinates, because the two widgets need not share a parent. A field squeezed by the
        // layout fails the height check, and one that overlaps its button fails the position
        // check.
        for (const auto& [field, below] :
             {std::pair<QWidget*, QWidget*>{sheet->amountField(), buttonIn(sheet, QStringLiteral("إضافة للدرج"))},
              std::pair<QWidget*, QWidget*>{sheet->setField(), buttonIn(sheet, QStringLiteral("تعيين الرصيد"))}}) {
            EXPECT_GE(field->height(), std::max(field->minimumHeight(), field->sizeHint().height()))
                << field->objectName().toStdString();
            EXPECT_LE(field->mapTo(sheet, QPoint(0, field->height())).y(), below->mapTo(sheet, QPoint(0, 0)).y())
                << field->objectName().toStdString();
        }
    }
    // Puts money in the drawer as an IN row written directly to the store. It is starting data and
    // does not count among the outbox operations the tests look at.
    void drawerIn(double amount) {
        LocalTreasuryStore::instance().insertLocal(QStringLiteral("dev-0"), liquiditySheetId(), {}, liquiditySheetId(),
                                                   kShop, amount, QStringLiteral("رصيد"), QStringLiteral("IN"));
    }
};

TEST_F(LiquiditySheetTest, TheDrawerIsSetAndToppedUpByKeys) {
    drawerIn(1000);
    LiquidityBalanceSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(label(sheet, "liquidity-drawer-total"), QStringLiteral("الرصيد الحالي: 1000.00 ج.م"));
    // The spy is attached before the button is pressed, or the signal could be missed.
    QSignalSpy opening(sheet, &LiquidityBalanceSheet::drawerOpeningSet);
    expectDrawerFieldsWhole(sheet);
    // Setting 750 over a balance of 1000 is stored as a movement, not as an overwritten figure: an
    // OUT row of 1000 - 750 = 250, whose title names the new balance.
    fill(sheet->setField(), QStringLiteral("750"));
    activate(buttonIn(sheet, QStringLiteral("تعيين الرصيد")));
    ASSERT_TRUE(waitUntil([] { return notice() == QStringLiteral("تم الخصم ✅"); })) << notice().toStdString();
    ASSERT_EQ(opening.size(), 1);
    // The signal carries the balance that was set, 750, while the row below carries the
    // difference, 250.
    EXPECT_DOUBLE_EQ(opening.first().first().toMap().value("amount").toDouble(), 750);
    const DbRow out = db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE type = 'OUT'"));
    EXPECT_DOUBLE_EQ(out.value("amount").toDouble(), 250);
    EXPECT_EQ(out.value("title").toString(), QStringLiteral("تعيين رصيد الدرج إلى 750.00"));
    EXPECT_TRUE(sheet->setField()->text().isEmpty());
    // The total follows the write through a reload, so it has to be waited for.
    ASSERT_TRUE(waitUntil(
        [&] { return label(sheet, "liquidity-drawer-total") == QStringLiteral("الرصيد الحالي: 750.00 ج.م"); }));

    // A top-up adds to the balance instead of replacing it: 750 + 250 = 1000.
    fill(sheet->amountField(), QStringLiteral("250"));
    activate(buttonIn(sheet, QStringLiteral("إضافة للدرج")));
    ASSERT_TRUE(waitUntil([] { return notice() == QStringLiteral("تمت الإضافة ✅"); }));
    EXPECT_TRUE(sheet->amountField()->text().isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return label(sheet, "liquidity-drawer-total") == QStringLiteral("الرصيد الحالي: 1000.00 ج.م"); }));
    saveScreenshot(window.get(), QStringLiteral("liquidity-sheet"));

    // Text that is no number is ignored without a word.
    frontNotice().hide();
    fill(sheet->amountField(), QStringLiteral("abc"));
    activate(buttonIn(sheet, QStringLiteral("خصم من الدرج")));
    EXPECT_EQ(notice(), QString());
    // The two operations are the set balance and the top-up. The starting row is not queued, and
    // the ignored text added nothing.
    EXPECT_EQ(db().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_outbox_operations")).value("n").toInt(),
              2);
}

TEST_F(LiquiditySheetTest, ANegativeDrawerKeepsItsSignOnTheLeftOfItsDigits) {
    // An OUT row with no money in before it brings the drawer to 0 - 1500 = -1500.
    LocalTreasuryStore::instance().insertLocal(QStringLiteral("dev-0"), liquiditySheetId(), {}, liquiditySheetId(),
                                               kShop, 1500, QStringLiteral("شراء"), QStringLiteral("OUT"));
    LiquidityBalanceSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto* total = sheet->findChild<QLabel*>(QStringLiteral("liquidity-drawer-total"));
    const QString text = total->text();
    const int minus = int(text.indexOf(QLatin1Char('-')));
    ASSERT_GE(minus, 0) << text.toStdString();
    // Where the label draws the sign and the first digit, right to left as it lays out.
    QTextLayout layout(text, total->font());
    // The layout is given the label's right-to-left base direction. With a left-to-right base the
    // sign would stand on the left anyway and the check would prove nothing.
    QTextOption rightToLeft;
    rightToLeft.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(rightToLeft);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The width is far more than the text needs, so sign and digits share one line and their x
    // positions can be compared.
    line.setLineWidth(2000);
    layout.endLayout();
    // Position minus + 1 is where the first digit begins. In a left-to-right run x grows with the
    // position, so the sign must have the smaller x; a sign laid out as right-to-left text would
    // have the larger one.
    EXPECT_LT(line.cursorToX(minus), line.cursorToX(minus + 1)) << "\"-1500.00\", not \"1500.00-\"";
}

TEST_F(LiquiditySheetTest, ABurstOfChangesReloadsOnceAfterTheQuietTime) {
    LiquidityBalanceSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Opening the sheet has already started loads, so the test counts from this figure and not
    // from zero.
    const int loads = sheet->loadsStarted();
    for (int i = 0; i < 10; ++i) LocalDbChangeBus::instance().notify(QStringLiteral("v2_wallets"));
    // Delivers the changes without running timers: a loaded machine may spend
    // the whole quiet time inside one full turn of the event loop.
    QCoreApplication::sendPostedEvents();
    // All ten changes have been delivered by now and no load has started: the sheet is still
    // waiting for the changes to stop.
    EXPECT_EQ(sheet->loadsStarted(), loads);
    ASSERT_TRUE(waitUntil([&] { return sheet->loadsStarted() == loads + 1; }));
    // One more turn of the event loop gives a second reload the chance to show itself before the
    // count is checked again.
    processEvents();
    EXPECT_EQ(sheet->loadsStarted(), loads + 1);
}

TEST_F(LiquiditySheetTest, ControlsFollowTheUsersRights) {
    // The right is taken away before the sheet opens. Without it the buttons for wallets and
    // machines are absent, while the accounts button and the field that sets the drawer stay.
    grantAllBut({QStringLiteral("resources.balance.edit")});
    LiquidityBalanceSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(buttonIn(sheet, QStringLiteral("إدارة المحافظ")));
    EXPECT_FALSE(buttonIn(sheet, QStringLiteral("إدارة الماكينات")));
    EXPECT_TRUE(buttonIn(sheet, QStringLiteral("إدارة الخزائن و التحويل")));
    EXPECT_TRUE(sheet->setField()->isVisible());

    // Balances seen, cash moved between accounts, never adjusted.
    UserPermissions::Grants grants{{QStringLiteral("statistics.balances"), true},
                                   {QStringLiteral("cash.transfer"), true}};
    // The permissions change under an open sheet, which must follow them without being opened
    // again. The right to transfer keeps the amount field, but setting the balance is no longer
    // offered.
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
    processEvents();
    EXPECT_TRUE(sheet->amountField()->isVisible());
    EXPECT_FALSE(sheet->setField()->isVisible());

    UserPermissions::Grants none{{QStringLiteral("home.sell"), true}};
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, none, false));
    // The old notice is cleared first, so the text read below can come only from the refused
    // opening.
    frontNotice().hide();
    showLiquidityBalanceSheet(window.get());
    processEvents();
    EXPECT_EQ(notice(), QStringLiteral("إدارة الأرصدة تتطلب صلاحية المعاملات"));
    // The one sheet found is the one opened at the start; the refused call added no second.
    EXPECT_EQ(window->findChildren<LiquidityBalanceSheet*>().size(), 1);
}

TEST_F(LiquiditySheetTest, APreviewShowsTheExampleAndDoesNothing) {
    // With these rights the ordinary sheet is refused, as the test above shows. The preview must
    // open all the same.
    UserPermissions::Grants none{{QStringLiteral("home.sell"), true}};
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, none, false));
    LiquidityBalanceSheet* sheet = openSheet({.educationalPreview = true});
    ASSERT_TRUE(sheet);
    // Full rights are given before the buttons are clicked, so it is the preview that stops them
    // and not a missing permission.
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    processEvents();
    // The database holds no accounts or movements here, so these totals are the preview's own
    // example figures.
    EXPECT_EQ(label(sheet, "liquidity-drawer-total"), QStringLiteral("الرصيد الحالي: 500.00 ج.م"));
    EXPECT_EQ(label(sheet, "liquidity-wallet-total"), QStringLiteral("إجمالي أرصدة المحافظ: 1200.00 ج.م  (عدد: 1)"));
    EXPECT_EQ(label(sheet, "liquidity-machine-total"), QStringLiteral("إجمالي أرصدة الماكينات: 800.00 ج.م  (عدد: 1)"));
    EXPECT_EQ(label(sheet, "liquidity-treasury-total"), QStringLiteral("إجمالي أرصدة الخزائن: 2000.00 ج.م  (عدد: 1)"));
    expectDrawerFieldsWhole(sheet);
    saveScreenshot(window.get(), QStringLiteral("liquidity-preview"));
    // The preview's content takes no keys while its tour runs: its handlers are driven directly.
    sheet->amountField()->setText(QStringLiteral("100"));
    // click() runs the button's handler without going through the keyboard. The handler must
    // return without storing a movement, and the next one without opening the wallets sheet.
    buttonIn(sheet, QStringLiteral("إضافة للدرج"))->click();
    buttonIn(sheet, QStringLiteral("إدارة المحافظ"))->click();
    processEvents();
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("liquidity-wallets-sheet")));
    EXPECT_EQ(db().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM v2_treasuries")).value("n").toInt(), 0);
}

TEST_F(LiquiditySheetTest, AWithdrawalAboveTheAccountIsRefusedAndTheExactOneEmptiesIt) {
    const QString safe = liquiditySheetId();
    // The account starts with 100, the limit both withdrawals below are measured against.
    LocalTreasuryStore::instance().upsertAccountLocal(QStringLiteral("dev-0"), safe, QStringLiteral("TREASURY_ACCOUNT"),
                                                      liquiditySheetId(), kShop, 100, QStringLiteral("خزنة المحل"));
    LiquidityBalanceSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    activate(buttonIn(sheet, QStringLiteral("إدارة الخزائن و التحويل")));
    QWidget* accounts = waitForSheet(QStringLiteral("liquidity-accounts-sheet"));
    ASSERT_TRUE(accounts);
    activate(rowButton(accounts, QStringLiteral("خزنة المحل")));
    QWidget* actions = waitForSheet(QStringLiteral("liquidity-account-sheet"));
    ASSERT_TRUE(actions);
    saveScreenshot(window.get(), QStringLiteral("liquidity-account-actions"));
    // The direction of the transfer is chosen first; amount and execute button then act on a
    // withdrawal to the drawer.
    activate(actions->findChild<QPushButton*>(QStringLiteral("liquidity-to-drawer")));
    fill(actions->findChild<QLineEdit*>(QStringLiteral("liquidity-account-amount")), QStringLiteral("150"));
    activate(actions->findChild<QPushButton*>(QStringLiteral("liquidity-account-execute")));
    EXPECT_EQ(notice(), QStringLiteral("الرصيد داخل الخزنة غير كافٍ"));
    // The refusal of 150 comes before anything is queued. The account stored at the start is not
    // in the outbox either, hence zero.
    EXPECT_EQ(db().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_outbox_operations")).value("n").toInt(),
              0);

    // The limit includes the whole balance: 100 of 100 passes and leaves 0. The drawer had no
    // movements, so it goes from 0 to 100.
    fill(actions->findChild<QLineEdit*>(QStringLiteral("liquidity-account-amount")), QStringLiteral("100"));
    activate(actions->findChild<QPushButton*>(QStringLiteral("liquidity-account-execute")));
    ASSERT_TRUE(waitUntil([] { return notice() == QStringLiteral("تم السحب للدرج ✅"); })) << notice().toStdString();
    EXPECT_DOUBLE_EQ(LocalTreasuryStore::instance().fetchAccount(kShop, safe).value("amount").toDouble(), 0);
    ASSERT_TRUE(waitUntil(
        [&] { return label(sheet, "liquidity-drawer-total") == QStringLiteral("الرصيد الحالي: 100.00 ج.م"); }));
}

TEST_F(LiquiditySheetTest, LinksSavedWhileTheirUploadWaitsSayBothThenCloseTheSheet) {
    LocalTreasuryStore::instance().upsertAccountLocal(QStringLiteral("dev-0"), liquiditySheetId(),
                                                      QStringLiteral("TREASURY_ACCOUNT"), liquiditySheetId(), kShop, 0,
                                                      QStringLiteral("خزنة المحل"));
    // The category has to exist before the links sheet opens, because it is the option ticked
    // there.
    category(QStringLiteral("شواحن"));
    LiquidityBalanceSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    activate(buttonIn(sheet, QStringLiteral("إدارة الخزائن و التحويل")));
    QWidget* accounts = waitForSheet(QStringLiteral("liquidity-accounts-sheet"));
    ASSERT_TRUE(accounts);
    activate(rowButton(accounts, QStringLiteral("خزنة المحل")));
    QWidget* actions = waitForSheet(QStringLiteral("liquidity-account-sheet"));
    ASSERT_TRUE(actions);
    activate(buttonIn(actions, QStringLiteral("ربط الخزنة")));
    // The sheet closes itself after the save and may be deleted, so it is held by a QPointer that
    // turns null instead of dangling.
    QPointer<QWidget> links = waitForSheet(QStringLiteral("liquidity-links-sheet"));
    ASSERT_TRUE(links);
    QCheckBox* chargers = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The text is matched up to the dash after the category's name; what follows it is not
        // compared.
        for (QCheckBox* box : links->findChildren<QCheckBox*>(QStringLiteral("liquidity-link-option")))
            if (box->isVisible() && box->text().startsWith(QStringLiteral("شواحن — "))) chargers = box;
        return chargers != nullptr;
    }));
    activate(chargers);
    ASSERT_TRUE(chargers->isChecked());
    // No upload can run here: the links are stored and queued; the sheet says the upload waits, then
    // closes saying the links are saved.
    QStringList shown;
    QObject listening; // goes before `shown`
    // Two notices come one after the other and notice() gives just the current one, so each
    // message is collected as it is shown. A null notice means the bar was cleared and is left
    // out.
    QObject::connect(&frontNotice(), &TopBarNotice::changed, &listening, [&](TopBarNoticePtr n) {
        if (n) shown.append(n->message);
    });
    activate(links->findChild<QPushButton*>(QStringLiteral("liquidity-links-save")));
    ASSERT_TRUE(waitUntil([&] { return !links || !links->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; })) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(
        shown,
        (QStringList{QStringLiteral("تم حفظ الربط محليًا، لكن لم تتم مزامنته الآن. تحقق من الاتصال ثم أعد المحاولة."),
                     QStringLiteral("تم حفظ ربط الخزنة")}));
    EXPECT_EQ(notice(), QStringLiteral("تم حفظ ربط الخزنة"));
    // The link is in the local table although its upload still waits. COALESCE counts a row whose
    // is_deleted is null as a live one.
    EXPECT_EQ(db().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM v2_treasury_links WHERE source_name = 'شواحن' "
                                            "AND COALESCE(is_deleted, 0) = 0"))
                  .value("n")
                  .toInt(),
              1);
}

TEST_F(LiquiditySheetTest, TheMovementListAndAMachineThatStillHoldsABalance) {
    // The row has no title and is of type TREASURY_OUT. The list shows it as an amount with a plus
    // sign, under a general caption in place of the missing title.
    LocalTreasuryStore::instance().insertLocal(QStringLiteral("dev-0"), liquiditySheetId(), {}, liquiditySheetId(),
                                               kShop, 30, {}, QStringLiteral("TREASURY_OUT"));
    POSMachineModel machine;
    machine.name = QStringLiteral("فوري");
    // Half a unit is enough: a balance need not reach a whole number to block the deletion.
    machine.balance = 0.5;
    LocalMachineStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("m-1"), machine,
                                              liquiditySheetId(), kShop);
    LiquidityBalanceSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    activate(buttonIn(sheet, QStringLiteral("سجل التحركات")));
    QPointer<QWidget> moves = waitForSheet(QStringLiteral("liquidity-movements-sheet"));
    ASSERT_TRUE(moves);
    const QStringList texts = shownTexts(moves);
    // The sign leads the digits on screen: a left-to-right mark holds them together.
    EXPECT_TRUE(texts.contains(QStringLiteral("\u200E+30.00")));
    EXPECT_TRUE(texts.contains(QStringLiteral("حركة مالية")));
    // Escape closes the movement list alone. The balance sheet under it must still be there for
    // the second half of the test.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !moves || !moves->isVisible(); }));
    ASSERT_TRUE(sheet->isVisible());

    activate(buttonIn(sheet, QStringLiteral("إدارة الماكينات")));
    QWidget* machines = waitForSheet(QStringLiteral("liquidity-machines-sheet"));
    ASSERT_TRUE(machines);
    activate(rowButton(machines, QStringLiteral("فوري")));
    QPushButton* remove = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The delete button belongs to a sheet opened over the machine list, so the whole window
        // is searched and not the list.
        for (QPushButton* b : window->findChildren<QPushButton*>(QStringLiteral("liquidity-delete")))
            if (b->isVisible()) remove = b;
        return remove != nullptr;
    }));
    activate(remove);
    ASSERT_TRUE(waitUntil([] { return notice() == QStringLiteral("لا يمكن الحذف قبل تصفير الرصيد"); }))
        << notice().toStdString();
    // The refusal must leave the machine in the store, not just show a notice.
    EXPECT_TRUE(LocalMachineStore::instance().fetchMachine(kShop, QStringLiteral("m-1")));
}

TEST_F(LiquiditySheetTest, EditSheetsNameEachFieldAndDownFromTheLastOneReachesSave) {
    WalletModel wallet;
    wallet.documentId = QStringLiteral("w-1");
    wallet.name = QStringLiteral("فودافون");
    wallet.currentBalance = 250;
    LocalWalletStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("w-1"), liquiditySheetId(), kShop,
                                             wallet);
    POSMachineModel machine;
    machine.name = QStringLiteral("فوري");
    machine.balance = 40;
    LocalMachineStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("m-1"), machine,
                                              liquiditySheetId(), kShop);
    LiquidityBalanceSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // One row for each kind of account: the button that opens its list, the list's object name,
    // the row to open, the captions expected and the last field before the save button. Visible
    // texts are Arabic and read as UTF-8; object names are plain Latin.
    struct Case {
        const char* list;
        const char* sheetName;
        const char* row;
        QStringList captions;
        const char* lastField;
    };
    const QList<Case> cases{
        {"إدارة المحافظ",
         "liquidity-wallets-sheet",
         "فودافون",
         {QStringLiteral("اسم المحفظة"), QStringLiteral("الرصيد"), QStringLiteral("الحد اليومي"),
          QStringLiteral("الحد الشهري")},
         "liquidity-edit-monthly"},
        {"إدارة الماكينات",
         "liquidity-machines-sheet",
         "فوري",
         {QStringLiteral("الاسم"), QStringLiteral("الرصيد")},
         "liquidity-edit-balance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        activate(buttonIn(sheet, QString::fromUtf8(c.list)));
        QPointer<QWidget> list = waitForSheet(QString::fromLatin1(c.sheetName));
        ASSERT_TRUE(list);
        activate(rowButton(list, QString::fromUtf8(c.row)));
        QLineEdit* last = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The edit sheet is recognised by its last field. Hidden matches are passed over,
            // because a sheet closed in the case before may not be deleted yet.
            for (QLineEdit* field : window->findChildren<QLineEdit*>(QString::fromLatin1(c.lastField)))
                if (field->isVisible()) last = field;
            return last != nullptr;
        }));
        // Climbs from the field to the nearest parent that also holds the save button. That widget
        // spans the form, so its shown texts include the captions.
        QWidget* body = last->parentWidget();
        while (body && !body->findChild<QPushButton*>(QStringLiteral("liquidity-save"))) body = body->parentWidget();
        ASSERT_TRUE(body);
        // A filled field shows no placeholder: each one has its caption over it.
        const QStringList texts = shownTexts(body);
        for (const QString& caption : c.captions) EXPECT_TRUE(texts.contains(caption)) << caption.toStdString();
        // The selection is put on the last field directly, so one Down tests the step to the save
        // button and nothing before it.
        KeyboardNavigationHost::preselect(last);
        processEvents();
        press(Qt::Key_Down);
        ASSERT_TRUE(host->selected());
        EXPECT_EQ(host->selected()->objectName(), QStringLiteral("liquidity-save"));
        const QPointer<QLineEdit> edited(last);
        // The first Escape closes the edit sheet and the second the list, which brings the balance
        // sheet back for the next case. Each closing is waited for, or the second key could reach
        // the wrong sheet.
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !edited || !edited->isVisible(); }));
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !list || !list->isVisible(); }));
    }
}
