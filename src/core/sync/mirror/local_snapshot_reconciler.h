#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

// What else blocks a deletion pass, and whether an empty answer may delete.
struct LocalSnapshotReconcileOptions {
    QStringList additionalBlockingEntities;
    // An empty server answer deletes nothing.
    bool keepLocalWhenRemoteSnapshotIsEmpty = false;
};

// Soft-deletes local rows that a complete server read no longer returns, but
// only while the outbox holds nothing unsent for that table or for the tables
// that depend on it.
class LocalSnapshotReconciler {
public:
    using Options = LocalSnapshotReconcileOptions;

    static LocalSnapshotReconciler& instance();

    // True when the shop has no active outbox row of any of `entities`.
    bool canReconcile(const QStringList& entities, const QString& shopId);
    // Reads the local ids in slices (yielding between them) and soft-deletes,
    // in one transaction, the live rows missing from `serverIds`.
    QCoro::Task<void> reconcile(QString entity, QSet<QString> serverIds, QString shopId, QString table,
                                Options options = {});

private:
    LocalSnapshotReconciler() = default;
};
