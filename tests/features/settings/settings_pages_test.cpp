#include "app/feature_dependencies.h"
#include "app/root_services.h"
#include "features/settings/accounts_settings_screen.h"
#include "features/settings/activity_log_screen.h"
#include "features/settings/app_settings_screen.h"
#include "features/settings/product_pricing_settings_section.h"
#include "features/settings/settings_dialogs.h"
#include "features/settings/shared_device_accounts_screen.h"
#include "local_db/local_audit_log_store.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/cups_print_backend.h"
#include "services/device_identity_service.h"
#include "services/product_pricing_preference.h"
#include "services/shop_context.h"
#include "services/shop_settings_service.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/backend_stand_in.h"
#include "support/front_notice.h"
#include "support/no_printers_drawer_channel.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/contact_screen.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

// With no notice up this gives an empty string, so a wait can compare it with the expected text
// from the first poll on.
QString noticeText() {
    const TopBarNoticePtr notice = frontNotice().current();
    return notice ? notice->message : QString();
}

// Answers the open dialog: types `word` when it has a word field, then presses its yes button.
bool answerDialog(const QString& word = {}) {
    // The question opens some time after the click that asked it, so the dialog is waited for
    // first. False means no modal dialog came up.
    if (!waitUntil([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr; })) return false;
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A plain yes/no dialog has no such field, and `word` is then ignored.
    if (auto* field = dialog->findChild<QLineEdit*>(u"dialog-word"_s)) {
        field->setText(word);
    }
    // Pressing yes does not promise that the dialog closes: a wrong word leaves it open. Events
    // are run afterwards so that callers can read the notice straight away.
    dialog->findChild<QPushButton*>(u"dialog-yes"_s)->click();
    processEvents();
    return true;
}

// A page shown at 1280x800 on its own page stack.
template <class Page>
struct ShownPage {
    // The page goes onto the stack before the stack is sized and shown, so its first layout is
    // already made for 1280x800. The parameter hides the member of the same name, hence
    // `this->page`.
    explicit ShownPage(Page* page) : stack(new QWidget) {
        stack.push(page);
        stack.resize(1280, 800);
        stack.show();
        this->page = page;
    }
    TavlemPageStack stack;
    Page* page;
};

// Base fixture for pages that can be tested without a server. It gives each test a fresh app
// directory and the light theme.
class SettingsPagesTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        // The notice outlives a single test. A message left by the previous one could satisfy a
        // wait for the same text here.
        frontNotice().hide();
    }

    // `root` is built from the two members above it, so they must stay declared first. Destruction
    // runs in reverse order, and `root` therefore goes before them.
    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    RootServices root{drawerChannel, printBackend};
};

// Adds a running backend and a signed-in user who owns one shop, `shopId`. Tests put further rows
// in directly with SQL.
class SettingsPagesBackendTest : public SettingsPagesTest {
protected:
    void SetUp() override {
        SettingsPagesTest::SetUp();
        // FAIL returns from SetUp, and GoogleTest then skips the test body but still runs
        // TearDown, so the calls there also run after a failed start.
        try {
            backend.start();
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in did not start: " << e.what();
        }
        // The client must exist before the session call, since both the session and the current
        // user are reached through process-wide instances.
        BackendClient::initialize(backend.clientConfig());
        shopId = awaitTask(SupabaseSessionService::instance().ensureSessionAndShop(u"اسم المحل"_s));
        // `currentUser()` is dereferenced unchecked, which relies on the session having been made
        // on the line above.
        userId = BackendClient::instance().auth().currentUser()->id;
    }
    void TearDown() override {
        // Set-up in reverse: the shared client is dropped while its server is still up, then the
        // server stops, then the base clears its own state.
        BackendClient::reset();
        backend.stop();
        SettingsPagesTest::TearDown();
    }
    BackendStandIn backend;
    QString shopId;
    QString userId;
};

// Follows one user through a second shop: listed as a member, switched to, then left, which must
// bring the user's own shop back as the current one.
TEST_F(SettingsPagesBackendTest, AccountsPageListsOwnShopFirstSwitchesAndLeavesATeam) {
    // By letter order "محل أ" comes before "ورشة ب". The own shop can therefore be first in the
    // list only because it is the user's own, not because of its name.
    awaitTask(root.shopSettings.renameShop(shopId, u"ورشة ب"_s));
    struct {
        QString shopId = u"shop-a"_s;
    } other;
    // A random owner id makes the user a mere member here, which is what allows leaving later. The
    // SQL repeats the id held in `other.shopId`, so the two must agree.
    backend.sql("INSERT INTO v2_shops (id, shop_name, owner_id) VALUES ('shop-a', $1, gen_random_uuid()::text)",
                {u"محل أ"_s});
    backend.sql("INSERT INTO v2_shop_members (shop_id, user_id, role) VALUES ('shop-a', $1, 'manager')", {userId});

    ShownPage<AccountsSettingsScreen> shown(new AccountsSettingsScreen(settingsDependencies(root)));
    AccountsSettingsScreen* page = shown.page;
    // Loading must have ended as well as the count being right. The count and notice are printed
    // on failure to tell a slow load from a refused one.
    ASSERT_TRUE(waitUntil([page] { return !page->isLoading() && page->shops().size() == 2; }, 15000))
        << page->shops().size() << " shops; notice: " << noticeText().toStdString();
    EXPECT_EQ(page->shops()[0].shopName, u"ورشة ب"_s);
    EXPECT_EQ(page->shops()[1].shopName, u"محل أ"_s);
    ASSERT_EQ(page->shopChips().size(), 2);
    // A chip's text ends with the user's standing in that shop: "محلي" for the own shop, "مدير"
    // for the manager role inserted above.
    EXPECT_TRUE(static_cast<QPushButton*>(page->shopChips()[0])->text().endsWith(u"محلي"_s));
    EXPECT_TRUE(static_cast<QPushButton*>(page->shopChips()[1])->text().endsWith(u"مدير"_s));
    saveScreenshot(page, u"settings_accounts"_s);

    static_cast<QPushButton*>(page->shopChips()[1])->click();
    ASSERT_TRUE(waitUntil([page] { return !page->isBusy() && ShopContext::instance().shopId() != QString(); }));
    // The notice names the new shop, so waiting for it makes sure the switch has been reported
    // before the shop id is compared.
    EXPECT_TRUE(waitUntil([] { return noticeText() == u"تم تغيير المحل الحالي إلى: محل أ ✅"_s; }));
    EXPECT_EQ(ShopContext::instance().shopId(), other.shopId);
    ASSERT_TRUE(page->leaveButton()->isVisible());

    // The list is shared with the handler because this local is destroyed before `shown`. The
    // page, and with it the connection, lives a little longer than the test's own pointer.
    auto notices = std::make_shared<QStringList>();
    QObject::connect(&frontNotice(), &TopBarNotice::changed, page, [notices](TopBarNoticePtr n) {
        if (n) notices->append(n->message);
    });
    // Leaving asks for confirmation first. The question has no word to type, so the helper just
    // presses yes.
    page->leaveButton()->click();
    ASSERT_TRUE(answerDialog());
    // The streamed values, including the SQL query, are evaluated only if the wait fails. They
    // show the page state, the membership row and the notices seen so far.
    ASSERT_TRUE(waitUntil([page] { return !page->isBusy() && !page->isLoading() && page->shops().size() == 1; }, 15000))
        << page->isBusy() << page->isLoading() << page->shops().size() << noticeText().toStdString()
        << (QApplication::activeModalWidget() ? "dialog open" : "")
        << backend
               .sql(
                   "SELECT is_active::text || role || coalesce(user_id,'-') AS s FROM v2_shop_members WHERE shop_id = 'shop-a'")
               .first()
               .value("s")
               .toString()
               .toStdString()
        << notices->join('|').toStdString() << " me " << userId.toStdString() << " current "
        << BackendClient::instance().auth().currentUser()->id.toStdString();
    // Leaving the current shop must not leave the context empty or pointing at the old shop: it
    // falls back to the user's own.
    EXPECT_EQ(ShopContext::instance().shopId(), shopId);
    // The membership row is kept and marked inactive rather than deleted. The flag is read as
    // text, where false is "f".
    EXPECT_EQ(
        backend.sql("SELECT is_active FROM v2_shop_members WHERE shop_id = $1 AND user_id = $2", {other.shopId, userId})
            .first()
            .value("is_active")
            .toString(),
        "f");
}

// Saves the form three times, filling in one more part each time, so each guard is met in turn
// before the save that succeeds.
TEST_F(SettingsPagesBackendTest, TeamFormGuardsAndAddsAManagerByUserId) {
    ShownPage<AccountsSettingsScreen> shown(new AccountsSettingsScreen(settingsDependencies(root)));
    AccountsSettingsScreen* page = shown.page;
    ASSERT_TRUE(waitUntil([page] { return !page->isLoading() && !page->shops().isEmpty(); }, 15000));
    // Counting the matches keeps the check inside the loop from passing merely because no caption
    // was found.
    int captions = 0;
    // A text whose first directional letters are Latin counts as left to right, so the caption
    // needs something ahead of "ID" to set its direction. That is why only the ending is compared.
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text().endsWith(u"ID الموظف"_s)) {
            ++captions;
            EXPECT_TRUE(label->text().isRightToLeft()) << "read right to left, not as \"الموظف ID\"";
        }
    EXPECT_EQ(captions, 1);
    // The guards answer at once, so the notice is read without a wait. With both fields empty the
    // missing identity is reported first, and the missing name only once an identity is there.
    page->saveMemberButton()->click();
    EXPECT_EQ(noticeText(), u"اكتب ID الموظف أو حساب Google"_s);
    page->identityField()->insert(u"3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s);
    page->saveMemberButton()->click();
    EXPECT_EQ(noticeText(), u"اكتب اسم الموظف داخل المحل"_s);
    page->nameField()->insert(u"سارة"_s);
    // Ticking the box is what makes the stored role "manager", checked in the row below.
    page->managerBox()->click();
    page->saveMemberButton()->click();
    ASSERT_TRUE(waitUntil([] { return noticeText() == u"تمت إضافة الموظف وتفعيل وصوله ✅"_s; }));
    EXPECT_TRUE(page->identityField()->text().isEmpty()) << "the form is reset";
    // The row is looked up with the capital letters that were typed, so this also shows that the
    // id is stored without changing its case.
    const QList<QVariantMap> rows =
        backend.sql("SELECT role, email FROM v2_shop_members WHERE user_id = '3F2504E0-4F89-11D3-9A0C-0305E82C3301'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("role").toString(), "manager");

    page->teamButton()->click();
    ASSERT_TRUE(waitUntil([page] { return page->teamSheet() != nullptr; }));
    EXPECT_EQ(page->teamSheet()->findChildren<QWidget*>(u"member-tile"_s).size(), 2) << "the owner and the new manager";
    saveScreenshot(page->window(), u"settings_team_sheet"_s);
    // Ends the sheet while its page and stack still exist.
    page->teamSheet()->finish();
}

// Begins with a shop that has no staff accounts, creates the first one, and then tries a second
// whose username is taken.
TEST_F(SettingsPagesBackendTest, StaffPageCreatesThePrimaryManagerAndKeepsTheSheetOpenOnErrors) {
    ShownPage<SharedDeviceAccountsScreen> shown(
        new SharedDeviceAccountsScreen(settingsDependencies(root), shopId, u"محلي"_s));
    SharedDeviceAccountsScreen* page = shown.page;
    ASSERT_TRUE(waitUntil([page] { return !page->isLoading(); }, 15000));
    // The button's text depends on the list: with no accounts it offers to create the manager, and
    // after the first one it offers to add an employee.
    EXPECT_EQ(page->addButton()->text(), u"إنشاء حساب المدير"_s);
    page->addButton()->click();
    ASSERT_TRUE(waitUntil([page] { return page->editor() != nullptr; }));
    StaffAccountEditor* editor = page->editor();
    // The first account has to be the manager, so the box cannot be changed by the user.
    EXPECT_FALSE(editor->managerBox()->isEnabled());
    editor->nameField()->insert(u"المدير"_s);
    // Nine characters are within the 3 to 40 allowed, so it is the space that gets this name
    // refused.
    editor->usernameField()->insert(u"ahmed ali"_s);
    editor->passwordField()->insert(u"secret1"_s);
    editor->saveButton()->click();
    processEvents();
    // This refusal appears in the editor's own error text, unlike the taken username further down,
    // which is reported by a notice.
    EXPECT_EQ(editor->errorText(), u"اسم المستخدم من 3 إلى 40 حرفًا وبدون مسافات"_s);
    // `setText` replaces the refused name, whereas `insert` would have added to it.
    editor->usernameField()->setText(u"ahmed"_s);
    saveScreenshot(editor->window(), u"settings_staff_editor"_s);
    editor->saveButton()->click();
    // Waits for the reloaded list, since the account, the device list and the button text are all
    // read right after it.
    ASSERT_TRUE(waitUntil([page] { return page->accounts().size() == 1 && !page->isLoading(); }, 15000));
    EXPECT_TRUE(page->accounts().first().is_primary_manager);
    EXPECT_EQ(page->accounts().first().role, "manager");
    ASSERT_EQ(page->devices().size(), 1);
    // The account is allowed on exactly one device, the one in the page's device list.
    EXPECT_EQ(page->accounts().first().allowed_device_ids, QStringList{page->devices().first().deviceId});
    EXPECT_EQ(page->addButton()->text(), u"إضافة موظف"_s);

    page->addButton()->click();
    // The first editor had "المدير" in its name field, so an empty name tells the newly opened
    // editor from the old one. Typing into the old one would test nothing.
    ASSERT_TRUE(waitUntil([page] {
        return page->editor() != nullptr && page->editor() != nullptr && page->editor()->nameField()->text().isEmpty();
    }));
    editor = page->editor();
    editor->nameField()->insert(u"أحمد"_s);
    // Differs from "ahmed" only in case, so the refusal shows that usernames are compared without
    // regard to case.
    editor->usernameField()->insert(u"AHMED"_s);
    editor->passwordField()->insert(u"secret2"_s);
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([] { return noticeText() == u"اسم المستخدم مستخدم بالفعل داخل هذا المحل"_s; }, 15000));
    EXPECT_TRUE(editor->isVisible()) << "the sheet stays open";
}

// Covers saving with unusable values, deleting the shop's data with a wrong and then a right word,
// and a reset that must be refused. The steps build on each other: the deletion clears the
// preferences that the reset part then sets again.
TEST_F(SettingsPagesBackendTest, AppSettingsSaveAndTheDangerZoneFollowTheTypedWord) {
    // A name other than the default is needed here. Otherwise the default name expected after the
    // save could simply be the old one, never written.
    awaitTask(root.shopSettings.renameShop(shopId, u"قديم"_s));
    AppPreferences::instance().setString(SupabaseSessionService::kShopIdKey, shopId);
    ShownPage<AppSettingsScreen> shown(new AppSettingsScreen(settingsDependencies(root)));
    AppSettingsScreen* page = shown.page;
    saveScreenshot(page, u"settings_app"_s);
    // A blank shop name is saved as the default "اسم المحل", not as an empty string.
    page->shopNameField()->clear();
    // Index 1 is the network mode, stored as "network". The port "91a" is not a number, so 9100 is
    // stored in its place.
    page->printerMode()->setCurrentIndex(1);
    page->printerPort()->setText(u"91a"_s);
    page->saveButton()->click();
    ASSERT_TRUE(waitUntil([] { return noticeText() == u"✅ تم حفظ الإعدادات"_s; }, 15000)) << noticeText().toStdString();
    EXPECT_EQ(AppPreferences::instance().getInt("printer_port"), 9100);
    EXPECT_EQ(AppPreferences::instance().getString("printer_mode"), "network");
    EXPECT_EQ(
        backend.sql("SELECT shop_name FROM v2_shops WHERE id = $1", {shopId}).first().value("shop_name").toString(),
        u"اسم المحل"_s);

    page->deleteAllButton()->click();
    // The extra mark makes the word wrong. The dialog reports it and stays open, so the next
    // answer goes to the same dialog.
    ASSERT_TRUE(answerDialog(u"حذف!"_s));
    EXPECT_EQ(noticeText(), u"يجب كتابة كلمة حذف بشكل صحيح"_s);
    ASSERT_TRUE(QApplication::activeModalWidget()) << "the dialog stays";
    // Spaces around the word are ignored, so " حذف " counts as "حذف".
    ASSERT_TRUE(answerDialog(u" حذف "_s));
    ASSERT_TRUE(waitUntil([] { return noticeText() == u"✅ تم حذف بيانات المحل من السيرفر بنجاح"_s; }, 15000));
    // The saved shop id is gone too, which is why it is set again before the reset below.
    EXPECT_TRUE(AppPreferences::instance().keys().isEmpty());

    // A reset while the server has no row for the saved shop leaves the local file.
    TavlemLocalDatabase::instance().openedDatabase();
    // The identity file is written on the process's first use of the device id,
    // which a background task may reach at any moment.
    awaitTask(DeviceIdentityService::instance().getOrCreateDeviceId());
    // Taken after the database and identity files exist, so neither can turn up later and look
    // like a change. The names are compared, not the contents.
    const QStringList before = QDir(AppPaths::applicationSupportDir()).entryList(QDir::Files);
    // An id without a server row makes the reset stop with an error instead of going on to clear
    // local data.
    AppPreferences::instance().setString(SupabaseSessionService::kShopIdKey, u"no-such-shop"_s);
    page->resetButton()->click();
    ASSERT_TRUE(answerDialog(u"حذف"_s));
    ASSERT_TRUE(waitUntil([page] { return !page->isResetting(); }, 15000));
    EXPECT_EQ(noticeText(), u"تعذر الوصول إلى بيانات المحل على السيرفر. حاول مرة أخرى لاحقًا."_s);
    EXPECT_EQ(QDir(AppPaths::applicationSupportDir()).entryList(QDir::Files), before);
}

// Saves the switch once normally and once with a blocked file, checking the widget and the stored
// value after each.
TEST_F(SettingsPagesTest, WholesaleSwitchUsesTheSavedShopsKeyAndKeepsItsValueWhenTheSaveFails) {
    AppPreferences::instance().setString(SupabaseSessionService::kShopIdKey, u"  s1  "_s);
    // The saved id is trimmed before it becomes part of the key: "  s1  " gives the ending "_s1".
    EXPECT_EQ(ProductPricingPreference::key(), u"enable_wholesale_selling_price_s1"_s);
    ProductPricingSettingsSection section;
    // The section is busy while it reads its saved value, so the click waits until that is over.
    ASSERT_TRUE(waitUntil([&section] { return !section.isBusy(); }));
    section.toggle()->click();
    ASSERT_TRUE(waitUntil([&section] { return !section.isBusy(); }));
    EXPECT_EQ(AppPreferences::instance().getBool(u"enable_wholesale_selling_price_s1"_s), true);

    // The preferences file cannot be written: the switch stays on.
    QFile::remove(AppPreferences::filePath());
    // A directory at the file's path cannot be opened for writing, which makes the save fail
    // whatever the access rights are.
    QDir().mkpath(AppPreferences::filePath());
    section.toggle()->click();
    ASSERT_TRUE(waitUntil([&section] { return !section.isBusy(); }));
    EXPECT_EQ(noticeText(), u"تعذر حفظ إعداد تسعير المنتجات"_s);
    EXPECT_TRUE(section.toggle()->isChecked());
    // The value held in memory has to stay in step with the switch, so a failed save must not
    // leave the new value behind.
    EXPECT_EQ(AppPreferences::instance().getBool(u"enable_wholesale_selling_price_s1"_s), true);
    // Frees the path again for a real preferences file.
    QDir().rmdir(AppPreferences::filePath());
}

// Fills the local log beyond the page's limit, then adds one row while the page is open.
TEST_F(SettingsPagesBackendTest, ActivityLogListsTheNewestTwoHundredAndFollowsNewRows) {
    TavlemLocalDatabase::instance().openedDatabase();
    AppPreferences::instance().setString(SupabaseSessionService::kShopIdKey, u"shop-log"_s);
    // The 230 rows lie one second apart, starting a day ago. All of them are well before the row
    // added later, which must therefore come first.
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    // More than 200 rows are needed to show the limit: 230 go in and 200 are listed.
    for (int i = 0; i < 230; ++i) {
        LocalAuditLogEntryInput entry;
        entry.shopId = u"shop-log"_s;
        entry.action = u"sale.create"_s;
        entry.entity = u"invoice"_s;
        entry.entityId = QString::number(i);
        entry.happenedAt = start.addSecs(i);
        LocalAuditLogStore::instance().insertLocal(entry);
    }
    processEvents();
    ShownPage<ActivityLogScreen> shown(new ActivityLogScreen(settingsDependencies(root)));
    ActivityLogScreen* page = shown.page;
    ASSERT_TRUE(waitUntil([page] { return !page->isLoading() && !page->entries().isEmpty(); }, 15000));
    EXPECT_EQ(page->entries().size(), 200);
    saveScreenshot(page, u"settings_activity_log"_s);

    // Sampled at each poll below. It must stay false, because a new row should appear without the
    // page falling back to its loading state.
    bool indicatorShown = false;
    QObject::connect(page, &ActivityLogScreen::loaded, page, [] {});
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged, page, [] {});
    LocalAuditLogEntryInput fresh;
    fresh.shopId = u"shop-log"_s;
    fresh.action = u"product.create"_s;
    fresh.entity = u"product"_s;
    fresh.entityId = u"new"_s;
    fresh.summary = u"صنف جديد"_s;
    fresh.happenedAt = QDateTime::currentDateTime();
    LocalAuditLogStore::instance().insertLocal(fresh);
    // Newest comes first, so the wait looks at the first entry. The summary is unique to the new
    // row, as the others have none.
    EXPECT_TRUE(waitUntil([page, &indicatorShown] {
        indicatorShown = indicatorShown || page->isLoading();
        return page->entries().first().summary == u"صنف جديد"_s;
    }));
    EXPECT_FALSE(indicatorShown);
    QObject::disconnect(watch);
    EXPECT_EQ(ActivityLogScreen::dateText(std::nullopt), u"-"_s);
    // Month, day, hour and minute are padded to two digits, so 5 March at 9:07 reads "2025/03/05 -
    // 09:07". A missing date gives a dash.
    EXPECT_EQ(ActivityLogScreen::dateText(QDateTime(QDate(2025, 3, 5), QTime(9, 7))), u"2025/03/05 - 09:07"_s);
}

TEST_F(SettingsPagesTest, ContactLinkCarriesTheOwnerIdAndAFailedOpeningIsReported) {
    const QUrl link = ContactScreen::chatLink(u"u-7"_s);
    EXPECT_EQ(link.path(), u"/send"_s);
    // Decoding the query value first lets the ending be compared as plain text, with the owner id
    // as its last part.
    const QString text = QUrlQuery(link).queryItemValue(u"text"_s, QUrl::FullyDecoded);
    EXPECT_TRUE(text.endsWith(u"بي/u-7"_s)) << text.toStdString();
    // Spaces must be sent as "%20". A plus sign could show up literally in the message.
    EXPECT_TRUE(link.toString(QUrl::FullyEncoded).contains(u"%20"_s));

    QUrl opened;
    // The opener is set for the class, not for one screen, so nothing is really opened during this
    // test. Returning false plays the part of a system that could not open the link.
    ContactScreen::setUrlOpener([&opened](const QUrl& url) {
        opened = url;
        return false;
    });
    ShownPage<ContactScreen> shown(new ContactScreen);
    shown.page->findChild<QPushButton*>(u"whatsapp"_s)->click();
    EXPECT_TRUE(opened.isValid());
    EXPECT_EQ(noticeText(), u"خطأ في فتح الواتساب"_s);
    // Put back before the test ends, because the replacement refers to the local `opened`, which
    // is about to go.
    ContactScreen::setUrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

// Turns the optional choice into the yes/no result that the other questions give, so all of them
// can run through the same loop.
QCoro::Task<bool> chooseAnswered(QWidget* window) {
    ChoiceQuestion question{u"اختيار"_s, u"أيهما؟"_s, {u"أ"_s, u"ب"_s}};
    const std::optional<int> answer = co_await askToChoose(window, std::move(question));
    // Tests for presence and not for the index: the first choice is index 0, which as a bool would
    // look like a refusal.
    co_return answer.has_value();
}

// A question left open when its window goes ends as a refusal, so whatever
// asked it finishes instead of waiting for ever.
TEST(SettingsQuestionsTest, AQuestionWhoseWindowGoesUnansweredEndsAsARefusal) {
    using Ask = std::function<QCoro::Task<bool>(QWidget*)>;
    // Each entry opens a different kind of dialog, but all of them give false when refused.
    const QList<std::pair<const char*, Ask>> asks{
        {"confirm",
         [](QWidget* window) {
             return askToConfirm(window, {u"حذف"_s, u"متأكد؟"_s, u"نعم"_s});
         }},
        {"choose", chooseAnswered},
        {"typed word", [](QWidget* window) { return askForTypedWord(window, {.title = u"حذف"_s}); }},
    };
    for (const auto& [name, ask] : asks) {
        SCOPED_TRACE(name);
        auto* window = new QWidget;
        window->show();
        // The question is started without being awaited. Awaiting it here would block before the
        // window could be deleted.
        const auto answer = startTask(ask(window));
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        // Deleted only after the dialog is up, so the question is truly waiting when its window
        // goes.
        delete window;
        EXPECT_TRUE(waitUntil([&] { return answer->done; }));
        // An empty value would mean that the question ended with an error. It has to finish
        // normally with false.
        EXPECT_EQ(answer->value, std::optional<bool>(false)) << answer->error.toStdString();
    }
}

} // namespace
