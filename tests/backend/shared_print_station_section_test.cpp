/*
 * Opens the owner's settings page on a real widget stack and works its shared-station block with
 * key presses, against a running test backend. The fixture signs in the owner, can link a second
 * installation as the receipt station, and finds the section's widgets by object name. After a
 * press the tests wait for the section's busy flag to rise and fall, so the checks see the
 * reloaded state. Outcomes are read from the widgets, the front notice, the stored preferences and
 * the backend's tables.
 */
#include "features/settings/shared_print_station_section.h"
#include "app/feature_dependencies.h"
#include "app/root_services.h"
#include "client_stand_in.h"
#include "features/settings/app_settings_screen.h"
#include "print_station_installation.h"
#include "services/device_identity_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/front_notice.h"
#include "support/no_printers_drawer_channel.h"
#include "support/screenshots.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList comboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// The owner's settings page at 1280x800 with the shared-station block opened
// from its header by the keyboard; the other computer of the shop is a manager's.
class SharedPrintStationSectionTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failed base SetUp still
        // returns here; without this check the sign-in would run on a half-built fixture.
        if (HasFatalFailure()) return;
        TavlemTheme::installLight(*qApp);
        // The front notice outlives a single test. One left over from an earlier test would be
        // read by notice() as this test's result.
        frontNotice().hide();
        shopId = awaitTask(SupabaseSessionService::instance().ensureSessionAndShop(u"اسم المحل"_s));
    }
    void TearDown() override {
        // The services stop polling first. counter is built from other's device and goes before
        // it, and the pages go while root, which supplied their dependencies, still exists.
        root.sharedPrint.stop();
        if (counter) counter->stop();
        counter.reset();
        other.reset();
        delete stack;
        frontNotice().hide();
        ClientStandInTest::TearDown();
    }

    // The shop's second computer, linked as the receipt station.
    void counterServesReceipts() {
        other = std::make_unique<OtherInstallation>(config());
        awaitTask(other->client.auth().signInAnonymously());
        // The anonymous user belongs to no shop yet. The row is written directly by SQL, with a
        // role that is allowed to link a station.
        backend.sql(
            u"INSERT INTO v2_shop_members (shop_id, user_id, role, is_active) VALUES ($1, $2, 'manager', true)"_s,
            {shopId, other->client.auth().currentUser()->id});
        counter = std::make_unique<SharedPrintService>(other->device(shopId));
        awaitTask(counter->useThisDevice(other->printers->printers.first(), SharedPrintResource::receipt));
    }

    // Each call builds a new stack and overwrites the stack and section pointers, so a test that
    // opens the section twice must delete the first stack itself.
    SharedPrintStationSection* openSection() {
        stack = new TavlemPageStack(new QWidget);
        auto* page = new AppSettingsScreen(settingsDependencies(root));
        stack->push(page);
        stack->resize(1280, 800);
        stack->show();
        // QApplication::focusWidget() reports focus only in the active window, and pressByKeys
        // steers by it.
        stack->activateWindow();
        section = page->sharedPrintStation();
        QToolButton* header = section->header();
        header->setFocus();
        QTest::keyClick(header, Qt::Key_Space);
        page->findChild<QScrollArea*>()->ensureWidgetVisible(section, 0, 0);
        // The first load ends loaded or with its error.
        EXPECT_TRUE(waitUntil(
            [this] { return !section->isBusy() && (section->isLoaded() || shown(u"shared-print-error"_s)); }, 15000));
        return section;
    }
    template <typename T>
    T* control(const QString& name) const {
        // Names are a prefix plus the resource, such as "link-label" or "target-drawer"; renaming
        // a widget in the section means changing them here too.
        return section->findChild<T*>(name);
    }
    QString text(const QString& name) const { return control<QLabel>(name)->text(); }
    // isVisible() is also false when a parent is hidden, so a label in a collapsed block does not
    // count as shown.
    bool shown(const QString& name) const { return control<QLabel>(name)->isVisible(); }

    // Tabs to the control and presses it, as a cashier would, then waits for the reload.
    void pressByKeys(const QString& name) {
        QWidget* target = control<QWidget>(name);
        QWidget* window = target->window();
        // The limit of 120 tabs ends the search when the target is not in the tab order, for
        // instance because it is disabled.
        for (int i = 0; i < 120 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        // The Space below is sent straight to the target and would reach it without focus, so this
        // check is what proves that the keyboard can get there.
        ASSERT_EQ(QApplication::focusWidget(), target) << name.toStdString();
        QTest::keyClick(target, Qt::Key_Space);
        settle();
    }
    void settle() {
        // Right after a key press the section may not be busy yet, and waiting only for the idle
        // state could pass before the reload starts. An action that triggers no reload therefore
        // fails here after two seconds.
        ASSERT_TRUE(waitUntil([this] { return section->isBusy(); }, 2000));
        ASSERT_TRUE(waitUntil([this] { return !section->isBusy(); }, 15000));
    }
    static QString notice() {
        const TopBarNoticePtr shown = frontNotice().current();
        return shown ? shown->message : QString();
    }
    QString storedLabelPrinter() const {
        return AppPreferences::instance().getString(u"shared_print_"_s + shopId + u"_label"_s);
    }

    NoPrintersDrawerChannel drawerChannel;
    std::shared_ptr<StationPrinters> printers = std::make_shared<StationPrinters>();
    // Built from the two members above, so it must be declared after them: members are constructed
    // in this order and destroyed in reverse.
    RootServices root{drawerChannel, *printers};
    QString shopId;
    std::unique_ptr<OtherInstallation> other;
    std::unique_ptr<SharedPrintService> counter;
    TavlemPageStack* stack = nullptr;
    SharedPrintStationSection* section = nullptr;
};

} // namespace

TEST_F(SharedPrintStationSectionTest, TheOwnerLinksThisComputerAndSeesWhichDeviceServesEachResource) {
    // No default printer and nothing stored: the first printer serves receipts and labels.
    printers->printers = {{u"Laser-A4"_s, u"Laser A4"_s, false}, {u"Zebra"_s, u"Zebra labels"_s, false}};
    // Linked before the section opens, so the first load already finds the other computer.
    counterServesReceipts();
    openSection();

    EXPECT_EQ(text(u"link-status-receipt"_s), u"🔗 مرتبط بالجهاز: windows-counter-2"_s);
    EXPECT_EQ(text(u"link-online-receipt"_s), u"الجهاز متصل"_s);
    EXPECT_EQ(text(u"link-status-label"_s), u"○ غير مرتبط بجهاز مشترك — الاستخدام المحلي"_s);
    // The counter serves receipts only, so it is offered for them and for nothing else.
    EXPECT_EQ(comboTexts(control<QComboBox>(u"target-receipt"_s)),
              (QStringList{u"الطباعة المحلية على كل جهاز"_s, u"windows-counter-2 — متصل"_s}));
    EXPECT_EQ(comboTexts(control<QComboBox>(u"target-drawer"_s)), QStringList{u"استخدام الدرج المحلي على كل جهاز"_s});
    EXPECT_EQ(control<QComboBox>(u"printer-receipt"_s)->currentData().toString(), u"Laser-A4"_s);
    EXPECT_EQ(control<QComboBox>(u"printer-label"_s)->currentData().toString(), u"Laser-A4"_s);

    // The label printer is chosen with the arrow key; linking stores it.
    QComboBox* labelPrinter = control<QComboBox>(u"printer-label"_s);
    labelPrinter->setFocus();
    QTest::keyClick(labelPrinter, Qt::Key_Down);
    // Down has moved the box from Laser-A4 to Zebra, but a choice alone writes nothing.
    EXPECT_TRUE(storedLabelPrinter().isEmpty());
    pressByKeys(u"link-label"_s);
    EXPECT_EQ(notice(), u"تم حفظ إعداد المشاركة"_s);
    EXPECT_EQ(storedLabelPrinter(), u"Zebra"_s);
    EXPECT_EQ(text(u"link-status-label"_s), u"🔗 مرتبط بهذا الجهاز"_s);
    EXPECT_TRUE(shown(u"link-device-label"_s));
    EXPECT_EQ(text(u"link-device-label"_s), u"الجهاز: "_s + DeviceIdentityService::getDeviceName());
    EXPECT_EQ(text(u"shared-print-status"_s), u"هذا الجهاز يستقبل أوامر طابعة الملصقات"_s);
    EXPECT_EQ(control<QPushButton>(u"link-label"_s)->text(), u"✓  تحديث ربط طابعة الملصقات بهذا الجهاز"_s);
    saveScreenshot(stack, u"shared-print-station"_s);
    stack->resize(480, 800);
    section->window()->findChild<QScrollArea*>()->ensureWidgetVisible(control<QWidget>(u"shared-resource-receipt"_s), 0,
                                                                      0);
    saveScreenshot(stack, u"shared-print-station-narrow"_s);
    // Back to full width, so that the remaining key presses run in the same layout as the earlier
    // ones.
    stack->resize(1280, 800);

    // This computer takes the drawer, then the first entry gives it back to every computer.
    pressByKeys(u"link-drawer"_s);
    EXPECT_EQ(text(u"link-status-drawer"_s), u"🔗 مرتبط بهذا الجهاز"_s);
    QComboBox* drawerTarget = control<QComboBox>(u"target-drawer"_s);
    // Linking the drawer made this computer a second entry beside the local one. With a single
    // entry, Up would change nothing and settle() would time out.
    ASSERT_EQ(drawerTarget->count(), 2);
    drawerTarget->setFocus();
    QTest::keyClick(drawerTarget, Qt::Key_Up);
    // Picking a target saves at once without a button, so only the wait of pressByKeys is needed
    // here.
    settle();
    EXPECT_EQ(text(u"link-status-drawer"_s), u"○ غير مرتبط بجهاز مشترك — الاستخدام المحلي"_s);
    EXPECT_TRUE(backend.sql(u"SELECT drawer_device_id AS d FROM v2_print_settings WHERE shop_id = $1"_s, {shopId})
                    .value(0)
                    .value("d")
                    .isNull());
}

TEST_F(SharedPrintStationSectionTest, OnlyTheOwnerAndManagersMayLinkAndNothingChangesForOthers) {
    printers->printers = {{u"Thermal-80"_s, u"Thermal 80"_s, true}};
    openSection();
    // Changed after the load, so the button is still enabled and the refusal comes on the press.
    // The backend still holds this user as the shop's owner, so it is the client's own permission
    // check that refuses.
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true));
    pressByKeys(u"link-receipt"_s);
    EXPECT_EQ(notice(), u"تعذر الحفظ: ليس لديك صلاحية لتعديل إعدادات الطباعة المشتركة"_s);
    // No device row exists, so the refusal came before the computer was registered.
    EXPECT_EQ(backend.sql(u"SELECT count(*) AS n FROM v2_print_devices"_s).value(0).value("n").toInt(), 0);
    EXPECT_EQ(text(u"link-status-receipt"_s), u"○ غير مرتبط بجهاز مشترك — الاستخدام المحلي"_s);
}

TEST_F(SharedPrintStationSectionTest, WithoutLocalPrintersOnlyTheDrawerCanBeLinked) {
    struct Case {
        bool listingFails;
        bool warned;
    };
    printers->printers.clear();
    // An empty list is a normal state and gives no warning; only a failed listing does. Both leave
    // the drawer linkable, since it needs no printer.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        printers->listingFails = c.listingFails;
        openSection();
        EXPECT_EQ(shown(u"shared-print-printer-warning"_s), c.warned);
        if (c.warned) {
            EXPECT_EQ(text(u"shared-print-printer-warning"_s),
                      u"تعذر تحميل الطابعات المحلية. يمكنك ربط الدرج أو اختيار جهاز استقبال مسجل."_s);
        }
        EXPECT_FALSE(control<QPushButton>(u"link-label"_s)->isEnabled());
        EXPECT_FALSE(control<QPushButton>(u"link-receipt"_s)->isEnabled());
        EXPECT_TRUE(control<QPushButton>(u"link-drawer"_s)->isEnabled());
        // Clearing the pointer keeps TearDown from deleting the last stack a second time.
        delete std::exchange(stack, nullptr);
    }
}

TEST_F(SharedPrintStationSectionTest, AFailedFirstLoadLeavesEveryBoxUncheckedAndLocked) {
    printers->printers = {{u"Thermal-80"_s, u"Thermal 80"_s, true}};
    // Stopped only now, because SetUp needs the backend for the sign-in.
    backend.stop();
    openSection();
    EXPECT_TRUE(text(u"shared-print-error"_s).startsWith(u"تعذر تحميل أجهزة الاستقبال: "_s));
    for (const QString& name : {u"label"_s, u"receipt"_s, u"drawer"_s}) {
        // An unknown state has its own text, different from "not linked", and the controls stay
        // locked so that no choice is made on top of it.
        EXPECT_EQ(text(u"link-status-"_s + name), u"○ تعذر التحقق من حالة الربط"_s);
        EXPECT_FALSE(control<QComboBox>(u"target-"_s + name)->isEnabled());
        EXPECT_FALSE(control<QPushButton>(u"link-"_s + name)->isEnabled());
    }
    // Refreshing stays possible, as the way to try the load again.
    EXPECT_TRUE(control<QPushButton>(u"shared-print-refresh"_s)->isEnabled());
}
