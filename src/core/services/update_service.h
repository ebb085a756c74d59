#pragma once

#include "services/app_update_info.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class BackendClient;
class RealtimeChannel;
class UpdateDownload;

enum class UpdatePhase { Idle, Checking, UpToDate, Available, Downloading, ReadyToInstall, Failed };
enum class UpdateInstallResult { InstallerOpened, Failed };

// Keeps the installed application up to date: reads the published update row,
// downloads the package into the "updates" folder of the application-support
// folder, keeps a finished download across restarts and starts it on request.
// A package is trusted only through its signed manifest ("<link>.sig"): it is
// checked after the download, on every restore and again while it is copied
// for launch, and only the copied, checked bytes are started.
class UpdateService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kProgressInterval{120};
    static constexpr std::chrono::milliseconds kExitDelay{700};
    static constexpr std::chrono::seconds kReadyNoticeDuration{6};
    static inline const QString kAppId = QStringLiteral("tavlem");
    static inline const QString kAutoDownloadKey = QStringLiteral("app_update_auto_download_enabled");
    static inline const QString kReadyBuildKey = QStringLiteral("app_update_ready_build");
    static inline const QString kReadyUrlKey = QStringLiteral("app_update_ready_url");
    static inline const QString kReadyPathKey = QStringLiteral("app_update_ready_path");

    struct Settings {
        // The publisher's Ed25519 public key (base64 of the raw key); the build's by default.
        QByteArray publicKey;
        InstalledAppVersion installed;
        // Null: the shared backend client.
        BackendClient* client = nullptr;
        // Ends the process after the package started (QCoreApplication::exit by default).
        std::function<void(int code)> exit;
    };
    // Shows a success notice (the finished download) for `duration`.
    using NoticeSink = std::function<void(const QString& message, std::chrono::milliseconds duration)>;
    // Shows the mandatory-update dialog over `context`; calls `closed` when it goes.
    using MandatoryPrompt = std::function<void(QObject* context, std::function<void()> closed)>;

    explicit UpdateService(Settings settings, QObject* parent = nullptr);
    ~UpdateService() override;
    // The build's settings: its public key, version and build number.
    static Settings buildSettings();

    void setMandatoryPrompt(MandatoryPrompt prompt) { m_prompt = std::move(prompt); }
    void setNoticeSink(NoticeSink sink) { m_notice = std::move(sink); }
    QString updatesDir() const;

    // Reads the automatic-download choice, checks, then follows the update row
    // while `context` lives and prompts when the update is mandatory.
    QCoro::Task<void> start(QObject* context);
    // A check, then the mandatory prompt while `context` lives.
    QCoro::Task<void> checkAndPrompt(QObject* context);
    QCoro::Task<void> refresh();
    QCoro::Task<void> downloadUpdate();
    void cancelDownload();
    QCoro::Task<UpdateInstallResult> installUpdate();
    void setAutoDownloadEnabled(bool value);
    // Ends a running download and the row subscription.
    void stop();

    UpdatePhase phase() const { return m_phase; }
    const std::optional<AppUpdateInfo>& update() const { return m_update; }
    const std::optional<InstalledAppVersion>& installedVersion() const { return m_installed; }
    qint64 downloadedBytes() const { return m_downloadedBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    const QString& errorMessage() const { return m_errorMessage; }
    const QString& readyFilePath() const { return m_readyFilePath; }
    bool autoDownloadEnabled() const { return m_autoDownload; }
    // Fraction 0..1, or none when the size is unknown.
    std::optional<double> downloadProgress() const;
    qint64 advertisedFileSizeBytes() const { return m_update ? m_update->advertisedFileSizeBytes() : 0; }
    bool isMandatory() const;
    // An update is known and the phase is neither idle, checking nor up to date.
    bool isPending() const;

signals:
    void changed();

private:
    QCoro::Task<std::optional<QVariantMap>> fetchUpdateRow();
    QCoro::Task<bool> restoreReadyDownload(AppUpdateInfo update);
    QCoro::Task<bool> isVerifiedPackage(QString path, int latestBuild);
    void clearSavedDownload(bool deleteFile);
    bool isInsideUpdatesDir(const QString& path) const;
    void becomeUpToDate();
    void fail(const QString& message);
    void loadPreferences();
    void maybeStartAutoDownload();
    void notifyDownloadProgress();
    void followUpdateRow(QObject* context);
    void promptWhenMandatory(QObject* context);
    BackendClient& client() const;

    Settings m_settings;
    MandatoryPrompt m_prompt;
    NoticeSink m_notice;
    UpdatePhase m_phase = UpdatePhase::Idle;
    std::optional<AppUpdateInfo> m_update;
    std::optional<InstalledAppVersion> m_installed;
    qint64 m_downloadedBytes = 0;
    qint64 m_totalBytes = 0;
    QString m_readyFilePath;
    QString m_errorMessage;
    bool m_autoDownload = true;
    bool m_preferencesLoaded = false;
    bool m_dialogShown = false;
    bool m_cancel = false;
    QTimer m_progressNotice;
    std::chrono::steady_clock::time_point m_lastProgressNotice{};
    QPointer<UpdateDownload> m_download;
    QPointer<RealtimeChannel> m_channel;
};
