/*
 * Creates the journal table from a fixed name and a column list. prepare() starts with the three
 * columns every row must have and appends one definition for each entry of typedColumns(), so that
 * list alone decides which typed columns a new table gets and in what order.
 */
#include "local_db/ledger_journal_table.h"

#include <QStringList>

const QString LedgerJournalTable::kName = QStringLiteral("local_movement_journal_cache");

const QList<LedgerJournalTable::Column>& LedgerJournalTable::typedColumns() {
    // Built on the first call and shared afterwards, so the returned reference stays valid. A row
    // inserted without the two flags gets 0 for both, which marks it as not yet filled.
    static const QList<Column> columns{
        {"typed", "INTEGER NOT NULL DEFAULT 0"},
        {"number", "REAL"},
        {"ledger_id", "TEXT"},
        {"source_table", "TEXT"},
        {"source_id", "TEXT"},
        {"account_key", "TEXT"},
        {"account_label", "TEXT"},
        {"account_kind", "TEXT"},
        {"unit", "TEXT"},
        {"delta", "REAL"},
        {"action", "TEXT"},
        {"description", "TEXT"},
        {"operation_id", "TEXT"},
        {"actor_user_id", "TEXT"},
        {"happened_at", "TEXT"},
        {"created_at", "TEXT"},
        {"client_happened_at", "TEXT"},
        {"is_checkpoint", "INTEGER"},
        {"snapshot", "TEXT"},
        // Set when the snapshot's fields below are filled (rows typed before they were not).
        {"snapshot_typed", "INTEGER NOT NULL DEFAULT 0"},
        // The snapshot's fields, in the order of LedgerSnapshotFields::kAll.
        {"snapshot_id", "TEXT"},
        {"snapshot_document_id", "TEXT"},
        {"snapshot_invoice_id", "TEXT"},
        {"snapshot_note_invoice_id", "TEXT"},
        {"snapshot_person_name", "TEXT"},
        {"snapshot_device_id", "TEXT"},
        {"snapshot_actor_name", "TEXT"},
        {"snapshot_linked_operation_id", "TEXT"},
        {"snapshot_transfer_id", "TEXT"},
        {"snapshot_warehouse_id", "TEXT"},
        {"snapshot_product_id", "TEXT"},
    };
    return columns;
}

void LedgerJournalTable::prepare(TavlemDatabaseExecutor& db) {
    QStringList columns{QStringLiteral("shop_id TEXT NOT NULL"), QStringLiteral("id TEXT NOT NULL"),
                        QStringLiteral("payload TEXT NOT NULL")};
    for (const Column& column : typedColumns())
        columns << QString::fromLatin1(column.name) + QLatin1Char(' ') + QString::fromLatin1(column.definition);
    // A table that already exists is left as it stands, whatever its columns. The key spans both
    // columns: two shops may hold the same id, one shop only once.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2, PRIMARY KEY(shop_id,id))")
                   .arg(kName, columns.join(QLatin1Char(','))));
}
