#include "services/update_service.h"
#include "client_stand_in.h"
#include "remote/realtime_channel.h"
#include "services/update_download.h"
#include "support/await_task.h"
#include "support/update_feed.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;

namespace {

// Expected word for word in every failing case below except the one whose link is not accepted at
// all.
const QString kDownloadFailed = u"تعذر تحميل التحديث. تحقق من الاتصال وحاول مرة أخرى"_s;

// The stand-in publishes the update row; a loopback server serves packages and their signed manifests.
class UpdateServiceTest : public ClientStandInTest {
protected:
    using Row = UpdateFeed::Row;
    void publish(const Row& row) { feed.publish(row); }
    static QByteArray packageBytes(int size) { return UpdateFeed::packageBytes(size); }

    // The installed build is 40 unless a test says otherwise, so a published 41 is newer. The exit
    // handler only records its code; a real exit would end the test process during the install
    // test.
    std::unique_ptr<UpdateService> makeService(int installedBuild = 40, QString installedVersion = u"1.0.40"_s) {
        UpdateService::Settings settings = feed.settings(client(), installedBuild, installedVersion);
        settings.exit = [this](int code) { exitCodes.append(code); };
        return std::make_unique<UpdateService>(settings);
    }

    // Runs a check and the automatic download it starts, to the end.
    static void checkAndSettle(UpdateService& service) {
        // refresh() can finish while the download it started still runs, hence the second wait.
        // Its result is not examined, so a download that hangs shows up as a wrong phase in the
        // caller's checks.
        awaitTask(service.refresh());
        waitUntil([&] { return service.phase() != UpdatePhase::Downloading; }, 20000);
    }

    QString updatesDir() const { return QDir(AppPaths::applicationSupportDir()).filePath(u"updates"_s); }
    QStringList updateFiles() const { return QDir(updatesDir()).entryList(QDir::Files); }

    // Must stay above the two references, which bind to parts of it; members are initialised in
    // the order of their declaration.
    UpdateFeed feed{backend};
    UpdateSigner& signer = feed.signer;
    LoopbackFileServer& files = feed.files;
    QList<int> exitCodes;
};

TEST_F(UpdateServiceTest, ChecksAndDownloadsOnlyASignedPackageForThePublishedBuild) {
    const QByteArray package = packageBytes(64 * 1024 + 17);
    // A second signer with a key of its own, whose manifest is correct in everything but the
    // signature.
    UpdateSigner stranger;
    struct Case {
        const char* name;
        int build;
        QString version;
        // Called only when its case runs. Several cases serve build 41 under the same name, so
        // setting all the routes up front would leave only the last one.
        std::function<QString()> link;
        UpdatePhase phase;
        QString error;
    };
    // Copies the build, because the outer lambda's parameter is gone by the time the inner one
    // runs. The package may be captured by reference, as it lives as long as the test.
    const auto same = [&](int build) { return [&, build] { return feed.serve(build, package); }; };
    // An update counts as newer by its build or by its version name. The names compare by number:
    // 1.0.100 is above 1.0.40, although as text it would sort below it. A failing case breaks one
    // condition at a time, so each check has to catch its own fault.
    const Case cases[] = {
        {"newer build", 41, u"1.0.40"_s, same(41), UpdatePhase::ReadyToInstall, {}},
        {"newer version name, same build", 40, u"1.0.100"_s, same(40), UpdatePhase::ReadyToInstall, {}},
        {"same build and version", 40, u"1.0.40"_s, same(40), UpdatePhase::UpToDate, {}},
        {"older build", 39, u"1.0.39"_s, same(39), UpdatePhase::UpToDate, {}},
        {"signed by another key", 41, u"1.0.41"_s,
         [&] { return feed.serve(41, package, stranger.signedManifest(package, 41, u"tavlem-update-41"_s)); },
         UpdatePhase::Failed, kDownloadFailed},
        {"hash differs from the manifest", 41, u"1.0.41"_s,
         [&] { return feed.serve(41, package, signer.signedManifest(packageBytes(500), 41, u"tavlem-update-41"_s)); },
         UpdatePhase::Failed, kDownloadFailed},
        {"manifest names a path out of the folder", 41, u"1.0.41"_s,
         [&] { return feed.serve(41, package, signer.signedManifest(package, 41, u"../../tavlem-update-41"_s)); },
         UpdatePhase::Failed, kDownloadFailed},
        {"an older signed package replayed as a newer build", 41, u"1.0.41"_s,
         [&] { return feed.serve(41, package, signer.signedManifest(package, 39, u"tavlem-update-39"_s)); },
         UpdatePhase::Failed, kDownloadFailed},
        {"server down", 41, u"1.0.41"_s, [] { return u"http://127.0.0.1:1/tavlem-update-41"_s; }, UpdatePhase::Failed,
         kDownloadFailed},
        {"length 2000, 1500 sent", 41, u"1.0.41"_s,
         [&] {
             // Holds all 2000 bytes, and serve() publishes the manifest for them. The route is
             // then replaced by one that announces 2000 but sends 1500, so only the transfer is at
             // fault.
             const QByteArray short1500 = packageBytes(2000);
             const QString link = feed.serve(41, short1500);
             files.setRoute(u"/tavlem-update-41"_s, {short1500, 200, true, 2000, 1500});
             return link;
         },
         UpdatePhase::Failed, kDownloadFailed},
        {"plain http to another host", 41, u"1.0.41"_s, [] { return u"http://updates.example.com/tavlem-update-41"_s; },
         UpdatePhase::Failed, u"رابط التحديث غير موجود أو غير صحيح"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files and preferences of the case before would otherwise count as a finished download,
        // and a case that fetches nothing could still look ready.
        QDir(updatesDir()).removeRecursively();
        AppPreferences::instance().clear();
        publish({.latestBuild = c.build, .version = c.version, .url = c.link()});
        auto service = makeService();
        checkAndSettle(*service);
        EXPECT_EQ(service->phase(), c.phase);
        EXPECT_EQ(service->errorMessage(), c.error);
        const QString target = QDir(updatesDir()).filePath(u"tavlem-update-%1"_s.arg(c.build));
        if (c.phase == UpdatePhase::ReadyToInstall) {
            EXPECT_EQ(service->readyFilePath(), target);
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), package);
            // The saved path is what a later start of the program goes by, so it must name the
            // same file that the service reports.
            EXPECT_EQ(AppPreferences::instance().getString(UpdateService::kReadyPathKey), target);
            EXPECT_EQ(service->downloadedBytes(), package.size());
        } else {
            EXPECT_FALSE(QFile::exists(target));
            EXPECT_TRUE(service->readyFilePath().isEmpty());
        }
        // Holds for each outcome: a part file is either turned into the package or removed.
        for (const QString& name : updateFiles()) EXPECT_FALSE(name.endsWith(u".part"_s)) << name.toStdString();
        EXPECT_FALSE(QFile::exists(QDir(AppPaths::applicationSupportDir()).filePath(u"tavlem-update-41"_s)));
    }
}

TEST_F(UpdateServiceTest, AFinishedDownloadOutlivesARestartUntilANewBuildIsPublished) {
    const QString link = feed.serve(41, packageBytes(4096));
    publish({.latestBuild = 41, .url = link});
    // The service is a temporary and is gone at the end of this statement. Only the file and the
    // preferences remain, as after the program is closed.
    checkAndSettle(*makeService());
    ASSERT_EQ(files.requests(u"/tavlem-update-41"_s), 1);

    auto restarted = makeService();
    checkAndSettle(*restarted);
    EXPECT_EQ(restarted->phase(), UpdatePhase::ReadyToInstall);
    EXPECT_EQ(restarted->downloadedBytes(), 4096);
    // Still the one request from before the restart, so the package was taken from the disk and
    // not fetched again.
    EXPECT_EQ(files.requests(u"/tavlem-update-41"_s), 1);

    publish({.latestBuild = 42, .url = feed.serve(42, packageBytes(2048))});
    checkAndSettle(*restarted);
    EXPECT_EQ(restarted->phase(), UpdatePhase::ReadyToInstall);
    EXPECT_EQ(files.requests(u"/tavlem-update-42"_s), 1);
    // Replacing build 41 removes both its package and its signature. Entries come sorted by name,
    // so the list can be compared directly.
    EXPECT_EQ(updateFiles(), (QStringList{u"tavlem-update-42"_s, u"tavlem-update-42.sig"_s}));

    // Withdrawn: the downloaded package goes.
    publish({.latestBuild = 42, .url = link, .active = false});
    checkAndSettle(*restarted);
    EXPECT_EQ(restarted->phase(), UpdatePhase::UpToDate);
    EXPECT_TRUE(updateFiles().isEmpty());
    EXPECT_FALSE(AppPreferences::instance().contains(UpdateService::kReadyPathKey));
}

TEST_F(UpdateServiceTest, ASavedPathOutsideTheUpdatesFolderIsForgottenNeverDeleted) {
    publish({.latestBuild = 41, .url = feed.serve(41, packageBytes(100))});
    const QString outside = QDir(AppPaths::applicationSupportDir()).filePath(u"keep-me"_s);
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    // Together with the two entries below this looks like a finished download of exactly the
    // published build and link, so the path is the only thing wrong with it.
    AppPreferences::instance().setInt(UpdateService::kReadyBuildKey, 41);
    AppPreferences::instance().setString(UpdateService::kReadyUrlKey, files.url(u"/tavlem-update-41"_s));
    // Begins with the updates folder as text but resolves to the file beside it, so comparing the
    // beginnings of the paths would not be enough.
    AppPreferences::instance().setString(UpdateService::kReadyPathKey, updatesDir() + u"/../keep-me"_s);
    auto service = makeService();
    // Without a download the phase stays at Available, which shows that the saved file was not
    // accepted as ready.
    service->setAutoDownloadEnabled(false);
    awaitTask(service->refresh());
    EXPECT_EQ(service->phase(), UpdatePhase::Available);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_FALSE(AppPreferences::instance().contains(UpdateService::kReadyPathKey));
}

// The columns are really dropped, so a query that names them fails in the database. The check has
// to repeat the query without them and treat the size as unknown, reported as 0, instead of
// showing an error.
TEST_F(UpdateServiceTest, ABackendWithoutTheSizeColumnsIsAskedAgainWithoutThem) {
    backend.sql(u"ALTER TABLE v2_app_updates DROP COLUMN android_file_size_mb, DROP COLUMN windows_file_size_mb"_s);
    backend.sql(
        u"INSERT INTO v2_app_updates (id, is_active, latest_build, windows_download_url) "
        "VALUES ('tavlem', true, 41, $1)"_s,
        {files.url(u"/tavlem-update-41"_s)});
    auto service = makeService();
    service->setAutoDownloadEnabled(false);
    awaitTask(service->refresh());
    EXPECT_EQ(service->phase(), UpdatePhase::Available);
    EXPECT_TRUE(service->errorMessage().isEmpty());
    ASSERT_TRUE(service->update());
    EXPECT_EQ(service->update()->latestBuild, 41);
    EXPECT_EQ(service->advertisedFileSizeBytes(), 0);
}

TEST_F(UpdateServiceTest, CancellingARunningDownloadLeavesNothingBehind) {
    const QByteArray package = packageBytes(256 * 1024);
    publish({.latestBuild = 41, .url = feed.serve(41, package)});
    // Replaces the route set by serve(): of the 256 KiB only 128 KiB are sent, so the download
    // stays unfinished and can be cancelled at a known point.
    files.setRoute(u"/tavlem-update-41"_s, {package, 200, true, std::nullopt, 128 * 1024, true});
    auto service = makeService();
    awaitTask(service->refresh());
    ASSERT_TRUE(waitUntil([&] { return service->downloadedBytes() == 128 * 1024; }));
    // Progress is measured against the full length: 131072 of 262144 bytes is exactly 0.5, a value
    // that a double holds without rounding.
    EXPECT_EQ(service->downloadProgress(), 0.5);
    service->cancelDownload();
    // Cancelling takes effect through the event loop, so the phase is awaited. It returns to
    // Available and not to Failed: a cancelled download is no error and can be started again.
    ASSERT_TRUE(waitUntil([&] { return service->phase() != UpdatePhase::Downloading; }));
    EXPECT_EQ(service->phase(), UpdatePhase::Available);
    EXPECT_TRUE(service->errorMessage().isEmpty());
    EXPECT_EQ(service->downloadedBytes(), 0);
    EXPECT_TRUE(updateFiles().isEmpty());
}

// The service (and with it its download) goes while the package is half sent:
// the download's caller is told, and the part file does not stay behind.
TEST_F(UpdateServiceTest, ADownloadWhoseOwnerIsGoneEndsAndLeavesNothingBehind) {
    const QByteArray package = packageBytes(256 * 1024);
    publish({.latestBuild = 41, .url = feed.serve(41, package)});
    files.setRoute(u"/tavlem-update-41"_s, {package, 200, true, std::nullopt, 128 * 1024, true});
    {
        // First the download on its own, without a service, to see what its caller is told when it
        // disappears.
        auto download = std::make_unique<UpdateDownload>();
        // The bytes taken in, not the file's size: the file keeps a short last
        // chunk in its write buffer until it is flushed.
        const auto received = std::make_shared<qint64>(0);
        // The task is started but not awaited, and its outcome is read after the download object
        // is gone. The counter is shared with the callback, so it stays valid for as long as the
        // task keeps that callback. The part file's path ends in "updates.part", beside the
        // updates folder, so updateFiles() further down sees only the service's files.
        const auto outcome =
            startTask(download->toFile(QUrl(files.url(u"/tavlem-update-41"_s)), updatesDir() + u".part"_s,
                                       [received](qint64 bytes, qint64) { *received = bytes; }));
        ASSERT_TRUE(waitUntil([&] { return *received == 128 * 1024; }));
        download.reset();
        // The task must come to an end by itself; a coroutine left hanging would never report the
        // failure to whoever waits for it.
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->value);
        EXPECT_FALSE(outcome->error.isEmpty());
    }
    auto service = makeService();
    awaitTask(service->refresh());
    ASSERT_TRUE(waitUntil([&] { return service->downloadedBytes() == 128 * 1024; }));
    // Shows that a part file was there at all; without it, the empty folder at the end would prove
    // nothing.
    ASSERT_FALSE(updateFiles().isEmpty());
    service.reset();
    EXPECT_TRUE(waitUntil([&] { return updateFiles().isEmpty(); }));
}

TEST_F(UpdateServiceTest, APublishedRowReachesARunningServiceThroughTheListener) {
    // Published with the installed build and version, so start() finds nothing to do and the later
    // change of phase can only come from the second row.
    publish({.latestBuild = 40, .version = u"1.0.40"_s, .url = feed.serve(40, packageBytes(10))});
    auto service = makeService();
    service->setAutoDownloadEnabled(false);
    QObject page;
    int prompts = 0;
    // Counts the prompts and never calls the function it is given, so the dialog counts as still
    // open when the next check comes.
    service->setMandatoryPrompt([&prompts](QObject*, std::function<void()>) { ++prompts; });
    awaitTask(service->start(&page));
    ASSERT_EQ(service->phase(), UpdatePhase::UpToDate);
    // A change made before the channel has joined would not be delivered to it, so the second row
    // must wait for this.
    ASSERT_TRUE(waitUntil([&] {
        const QList<RealtimeChannel*> channels = client().realtime().channels();
        return channels.size() == 1 && channels.first()->isJoined();
    }));

    publish({.latestBuild = 41, .url = feed.serve(41, packageBytes(10)), .force = true});
    // No refresh() is called here; the listener alone has to bring the new row in.
    ASSERT_TRUE(waitUntil([&] { return service->phase() == UpdatePhase::Available; }, 15000));
    EXPECT_TRUE(service->isMandatory());
    EXPECT_EQ(prompts, 1);
    // One dialog at a time.
    awaitTask(service->checkAndPrompt(&page));
    EXPECT_EQ(prompts, 1);
}

TEST_F(UpdateServiceTest, InstallStartsTheCheckedCopyAndEndsTheProcessAndAChangedPackageIsNeverStarted) {
    QTemporaryDir scratch;
    const QString marker = scratch.filePath(u"started"_s);
    // The package is a small shell script that leaves a marker file, so the test can see whether
    // it was really run.
    const QByteArray script = "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n";
    publish({.latestBuild = 41, .url = feed.serve(41, script)});
    auto service = makeService();
    checkAndSettle(*service);
    ASSERT_EQ(service->phase(), UpdatePhase::ReadyToInstall);

    EXPECT_EQ(awaitTask(service->installUpdate()), UpdateInstallResult::InstallerOpened);
    // The script runs in a process of its own and may write the marker after installUpdate() has
    // returned, so it is polled.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
    EXPECT_TRUE(waitUntil([&] { return !exitCodes.isEmpty(); }));
    EXPECT_EQ(exitCodes, QList<int>{0});

    // Swapped after the download: forgotten, not started.
    QFile::remove(marker);
    // Overwrites the downloaded package in place while its signature stays as it was. The new
    // script would write the same marker, which was removed just before, so a marker at the end
    // would mean that it ran.
    QFile package(service->readyFilePath());
    ASSERT_TRUE(package.open(QIODevice::WriteOnly | QIODevice::Truncate));
    package.write("#!/bin/sh\necho swapped > '" + marker.toUtf8() + "'\n");
    package.close();
    // The package is checked again at the moment of installing, not only after the download. A
    // mismatch drops both the saved path and the file, so the same package is not offered again.
    EXPECT_EQ(awaitTask(service->installUpdate()), UpdateInstallResult::Failed);
    EXPECT_EQ(service->errorMessage(), u"تعذر فتح مثبت التحديث"_s);
    EXPECT_TRUE(service->readyFilePath().isEmpty());
    EXPECT_FALSE(QFile::exists(package.fileName()));
    EXPECT_FALSE(QFile::exists(marker));
}

} // namespace
