/*
 * Takes an app update from the first check to the started installer, with m_phase as the state
 * that decides which step may run. A refresh reads the backend row and settles on up to date,
 * available or ready; a download fetches the signed manifest, then the package, and records it in
 * the preferences; an install checks the package once more and starts a copy. The recorded build,
 * link and path let a later run pick up a finished download. Coroutines hold a QPointer to the
 * service and test it after a wait, because the service may be deleted meanwhile.
 */
#include "services/update_service.h"

#include "errors/tavlem_error.h"
#include "remote/backend_client.h"
#include "remote/backend_error.h"
#include "remote/realtime_channel.h"
#include "remote/table_query.h"
#include "services/update_download.h"
#include "services/update_package_signature.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"
#include "utils/build_info.h"
#include "utils/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kLogTag = u"Update"_s;
// Starts with a comma because it is appended to kRowColumns, and stays separate so that
// fetchUpdateRow can leave it out.
const QString kSizeColumns = u",android_file_size_mb,windows_file_size_mb"_s;
const QString kRowColumns =
    u"id,is_active,latest_version,latest_build,min_required_build,title,message,download_url,force_update,"
    "updated_at,android_download_url,windows_download_url"_s;
const QString kCheckFailed = u"تعذر الاتصال بالسيرفر للتحقق من التحديثات"_s;
const QString kBadLink = u"رابط التحديث غير موجود أو غير صحيح"_s;
const QString kDownloadFailed = u"تعذر تحميل التحديث. تحقق من الاتصال وحاول مرة أخرى"_s;
const QString kNotReady = u"ملف التحديث غير جاهز للتثبيت"_s;
const QString kFileMissing = u"ملف التحديث غير موجود. أعد تحميله مرة أخرى"_s;
const QString kInstallerFailed = u"تعذر فتح مثبت التحديث"_s;
const QString kReadyNotice = u"تم تحميل التحديث وهو جاهز للتثبيت. افتح صفحة التحديثات واضغط «تثبيت الآن»."_s;

// Thrown inside a download the user cancelled.
struct DownloadCancelled {};

// Build 42 gives "tavlem-update-42", with ".sig" and ".run" added for its two companions. The
// signed manifest must carry this same name, so changing the pattern makes packages signed under
// the old one unacceptable.
QString packageFileName(int latestBuild) { return u"tavlem-update-%1"_s.arg(latestBuild); }
// The signed manifest kept beside a downloaded package, and the copy that is started.
QString manifestPathOf(const QString& package) { return package + u".sig"_s; }
QString launchPathOf(const QString& package) { return package + u".run"_s; }

// Either the code or a mention of one of the two columns is enough to ask for the retry without
// them.
bool isSizeColumnError(const BackendError& error) {
    const QString text = error.searchText();
    return error.code() == u"42703"_s || text.contains(u"android_file_size_mb"_s) ||
           text.contains(u"windows_file_size_mb"_s);
}

// The manifest of a package for `latestBuild` named `fileName`: a package signed
// for another build or name is refused, so an older signed package cannot be
// replayed under a newer build number, nor its name lead out of the folder.
UpdateManifest acceptManifest(const QByteArray& signedManifest, const QByteArray& publicKey, int latestBuild,
                              const QString& fileName) {
    // Throws on a bad signature, so the comparison below works on signed values only.
    const UpdateManifest manifest = UpdatePackageSignature::verify(signedManifest, publicKey);
    if (manifest.latestBuild != latestBuild || manifest.fileName != fileName)
        throw TavlemError(u"Update signature rejected: signed for another package"_s);
    return manifest;
}

QByteArray readCapped(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Reads one byte past the limit, up to 16385, so that an oversized manifest is refused as too
    // large rather than cut short and parsed. An unreadable file gives empty bytes, which verify
    // refuses as well.
    return file.read(UpdatePackageSignature::kMaxSignedManifestBytes + 1);
}
} // namespace

UpdateService::UpdateService(Settings settings, QObject* parent) : QObject(parent), m_settings(std::move(settings)) {
    // The timer fires once for each start and only delivers a progress notice that
    // notifyDownloadProgress had held back.
    m_progressNotice.setSingleShot(true);
    connect(&m_progressNotice, &QTimer::timeout, this, &UpdateService::notifyDownloadProgress);
}

UpdateService::~UpdateService() { stop(); }

UpdateService::Settings UpdateService::buildSettings() {
    Settings settings;
    // Client and exit are not filled in here; where they are empty, client() uses the shared
    // backend and installUpdate quits through QCoreApplication.
    settings.publicKey = BuildInfo::updatePublicKey();
    settings.installed = {QCoreApplication::applicationVersion(), BuildInfo::buildNumber()};
    return settings;
}

BackendClient& UpdateService::client() const {
    return m_settings.client ? *m_settings.client : BackendClient::instance();
}

QString UpdateService::updatesDir() const { return QDir(AppPaths::applicationSupportDir()).filePath(u"updates"_s); }

std::optional<double> UpdateService::downloadProgress() const {
    // An unknown total gives no value rather than 0, so "unknown" and "not begun" stay distinct.
    // With 5 of 20 bytes the result is 0.25; the clamp covers an advertised size smaller than the
    // real file.
    if (m_totalBytes <= 0) return std::nullopt;
    return std::clamp(double(m_downloadedBytes) / double(m_totalBytes), 0.0, 1.0);
}

bool UpdateService::isMandatory() const {
    if (!m_update) return false;
    // With build 40 installed and a minimum of 42 the update is mandatory even when the row does
    // not force it.
    return m_update->forceUpdate || (m_installed && m_installed->buildNumber < m_update->minRequiredBuild);
}

bool UpdateService::isPending() const {
    // m_update may still hold the last known update while a new check runs, so the phase has to be
    // tested as well. A failed download still counts as pending.
    return m_update && m_phase != UpdatePhase::Idle && m_phase != UpdatePhase::Checking &&
           m_phase != UpdatePhase::UpToDate;
}

void UpdateService::loadPreferences() {
    if (m_preferencesLoaded) return;
    // Automatic download is on until the user has stored a choice.
    m_autoDownload = AppPreferences::instance().getBool(kAutoDownloadKey).value_or(true);
    m_preferencesLoaded = true;
    emit changed();
}

QCoro::Task<void> UpdateService::start(QObject* context) {
    QPointer<QObject> page(context);
    loadPreferences();
    // The check finishes before the listener is set up, and a page closed in the meantime gets
    // neither a listener nor a prompt.
    co_await refresh();
    if (!page) co_return;
    followUpdateRow(page);
    promptWhenMandatory(page);
}

QCoro::Task<void> UpdateService::checkAndPrompt(QObject* context) {
    QPointer<QObject> page(context);
    co_await refresh();
    // Runs even when refresh returned at once because of a running check or download, and then
    // judges the update known so far.
    if (page) promptWhenMandatory(page);
}

QCoro::Task<void> UpdateService::refresh() {
    // A second check would overwrite the phase that the running check or download relies on.
    if (m_phase == UpdatePhase::Checking || m_phase == UpdatePhase::Downloading) co_return;
    loadPreferences();
    // Kept for two later decisions: whether a ready package can stay ready, and which phase to
    // return to when the check fails.
    const UpdatePhase before = m_phase;
    m_phase = UpdatePhase::Checking;
    m_errorMessage.clear();
    emit changed();
    QPointer<UpdateService> self(this);
    try {
        m_installed = m_settings.installed;
        const std::optional<QVariantMap> row = co_await fetchUpdateRow();
        if (!self) co_return;
        const QVariant active = row ? row->value(u"is_active"_s) : QVariant();
        // No row, an inactive row and an is_active that is not a real boolean all count as no
        // update, which also discards a saved package.
        if (!row || active.typeId() != QMetaType::Bool || !active.toBool()) {
            becomeUpToDate();
            co_return;
        }
        const AppUpdateInfo info = AppUpdateInfo::fromRow(*row);
        const bool mandatory = info.forceUpdate || m_installed->buildNumber < info.minRequiredBuild;
        // One reason is enough: an older build, an older version text or a mandatory update. Build
        // 40 against 42 is due whatever the versions say.
        const bool due = m_installed->buildNumber < info.latestBuild ||
                         UpdateVersions::compare(info.latestVersion, m_installed->version) > 0 || mandatory;
        if (!due) {
            becomeUpToDate();
            co_return;
        }
        // Has to be worked out before m_update is replaced below.
        const bool changedUpdate =
            !m_update || m_update->latestBuild != info.latestBuild || m_update->downloadUrl != info.downloadUrl;
        m_update = info;
        // A package already checked for the same build and link stays ready without being hashed
        // again. Otherwise the saved one is verified, or cleared when it does not fit.
        if (!changedUpdate && before == UpdatePhase::ReadyToInstall) {
            m_phase = UpdatePhase::ReadyToInstall;
        } else {
            const bool restored = co_await restoreReadyDownload(info);
            if (!self) co_return;
            m_phase = restored ? UpdatePhase::ReadyToInstall : UpdatePhase::Available;
        }
        emit changed();
        // Comes after the phase is settled, since only Available may start a download.
        maybeStartAutoDownload();
    } catch (const std::exception& error) {
        tlog::warn(kLogTag, u"Update check failed: "_s + errorText(error));
        if (!self) co_return;
        m_errorMessage = kCheckFailed;
        // With a known update the earlier phase returns, so a package that was ready can still be
        // installed after an offline check. Only a check with nothing known ends as Failed.
        m_phase = m_update ? before : UpdatePhase::Failed;
        emit changed();
    }
}

QCoro::Task<std::optional<QVariantMap>> UpdateService::fetchUpdateRow() {
    const TableQuery query = client().from(u"v2_app_updates"_s).eq(u"id"_s, kAppId).limit(1);
    const QString allColumns = kRowColumns + kSizeColumns;
    try {
        // Both attempts select on their own copy of the filtered query, so the second does not
        // inherit the first one's columns.
        TableQuery withSizes = query;
        std::optional<QVariantMap> row = co_await withSizes.select(allColumns).maybeSingle();
        co_return row;
    } catch (const BackendError& error) {
        // Other backend errors go on to refresh, which reports them as a failed check.
        if (!isSizeColumnError(error)) throw;
    }
    // An older backend without the size columns.
    TableQuery withoutSizes = query;
    std::optional<QVariantMap> row = co_await withoutSizes.select(kRowColumns).maybeSingle();
    co_return row;
}

void UpdateService::becomeUpToDate() {
    m_update.reset();
    m_phase = UpdatePhase::UpToDate;
    // The saved package has no further use once no update is due, so its files go too.
    clearSavedDownload(true);
    emit changed();
}

bool UpdateService::isInsideUpdatesDir(const QString& path) const {
    // Canonical paths resolve links and "..", and are empty for something that does not exist, so
    // a missing file counts as outside. The added slash keeps a sibling such as "updates-old" from
    // passing as "updates".
    const QString folder = QFileInfo(updatesDir()).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

void UpdateService::clearSavedDownload(bool deleteFile) {
    AppPreferences& preferences = AppPreferences::instance();
    // Read before the keys are removed below, since it tells which files to delete.
    const QString path = preferences.getString(kReadyPathKey);
    // A saved path outside the folder is only forgotten, never deleted.
    if (deleteFile && !path.isEmpty() && isInsideUpdatesDir(path)) {
        QFile::remove(path);
        QFile::remove(manifestPathOf(path));
        QFile::remove(launchPathOf(path));
    }
    preferences.remove(kReadyBuildKey);
    preferences.remove(kReadyUrlKey);
    preferences.remove(kReadyPathKey);
    // Emptying the path also makes installUpdate refuse until a new package is ready.
    m_readyFilePath.clear();
    m_downloadedBytes = 0;
    m_totalBytes = 0;
}

QCoro::Task<bool> UpdateService::isVerifiedPackage(QString path, int latestBuild) {
    try {
        // The expected name is taken from the path itself, so a package that was renamed on disk
        // no longer fits its manifest.
        const UpdateManifest manifest = acceptManifest(readCapped(manifestPathOf(path)), m_settings.publicKey,
                                                       latestBuild, QFileInfo(path).fileName());
        const bool matches = co_await UpdatePackageSignature::fileMatches(path, manifest);
        co_return matches;
    } catch (const std::exception& error) {
        tlog::warn(kLogTag, u"Saved update refused: "_s + errorText(error));
        co_return false;
    }
}

QCoro::Task<bool> UpdateService::restoreReadyDownload(AppUpdateInfo update) {
    const AppPreferences& preferences = AppPreferences::instance();
    const QString path = preferences.getString(kReadyPathKey);
    // Build, link and place must all fit before the costly hash is run. The same build under a new
    // link, for example, drops the saved package and leads to a fresh download.
    const bool saved = preferences.getInt(kReadyBuildKey) == update.latestBuild &&
                       preferences.getString(kReadyUrlKey) == update.downloadUrl && !path.isEmpty() &&
                       QFileInfo(path).isFile() && isInsideUpdatesDir(path);
    QPointer<UpdateService> self(this);
    bool verified = false;
    if (saved) verified = co_await isVerifiedPackage(path, update.latestBuild);
    if (!self) co_return false;
    if (!verified) {
        clearSavedDownload(true);
        co_return false;
    }
    m_readyFilePath = path;
    // Equal numbers make downloadProgress report 1.0 for a restored package.
    m_downloadedBytes = m_totalBytes = QFileInfo(path).size();
    co_return true;
}

void UpdateService::maybeStartAutoDownload() {
    // The task is not awaited: the download runs on by itself and reports through changed().
    // Requiring Available keeps a package that is ready, or a download that has just failed, from
    // being fetched again here.
    if (m_autoDownload && m_phase == UpdatePhase::Available && m_update) downloadUpdate();
}

void UpdateService::fail(const QString& message) {
    m_errorMessage = message;
    m_phase = UpdatePhase::Failed;
    emit changed();
}

void UpdateService::notifyDownloadProgress() {
    // A late timer must not announce anything once the download has ended.
    if (m_phase != UpdatePhase::Downloading) return;
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastProgressNotice);
    // Holds notices to one for each interval. If the interval were 100 ms and the last notice 30
    // ms old, the timer would be set to the remaining 70 ms and then call this method again.
    if (since >= kProgressInterval) {
        // Drops a waiting notice, which this one makes superfluous.
        m_progressNotice.stop();
        m_lastProgressNotice = now;
        emit changed();
    } else if (!m_progressNotice.isActive()) {
        // The last bytes of a burst are announced once the interval is over.
        m_progressNotice.start(kProgressInterval - since);
    }
}

QCoro::Task<void> UpdateService::downloadUpdate() {
    if (!m_update || m_phase == UpdatePhase::Downloading || m_phase == UpdatePhase::Checking) co_return;
    // A copy keeps build and link the same across the waits below.
    const AppUpdateInfo update = *m_update;
    // Strict parsing makes a malformed link invalid, which isAllowedUrl then refuses, instead of
    // having it repaired silently.
    const QUrl url(update.downloadUrl, QUrl::StrictMode);
    if (update.downloadUrl.isEmpty() || !UpdateDownload::isAllowedUrl(url)) {
        fail(kBadLink);
        co_return;
    }
    m_cancel = false;
    m_downloadedBytes = 0;
    // The size from the row is only a first estimate; the server's content length replaces it once
    // it is known.
    m_totalBytes = m_update->advertisedFileSizeBytes();
    m_errorMessage.clear();
    m_phase = UpdatePhase::Downloading;
    emit changed();
    QPointer<UpdateService> self(this);
    // As a child of the service it goes when the service goes. Its destructor aborts the request,
    // so the waiting call below wakes up and finds self empty.
    QPointer<UpdateDownload> download = new UpdateDownload(this);
    m_download = download;

    const QDir folder(updatesDir());
    folder.mkpath(u"."_s);
    const QString target = folder.filePath(packageFileName(update.latestBuild));
    const QString part = target + u".part"_s;
    // Old files are cleared first because QFile::rename does not overwrite an existing target, and
    // an old manifest must not stay beside a new package.
    for (const QString& stale : {part, target, manifestPathOf(target), launchPathOf(target)}) QFile::remove(stale);
    try {
        const QUrl manifestUrl(update.downloadUrl + u".sig"_s);
        // The small manifest comes first, so a wrong signature, build or name ends the run before
        // the package is requested.
        const QByteArray signedManifest =
            co_await download->fetch(manifestUrl, UpdatePackageSignature::kMaxSignedManifestBytes);
        if (!self) co_return;
        // Catches a cancel that arrived when the fetch had already succeeded, so that no exception
        // came from it.
        if (m_cancel) throw DownloadCancelled{};
        const UpdateManifest manifest = acceptManifest(signedManifest, m_settings.publicKey, update.latestBuild,
                                                       packageFileName(update.latestBuild));
        auto progress = [self](qint64 received, qint64 contentLength) {
            if (!self) return;
            // A newly learned total is announced at once, past the interval, because it changes
            // the whole progress display; later chunks take the throttled way.
            const bool sized = contentLength > 0 && self->m_totalBytes != contentLength;
            if (sized) self->m_totalBytes = contentLength;
            self->m_downloadedBytes = received;
            if (sized) {
                self->m_lastProgressNotice = std::chrono::steady_clock::now();
                emit self->changed();
            } else {
                self->notifyDownloadProgress();
            }
        };
        const UpdateDownload::Result result = co_await download->toFile(url, part, progress);
        if (!self) co_return;
        if (m_cancel) throw DownloadCancelled{};
        // Compared only when the server gave a length, since m_totalBytes may otherwise be just
        // the advertised estimate. 800 bytes received of 1000 announced fails here.
        if (m_totalBytes > 0 && result.contentLength > 0 && result.received != m_totalBytes)
            throw TavlemError(u"Incomplete update download"_s);
        // The signed size and digest decide, whatever length the server claimed. Until this passes
        // the bytes exist only under the ".part" name.
        if (result.received != manifest.size || result.sha256 != manifest.sha256)
            throw TavlemError(u"Update package does not match its signature"_s);
        // The manifest is stored before the package gets its final name, so a finished package
        // does not appear without one. QSaveFile puts the file in place only on commit.
        QSaveFile manifestFile(manifestPathOf(target));
        if (!manifestFile.open(QIODevice::WriteOnly) || manifestFile.write(signedManifest) != signedManifest.size() ||
            !manifestFile.commit())
            throw TavlemError(u"Cannot keep the update signature"_s);
        if (!QFile::rename(part, target)) throw TavlemError(u"Cannot keep the update file"_s);
        m_progressNotice.stop();
        m_readyFilePath = target;
        m_downloadedBytes = result.received;
        AppPreferences& preferences = AppPreferences::instance();
        // Written only after both files are in place; these three values are what
        // restoreReadyDownload compares on a later run.
        preferences.setInt(kReadyBuildKey, update.latestBuild);
        preferences.setString(kReadyUrlKey, update.downloadUrl);
        preferences.setString(kReadyPathKey, target);
        m_phase = UpdatePhase::ReadyToInstall;
        m_errorMessage.clear();
        emit changed();
        if (m_notice) m_notice(kReadyNotice, kReadyNoticeDuration);
    } catch (const DownloadCancelled&) {
        // Handled with the cancelled network error below.
    } catch (const std::exception& error) {
        // An abort by the user surfaces as an ordinary exception too, so the flag decides whether
        // this was a failure worth showing.
        if (self && !m_cancel) {
            tlog::warn(kLogTag, u"Update download failed: "_s + errorText(error));
            m_progressNotice.stop();
            fail(kDownloadFailed);
        }
    }
    // After a success the part file has already been renamed and this finds nothing; in the other
    // cases it removes the partial bytes.
    QFile::remove(part);
    if (download) download->deleteLater();
    if (!self) co_return;
    // A cancelled update goes back to Available and can be started again by hand.
    // maybeStartAutoDownload is not called here, as it would at once undo the cancel.
    if (m_cancel) {
        m_progressNotice.stop();
        m_phase = UpdatePhase::Available;
        m_errorMessage.clear();
        m_downloadedBytes = 0;
        emit changed();
    }
    if (m_download == download) m_download = nullptr;
    m_cancel = false;
}

void UpdateService::cancelDownload() {
    if (m_phase != UpdatePhase::Downloading) return;
    // The flag must be set before the abort, because aborting can resume downloadUpdate right away
    // and it reads the flag to tell a cancel from a failure.
    m_cancel = true;
    if (m_download) m_download->abort();
}

QCoro::Task<UpdateInstallResult> UpdateService::installUpdate() {
    if (m_phase != UpdatePhase::ReadyToInstall || m_readyFilePath.isEmpty()) {
        fail(kNotReady);
        co_return UpdateInstallResult::Failed;
    }
    const QString path = m_readyFilePath;
    if (!QFileInfo(path).isFile()) {
        // The package is already gone, so only the saved record is dropped.
        clearSavedDownload(false);
        fail(kFileMissing);
        co_return UpdateInstallResult::Failed;
    }
    // The started file is a fresh copy whose bytes were checked as they were
    // written, so a package changed after its download is never run.
    const QString launchPath = launchPathOf(path);
    // copyMatching refuses to write over an existing file, so a copy left by an earlier attempt
    // has to go first.
    QFile::remove(launchPath);
    QPointer<UpdateService> self(this);
    bool verified = false;
    try {
        const UpdateManifest manifest =
            acceptManifest(readCapped(manifestPathOf(path)), m_settings.publicKey, m_update ? m_update->latestBuild : 0,
                           QFileInfo(path).fileName());
        verified = co_await UpdatePackageSignature::copyMatching(path, launchPath, manifest);
    } catch (const std::exception& error) {
        tlog::warn(kLogTag, u"Update installer failed: "_s + errorText(error));
    }
    if (!self) co_return UpdateInstallResult::Failed;
    // Reached both after an exception and after a plain mismatch. The stored files are deleted, so
    // the next attempt has to download again.
    if (!verified) {
        tlog::warn(kLogTag, u"Update installer failed: the package no longer matches its signature"_s);
        clearSavedDownload(true);
        fail(kInstallerFailed);
        co_return UpdateInstallResult::Failed;
    }
    // The copy is a newly created file, and on Unix-like systems such a file cannot be run until
    // it gets the execute permission.
    QFile::setPermissions(launchPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QProcess::startDetached(launchPath, {})) {
        tlog::warn(kLogTag, u"Update installer failed: the package could not be started"_s);
        // Does not go through fail(): the phase stays ReadyToInstall, so the user can try again
        // with the same verified package.
        m_errorMessage = kInstallerFailed;
        emit changed();
        co_return UpdateInstallResult::Failed;
    }
    auto exit = m_settings.exit ? m_settings.exit : [](int code) { QCoreApplication::exit(code); };
    // The delay lets this call return its result before the application quits. The timer is tied
    // to the service and dies with it.
    QTimer::singleShot(kExitDelay, this, [exit] { exit(0); });
    co_return UpdateInstallResult::InstallerOpened;
}

void UpdateService::setAutoDownloadEnabled(bool value) {
    // Before the preferences are loaded even an equal value is stored, since m_autoDownload is
    // then not yet the user's choice. Marking them as loaded keeps loadPreferences from
    // overwriting the new value later.
    if (value == m_autoDownload && m_preferencesLoaded) return;
    m_autoDownload = value;
    m_preferencesLoaded = true;
    emit changed();
    AppPreferences::instance().setBool(kAutoDownloadKey, value);
    if (value) maybeStartAutoDownload();
}

void UpdateService::followUpdateRow(QObject* context) {
    // One channel serves the service until stop() clears it.
    if (m_channel) return;
    QPointer<QObject> page(context);
    try {
        RealtimeChannel* channel = client().realtime().channel(u"tavlem_app_update_listener"_s);
        // Listens for every kind of change, but only on this app's own row.
        channel->onPostgresChanges(u"*"_s, u"public"_s, u"v2_app_updates"_s, u"id=eq."_s + kAppId);
        connect(channel, &RealtimeChannel::change, this, [this, page] {
            // The event's content is not used: a change only triggers a full check, so all
            // decisions stay in refresh.
            if (page) checkAndPrompt(page);
        });
        connect(channel, &RealtimeChannel::statusChanged, this, [](RealtimeStatus status, const QString& error) {
            if (status == RealtimeStatus::ChannelError || status == RealtimeStatus::TimedOut)
                tlog::warn(kLogTag, u"Update realtime listener failed: "_s + error);
        });
        // Subscribing comes after the connections, so that an early status or change is not
        // missed.
        channel->subscribe();
        // Set only when nothing threw, so a later start() can try again after a failure.
        m_channel = channel;
    } catch (const std::exception& error) {
        tlog::warn(kLogTag, u"Update realtime listener failed: "_s + errorText(error));
    }
}

void UpdateService::promptWhenMandatory(QObject* context) {
    if (!m_update || !m_installed || !isMandatory() || m_dialogShown || !m_prompt || !context) return;
    // Set before the prompt opens, so a dialog that closes immediately still leaves the flag
    // cleared. While it is set, further checks open no second dialog; once it is cleared, the next
    // check may prompt again.
    m_dialogShown = true;
    m_prompt(context, [self = QPointer<UpdateService>(this)] {
        if (self) self->m_dialogShown = false;
    });
}

void UpdateService::stop() {
    // Ends a running transfer, so that the coroutine waiting on it is woken.
    if (m_download) m_download->abort();
    m_download = nullptr;
    QPointer<RealtimeChannel> channel = m_channel;
    m_channel = nullptr;
    // The destructor can run when the shared backend is not initialized, and client() would then
    // reach for it. A client passed in the settings needs no such test.
    if (channel && (m_settings.client || BackendClient::isInitialized()))
        client().realtime().removeChannel(channel.data());
}
