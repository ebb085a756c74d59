#include "app/single_instance_guard.h"

#include "utils/app_paths.h"
#include "utils/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {
constexpr int kConnectTimeoutMs = 1000;
} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString instanceId, QObject* parent) : QObject(parent) {
    // One instance per user and data folder; the runtime folder belongs to the user alone.
    const QByteArray folderKey =
        QCryptographicHash::hash(AppPaths::applicationSupportDir().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = AppPaths::applicationSupportDir();
    QDir().mkpath(runtime);
    m_socketPath = QDir(runtime).filePath(
        QStringLiteral("%1-%2-%3.sock").arg(instanceId).arg(::getuid()).arg(QString::fromLatin1(folderKey)));
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptPending);
}

bool SingleInstanceGuard::claim() {
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket file left by a crashed run is removed first.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server.listen(m_socketPath)) {
        tlog::warn(QStringLiteral("Main"),
                   QStringLiteral("Single-instance guard unavailable: ") + m_server.errorString());
        return true;
    }
    return true;
}

void SingleInstanceGuard::acceptPending() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Whatever the other process sends is not read: a connection only asks for the window.
        socket->disconnectFromServer();
        tlog::info(QStringLiteral("Main"), QStringLiteral("Second instance blocked."));
        emit activationRequested();
    }
}
