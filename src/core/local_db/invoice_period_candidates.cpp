#include "local_db/invoice_period_candidates.h"

#include "local_db/local_business_event_times.h"

namespace {

const QString kTime = QStringLiteral("COALESCE(happened_at, created_at, updated_at)");
// Rows whose keys carry blanks that TRIM removes: the plain key indexes miss them.
const QString kUntrimmedKeys = QStringLiteral(
    "(id <> TRIM(id) OR firebase_doc_id <> TRIM(firebase_doc_id) OR operation_id <> TRIM(operation_id))");
const QString kRepairDelivery =
    QStringLiteral("UPPER(TRIM(invoice_type)) = 'MAINTENANCE' AND TRIM(COALESCE(firebase_doc_id, '')) <> ''");

// A partial index is used only where the query repeats its condition exactly:
// the conditions above are written once, for both.
QString unorderedTime() { return LocalBusinessEventTimes::cannotCompare(kTime); }

} // namespace

namespace InvoicePeriodCandidates {

QStringList indexStatements() {
    return {
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_operation ON v2_invoices (shop_id, operation_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_unordered_time ON v2_invoices (shop_id) WHERE %1")
            .arg(unorderedTime()),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_untrimmed_keys ON v2_invoices (shop_id) WHERE %1")
            .arg(kUntrimmedKeys),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_repair_delivery ON v2_invoices (shop_id) WHERE %1")
            .arg(kRepairDelivery),
    };
}

QString rowIds(bool from, bool to) {
    // The stored-time range walks the shop's time index, once per state of
    // `is_deleted` that can still be live.
    QString range;
    if (from) range += QStringLiteral(" AND %1 >= ?2").arg(kTime);
    if (to) range += QStringLiteral(" AND %1 < ?3").arg(kTime);
    const QString operations = QStringLiteral("(SELECT value FROM json_each(?4))");
    const QString keys = QStringLiteral("(SELECT value FROM json_each(?5))");
    // Listed keys carry no blanks, so a key equal to one is its own TRIM.
    const QStringList parts{
        QStringLiteral("SELECT rowid FROM v2_invoices WHERE shop_id = ?1 AND is_deleted = 0") + range,
        QStringLiteral("SELECT rowid FROM v2_invoices WHERE shop_id = ?1 AND is_deleted IS NULL") + range,
        QStringLiteral("SELECT rowid FROM v2_invoices WHERE shop_id = ?1 AND %1").arg(unorderedTime()),
        QStringLiteral("SELECT rowid FROM v2_invoices WHERE shop_id = ?1 AND operation_id IN %1").arg(operations),
        // By the id's own index: without statistics SQLite walked the shop's.
        QStringLiteral("SELECT rowid FROM v2_invoices WHERE id IN %1 AND +shop_id = ?1").arg(keys),
        QStringLiteral("SELECT rowid FROM v2_invoices WHERE shop_id = ?1 AND firebase_doc_id IN %1").arg(keys),
        QStringLiteral("SELECT rowid FROM v2_invoices WHERE shop_id = ?1 AND %1 AND (TRIM(operation_id) IN %2 "
                       "OR TRIM(id) IN %3 OR TRIM(firebase_doc_id) IN %3)")
            .arg(kUntrimmedKeys, operations, keys),
        repairDeliveryRowIds(),
    };
    return parts.join(QStringLiteral(" UNION ALL "));
}

QString repairDeliveryRowIds() {
    return QStringLiteral("SELECT rowid FROM v2_invoices WHERE shop_id = ?1 AND %1").arg(kRepairDelivery);
}

} // namespace InvoicePeriodCandidates
