/*
 * Converts an account entry between a stored row or payload map and its struct. Reading accepts
 * camel-case and snake-case keys and turns the time into local time; writing emits camel case and
 * turns it back into UTC. With a clock three hours ahead, 12:00 UTC is held as 15:00 and written
 * as 12:00 again.
 */
#include "models/transaction_model.h"

#include "models/model_converters.h"
#include "utils/time_text.h"

using namespace ModelConverters;

TransactionModel TransactionModel::fromMap(const QVariantMap& map, const QString& id) {
    TransactionModel t;
    const QVariant ownId = map.value(QStringLiteral("id"));
    // The map's own id wins; the caller's id is used only when that one is absent.
    t.id = isAbsent(ownId) ? id : textForm(ownId);
    t.userId = text(pick(map, {"userId", "user_id"}));
    t.type = repairedText(pick(map, {"type", "transaction_type"}));
    t.name = repairedOptionalText(pick(map, {"name", "person_name"}));
    // Read strictly, unlike the text fields: an amount that is not a number throws and no entry is
    // returned.
    t.amount = strictReal(map.value(QStringLiteral("amount")), "amount");
    t.debtType = repairedOptionalText(pick(map, {"debtType", "debt_type"}));
    t.phone = repairedOptionalText(map.value(QStringLiteral("phone")));
    t.note = repairedOptionalText(map.value(QStringLiteral("note")));
    // When no date can be parsed the timestamp stays unset, and toMap then writes a null for it.
    if (const auto time = parseDate(pick(map, {"timestamp", "happened_at", "created_at", "updated_at"})))
        t.timestamp = time->toLocalTime();
    t.invoiceId = optionalText(pick(map, {"invoiceId", "invoice_id"}));
    t.customerId = optionalText(pick(map, {"customerId", "customer_id"}));
    t.isArchived = debtBool(pick(map, {"isArchived", "is_archived"}));
    return t;
}

QVariantMap TransactionModel::toMap() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("type"), type},
        {QStringLiteral("name"), orNull(name)},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("debtType"), orNull(debtType)},
        {QStringLiteral("phone"), orNull(phone)},
        {QStringLiteral("note"), orNull(note)},
        {QStringLiteral("timestamp"), timestamp ? QVariant(TimeText::format(timestamp->toUTC())) : QVariant()},
        {QStringLiteral("invoiceId"), orNull(invoiceId)},
        {QStringLiteral("customerId"), orNull(customerId)},
        {QStringLiteral("isArchived"), isArchived},
    };
}
