/*
 * Checks how the update page, the top bar, the settings drawer and the mandatory dialog follow one
 * update service from finding an update to having it ready to install. The feed publishes build 41
 * and serves its package. Replacing the package's route lets a test freeze a download at a known
 * byte count and later let it finish. Tests act by key presses or direct service calls, wait for a
 * phase or label, and then read the widgets. Version comparison, size texts and the reading of
 * update rows are checked separately without a server.
 */
#include "features/settings/updates_screen.h"
#include "app/tavlem_settings_drawer.h"
#include "app/tavlem_top_bar.h"
#include "app/update_indicators.h"
#include "remote/backend_client.h"
#include "services/update_service.h"
#include "support/await_task.h"
#include "support/backend_stand_in.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "support/update_feed.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_list_tile.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPackageBytes = 12582912; // 12 MiB
// A quarter of the package, so a download stopped here reads 25%.
constexpr int kSentBytes = 3145728;     // 3 MiB

// A stand-in with the update row, a loopback feed and a service installed as build 40.
class UpdatesPageTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        try {
            backend.start();
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in did not start: " << e.what();
        }
        // The order matters: the feed needs the running backend, and the service takes its
        // settings from the feed and the client.
        client = std::make_unique<BackendClient>(backend.clientConfig());
        feed = std::make_unique<UpdateFeed>(backend);
        service = std::make_unique<UpdateService>(feed->settings(*client));
        // Keeps a download from starting by itself once an update is found, so the Available phase
        // can be observed.
        service->setAutoDownloadEnabled(false);
        package = UpdateFeed::packageBytes(kPackageBytes);
        // Build 41 is one above the installed 40, which is enough to count as an update.
        feed->publish({.latestBuild = 41, .version = u"1.0.41"_s, .url = feed->serve(41, package), .sizeMb = 12});
    }
    void TearDown() override {
        // The service goes first because it was set up with the client, and the client goes before
        // the server it talks to.
        service.reset();
        client.reset();
        backend.stop();
        TempAppDirTest::TearDown();
    }
    // The package stops after 3 MiB and the connection stays open.
    void stallAfterThreeMiB() {
        feed->files.setRoute(u"/tavlem-update-41"_s, {package, 200, true, std::nullopt, kSentBytes, true});
    }
    // Replaces the stalled route with one that sends the whole package. It affects the next
    // request, so a stalled download has to be cancelled and started again.
    void resumeFully() { feed->files.setRoute(u"/tavlem-update-41"_s, {package}); }
    // Works by focus and key rather than the mouse, so the tests also show that these controls can
    // be used from the keyboard.
    static void press(QWidget* widget, Qt::Key key = Qt::Key_Space) {
        widget->setFocus();
        QTest::keyClick(widget, key);
    }

    BackendStandIn backend;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<UpdateFeed> feed;
    std::unique_ptr<UpdateService> service;
    QByteArray package;
};

// Finds a child by name and records a failure if it is missing. ASSERT cannot be used in a
// function that returns a value, so null still reaches the caller.
template <class T>
T* named(QWidget* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

// Takes the page through its whole course with one action button, whose text and effect change
// with the phase: download, cancel, install.
TEST_F(UpdatesPageTest, ThePageChecksDownloadsWithProgressCancelsAndEndsReady) {
    TavlemPageStack stack(new QWidget);
    auto* page = new UpdatesScreen(*service);
    stack.push(page);
    stack.resize(1280, 800);
    stack.show();
    auto* heading = named<QLabel>(page, u"update-status-heading"_s);
    auto* check = named<QAbstractButton>(page, u"update-check"_s);
    auto* action = named<QPushButton>(page, u"update-action"_s);
    auto* label = named<QLabel>(page, u"update-progress-label"_s);
    // Before any check has been made, the heading already reads as checking.
    EXPECT_EQ(heading->text(), u"جارٍ التحقق من التحديثات"_s);
    EXPECT_FALSE(named<QCheckBox>(page, u"auto-download"_s)->isChecked());

    press(check);
    // Disabled at once, before the answer arrives, so a second check cannot be started on top of
    // the first.
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return service->phase() == UpdatePhase::Available; }, 10000));
    EXPECT_EQ(named<QLabel>(page, u"installed-version"_s)->text(), u"1.0.40"_s);
    EXPECT_EQ(named<QLabel>(page, u"update-heading"_s)->text(), u"يوجد تحديث جديد"_s);
    EXPECT_EQ(named<QLabel>(page, u"update-size"_s)->text(), u"حجم الملف: 12.0 م.ب"_s);
    EXPECT_EQ(action->text(), u"تحميل التحديث"_s);

    // The route has to be in place before the press, since the download asks for the package right
    // away.
    stallAfterThreeMiB();
    press(action);
    // 3145728 of 12582912 bytes is 3.00 of 12.0 and 25%. The stall keeps this text still, so the
    // checks below do not race the download.
    ASSERT_TRUE(waitUntil([&] { return label->text() == u"3.00 م.ب من 12.0 م.ب  •  25%"_s; }, 10000))
        << label->text().toStdString();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(action->text(), u"إلغاء التحميل"_s);
    EXPECT_FALSE(check->isEnabled());
    saveScreenshot(&stack, u"settings_updates_downloading"_s);

    // The same button now cancels. The phase goes back to Available and not to an error, so the
    // download can be started again.
    press(action);
    ASSERT_TRUE(waitUntil([&] { return service->phase() == UpdatePhase::Available; }));
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(action->text(), u"تحميل التحديث"_s);

    resumeFully();
    press(action);
    // Given a longer limit because the full 12 MiB has to arrive this time.
    ASSERT_TRUE(waitUntil([&] { return service->phase() == UpdatePhase::ReadyToInstall; }, 20000));
    EXPECT_EQ(named<QLabel>(page, u"update-heading"_s)->text(), u"التحديث جاهز للتثبيت"_s);
    EXPECT_EQ(action->text(), u"تثبيت الآن"_s);
    EXPECT_TRUE(check->isEnabled());
    saveScreenshot(&stack, u"settings_updates_ready"_s);
}

// One service feeds three places, and each step checks that they change together.
TEST_F(UpdatesPageTest, TheBadgeTheTopBarButtonAndTheDrawerEntryFollowTheUpdate) {
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    window.resize(1280, 800);
    int opened = 0;
    TavlemTopBar bar(
        {.shopName = u"محل النور"_s, .onMenu = [] {}, .updates = service.get(), .onOpenUpdates = [&] { ++opened; }},
        &window);
    // As wide as the window it tops, so the button has room for its label.
    bar.titleBarContent()->resize(window.width(), bar.titleBarContent()->sizeHint().height());
    auto* button = bar.titleBarContent()->findChild<UpdateTopBarButton*>();
    ASSERT_TRUE(button);
    // The title-bar content is searched as well as the bar itself, and a dot found by both
    // searches is kept once.
    QList<UpdateDot*> dots = bar.findChildren<UpdateDot*>();
    for (UpdateDot* dot : bar.titleBarContent()->findChildren<UpdateDot*>())
        if (!dots.contains(dot)) dots << dot;
    ASSERT_EQ(dots.size(), 2); // the title-bar and the in-page menu buttons
    TavlemSettingsDrawer::Entries entries;
    entries.onUpdates = [] {};
    entries.updates = service.get();
    TavlemSettingsDrawer drawer(entries, &window);
    auto* entry = drawer.findChild<TavlemListTile*>(u"drawer-updates"_s);
    ASSERT_TRUE(entry);
    auto* entryLabel = named<QLabel>(entry, u"drawer-updates-label"_s);
    auto* entryDot = entry->findChild<UpdateDot*>();
    ASSERT_TRUE(entryDot);
    // Joins the entry's remaining shown texts, leaving out its title and badge. A second
    // unexpected text would appear after a "|" and fail the comparison.
    const auto subtitle = [&] {
        QStringList texts;
        for (QLabel* l : entry->findChildren<QLabel*>())
            if (!l->isHidden() && !l->text().isEmpty() && l != entryLabel && l != entry->titleLabel())
                texts << l->text();
        return texts.join(u'|');
    };

    // What has to be done to reach a state, and what each place should then show. The texts and
    // colours are not compared when `pending` is false.
    struct Step {
        const char* name;
        std::function<void()> reach;
        bool pending;
        QString buttonTip;
        QColor barDot;
        QString entrySubtitle;
        QString entryLabelText;
        QColor entryDotColor;
    };
    // The steps run in order and each starts from the state the one before it left, so they cannot
    // be reordered or run alone.
    const Step steps[] = {
        {"nothing known", [] {}, false, {}, {}, {}, {}, {}},
        {"available", [&] { awaitTask(service->refresh()); }, true, u"يتوفر تحديث جديد"_s, QColor(0xFFFFB547),
         u"يتوفر تحديث جديد"_s, u"جديد"_s, QColor(0xFFFF8A00)},
        {"downloading",
         [&] {
             stallAfterThreeMiB();
             service->downloadUpdate();
             // Waits for the exact stalled byte count, so the state is surely "downloading" when
             // the checks run.
             waitUntil([&] { return service->downloadedBytes() == kSentBytes; });
         },
         true, u"يتوفر تحديث جديد"_s, QColor(0xFFFFB547), u"جارٍ تحميل التحديث"_s, u"جديد"_s, QColor(0xFFFF8A00)},
        {"ready",
         [&] {
             // A stalled download never finishes by itself. It is cancelled, and Available is
             // awaited, before the route is restored and the download restarted.
             service->cancelDownload();
             waitUntil([&] { return service->phase() == UpdatePhase::Available; });
             resumeFully();
             service->downloadUpdate();
             waitUntil([&] { return service->phase() == UpdatePhase::ReadyToInstall; }, 20000);
         },
         true, u"التحديث جاهز للتثبيت"_s, QColor(0xFF39D98A), u"جاهز للتثبيت"_s, u"جاهز"_s, QColor(0xFF20A66A)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.reach();
        EXPECT_EQ(service->isPending(), step.pending);
        // The window is never shown in this test, so `isVisible` would be false for every child.
        // `isHidden` tells whether the widget itself was hidden.
        EXPECT_EQ(!button->isHidden(), step.pending);
        EXPECT_EQ(!entryLabel->isHidden(), step.pending);
        EXPECT_EQ(!entryDot->isHidden(), step.pending);
        for (UpdateDot* dot : dots) EXPECT_EQ(!dot->isHidden(), step.pending);
        if (!step.pending) continue;
        EXPECT_EQ(button->toolTip(), step.buttonTip);
        for (UpdateDot* dot : dots) EXPECT_EQ(dot->color(), step.barDot);
        EXPECT_EQ(subtitle(), step.entrySubtitle);
        EXPECT_EQ(entryLabel->text(), step.entryLabelText);
        EXPECT_EQ(entryDot->color(), step.entryDotColor);
    }
    // Holds for the last step, in which the package is ready.
    EXPECT_EQ(button->text(), u"جاهز للتثبيت"_s);
    press(button);
    EXPECT_EQ(opened, 1);
}

TEST_F(UpdatesPageTest, TheMandatoryDialogCannotBeClosedAndLocksItsMainButtonWhileDownloading) {
    // Publishes the same build again with `force` set, which is what makes the update mandatory
    // after the next refresh.
    feed->publish({.latestBuild = 41, .url = feed->serve(41, package), .force = true, .sizeMb = 12});
    awaitTask(service->refresh());
    ASSERT_TRUE(service->isMandatory());
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    window.resize(1280, 800);
    window.show();
    auto* dialog = new MandatoryUpdateDialog(*service, &window);
    // `open` returns at once, so the test can go on working the dialog. The window is its parent
    // and deletes it.
    dialog->open();
    auto* main = named<QPushButton>(dialog, u"mandatory-main"_s);
    auto* cancel = named<QPushButton>(dialog, u"mandatory-cancel"_s);
    EXPECT_EQ(main->text(), u"تحميل التحديث"_s);
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(cancel->isHidden());

    stallAfterThreeMiB();
    press(main);
    auto* label = named<QLabel>(dialog, u"mandatory-progress-label"_s);
    // The dialog's label gives the two sizes without the percentage that the page adds.
    ASSERT_TRUE(waitUntil([&] { return label->text() == u"3.00 م.ب من 12.0 م.ب"_s; }, 10000))
        << label->text().toStdString();
    // While downloading, the main button is locked and a separate cancel button appears. The page
    // uses one button for both.
    EXPECT_FALSE(main->isEnabled());
    EXPECT_FALSE(cancel->isHidden());
    // Tries both ways out, the Escape key and a direct close, and runs events so that a delayed
    // closing would show.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    processEvents();
    EXPECT_TRUE(dialog->isVisible());
    saveScreenshot(dialog, u"settings_update_mandatory"_s);

    press(cancel);
    ASSERT_TRUE(waitUntil([&] { return service->phase() == UpdatePhase::Available; }));
    EXPECT_TRUE(main->isEnabled());
    // Cancelling ends the download, not the dialog: the user is back at the choice to download.
    EXPECT_TRUE(dialog->isVisible());
}

TEST(UpdateVersions, CompareDigitRunsAndFormatSizes) {
    struct Case {
        QString a, b;
        int expected;
    };
    // Runs of digits compare as numbers, so 1.10 is above 1.9. A missing run counts as 0, which
    // makes 1.2 equal to 1.2.0 and an empty text equal to "0". Other characters just separate, so
    // "v2" is 2 and "+4" is a fourth run above 0.
    const Case comparisons[] = {
        {u"1.10"_s, u"1.9"_s, 1},      {u"1.2"_s, u"1.2.0"_s, 0}, {u"1.2.3+4"_s, u"1.2.3"_s, 1},
        {u"1.0.9"_s, u"1.0.10"_s, -1}, {u""_s, u"0"_s, 0},        {u"v2"_s, u"1.99"_s, 1},
    };
    for (const Case& c : comparisons)
        EXPECT_EQ(UpdateVersions::compare(c.a, c.b), c.expected) << c.a.toStdString() << " vs " << c.b.toStdString();
    // Sizes are in units of 1048576 bytes, with two decimals below 10 and one from 10 up: 5242880
    // gives 5.00 and 20971520 gives 20.0. Zero has no decimals.
    const std::pair<qint64, QString> sizes[] = {
        {0, u"0 م.ب"_s},          {3145728, u"3.00 م.ب"_s},  {12582912, u"12.0 م.ب"_s},
        {5242880, u"5.00 م.ب"_s}, {20971520, u"20.0 م.ب"_s},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(UpdateVersions::formatBytes(bytes), text);
    // The build may arrive as a whole number, a fraction or padded text. 41.9 is cut to 41, not
    // rounded to 42.
    for (const QVariant& build : {QVariant(41), QVariant(41.9), QVariant(u" 41 "_s)})
        EXPECT_EQ(AppUpdateInfo::fromRow({{u"latest_build"_s, build}}).latestBuild, 41);
    // A null title gets the default heading.
    EXPECT_EQ(AppUpdateInfo::fromRow({{u"title"_s, QVariant()}}).title, u"يوجد تحديث جديد"_s);
    // The text "true" is not taken as a boolean, so it does not make an update mandatory.
    EXPECT_FALSE(AppUpdateInfo::fromRow({{u"force_update"_s, u"true"_s}}).forceUpdate);
}

} // namespace
