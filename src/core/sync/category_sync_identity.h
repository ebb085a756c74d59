#pragma once

#include <QString>

class TavlemDatabaseExecutor;

// Local side of a category whose server row has another id than the local one.
class CategorySyncIdentity {
public:
    CategorySyncIdentity() = delete;

    // Gives the local category the server id (or drops it when the mirror already
    // pulled the server row) and rewrites unsent category and audit payloads and
    // local audit rows that still name the local id; one transaction.
    static void reconcile(TavlemDatabaseExecutor& database, const QString& localId, const QString& serverId,
                          const QString& shopId);
    // Category upserts that failed on the server's unique name get one more
    // series of attempts (once per row).
    static void retryNameConflicts(TavlemDatabaseExecutor& database, const QString& shopId);
};
