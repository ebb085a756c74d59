#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// Lets one process per user and data folder run. The first process listens on
// a local socket in the user's private runtime folder (owner-only access); a
// later process connects, asks it to come to the front and ends. The request
// carries nothing else: the running process only raises its window.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `instanceId` names the application (a build setting).
    explicit SingleInstanceGuard(QString instanceId, QObject* parent = nullptr);

    // True when this is the first process (it now listens); false when another
    // one runs and was asked to come to the front.
    bool claim();

    QString socketPath() const { return m_socketPath; }

signals:
    // Another start was refused; bring the window to the front.
    void activationRequested();

private:
    void acceptPending();

    QString m_socketPath;
    QLocalServer m_server;
};
