#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// The live rows of one shop in one backend table, newest `created_at` first.
// rowsChanged() carries the complete list: once the stream starts, again
// when its realtime channel (re)joins, and after every change of the shop's
// rows. Each list is read anew from the backend, so it is always whole and in
// order, whatever the change event carried. Deleting the stream ends it.
class ShopRowsStream : public QObject {
    Q_OBJECT
public:
    ShopRowsStream(QString table, QString shopId, QObject* parent = nullptr);

    const QString& shopId() const { return m_shopId; }

signals:
    void rowsChanged(const QList<QVariantMap>& rows);
    // A read failed (no network, no access); the stream goes on with the next change.
    void readFailed(const QString& message);

private:
    // Changes that arrive during a read ask for exactly one more read after it.
    void requestReload();
    QCoro::Task<void> reload();

    QString m_table;
    QString m_shopId;
    bool m_loading = false;
    bool m_reloadAgain = false;
};
