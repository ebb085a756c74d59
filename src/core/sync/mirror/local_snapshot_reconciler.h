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

// The local rows that a complete server read has not returned yet: taken
// before the read begins, each server row crosses its key off, and only what
// is left may be removed. Memory and work follow the device's rows, not the
// server's (a till holding the newest few hundred of 500k invoices keeps a few
// hundred ids), and a row written locally while the read runs is never taken
// for one the server dropped. Every puller that removes rows keeps them so.
template <class Key>
struct UnseenLocalKeys {
    QSet<Key> unseen;
    bool serverAnswered = false; // the read returned at least one row

    void seen(const Key& key) {
        unseen.remove(key);
        serverAnswered = true;
    }
};
using UnseenLocalRows = UnseenLocalKeys<QString>;

// Soft-deletes local rows that a complete server read no longer returns, but
// only while the outbox holds nothing unsent for that table or for the tables
// that depend on it.
class LocalSnapshotReconciler {
public:
    using Options = LocalSnapshotReconcileOptions;

    // True when the shop has no active outbox row of any of `entities`.
    bool canReconcile(const QStringList& entities, const QString& shopId);
    // The live local ids of the shop's rows, read in slices (yielding between them).
    QCoro::Task<UnseenLocalRows> snapshot(QString table, QString shopId);
    // Soft-deletes, in one transaction, the live rows the complete read left unseen.
    void removeUnseen(const QString& entity, const UnseenLocalRows& snapshot, const QString& shopId,
                      const QString& table, const Options& options = {});
};
