/*
 * Brings local rows stored under an older identity onto the id the server uses. One step merges
 * the rows found under the document id into a single row with the server's id, moving the
 * references it knows of; the other records the document id and server times on that row. The
 * second looks the row up by the server's id only, so a row still stored under its old id is not
 * touched by it.
 */
#include "sync/mirror/local_server_identity_reconciler.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "sync/mirror/mirror_row.h"

#include <QStringList>

// Both steps do nothing for other tables. The table name is placed in the SQL text, not bound, so
// this list also limits which names can get there.
bool LocalServerIdentityReconciler::isIdentityTable(const QString& table) {
    static const QStringList tables{QStringLiteral("v2_categories"),       QStringLiteral("v2_customers"),
                                    QStringLiteral("v2_invoices"),         QStringLiteral("v2_machines"),
                                    QStringLiteral("v2_maintenance_jobs"), QStringLiteral("v2_transactions"),
                                    QStringLiteral("v2_treasuries"),       QStringLiteral("v2_wallets")};
    return tables.contains(table);
}

// Finds each local row that stands for the same record, repoints its dependents, then renames or
// deletes it until only `id` is left.
void LocalServerIdentityReconciler::prepare(const QString& docId, const QString& id, const QString& shopId,
                                            const QString& table) {
    if (!isIdentityTable(table) || id.isEmpty()) return;
    const QString doc = docId.trimmed();
    if (doc.isEmpty() || doc == id) return;
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    // A match is the server's id itself, a row whose own id is the document id, or a row that
    // carries it in firebase_doc_id.
    const DbRows rows =
        database.select(QStringLiteral("SELECT id FROM \"%1\" WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
                                       "ORDER BY CASE WHEN id = ? THEN 0 ELSE 1 END")
                            .arg(table),
                        {shopId, id, doc, id});
    QStringList ids;
    for (const DbRow& row : rows) {
        const QString found = row.value(QStringLiteral("id")).toString();
        if (!found.isEmpty() && !ids.contains(found)) ids.append(found);
    }
    // Must be read before the next line takes `id` out of the list, which leaves only the stale
    // ids.
    bool canonicalExists = ids.contains(id);
    ids.removeAll(id);
    if (ids.isEmpty()) return;
    QStringList movedLines;
    database.transaction([&] {
        for (const QString& stale : std::as_const(ids)) {
            // References move before the row itself is renamed or deleted, and in the same
            // transaction, so no transaction row is left pointing at a customer id that is gone.
            if (table == QLatin1String("v2_customers")) {
                database.execute(QStringLiteral("UPDATE v2_transactions SET customer_id = ? WHERE shop_id = ? AND "
                                                "customer_id = ?"),
                                 {id, shopId, stale});
            } else if (table == QLatin1String("v2_invoices")) {
                // RETURNING yields the ids of the moved lines, needed for the notice after the
                // transaction.
                movedLines << StoreValues::ids(
                    database.select(QStringLiteral("UPDATE v2_invoice_items SET invoice_id = ? "
                                                   "WHERE shop_id = ? AND invoice_id = ? RETURNING id"),
                                    {id, shopId, stale}));
                database.execute(QStringLiteral("UPDATE v2_audit_logs SET entity_id = ? WHERE shop_id = ? AND "
                                                "entity = 'v2_invoices' AND entity_id = ?"),
                                 {id, shopId, stale});
            }
            // Only one row can take the id. With stale rows A and B and no row S yet, A is renamed
            // to S and B is deleted; if S was there already, both are deleted and S keeps its own
            // values.
            if (canonicalExists)
                database.execute(QStringLiteral("DELETE FROM \"%1\" WHERE shop_id = ? AND id = ?").arg(table),
                                 {shopId, stale});
            else
                database.execute(QStringLiteral("UPDATE \"%1\" SET id = ? WHERE shop_id = ? AND id = ?").arg(table),
                                 {id, shopId, stale});
            canonicalExists = true;
        }
    });
    // The old ids are announced along with the new one, so listeners holding either can refresh.
    LocalDbChangeBus::instance().notifyRows(table, ids << id);
    LocalDbChangeBus::instance().notifyRows(QStringLiteral("v2_invoice_items"), movedLines);
}

// Blank times are bound as NULL, and COALESCE then keeps the stored value. If only `updatedAt` is
// given, it fills both time columns.
void LocalServerIdentityReconciler::applyServerMetadata(const QString& docId, const QString& id, const QString& shopId,
                                                        const QString& table, const std::optional<QString>& updatedAt,
                                                        const std::optional<QString>& serverUpdatedAt) {
    if (!isIdentityTable(table) || id.isEmpty()) return;
    const std::optional<QString> updated = MirrorRow::nonBlank(updatedAt);
    const std::optional<QString> server = MirrorRow::nonBlank(serverUpdatedAt) ? serverUpdatedAt : updated;
    // Without a document id the row's own id serves, so firebase_doc_id is never written blank.
    const QString doc = docId.trimmed().isEmpty() ? id : docId;
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE \"%1\" SET firebase_doc_id = ?, updated_at = COALESCE(?, updated_at), "
                       "server_updated_at = COALESCE(?, server_updated_at) WHERE shop_id = ? AND id = ?")
            .arg(table),
        {doc, updated ? QVariant(*updated) : QVariant(), server ? QVariant(*server) : QVariant(), shopId, id});
}
