#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class BackendError;
struct PullContext;

// How a table pulled by a cursor on the server change time is read and written.
struct CursorTablePullerSpec {
    QString table;  // server table, local table and outbox entity
    QString target; // the mirror sync's name for it, and its cursor target
    QString columns;
    // Read again with these columns when `lacksColumn` accepts the server's error.
    QString fallbackColumns;
    std::function<bool(const BackendError&)> lacksColumn;
    // The key of a server row (empty: the row is ignored).
    std::function<QString(const QVariantMap& row)> key;
    // Unsent work names the row by its document id too.
    bool skipByDocId = false;
    // Writes one server row (live or deleted) through the store.
    std::function<void(const QVariantMap& row, const QString& key, const QString& deviceId, const QString& shopId)>
        write;
    // A record pull found no row: the row is gone on the server.
    std::function<void(const QString& key, const QString& ownDeviceId, const QString& shopId)> markMissing;
    // Runs after a pull that wrote rows (the debt clean-up of transactions).
    std::function<QCoro::Task<void>(QString shopId)> afterPull;
};

// Pulls a table that grows with the shop's history (debts, customers): in
// full while the device has no cursor or no rows of it, afterwards only the
// rows changed since the cursor. Pages are written in slices of one
// transaction each, a turn of the event loop between them; a row that
// unsent local work names is left alone, counted present, and pulled again
// once that work is uploaded. The cursor is saved after the last page.
// `context` outlives the puller.
class CursorTablePuller {
public:
    CursorTablePuller(CursorTablePullerSpec spec, PullContext& context) : m_spec(std::move(spec)), m_context(context) {}

    QCoro::Task<void> syncFromSupabase(QString shopId);
    QCoro::Task<void> syncRecordFromSupabase(QString key, QString shopId);

private:
    void syncRow(const QVariantMap& row, const QString& key, const QString& deviceId, const QString& shopId);

    CursorTablePullerSpec m_spec;
    PullContext& m_context;
};
