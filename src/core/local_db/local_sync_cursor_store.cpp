/*
 * Reads and writes the saved pull position of a shop and target in one SQLite table, and tells
 * whether a given table holds rows for a shop. A cursor may be saved only after the rows it covers
 * are committed, since the save itself is not forced to disk. Calls fetch the opened database
 * anew, and the store keeps no state of its own.
 */
#include "local_db/local_sync_cursor_store.h"

#include "local_db/tavlem_local_database.h"

#include <QDateTime>

LocalSyncCursorStore& LocalSyncCursorStore::instance() {
    static LocalSyncCursorStore store;
    return store;
}

QString LocalSyncCursorStore::getCursor(const QString& shopId, const QString& target) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const DbRow row = db.selectOne(
        QStringLiteral("SELECT last_cursor FROM local_table_sync_state WHERE shop_id = ? AND target = ? LIMIT 1"),
        {shopId, target});
    const QVariant value = row.value(QStringLiteral("last_cursor"));
    // No saved row and a NULL column both end here.
    if (!value.isValid() || value.isNull()) return {};
    const QString cursor = value.toString().trimmed();
    return cursor.isEmpty() ? QString() : cursor;
}

void LocalSyncCursorStore::saveCursor(const QString& cursor, const QString& shopId, const QString& target) {
    const QString trimmed = cursor.trimmed();
    if (trimmed.isEmpty()) return;
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Not waited for on the disk: the rows it covers were committed before it
    // (the write-ahead log keeps that order), so a power cut can only leave an
    // older cursor, from which the next pull reads those rows again.
    db.transactionWithoutDiskWait([&] {
        // The conflict target needs a unique key on (shop_id, target). On a repeat save created_at
        // keeps the time of the first insert, while the other two times move to now.
        db.execute(QStringLiteral("INSERT INTO local_table_sync_state "
                                  "(shop_id, target, last_cursor, last_success_at, created_at, updated_at) "
                                  "VALUES (?, ?, ?, ?, ?, ?) "
                                  "ON CONFLICT(shop_id, target) DO UPDATE SET "
                                  "last_cursor = excluded.last_cursor, "
                                  "last_success_at = excluded.last_success_at, "
                                  "updated_at = excluded.updated_at"),
                   {shopId, target, trimmed, now, now, now});
    });
}

bool LocalSyncCursorStore::hasLocalRows(const QString& shopId, const QString& table) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // A table name cannot be bound as a parameter, so it is quoted as an identifier with its inner
    // quotes doubled: a"b becomes "a""b".
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    const DbRow row =
        db.selectOne(QStringLiteral("SELECT COUNT(*) AS total FROM \"%1\" WHERE shop_id = ?").arg(quoted), {shopId});
    return row.value(QStringLiteral("total")).toLongLong() > 0;
}
