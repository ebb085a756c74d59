/*
 * Runs the cash drawer block of the settings page against a host that records drawer commands and
 * gives prepared replies. The automatic set-up sends one way of opening the drawer after another
 * and, after each command that succeeds, asks in a modal dialog whether the drawer opened. The
 * tests answer by keyboard, then compare the commands sent, the notice, the stored profile and the
 * state of the section. Printer list and set-up progress while events run, so a test waits for the
 * list or for isTesting before it looks. Changing the host's printers or replies between steps
 * plays a change on the computer.
 */
#include "app/feature_dependencies.h"
#include "app/root_services.h"
#include "features/settings/app_settings_screen.h"
#include "features/settings/cash_drawer_settings_section.h"
#include "services/cash_drawer_channel.h"
#include "services/cash_drawer_service.h"
#include "services/cups_print_backend.h"
#include "support/await_task.h"
#include "support/front_notice.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// This computer's printers as the host lists them, and every drawer command sent.
struct RecordingDrawerHost : CashDrawerChannel {
    QVariantList printers;
    // While this is not empty, listing printers throws it, and the section puts the text behind
    // its own prefix in a notice.
    QString listingFailure;
    // Replies by command, counted from 1; any other command succeeds.
    QMap<int, QVariantMap> replies;
    // The size of this list is the command count that replies is keyed by, so clearing it starts
    // the count from 1 again.
    QList<QVariantMap> sent;
    QVariantList listPrinters() override {
        if (!listingFailure.isEmpty()) throw CashDrawerPlatformError(listingFailure);
        return printers;
    }
    QVariantMap openDrawer(const QVariantMap& arguments) override {
        sent.append(arguments);
        // The command was appended just before, so the first one looks up reply 1 and not 0.
        return replies.value(int(sent.size()), {{"success", true}});
    }
    // Gives the commands in the order sent as protocol and pin, for example starPrnt/0.
    QStringList sentWays() const {
        QStringList out;
        for (const QVariantMap& command : sent)
            out << command.value("protocol").toString() + u"/"_s + command.value("pin").toString();
        return out;
    }
};

// No printer built here is marked as the default, so a selection in these tests cannot rest on
// that flag.
QVariantMap hostPrinter(const QString& name, const QString& driver, const QString& port) {
    return {{"name", name}, {"driverName", driver}, {"portName", port}, {"isDefault", false}};
}

// Gives an empty text when no notice is in front.
QString shownNotice() {
    const TopBarNoticePtr notice = frontNotice().current();
    return notice ? notice->message : QString();
}

// Waits for a modal dialog, as it comes up some time after the key press that leads to it. Gives
// null if the wait runs out.
QDialog* drawerTestDialog() {
    if (!waitUntil([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr; })) return nullptr;
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

// cancel ends the set-up, next goes on to the following way, and opened confirms the way just
// sent.
enum class DrawerAnswer { cancel, next, opened };

// Answers the drawer test on screen with the keyboard: Return takes the default
// "نعم، تم الفتح"; the other answers are reached with Tab and pressed with Space.
// Gives the dialog's title and text.
QStringList answerDrawerTest(DrawerAnswer answer) {
    QDialog* dialog = drawerTestDialog();
    if (!dialog) return {};
    // The texts are copied before a key is sent, because the answer closes the dialog. The title
    // is found by its object name, the message as the second label.
    const QStringList shown{dialog->findChild<QLabel*>(u"dialog-title"_s)->text(),
                            dialog->findChildren<QLabel*>().at(1)->text()};
    dialog->activateWindow();
    if (answer == DrawerAnswer::opened) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    } else {
        const QString wanted = answer == DrawerAnswer::next ? u"dialog-answer-1"_s : u"dialog-answer-0"_s;
        // The walk goes backwards from the button in focus. The limit of four steps keeps it from
        // running forever if the wanted button is not there.
        for (int i = 0; i < 4 && dialog->focusWidget()->objectName() != wanted; ++i)
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
    }
    const QPointer<QDialog> answered(dialog);
    waitUntil([answered] { return QApplication::activeModalWidget() != answered; });
    return shown;
}

// Moves the keyboard's focus to `target` with Tab and presses it with Space.
void pressWithKeys(QWidget* target) {
    QWidget* window = target->window();
    window->activateWindow();
    // Without a focused child the window itself takes the focus, so that the first Tab has
    // somewhere to start.
    if (!window->focusWidget()) window->setFocus();
    // At most 80 steps are made. A button that Tab cannot reach, such as a disabled one, then
    // fails the assertion below, so this helper also proves that the target can be used from the
    // keyboard.
    for (int i = 0; i < 80 && window->focusWidget() != target; ++i)
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), target) << target->objectName().toStdString();
    QTest::keyClick(target, Qt::Key_Space);
}

class CashDrawerSettingsTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        // The front notice is shared beyond a single test; one left over from before could be
        // taken for an answer to this test's keys.
        frontNotice().hide();
    }

    // The settings page at 1280x800 with the drawer block opened from its header by the keyboard.
    CashDrawerSettingsSection* openPage() {
        stack.push(page = new AppSettingsScreen(settingsDependencies(root)));
        stack.resize(1280, 800);
        stack.show();
        stack.activateWindow();
        CashDrawerSettingsSection* section = page->cashDrawer();
        auto* header = page->findChild<QToolButton*>(u"app_settings_درج الكاشير"_s);
        header->setFocus();
        QTest::keyClick(header, Qt::Key_Space);
        // Lets the opened block be laid out before its visibility is checked and the page is
        // scrolled to it.
        processEvents();
        EXPECT_TRUE(section->isVisible());
        page->findChild<QScrollArea*>()->ensureWidgetVisible(section, 0, 0);
        return section;
    }

    // The order of these members matters. root is built from the host and the print backend, and
    // the page from root; destruction runs the other way, so the stack is gone before the services
    // its page was given.
    std::shared_ptr<RecordingDrawerHost> host = std::make_shared<RecordingDrawerHost>();
    CupsPrintBackend printBackend;
    RootServices root{*host, printBackend};
    TavlemPageStack stack{new QWidget};
    AppSettingsScreen* page = nullptr;
};

// The profile stored before a set-up runs. Comparing with it afterwards shows whether a cancelled,
// refused or fruitless set-up left the storage alone.
const CashDrawerProfile kEarlier{u"XP-80 Thermal"_s, CashDrawerProtocol::escPosAscii, 0, 25, 250};

} // namespace

TEST(CashDrawerProfileLabel, NamesProtocolAndConnector) {
    using P = CashDrawerProtocol;
    // Pin 0 reads as the first connector and pin 1 as the second. For StarPRNT pin 3 reads as the
    // second too, so the label names a connector and not the pin number.
    const QList<std::tuple<P, int, QString>> cases{{P::escPos, 0, u"ESC/POS — المخرج الأول"_s},
                                                   {P::escPos, 1, u"ESC/POS — المخرج الثاني"_s},
                                                   {P::escPosAscii, 0, u"ESC/POS متوافق — المخرج الأول"_s},
                                                   {P::escPosAscii, 1, u"ESC/POS متوافق — المخرج الثاني"_s},
                                                   {P::starPrnt, 0, u"StarPRNT — المخرج الأول"_s},
                                                   {P::starPrnt, 3, u"StarPRNT — المخرج الثاني"_s}};
    for (const auto& [protocol, pin, label] : cases)
        EXPECT_EQ(cashDrawerProfileLabel({u"p"_s, protocol, pin, 25, 250}), label);
}

TEST_F(CashDrawerSettingsTest, AStarPrinterIsOfferedSixWaysAndTheFourthConfirmedIsSaved) {
    // The laser printer is listed first, so the Star printer can be selected by its rank but not
    // by its position.
    host->printers = {hostPrinter(u"Office Laser"_s, u"HP LaserJet"_s, u"socket://10.0.0.9"_s),
                      hostPrinter(u"Star TSP143"_s, u"Star TSP100 Cutter"_s, u"usb://Star/TSP143"_s)};
    CashDrawerSettingsSection* section = openPage();
    ASSERT_TRUE(waitUntil([section] { return section->printers().size() == 2; }));
    EXPECT_EQ(section->selectedCashDrawerPrinter()->name, u"Star TSP143"_s) << "the best-ranked printer";
    EXPECT_EQ(page->printerName(), u"Star TSP143"_s);
    EXPECT_EQ(section->findChild<QLabel*>(u"cash-drawer-printer-details"_s)->text(),
              u"التعريف: Star TSP100 Cutter\nالمنفذ: usb://Star/TSP143"_s);
    EXPECT_EQ(section->statusText()->text(), u"الدرج غير مُعدّ بعد. اضغط «إعداد تلقائي» واتبع الاختبارات."_s);
    // With no confirmed profile there is nothing to send or to forget, so the test button is
    // disabled and the reset button hidden.
    EXPECT_FALSE(section->testButton()->isEnabled());
    EXPECT_FALSE(section->resetButton()->isVisible());
    saveScreenshot(page, u"settings_cash_drawer_unconfigured"_s);

    pressWithKeys(section->configureButton());
    QStringList titles;
    for (int i = 0; i < 3; ++i) {
        // The section counts as testing while a dialog waits for its answer, and the button's text
        // follows that state.
        ASSERT_TRUE(waitUntil([section] { return section->isTesting(); }));
        EXPECT_EQ(section->configureButton()->text(), u"جارٍ الاختبار..."_s);
        if (i == 0) saveScreenshot(QApplication::activeModalWidget(), u"settings_cash_drawer_test_dialog"_s);
        const QStringList shown = answerDrawerTest(DrawerAnswer::next);
        ASSERT_EQ(shown.size(), 2);
        titles << shown[0];
        if (i == 0) {
            EXPECT_EQ(shown[1], u"تم إرسال طريقة: StarPRNT — المخرج الأول\n\nهل فُتح درج الكاشير؟"_s);
        }
    }
    titles << answerDrawerTest(DrawerAnswer::opened).value(0);
    // The total of 6 is in the first title already, although the run ends at the fourth way. A
    // printer that is not a Star gets 4 in the next test.
    EXPECT_EQ(titles, (QStringList{u"اختبار الدرج 1 من 6"_s, u"اختبار الدرج 2 من 6"_s, u"اختبار الدرج 3 من 6"_s,
                                   u"اختبار الدرج 4 من 6"_s}));
    // For a Star printer the StarPRNT ways go first and the ESC/POS ways follow. Confirming the
    // fourth keeps the last two from being sent.
    EXPECT_EQ(host->sentWays(), (QStringList{u"starPrnt/0"_s, u"starPrnt/1"_s, u"escPos/0"_s, u"escPos/1"_s}));
    // The StarPRNT command carries 20 here, while the ESC/POS profile confirmed below is stored
    // with 25.
    EXPECT_EQ(host->sent[0].value("pulseOn"), 20);
    EXPECT_EQ(host->sent[0].value("printerName"), u"Star TSP143"_s);

    ASSERT_TRUE(waitUntil([section] { return !section->isTesting(); }));
    EXPECT_EQ(shownNotice(), u"تم حفظ إعداد الدرج الناجح: ESC/POS — المخرج الثاني"_s);
    // The profile joins the selected printer's name with the way last sent, escPos on pin 1.
    EXPECT_EQ(root.cashDrawer.loadConfirmedProfile(),
              (CashDrawerProfile{u"Star TSP143"_s, CashDrawerProtocol::escPos, 1, 25, 250}));
    EXPECT_EQ(page->printerName(), u"Star TSP143"_s);
    EXPECT_EQ(section->statusText()->text(), u"تم الإعداد\nStar TSP143\nESC/POS — المخرج الثاني"_s);
    EXPECT_TRUE(section->testButton()->isEnabled());
    EXPECT_TRUE(section->resetButton()->isVisible());
    EXPECT_EQ(section->configureButton()->text(), u"إعداد تلقائي"_s);
    processEvents();
    saveScreenshot(page, u"settings_cash_drawer_confirmed"_s);

    // Another printer chosen in the list becomes the page's printer; the save button stores it.
    QComboBox* picker = section->printerPicker();
    picker->setFocus();
    // Down leads from the Star printer to the laser, so the picker holds them in the reverse of
    // the host's order, with the better-ranked one above.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(section->selectedCashDrawerPrinter()->name, u"Office Laser"_s);
    EXPECT_EQ(page->printerName(), u"Office Laser"_s);
}

TEST_F(CashDrawerSettingsTest, CancellingOrAFailedCommandKeepsTheEarlierProfile) {
    root.cashDrawer.saveConfirmedProfile(kEarlier);
    host->printers = {hostPrinter(u"XP-80 Thermal"_s, u"Xprinter XP-80"_s, u"USB001"_s)};
    CashDrawerSettingsSection* section = openPage();
    // The stored profile and the printer list both arrive after the page is opened, and the set-up
    // below needs the list.
    ASSERT_TRUE(
        waitUntil([section] { return section->confirmedProfile().has_value() && !section->printers().isEmpty(); }));

    pressWithKeys(section->configureButton());
    EXPECT_EQ(answerDrawerTest(DrawerAnswer::next).value(0), u"اختبار الدرج 1 من 4"_s);
    EXPECT_EQ(answerDrawerTest(DrawerAnswer::cancel).value(0), u"اختبار الدرج 2 من 4"_s);
    ASSERT_TRUE(waitUntil([section] { return !section->isTesting(); }));
    EXPECT_EQ(root.cashDrawer.loadConfirmedProfile(), kEarlier);
    // The section keeps a profile of its own for display; it must stay in step with the stored
    // one.
    EXPECT_EQ(section->confirmedProfile(), kEarlier);
    // The second command had gone out before its dialog was cancelled, and no third one followed.
    EXPECT_EQ(host->sent.size(), 2);

    // The host refuses the second way: its message, and no dialog for it.
    host->sent.clear();
    // The count began again with the cleared list, so 2 is the second way of this run. The error
    // code ends up in brackets behind the host's message.
    host->replies[2] = {{"success", false}, {"message", u"الطابعة غير متصلة"_s}, {"errorCode", 1801}};
    pressWithKeys(section->configureButton());
    answerDrawerTest(DrawerAnswer::next);
    ASSERT_TRUE(waitUntil([section] { return !section->isTesting(); }));
    EXPECT_EQ(shownNotice(), u"الطابعة غير متصلة (Windows: 1801)"_s);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A refused command ends the set-up; the two remaining ways are not tried.
    EXPECT_EQ(host->sent.size(), 2);
    EXPECT_EQ(root.cashDrawer.loadConfirmedProfile(), kEarlier);

    // Every way answered "لا": nothing stored.
    host->sent.clear();
    // If the prepared reply stayed, the second command of this run would be refused again.
    host->replies.clear();
    pressWithKeys(section->configureButton());
    // Four answers use up the ways offered for this printer, and the set-up then ends by itself
    // with the advice checked below.
    for (int i = 0; i < 4; ++i) answerDrawerTest(DrawerAnswer::next);
    ASSERT_TRUE(waitUntil([section] { return !section->isTesting(); }));
    EXPECT_EQ(shownNotice(), u"لم تنجح الطرق الشائعة مع هذه الطابعة. راجع توصيل كابل الدرج وإعدادات تعريف الطابعة."_s);
    EXPECT_EQ(root.cashDrawer.loadConfirmedProfile(), kEarlier);

    // The third way of a plain printer confirmed.
    host->sent.clear();
    pressWithKeys(section->configureButton());
    answerDrawerTest(DrawerAnswer::next);
    answerDrawerTest(DrawerAnswer::next);
    answerDrawerTest(DrawerAnswer::opened);
    ASSERT_TRUE(waitUntil([section] { return !section->isTesting(); }));
    EXPECT_EQ(shownNotice(), u"تم حفظ إعداد الدرج الناجح: ESC/POS متوافق — المخرج الأول"_s);
    EXPECT_EQ(root.cashDrawer.loadConfirmedProfile()->protocol, CashDrawerProtocol::escPosAscii);
}

TEST_F(CashDrawerSettingsTest, TestResetAndRereadFollowTheHost) {
    root.cashDrawer.saveConfirmedProfile(kEarlier);
    host->printers = {hostPrinter(u"XP-80 Thermal"_s, u"Xprinter XP-80"_s, u"USB001"_s),
                      hostPrinter(u"Back Office"_s, {}, {})};
    CashDrawerSettingsSection* section = openPage();
    ASSERT_TRUE(waitUntil([section] { return section->printers().size() == 2; }));

    pressWithKeys(section->testButton());
    // The test button sends the stored profile's way, and a successful reply is enough for this
    // notice.
    EXPECT_EQ(shownNotice(), u"تم إرسال أمر الاختبار إلى الدرج."_s);
    ASSERT_EQ(host->sent.size(), 1);
    EXPECT_EQ(host->sent[0].value("protocol"), u"escPosAscii"_s);
    // The press above was command 1, so this reply meets the next one. It has no message and no
    // error code, and the section falls back on a general text.
    host->replies[2] = {{"success", false}};
    pressWithKeys(section->testButton());
    EXPECT_EQ(shownNotice(), u"تعذر إرسال أمر فتح الدرج إلى الطابعة."_s);

    pressWithKeys(section->resetButton());
    EXPECT_EQ(shownNotice(), u"تمت إعادة ضبط إعداد درج الكاشير."_s);
    // The reset removes the stored profile; the selected printer and its saved name stay, as the
    // checks below show.
    EXPECT_EQ(root.cashDrawer.loadConfirmedProfile(), std::nullopt);
    EXPECT_EQ(section->statusText()->text(), u"الدرج غير مُعدّ بعد. اضغط «إعداد تلقائي» واتبع الاختبارات."_s);
    EXPECT_FALSE(section->resetButton()->isVisible());
    EXPECT_FALSE(section->testButton()->isEnabled());
    EXPECT_EQ(section->selectedCashDrawerPrinter()->name, u"XP-80 Thermal"_s);
    EXPECT_EQ(AppPreferences::instance().getString(u"printer_name"_s), u"XP-80 Thermal"_s) << "kept by the reset";

    // A printer without driver or port reads "غير معروف".
    section->printerPicker()->setFocus();
    QTest::keyClick(section->printerPicker(), Qt::Key_Down);
    EXPECT_EQ(section->findChild<QLabel*>(u"cash-drawer-printer-details"_s)->text(),
              u"التعريف: غير معروف\nالمنفذ: غير معروف"_s);

    // A listing failure keeps list and selection.
    host->listingFailure = u"خدمة الطباعة متوقفة"_s;
    pressWithKeys(section->refreshButton());
    EXPECT_EQ(shownNotice(), u"تعذر اكتشاف طابعات Windows: خدمة الطباعة متوقفة"_s);
    EXPECT_EQ(section->printers().size(), 2);
    EXPECT_EQ(section->selectedCashDrawerPrinter()->name, u"Back Office"_s);
    // The button has to be usable again after a failure, or the list could not be read a second
    // time.
    EXPECT_TRUE(section->refreshButton()->isEnabled());

    // The selected printer left Windows: the best-ranked one is selected.
    host->listingFailure.clear();
    // Back Office, the selected printer until now, is no longer reported.
    host->printers = {hostPrinter(u"Microsoft Print to PDF"_s, {}, {}),
                      hostPrinter(u"XP-80 Thermal"_s, {}, u"USB001"_s)};
    pressWithKeys(section->refreshButton());
    // The host reports two printers but the section lists one: Microsoft Print to PDF is left out.
    EXPECT_EQ(section->printers().size(), 1);
    EXPECT_EQ(section->selectedCashDrawerPrinter()->name, u"XP-80 Thermal"_s);
    EXPECT_EQ(page->printerName(), u"XP-80 Thermal"_s);

    // No printers at all: the red text, no list, no selection, and the set-up asks for a printer.
    host->printers.clear();
    pressWithKeys(section->refreshButton());
    EXPECT_TRUE(section->missingPrintersNote()->isVisible());
    EXPECT_EQ(section->missingPrintersNote()->text(),
              u"لم يتم اكتشاف طابعة مناسبة. تأكد من تشغيل الطابعة وتثبيت تعريف Windows."_s);
    EXPECT_FALSE(section->printerPicker()->isVisible());
    EXPECT_EQ(section->selectedCashDrawerPrinter(), std::nullopt);
    EXPECT_FALSE(section->configureButton()->isEnabled());
    processEvents();
    saveScreenshot(page, u"settings_cash_drawer_no_printers"_s);
    // The button is disabled now, so the method is called directly to reach its own check for a
    // selected printer.
    section->configureCashDrawerAutomatically();
    EXPECT_EQ(shownNotice(), u"اختر طابعة إيصالات متصلة أولًا."_s);
    // No profile has been stored since the reset, so this method asks for the set-up.
    section->testConfiguredCashDrawer();
    EXPECT_EQ(shownNotice(), u"نفّذ الإعداد التلقائي للدرج أولًا."_s);
}

TEST_F(CashDrawerSettingsTest, AFailedFirstListingLeavesTheListEmptyAndTheStoredNameWins) {
    // The spaces around the stored name must not stop it from matching Counter 58, which is then
    // preferred to the XP-80 although that one is listed first.
    AppPreferences::instance().setString(u"printer_name"_s, u"  Counter 58  "_s);
    host->printers = {hostPrinter(u"XP-80 Thermal"_s, u"Xprinter"_s, u"USB001"_s),
                      hostPrinter(u"Counter 58"_s, {}, {})};
    CashDrawerSettingsSection* section = openPage();
    ASSERT_TRUE(waitUntil([section] { return !section->printers().isEmpty(); }));
    EXPECT_EQ(section->selectedCashDrawerPrinter()->name, u"Counter 58"_s);
    stack.pop();
    processEvents();

    // The failure is set before the new section exists, so its first listing fails and there is no
    // earlier list to fall back on.
    host->listingFailure = u"x"_s;
    auto* alone = new CashDrawerSettingsSection(settingsDependencies(root));
    // This section is given no parent widget, so the pointer here has to delete it.
    std::unique_ptr<CashDrawerSettingsSection> owner(alone);
    // Events run first so that the listing can take place; without that an empty list would prove
    // nothing.
    processEvents();
    EXPECT_TRUE(alone->printers().isEmpty());
    // The preference still names a printer, but with nothing listed there is no selection.
    EXPECT_EQ(alone->selectedCashDrawerPrinter(), std::nullopt);
}
