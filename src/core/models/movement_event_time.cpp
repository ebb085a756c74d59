/*
 * Reads the loosely typed fields of ledger rows and tells whether an action is one that creates a
 * given type of invoice. A row's time goes from ledgerDate, which chooses the column, to
 * ledgerTime, which always returns a date. Unreadable input ends in an empty or default value.
 */
#include "models/movement_event_time.h"

#include "models/model_converters.h"
#include "utils/local_clock.h"
#include "utils/time_text.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace MovementEventTime {

QString ledgerText(const QVariantMap& row, const QString& key) {
    return ModelConverters::text(row.value(key)).trimmed();
}

bool ledgerInvoiceCreation(const QString& invoiceType, const QString& action) {
    // Built on the first call and then shared. Type and action must match exactly, including case.
    static const QHash<QString, QStringList> creators{
        {QStringLiteral("SALE"), {QStringLiteral("create_sale_invoice")}},
        {QStringLiteral("PURCHASE"), {QStringLiteral("create_purchase_invoice")}},
        {QStringLiteral("RETURN_SALE"), {QStringLiteral("create_sale_return")}},
        {QStringLiteral("RETURN_PURCHASE"), {QStringLiteral("create_purchase_return")}},
        {QStringLiteral("EXPENSE"), {QStringLiteral("create_expense_invoice"), QStringLiteral("create_sale_invoice")}},
        {QStringLiteral("CASH_AUDIT"), {QStringLiteral("create_cash_audit_invoice")}},
        {QStringLiteral("RETURN_EXPENSE"), {QStringLiteral("create_expense_return")}},
        {QStringLiteral("TRANSACTION"),
         {QStringLiteral("create_transaction_invoice"), QStringLiteral("create_transaction")}},
        {QStringLiteral("MAINTENANCE"),
         {QStringLiteral("create_maintenance_invoice"), QStringLiteral("deliver_maintenance")}},
    };
    // An unknown type yields an empty list, so the answer is false.
    return creators.value(invoiceType).contains(action);
}

// Takes a ready map or JSON text holding an object; a JSON array, broken text or any other kind
// gives an empty map.
QVariantMap ledgerMap(const QVariant& value) {
    if (ModelConverters::isMap(value)) return ModelConverters::textKeyedMap(value);
    if (value.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isObject()) return doc.object().toVariantMap();
    }
    return {};
}

QDateTime ledgerDate(const QVariantMap& row) {
    // created_at is used only when happened_at is null or missing.
    return ledgerTime(ModelConverters::text(ModelConverters::pick(row, {"happened_at", "created_at"})));
}

QDateTime ledgerTime(const QString& text) {
    // Through LocalClock: a ledger reads one time per journal row, and QDateTime's
    // local form asks the C library (which re-reads the zone file) for each.
    if (const auto at = TimeText::epochMs(text)) return LocalClock::dateTime(*at);
    // Midnight at the start of 1970 by local time, so unreadable rows sort among the oldest.
    return LocalClock::dateTime(QDate(1970, 1, 1), QTime(0, 0));
}

} // namespace MovementEventTime
