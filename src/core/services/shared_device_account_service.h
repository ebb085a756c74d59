#pragma once

#include "models/shared_device_account.h"
#include "models/user_permissions.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class RealtimeChannel;

// Staff accounts of a shared device: copies the accounts that allow this
// device into the local table (sign-in works offline when the device's user
// manages the accounts and so receives their secrets; otherwise the server
// checks each password), decides the device
// mode, verifies passwords with a lockout after repeated failures, and follows
// backend changes through two realtime channels. changed() is emitted when a
// run starts and ends, after a sign-in and after lock().
class SharedDeviceAccountService : public QObject {
    Q_OBJECT
public:
    struct InitializeOptions {
        bool refreshBasePermissions = false;
        bool requireRemoteRefresh = false;
        bool syncRemote = true;
    };

    static constexpr int kMaxFailedAttempts = 5;
    static constexpr int kLockoutSeconds = 30;
    static constexpr int kRemoteTimeoutMs = 4000;
    // The failure counter and the lockout are kept here so a restart does not clear them.
    static inline const QString kFailedAttemptsKey = QStringLiteral("shared_device_failed_attempts");
    static inline const QString kLockedUntilKey = QStringLiteral("shared_device_locked_until");

    static SharedDeviceAccountService& instance();

    // Queues one run; runs never overlap and execute in call order.
    QCoro::Task<void> initializeForShop(QString shopId, InitializeOptions options);
    QCoro::Task<void> initializeForShop(QString shopId) {
        return initializeForShop(std::move(shopId), InitializeOptions{});
    }
    // The local accounts that may sign in on this device now.
    QList<SharedDeviceAccount> loadAuthorizedAccounts() const;
    // A null text on success, else the Arabic message to show.
    QCoro::Task<QString> login(QString password, QString username);
    void lock();

    QString currentShopId() const { return m_currentShopId; }
    QString deviceId() const { return m_deviceId; }
    bool isInitialized() const { return m_isInitialized; }
    bool isSharedDeviceMode() const { return m_isSharedDeviceMode; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<SharedDeviceAccount>& currentAccount() const { return m_currentAccount; }

signals:
    void changed();
    void runFinished();

private:
    SharedDeviceAccountService() = default;
    QCoro::Task<void> run(QString shopId, InitializeOptions options);
    QCoro::Task<bool> syncFromBackend(QString shopId, QString deviceId, bool required);
    // The server's verdict on a password of an account whose secrets this device does not
    // hold; none when the server cannot be asked.
    QCoro::Task<std::optional<bool>> checkOnServer(SharedDeviceAccount account, QString password);
    void startChannels();
    void removeChannels();
    int failedAttempts() const;
    std::optional<QDateTime> lockedUntil() const;

    QString m_currentShopId;
    QString m_deviceId;
    bool m_isInitialized = false;
    bool m_isSharedDeviceMode = false;
    bool m_isLoading = false;
    std::optional<SharedDeviceAccount> m_currentAccount;
    std::optional<UserPermissions> m_basePermissions;
    QPointer<RealtimeChannel> m_accountsChannel;
    QPointer<RealtimeChannel> m_deviceChannel;
    quint64 m_nextTicket = 0;
    quint64 m_servingTicket = 0;
};
