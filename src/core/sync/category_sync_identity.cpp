/*
 * Moves local data from a category's local id to its server id, and puts uploads that failed on
 * the name constraint back in the queue. reconcile works through three places that hold the id:
 * the category row, the JSON payloads of outbox rows not yet applied, and the local audit rows.
 * retryNameConflicts changes only outbox rows and leaves a marker in each payload, which limits it
 * to one repair per row.
 */
#include "sync/category_sync_identity.h"

#include "local_db/tavlem_database_executor.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Gives nothing for text that is not a JSON object, arrays included; both callers then leave that
// outbox row as it is.
std::optional<QVariantMap> decodeObject(const QVariant& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8());
    if (!document.isObject()) return std::nullopt;
    return document.object().toVariantMap();
}

QString encode(const QVariantMap& payload) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact));
}
} // namespace

void CategorySyncIdentity::reconcile(TavlemDatabaseExecutor& database, const QString& localId, const QString& serverId,
                                     const QString& shopId) {
    // Equal ids must stop here: the server row would be found under that id and the DELETE would
    // then remove the category itself.
    if (localId.isEmpty() || serverId.isEmpty() || localId == serverId) return;
    // One transaction, so the category row, the queued payloads and the audit rows cannot end up
    // naming different ids after a failure halfway.
    database.transaction([&] {
        const QList<QVariantMap> rows =
            database.select(QStringLiteral("SELECT id FROM v2_categories WHERE shop_id = ? AND id IN (?, ?)"),
                            {shopId, localId, serverId});
        bool serverRowExists = false;
        for (const QVariantMap& row : rows)
            serverRowExists = serverRowExists || row.value(QStringLiteral("id")).toString() == serverId;
        // With the server row already present, renaming the local one would leave two rows with
        // the same id, so the local one is dropped instead.
        if (serverRowExists)
            database.execute(QStringLiteral("DELETE FROM v2_categories WHERE shop_id = ? AND id = ?"),
                             {shopId, localId});
        else
            database.execute(QStringLiteral("UPDATE v2_categories SET id = ? WHERE shop_id = ? AND id = ?"),
                             {serverId, shopId, localId});

        // Every status but 'applied' is read, so failed operations are rewritten too and carry the
        // server id if they are tried again later.
        const QList<QVariantMap> pending =
            database.select(QStringLiteral("SELECT id, entity, payload FROM local_outbox_operations WHERE shop_id = ? "
                                           "AND status <> 'applied' AND entity IN ('v2_categories', 'v2_audit_logs')"),
                            {shopId});
        for (const QVariantMap& row : pending) {
            auto payload = decodeObject(row.value(QStringLiteral("payload")));
            if (!payload) continue;
            bool changed = false;
            if (row.value(QStringLiteral("entity")).toString() == QLatin1String("v2_categories")) {
                // The local id can stand in two places of a category payload, each checked by
                // itself. With local "a1" and server "b7", docId "a1" and category.documentId "a1"
                // both become "b7".
                if (payload->value(QStringLiteral("docId")).toString() == localId) {
                    payload->insert(QStringLiteral("docId"), serverId);
                    changed = true;
                }
                const QVariant category = payload->value(QStringLiteral("category"));
                if (category.typeId() == QMetaType::QVariantMap &&
                    category.toMap().value(QStringLiteral("documentId")).toString() == localId) {
                    // toMap() returns a copy, so the edited map has to be inserted back into the
                    // payload to have an effect.
                    QVariantMap copy = category.toMap();
                    copy.insert(QStringLiteral("documentId"), serverId);
                    payload->insert(QStringLiteral("category"), copy);
                    changed = true;
                }
            } else {
                const QVariant audit = payload->value(QStringLiteral("audit"));
                if (audit.typeId() == QMetaType::QVariantMap) {
                    QVariantMap copy = audit.toMap();
                    // Entity ids are only compared for audits about categories; an audit of
                    // another entity with an equal id stays as it is.
                    if (copy.value(QStringLiteral("entity")).toString() == QLatin1String("v2_categories") &&
                        copy.value(QStringLiteral("entity_id")).toString() == localId) {
                        copy.insert(QStringLiteral("entity_id"), serverId);
                        payload->insert(QStringLiteral("audit"), copy);
                        changed = true;
                    }
                }
            }
            // Payloads that do not name the local id are not written back, so their stored text
            // stays exactly as it was.
            if (changed)
                database.execute(
                    QStringLiteral("UPDATE local_outbox_operations SET payload = ? WHERE shop_id = ? AND id = ?"),
                    {encode(*payload), shopId, row.value(QStringLiteral("id"))});
        }
        database.execute(QStringLiteral("UPDATE v2_audit_logs SET entity_id = ? WHERE shop_id = ? "
                                        "AND entity = 'v2_categories' AND entity_id = ?"),
                         {serverId, shopId, localId});
    });
}

void CategorySyncIdentity::retryNameConflicts(TavlemDatabaseExecutor& database, const QString& shopId) {
    // Rows are chosen by the constraint name within last_error, so upserts that failed for another
    // reason keep their status.
    const QList<QVariantMap> rows = database.select(
        QStringLiteral("SELECT id, payload FROM local_outbox_operations WHERE shop_id = ? AND entity = 'v2_categories' "
                       "AND action = 'upsert_category' AND status IN ('failed', 'dead_letter') "
                       "AND last_error LIKE '%v2_categories_shop_id_name_key%'"),
        {shopId});
    for (const QVariantMap& row : rows) {
        auto payload = decodeObject(row.value(QStringLiteral("payload")));
        // The marker is stored inside the payload and outlives the status reset. A row that fails
        // on the name again is therefore skipped here and stays failed.
        if (!payload || payload->value(QStringLiteral("categoryNameConflictRepairV1")).toBool()) continue;
        payload->insert(QStringLiteral("categoryNameConflictRepairV1"), true);
        // Payload marker and reset go into one statement, so a row cannot become pending without
        // being marked.
        database.execute(QStringLiteral("UPDATE local_outbox_operations SET payload = ?, status = 'pending', "
                                        "retry_count = 0, next_retry_at = NULL, last_error = NULL WHERE id = ?"),
                         {encode(*payload), row.value(QStringLiteral("id"))});
    }
}
