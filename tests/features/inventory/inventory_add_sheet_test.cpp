// The add sheet, keys only: a purchase reviewed and recorded with its new
// product, its raised count and its labels; the review's refusals; a refused
// line that leaves everything as it was; the draft per staff account; a
// machine top-up from the drawer.
#include "inventory_keys_fixture.h"

#include "app/feature_dependencies.h"
#include "features/inventory/add_sheets/inventory_add_sheet.h"
#include "features/inventory/add_sheets/purchase_review_sheet.h"
#include "features/inventory/inventory_add_draft_store.h"
#include "features/inventory/inventory_help.h"
#include "features/inventory/inventory_ui.h"
#include "local_db/local_category_store.h"
#include "repositories/resource_repository.h"
#include "services/device_identity_service.h"
#include "services/shared_device_account_service.h"
#include "services/shared_device_password.h"
#include "services/shop_context.h"
#include "support/screenshots.h"
#include "support/stored_product.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/help_routes.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "utils/app_preferences.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>

// Drives the add sheet through key presses and then checks the outcome in three places: the
// sheet's own fields, the notice text, and the rows left in the local database. A test usually
// opens the page, gets the sheet from openAdd(), fills lines with buyLine() and goes on to
// review(), waiting after each asynchronous step. The helpers that open a sheet return null when
// nothing appears, so the tests assert the pointer before using it. Draft tests write to the draft
// store before the sheet opens, because the sheet takes its first tab and fields from there.
class InventoryAddSheetTest : public InventoryKeysTest {
protected:
    InventoryAddSheet* openAdd() {
        activate(inventory->wideAddButton());
        InventoryAddSheet* sheet = nullptr;
        // Being visible is not enough: the wait also asks for isDraftReady(), so that a test reads
        // or types into the fields only once the sheet reports its draft as ready. If that never
        // happens, the result stays null and the caller's ASSERT_TRUE ends the test.
        waitUntil([&] {
            for (auto* s : window->findChildren<InventoryAddSheet*>())
                if (s->isVisible() && s->isDraftReady()) sheet = s;
            return sheet != nullptr;
        });
        return sheet;
    }
    PurchaseReviewSheet* review() {
        PurchaseReviewSheet* found = nullptr;
        // The review opens some time after the confirm button is pressed, so it is polled for. A
        // hidden review does not count, and null comes back when none is shown.
        waitUntil([&] {
            for (auto* s : window->findChildren<PurchaseReviewSheet*>())
                if (s->isVisible()) found = s;
            return found != nullptr;
        });
        return found;
    }
    // Chooses `text` in a drop-down by keys.
    void choose(QComboBox* box, const QString& text) {
        ASSERT_TRUE(navigateTo(box));
        const int target = box->findText(text);
        // findText gives -1 for a missing entry, which stops here instead of clearing the
        // selection through setCurrentIndex(-1). A fatal assertion leaves only this helper, not
        // the test that called it, so the caller goes on with the old choice and fails later.
        ASSERT_GE(target, 0) << text.toStdString();
        for (int i = 0; i < 40 && box->currentIndex() != target; ++i)
            box->setCurrentIndex(target); // the drop-down's own keys open a pop-up; the index is what they set
    }
    void buyLine(InventoryAddSheet* sheet, const QString& name, const QString& quantity, const QString& buy,
                 const QString& sell, const QString& barcode = {}) {
        // Only presses the add button and does not check that a line was made, because some
        // callers pass values the sheet must refuse. Callers that expect a line wait for the cart
        // size themselves. An empty barcode leaves that field untouched.
        const InventoryAddFields& f = sheet->fields();
        fill(f.productName, name);
        fill(f.quantity, quantity);
        fill(f.buy, buy);
        fill(f.sell, sell);
        if (!barcode.isEmpty()) fill(f.barcode, barcode);
        activate(buttonIn(sheet, QStringLiteral("إضافة للسلة")));
    }
    // Signs `id` in as the shared device's staff account (full rights kept for the sheet).
    void signInStaff(const QString& id) {
        // The account's list of allowed devices is written as a JSON array holding just this
        // device's id, so the id has to be known before the row is inserted.
        const QString device = awaitTask(DeviceIdentityService::instance().getOrCreateDeviceId());
        const SharedDevicePassword::Hash hash = awaitTask(SharedDevicePassword::create(QStringLiteral("1234")));
        // Replacing instead of plainly inserting lets a test sign the same account in twice, as
        // the draft test does with acc-7 before and after acc-8.
        db().execute(
            QStringLiteral("INSERT OR REPLACE INTO v2_shared_device_accounts (id, shop_id, display_name, "
                           "username, username_normalized, password_salt, password_hash, password_iterations, "
                           "role, p_home, permissions, allowed_device_ids) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                           "'employee', 1, '{}', ?)"),
            {id, kShop, id, id, id, hash.salt, hash.hash, hash.iterations, QStringLiteral("[\"%1\"]").arg(device)});
        // Comes after the insert, so the account row is already in the local table when the
        // service starts for the shop, and before the login that needs it.
        awaitTask(SharedDeviceAccountService::instance().initializeForShop(
            kShop, {.refreshBasePermissions = false, .syncRemote = false}));
        // An empty string from login means success; anything else is the error text, which the
        // failed assertion then prints.
        ASSERT_EQ(awaitTask(SharedDeviceAccountService::instance().login(QStringLiteral("1234"), id)), QString());
        // The stored row has the employee role and an empty permissions object, so the rights are
        // widened after the login. Doing it earlier would leave them open to whatever the login
        // sets.
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    }
    double value(const QString& sql, const QVariantList& args = {}) {
        // Reads the first value of the row, so the query should select one column. A row without
        // values gives a default QVariant, which converts to 0; an expected 0 from a plain column
        // therefore does not prove that the row exists, while count(*) does.
        return db().selectOne(sql, args).values().value(0).toDouble();
    }
};

TEST_F(InventoryAddSheetTest, APurchaseOfANewProductIsRecordedWithItsCountAndLabels) {
    category(QStringLiteral("إكسسوارات"));
    openPage();
    InventoryAddSheet* sheet = openAdd();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tabs()->currentIndex(), InventoryAddSheet::Goods);
    // Adds 1 for each visible label in the whole window that contains the title, so a second copy
    // in a surrounding frame is counted as well as the sheet's own.
    int titles = 0;
    for (QLabel* label : window->findChildren<QLabel*>())
        titles += label->isVisible() && label->text().contains(QStringLiteral("إضافة المخزون"));
    EXPECT_EQ(titles, 1) << "the title is shown once";
    activate(buttonIn(sheet, QStringLiteral("شراء بضاعة")));
    choose(sheet->categoryBox(), QStringLiteral("إكسسوارات"));
    buyLine(sheet, QStringLiteral("سماعة"), QStringLiteral("3"), QStringLiteral("40"), QStringLiteral("60"));
    ASSERT_TRUE(waitUntil([&] { return sheet->cart().size() == 1; }));
    const PurchaseCartItem line = sheet->cart().first();
    // No barcode was typed, so the line received a generated one: 13 characters starting with 200.
    // The number of labels follows the quantity, 3.
    EXPECT_EQ(line.barcode.size(), 13);
    EXPECT_TRUE(line.barcode.startsWith(QStringLiteral("200")));
    EXPECT_EQ(line.printCount, 3);
    // Adding a line puts the quantity back to 1 for the next product, so the 3 just bought must
    // not linger in the field.
    EXPECT_EQ(sheet->fields().quantity->text(), QStringLiteral("1"));
    // 3 pieces at a buying price of 40 make 120.00; the selling price of 60 plays no part in the
    // total.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("purchase-total"))->text(), QStringLiteral("الإجمالي\n120.00"));
    saveScreenshot(window.get(), QStringLiteral("inventory-add-cart"));

    activate(sheet->findChild<QPushButton*>(QStringLiteral("purchase-confirm")));
    PurchaseReviewSheet* r = review();
    ASSERT_TRUE(r);
    // No supplier: refused, the review stays.
    activate(r->findChild<QPushButton*>(QStringLiteral("review.confirm")));
    EXPECT_EQ(notice(), QStringLiteral("اكتب اسم المورد"));
    fill(r->supplierField(), QStringLiteral("مورد ب"));
    activate(r->tabs()); // Enter: the arrows step the tabs until the next Enter
    press(Qt::Key_Left);
    // Which arrow leads to the second tab depends on the direction the bar is laid out in, so
    // Right is tried when Left did not get there. The Enter that follows gives the arrows back to
    // moving between controls.
    if (r->tabs()->currentIndex() != 1) press(Qt::Key_Right);
    press(Qt::Key_Return);
    ASSERT_EQ(r->tabs()->currentIndex(), 1);
    fill(r->paidField(), QStringLiteral("50"));
    // The remaining debt is worked out from the paid amount: 120 - 50 = 70.
    EXPECT_EQ(r->debtField()->text(), QStringLiteral("70.00"));
    saveScreenshot(window.get(), QStringLiteral("inventory-purchase-review"));
    activate(r->findChild<QPushButton*>(QStringLiteral("review.confirm")));

    ASSERT_TRUE(waitUntil([] { return notice() == QStringLiteral("تم حفظ فاتورة الشراء ✅"); }))
        << notice().toStdString();
    // findChildren also returns hidden widgets, so an empty list means the sheet has been
    // destroyed and not merely hidden.
    EXPECT_TRUE(waitUntil([&] { return window->findChildren<InventoryAddSheet*>().isEmpty(); }));
    // There is no WHERE clause: the check relies on this purchase being the only invoice in the
    // test's database.
    const DbRow invoice =
        db().selectOne(QStringLiteral("SELECT invoice_type, total_amount, paid_amount, debt_amount, "
                                      "supplier_name, id FROM v2_invoices"));
    EXPECT_EQ(invoice.value("invoice_type").toString(), QStringLiteral("PURCHASE"));
    EXPECT_DOUBLE_EQ(invoice.value("total_amount").toDouble(), 120);
    EXPECT_DOUBLE_EQ(invoice.value("paid_amount").toDouble(), 50);
    EXPECT_DOUBLE_EQ(invoice.value("debt_amount").toDouble(), 70);
    // The product did not exist before, so its count is exactly the quantity bought.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT count FROM v2_products WHERE name = ?"), {QStringLiteral("سماعة")}),
                     3);
    // One cart line gives one print job, and the second part of the job is the number of copies,
    // equal to the line's printCount of 3.
    ASSERT_EQ(printer->jobs.size(), 1);
    EXPECT_EQ(printer->jobs.first().second, 3);
    // The draft keeps no cart.
    const auto draft = InventoryAddDraftStore::open(m_registry.inventoryDependencies(printRouter).drafts, kShop).read();
    // Both outcomes are accepted: no stored draft at all, or a draft whose cart is empty. What
    // must not remain is the line already bought, which could otherwise be bought again.
    EXPECT_TRUE(!draft || draft->value(QStringLiteral("cart")).toList().isEmpty());
}

TEST_F(InventoryAddSheetTest, AReviewWhosePartsDoNotAddUpAndALineWithAnotherProductsBarcodeWriteNothing) {
    category(QStringLiteral("إكسسوارات"));
    // The live product that owns barcode 777. It lies in another category, so the later clash is
    // found by barcode and not by category or name.
    storeLocalProduct(kShop, QStringLiteral("كابل"), QStringLiteral("كابلات"), 20, 5, QStringLiteral("777"));
    openPage();
    InventoryAddSheet* sheet = openAdd();
    ASSERT_TRUE(sheet);
    activate(buttonIn(sheet, QStringLiteral("شراء بضاعة")));
    choose(sheet->categoryBox(), QStringLiteral("إكسسوارات"));
    // The one valid line: 2 x 40 = 80, the total that the review's figures are checked against
    // below.
    buyLine(sheet, QStringLiteral("شاحن"), QStringLiteral("2"), QStringLiteral("40"), QStringLiteral("60"));
    buyLine(sheet, QStringLiteral("سلك"), QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("15")); // no line
    fill(sheet->fields().quantity, QStringLiteral("inf"));
    activate(buttonIn(sheet, QStringLiteral("إضافة للسلة"))); // not a finite number: no line
    ASSERT_EQ(sheet->cart().size(), 1);
    EXPECT_EQ(sheet->cart().first().name, QStringLiteral("شاحن"));
    // A second line carrying the live cable's barcode (bought at 0: the total stays 80).
    buyLine(sheet, QStringLiteral("سماعة"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("60"),
            QStringLiteral("777"));
    ASSERT_TRUE(waitUntil([&] { return sheet->cart().size() == 2; }));
    // Counted just before the confirm and compared afterwards, so anything the preparation queued
    // does not disturb the check that the refused purchase queued nothing.
    const int queuedBefore = static_cast<int>(value(QStringLiteral("SELECT count(*) FROM local_outbox_operations")));
    activate(sheet->findChild<QPushButton*>(QStringLiteral("purchase-confirm")));
    PurchaseReviewSheet* r = review();
    ASSERT_TRUE(r);
    fill(r->supplierField(), QStringLiteral("مورد ب"));
    activate(r->tabs());
    press(Qt::Key_Left);
    if (r->tabs()->currentIndex() != 1) press(Qt::Key_Right);
    press(Qt::Key_Return);
    ASSERT_EQ(r->tabs()->currentIndex(), 1);
    // Paid 95 of 80: the remaining shows 0.00 and the confirm is refused.
    fill(r->paidField(), QStringLiteral("95"));
    // 80 - 95 would be -15, but the remaining amount stops at zero. Paid plus remaining is then 95
    // + 0, not 80, which is what the confirm refuses.
    EXPECT_EQ(r->debtField()->text(), QStringLiteral("0.00"));
    activate(r->findChild<QPushButton*>(QStringLiteral("review.confirm")));
    EXPECT_EQ(notice(), QStringLiteral("المدفوع + المتبقي يجب أن يساوي الإجمالي (80.00)"));
    ASSERT_TRUE(r->isVisible());
    // Now 80 + 0 = 80 satisfies the review, so the purchase reaches the saving step and fails
    // there, on the barcode of the second line.
    fill(r->paidField(), QStringLiteral("80"));
    activate(r->findChild<QPushButton*>(QStringLiteral("review.confirm")));
    // Waits for any error notice and compares the exact text on the next line, so a different
    // error shows up as a readable mismatch instead of a timeout.
    ASSERT_TRUE(waitUntil([] { return notice().startsWith(QStringLiteral("خطأ: ")); })) << notice().toStdString();
    EXPECT_EQ(notice(), QStringLiteral("خطأ: هذا الباركود مرتبط بمنتج آخر: كابل"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->cart().size(), 2);
    // The charger line is valid and stands first in the cart. Finding no such product shows that a
    // failure on the second line leaves nothing of the first behind.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM v2_products WHERE name = ?"), {QStringLiteral("شاحن")}), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM v2_invoices")), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM local_outbox_operations")), queuedBefore);
}

TEST_F(InventoryAddSheetTest, ADraftIsKeptPerStaffAccountAndAMachineTopUpPaysFromTheDrawer) {
    const QString machine = awaitTask(m_registry.get<POSMachineRepository>().add(QStringLiteral("فوري")));
    signInStaff(QStringLiteral("acc-7"));
    openPage(999);
    activate(inventory->findChild<QWidget*>(QStringLiteral("inventory-tab-0")));
    // openAdd() presses wideAddButton(), while this test uses addButton(), so the wait for the
    // visible sheet with its draft ready is written out here.
    activate(inventory->addButton());
    InventoryAddSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* s : window->findChildren<InventoryAddSheet*>())
            if (s->isVisible() && s->isDraftReady()) sheet = s;
        return sheet != nullptr;
    }));
    // The account has no draft yet, so the sheet opens on the tab matching the page's tab 0,
    // activated just before.
    EXPECT_EQ(sheet->tabs()->currentIndex(), InventoryAddSheet::Wallets);
    activate(buttonIn(sheet, QStringLiteral("شحن محفظة")));
    fill(sheet->fields().walletAmount, QStringLiteral("500"));
    // Closing asks; "حفظ المسودة" keeps it under the account's key.
    press(Qt::Key_Escape);
    // The question opens after the key press has been handled. Without the wait, buttonIn could be
    // handed a null widget.
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    activate(buttonIn(QApplication::activeModalWidget(), QStringLiteral("حفظ المسودة")));
    ASSERT_TRUE(waitUntil([&] { return window->findChildren<InventoryAddSheet*>().isEmpty(); }));
    // The scope is an optional and is dereferenced unchecked; it has a value only when a shop
    // scope can be determined for the page.
    const QString scope = *InventoryUi::scopeId(inventoryShop());
    // The preference key is a fixed prefix followed by a JSON array of shop, scope and account id.
    // The account part is what keeps two people on one device from seeing each other's drafts.
    const QString key = QStringLiteral("inventory_add_draft_v1_[\"%1\",\"%2\",\"acc-7\"]").arg(kShop, scope);
    // Looks for the field inside the raw stored JSON, so the spelling has to match exactly,
    // without blanks. On failure every stored key is printed, which shows whether the draft went
    // under another one.
    EXPECT_TRUE(AppPreferences::instance().getString(key).contains(QStringLiteral("\"walletAmount\":\"500\"")))
        << AppPreferences::instance().keys().join(' ').toStdString();

    // Another account has no draft; the same account gets it back.
    signInStaff(QStringLiteral("acc-8"));
    // Opened again after the sign-in with the same scope, so only the account differs. read()
    // gives an empty optional because nothing was saved for acc-8.
    EXPECT_FALSE(InventoryAddDraftStore::open(m_registry.inventoryDependencies(printRouter).drafts, scope).read());
    signInStaff(QStringLiteral("acc-7"));
    activate(inventory->addButton());
    // The old pointer refers to a sheet that has been destroyed. Left as it was, it would also end
    // the wait at once, since the wait only asks for a non-null value.
    sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* s : window->findChildren<InventoryAddSheet*>())
            if (s->isVisible() && s->isDraftReady()) sheet = s;
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->fields().walletAmount->text(), QStringLiteral("500"));

    // A cash top-up of an unlinked machine comes out of the drawer.
    sheet->tabs()->setCurrentIndex(InventoryAddSheet::Machines);
    activate(buttonIn(sheet, QStringLiteral("شحن ماكينة")));
    choose(sheet->machineBox(), QStringLiteral("فوري"));
    fill(sheet->fields().machineAmount, QStringLiteral("200"));
    activate(buttonIn(sheet, QStringLiteral("تأكيد")));
    ASSERT_TRUE(waitUntil([] { return notice() == QStringLiteral("تمت العملية ✅"); })) << notice().toStdString();
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT balance FROM v2_machines WHERE id = ?"), {machine}), 200);
    // The drawer entry's id begins with the machine's id, which ties it to this top-up. In LIKE
    // the underscores match any single character and the percent sign matches the rest.
    const DbRow drawer =
        db().selectOne(QStringLiteral("SELECT id, type, title, amount FROM v2_treasuries WHERE id LIKE ?"),
                       {machine + QStringLiteral("_machine_cash_%")});
    EXPECT_EQ(drawer.value("title").toString(), QStringLiteral("صرف من شحن ماكينة #فوري"));
    // Only the size is compared, not the sign under which the outflow is stored.
    EXPECT_DOUBLE_EQ(std::abs(drawer.value("amount").toDouble()), 200);
    // A finished charge clears the amount but keeps the machine chosen, so the same sum cannot be
    // charged again by pressing confirm once more.
    EXPECT_TRUE(sheet->fields().machineAmount->text().isEmpty());
    EXPECT_EQ(sheet->machineBox()->currentText(), QStringLiteral("فوري"));
}

// The sheet opens with the keys on the first field of the page it shows (the
// tab and task of its draft): one Down or a typed letter goes on from there.
TEST_F(InventoryAddSheetTest, TheSheetOpensWithTheKeysOnItsPagesFirstField) {
    using Sheet = InventoryAddSheet;
    const struct {
        const char* task;
        QVariantMap draft;
        // A function and not a widget pointer, because the sheet does not exist yet when the table
        // is built and each case opens a new one. Lambdas without captures convert to this plain
        // pointer type.
        QWidget* (*first)(Sheet*);
    } cases[] = {
        {"new category", {}, [](Sheet* s) -> QWidget* { return s->fields().category; }},
        {"purchase",
         {{QStringLiteral("tab"), int(Sheet::Goods)}, {QStringLiteral("goodsAction"), 1}},
         [](Sheet* s) -> QWidget* { return s->categoryBox(); }},
        {"machine charge",
         {{QStringLiteral("tab"), int(Sheet::Machines)}, {QStringLiteral("machineAction"), 1}},
         [](Sheet* s) -> QWidget* { return s->machineBox(); }},
        {"new wallet",
         {{QStringLiteral("tab"), int(Sheet::Wallets)}},
         [](Sheet* s) -> QWidget* { return s->fields().walletName; }},
    };
    openPage();
    InventoryAddDraftStore drafts = InventoryAddDraftStore::open(m_registry.inventoryDependencies(printRouter).drafts,
                                                                 *InventoryUi::scopeId(inventoryShop()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        // An empty map stands for having no draft, so the stored one is removed instead of an
        // empty one being written in its place.
        if (c.draft.isEmpty())
            drafts.clear();
        else
            drafts.write(c.draft);
        Sheet* sheet = openAdd();
        ASSERT_TRUE(sheet);
        QWidget* first = c.first(sheet);
        // Two things have to agree: the host's selection, which the arrows move from, and Qt's
        // keyboard focus, which receives typed letters.
        EXPECT_TRUE(waitUntil([&] { return host->selected() == first; }));
        EXPECT_TRUE(first->hasFocus());
        // Nothing was typed, so Escape closes the sheet without the draft question. The sheet must
        // be gone before the next round writes its draft and opens another, or openAdd() could
        // find the old one.
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return window->findChildren<Sheet*>().isEmpty(); }));
    }

    // The last case left a draft that opens the wallets tab; without clearing it the sheet would
    // not start on the category field.
    drafts.clear();
    Sheet* sheet = openAdd();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return host->selected() == sheet->fields().category; }));
    // No field is navigated to first, so the letters arrive only if the opening focus is right.
    typeKeys(QStringLiteral("شواحن"));
    EXPECT_EQ(sheet->fields().category->text(), QStringLiteral("شواحن"));
}

// A machine chosen in an older draft and no longer listed counts as none: the
// charge does nothing and the amount stays.
TEST_F(InventoryAddSheetTest, AChargeOfAMachineNoLongerListedDoesNothing) {
    // A listed machine is there on purpose: had the sheet fallen back to the first entry for the
    // unknown id, the 200 would show up in this machine's balance.
    const QString listed = awaitTask(m_registry.get<POSMachineRepository>().add(QStringLiteral("فوري")));
    InventoryAddDraftStore::open(m_registry.inventoryDependencies(printRouter).drafts,
                                 *InventoryUi::scopeId(inventoryShop()))
        .write({{QStringLiteral("tab"), int(InventoryAddSheet::Machines)},
                {QStringLiteral("machineId"), QStringLiteral("machine-removed")},
                {QStringLiteral("machineName"), QStringLiteral("قديمة")},
                {QStringLiteral("fields"), QVariantMap{{QStringLiteral("machineAmount"), QStringLiteral("200")}}}});
    openPage();
    InventoryAddSheet* sheet = openAdd();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->tabs()->currentIndex(), InventoryAddSheet::Machines);
    activate(buttonIn(sheet, QStringLiteral("شحن ماكينة")));
    ASSERT_EQ(sheet->fields().machineAmount->text(), QStringLiteral("200"));
    // Adding the listed machine may itself have queued work, so the queue is compared with its
    // size before the press and not with zero.
    const double queuedBefore = value(QStringLiteral("SELECT count(*) FROM local_outbox_operations"));

    activate(buttonIn(sheet, QStringLiteral("تأكيد")));
    // Nothing is expected to happen, so there is no condition to wait for. Pending events are run
    // once to give a wrong charge the chance to show itself.
    processEvents();
    EXPECT_TRUE(notice().isEmpty()) << notice().toStdString();
    EXPECT_EQ(sheet->fields().machineAmount->text(), QStringLiteral("200"));
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT balance FROM v2_machines WHERE id = ?"), {listed}), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM v2_treasuries")), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM local_outbox_operations")), queuedBefore);
}

// The sheet's own tour, started from its help orb by keys: every step shows
// its task's tab with the control it explains, a save pressed during the tour
// writes nothing, and Esc gives back the earlier choices.
TEST_F(InventoryAddSheetTest, TheTourShowsEachTaskWithItsFieldsAndGivesTheChoicesBack) {
    openPage();
    InventoryAddSheet* sheet = openAdd();
    ASSERT_TRUE(sheet);
    fill(sheet->fields().category, QStringLiteral("قسم الشرح"));
    SheetHelpBody* body = nullptr;
    // The help body is one of the sheet's ancestors, not a child, so the search climbs the parents
    // until a cast succeeds. It ends with null when the sheet is not wrapped in one.
    for (QWidget* w = sheet->parentWidget(); w && !body; w = w->parentWidget()) body = qobject_cast<SheetHelpBody*>(w);
    ASSERT_TRUE(body && body->helpOrb());
    activate(body->helpOrb());
    PageHelpController* tour = body->controller();
    ASSERT_TRUE(waitUntil([&] { return tour->active(); }));
    // Every defined step has to be available on a freshly opened sheet. Otherwise the loop below
    // would pass over some of them without notice.
    ASSERT_EQ(tour->availableSteps().size(), inventoryAddHelpSteps().size());
    EXPECT_EQ(tour->title(), QStringLiteral("دليل المخزون"));

    // Maps a step's task to the tab it must show. A task missing here would read as 0, the default
    // that QMap::value returns, so a new task needs an entry.
    const QMap<QString, int> tabOfTask{{QStringLiteral("category"), InventoryAddSheet::Goods},
                                       {QStringLiteral("purchase"), InventoryAddSheet::Goods},
                                       {QStringLiteral("wallet"), InventoryAddSheet::Wallets},
                                       {QStringLiteral("walletCharge"), InventoryAddSheet::Wallets},
                                       {QStringLiteral("machine"), InventoryAddSheet::Machines},
                                       {QStringLiteral("machineCharge"), InventoryAddSheet::Machines}};
    for (int i = 0; i < tour->availableSteps().size(); ++i) {
        tour->goTo(i);
        processEvents();
        const PageHelpStep step = tour->currentStep();
        SCOPED_TRACE(step.id.toStdString());
        // Some steps explain no single control and have an empty key; for the others the target
        // must be mounted at the moment the step is shown.
        if (!step.targetKey.isEmpty()) {
            EXPECT_TRUE(HelpRoutes::isMounted(tour->target(step.targetKey)));
        }
        // Steps outside the six tasks yield no section key, so no tab is demanded of them.
        if (const std::optional<QString> task = inventoryHelpSectionKey(step.section)) {
            EXPECT_EQ(sheet->tabs()->currentIndex(), tabOfTask.value(*task));
        }
        if (step.id == u"add.category.save") {
            // Pressed during the tour: nothing is stored.
            QMetaObject::invokeMethod(tour->target(step.targetKey), "click");
            processEvents();
        }
        if (step.id == u"add.machine.confirm") saveScreenshot(window.get(), QStringLiteral("inventory-add-tour"));
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM v2_categories")), 0);

    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !tour->active(); }));
    processEvents();
    EXPECT_TRUE(sheet->isVisible()) << "Esc ends only the tour";
    EXPECT_EQ(sheet->tabs()->currentIndex(), InventoryAddSheet::Goods);
    EXPECT_TRUE(sheet->fields().category->isVisible()) << "the new-category task is shown again";
    EXPECT_TRUE(sheet->fields().group->isHidden()) << "the group waits for a classification again";
    EXPECT_EQ(sheet->fields().category->text(), QStringLiteral("قسم الشرح"));
    EXPECT_TRUE(sheet->findChildren<QWidget*>(QStringLiteral("cart-empty")).isEmpty());
    // The same save that had no effect during the tour now stores one category, so the hold on
    // writing ends together with the tour.
    activate(buttonIn(sheet, QStringLiteral("حفظ")));
    EXPECT_TRUE(waitUntil([&] { return value(QStringLiteral("SELECT COUNT(*) FROM v2_categories")) == 1; }))
        << "after the tour the sheet works";
}

// In charge mode the open pay-type list of either top-up marks its entries for
// the tour: "نقدي" and "آجل" each under its own target, over its own entry.
TEST_F(InventoryAddSheetTest, TheOpenPayTypeListMarksCashAndCreditForTheTour) {
    const struct {
        const char* tab;
        int index;
        QString chargeMode;
        QString list;
    } cases[] = {
        {"wallet", InventoryAddSheet::Wallets, QStringLiteral("شحن محفظة"), QStringLiteral("add.wallet.payment")},
        {"machine", InventoryAddSheet::Machines, QStringLiteral("شحن ماكينة"), QStringLiteral("add.machine.payment")}};
    openPage();
    InventoryAddSheet* sheet = openAdd();
    ASSERT_TRUE(sheet);
    // One registry serves the whole window, and both pay-type lists register their entries in it
    // under the same two ids.
    GuidedTargetRegistry& targets = m_services.targets;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        sheet->tabs()->setCurrentIndex(c.index);
        activate(buttonIn(sheet, c.chargeMode));
        auto* payment = sheet->findChild<QComboBox*>(c.list);
        ASSERT_TRUE(payment);
        ASSERT_TRUE(waitUntil([&] { return payment->isVisible(); }));
        payment->showPopup();
        const QList<std::pair<QString, QString>> entries{
            {QStringLiteral("نقدي"), QStringLiteral("coach.payment.cash")},
            {QStringLiteral("آجل"), QStringLiteral("coach.payment.credit")}};
        for (const auto& [text, id] : entries) {
            ASSERT_TRUE(waitUntil([&] { return targets.mounted(id); })) << id.toStdString();
            const int row = payment->findText(text);
            ASSERT_GE(row, 0);
            QAbstractItemView* list = payment->view();
            // visualRect is relative to the list's viewport, so its corner is mapped to screen
            // coordinates before it is compared with the registry's rectangle.
            const QRect local = list->visualRect(payment->model()->index(row, 0));
            const QRect entry(list->viewport()->mapToGlobal(local.topLeft()), local.size());
            const std::optional<QRect> marked = targets.rect(id);
            ASSERT_TRUE(marked) << id.toStdString();
            // Only the centre of the marked area has to lie in the entry, which allows for margins
            // around it. If the two ids were swapped, each centre would fall in the other row and
            // fail.
            EXPECT_TRUE(entry.contains(marked->center())) << id.toStdString();
        }
        payment->hidePopup();
        // Both rounds use the same ids, so the wallet list's targets must be gone before the
        // machine list opens; otherwise its round could pass on leftovers.
        ASSERT_TRUE(waitUntil([&] { return !targets.mounted(QStringLiteral("coach.payment.credit")); }));
    }
}
