#pragma once

#include "sync/mirror/local_snapshot_reconciler.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

struct PullContext;

// How one server table is copied into the local table of the same name: its
// query, whether unsent local work keeps a row back, how a row reaches the
// store, and how a row gone from the server is removed.
struct TablePullerSpec {
    QString table;   // server table, local table and outbox entity
    QString target;  // the mirror sync's name for it
    QString columns; // with id and server_updated_at, the order it is read in
    bool skipUnsent = false;
    // The whole row loop is one change-bus batch.
    bool batchRows = false;
    LocalSnapshotReconciler::Options reconcile;
    // Writes one server row (live or deleted) through the store; deviceId is
    // the row's device id, else this device's.
    std::function<void(const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId)>
        write;
    // A record pull found no row: the row is gone on the server.
    std::function<void(const QString& id, const QString& ownDeviceId, const QString& shopId)> markMissing;
    // When set, completes the rows read (with what the server keeps outside them) before they are written.
    std::function<QCoro::Task<QList<QVariantMap>>(QList<QVariantMap> rows, QString shopId)> complete;
};

// The full and record pulls shared by the tables whose rows are copied one by
// one (machines, wallets, repair jobs, categories, treasuries and their links):
// each server row is merged into its server identity, written, and stamped
// with the server's times; a full read then soft-deletes the local rows it
// began with that the server no longer has. Rows are written in slices of one transaction each,
// with an event-loop turn between slices. `context` outlives the puller.
class TablePuller {
public:
    TablePuller(TablePullerSpec spec, PullContext& context) : m_spec(std::move(spec)), m_context(context) {}

    QCoro::Task<void> syncFromSupabase(QString shopId);
    QCoro::Task<void> syncRecordFromSupabase(QString id, QString shopId);

private:
    // Every server row of the shop, in change order.
    QCoro::Task<QList<QVariantMap>> readAll(QString shopId);
    // Writes rows (identity, store, server times) in slices; returns the ids read.
    QCoro::Task<QSet<QString>> writeRows(QList<QVariantMap> rows, QString shopId, bool skipUnsent);
    void writeRow(const QVariantMap& row, const QString& deviceId, const QString& shopId);

    TablePullerSpec m_spec;
    PullContext& m_context;
};
