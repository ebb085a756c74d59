/*
 * Stores which treasury the money of a source goes to, and looks that link up again. Writes upsert
 * or flag a row by id and then announce the id on the change bus; reads pass over flagged rows and
 * turn the others into records through fromRow. The lookup in resolve prefers the source id and
 * falls back to the name, which upsertLocal stores trimmed and never blank.
 */
#include "local_db/local_treasury_link_store.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

namespace {
const QString kTable = QStringLiteral("v2_treasury_links");
const QString kColumns = QStringLiteral("id, treasury_id, source_type, source_name");

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
} // namespace

// Fills the struct by position, so the order here must match the order of its fields, and each
// column read must be listed in kColumns.
TreasuryLinkRecord TreasuryLinkRecord::fromRow(const DbRow& row) {
    return {StoreValues::text(row.value(QStringLiteral("id"))),
            StoreValues::text(row.value(QStringLiteral("treasury_id"))),
            StoreValues::text(row.value(QStringLiteral("source_type"))),
            StoreValues::text(row.value(QStringLiteral("source_name")))};
}

LocalTreasuryLinkStore& LocalTreasuryLinkStore::instance() {
    static LocalTreasuryLinkStore store;
    return store;
}

void LocalTreasuryLinkStore::upsertLocal(const QString& deviceId, const QString& id, const QString& operationId,
                                         const QString& shopId, const std::optional<QString>& sourceId,
                                         const QString& sourceName, const QString& sourceType,
                                         const QString& treasuryId) {
    const QString name = sourceName.trimmed();
    if (name.isEmpty()) return;
    const QString now = StoreTime::localNow();
    // A row with the same id is overwritten, and made live again if it was deleted; its shop_id,
    // created_at and sync_version stay as they were.
    db().execute(
        QStringLiteral(
            "INSERT INTO v2_treasury_links (id, shop_id, treasury_id, source_type, source_id, source_name, "
            "created_at, updated_at, operation_id, device_id, sync_version, server_updated_at, is_deleted, "
            "deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL) "
            "ON CONFLICT(id) DO UPDATE SET treasury_id = excluded.treasury_id, source_type = excluded.source_type, "
            "source_id = excluded.source_id, source_name = excluded.source_name, updated_at = excluded.updated_at, "
            "operation_id = excluded.operation_id, device_id = excluded.device_id, "
            "server_updated_at = excluded.server_updated_at, is_deleted = 0, deleted_at = NULL"),
        {id, shopId, treasuryId, sourceType, StoreValues::orNull(sourceId), name, now, now, operationId, deviceId,
         now});
    LocalDbChangeBus::instance().notifyRows(kTable, {id});
}

void LocalTreasuryLinkStore::markDeleted(const QString& deviceId, const QString& id, const QString& shopId,
                                         const QString& operationId) {
    const QString now = StoreTime::localNow();
    // The row stays in the table, out of reach of fetchLinks and resolve, and upsertLocal with the
    // same id makes it live again. An empty operation id is stored as NULL.
    db().execute(QStringLiteral("UPDATE v2_treasury_links SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                                "server_updated_at = ?, operation_id = ?, device_id = ? WHERE shop_id = ? AND id = ?"),
                 {now, now, now, operationId.isEmpty() ? QVariant() : QVariant(operationId), deviceId, shopId, id});
    LocalDbChangeBus::instance().notifyRows(kTable, {id});
}

QList<TreasuryLinkRecord> LocalTreasuryLinkStore::fetchLinks(const QString& shopId) {
    QList<TreasuryLinkRecord> links;
    // A NULL is_deleted counts as live. Links are grouped by source type, then sorted by name with
    // ASCII case ignored.
    const DbRows rows = db().select(QStringLiteral("SELECT %1 FROM v2_treasury_links WHERE shop_id = ? AND "
                                                   "COALESCE(is_deleted, 0) = 0 ORDER BY source_type ASC, "
                                                   "source_name COLLATE NOCASE ASC")
                                        .arg(kColumns),
                                    {shopId});
    for (const DbRow& row : rows) links.append(TreasuryLinkRecord::fromRow(row));
    return links;
}

std::optional<TreasuryLinkRecord> LocalTreasuryLinkStore::resolve(const QString& shopId,
                                                                  const std::optional<QString>& sourceId,
                                                                  const QString& sourceName,
                                                                  const QString& sourceType) {
    // " Cash Box " becomes "cash box", which is also what lower(trim(source_name)) makes of a
    // stored "Cash Box".
    const QString nameKey = sourceName.trimmed().toLower();
    const QString idKey = sourceId.value_or(QString()).trimmed();
    // With neither key there is nothing to look up; one of the two is enough to go on.
    if (nameKey.isEmpty() && idKey.isEmpty()) return std::nullopt;
    // A sale resolves one link per cash line: the statements are built once.
    static const QString live = QStringLiteral(
                                    "SELECT %1 FROM v2_treasury_links WHERE shop_id = ? AND "
                                    "COALESCE(is_deleted, 0) = 0 AND source_type = ? AND ")
                                    .arg(kColumns);
    // Only the column list is put into the text; shop, type and key stay bound, so the same text
    // serves every call.
    static const QString bySourceId = live + QStringLiteral("source_id = ? LIMIT 1");
    static const QString byName = live + QStringLiteral("lower(trim(source_name)) = ? LIMIT 1");
    auto& database = db();
    if (!idKey.isEmpty()) {
        const DbRow row = database.selectOne(bySourceId, {shopId, sourceType, idKey});
        // A miss by id is not final: a link saved without a source id, or under another one, can
        // still be found by name below.
        if (!row.isEmpty()) return TreasuryLinkRecord::fromRow(row);
    }
    const DbRow row = database.selectOne(byName, {shopId, sourceType, nameKey});
    if (row.isEmpty()) return std::nullopt;
    return TreasuryLinkRecord::fromRow(row);
}
