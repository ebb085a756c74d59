/*
 * Turns an invoice header into the key-value map used for the backend, with absent values as nulls
 * and the time as UTC text.
 */
#include "models/invoice_model.h"

#include "models/model_converters.h"
#include "utils/time_text.h"

using ModelConverters::orNull;

QVariantMap InvoiceModel::toMap() const {
    // Unset optionals keep their key with a null value, so the key set is the same for each
    // invoice. 14:00 at +02:00 is formatted as 12:00 UTC.
    return {
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("invoice_type"), invoiceType},
        {QStringLiteral("customer_name"), orNull(customerName)},
        {QStringLiteral("supplier_name"), orNull(supplierName)},
        {QStringLiteral("customer_phone"), orNull(customerPhone)},
        {QStringLiteral("note"), orNull(note)},
        {QStringLiteral("total_amount"), totalAmount},
        {QStringLiteral("paid_amount"), paidAmount},
        {QStringLiteral("debt_amount"), debtAmount},
        {QStringLiteral("deposit"), deposit},
        {QStringLiteral("partial_payment"), partialPayment},
        {QStringLiteral("total_wholesale_cost"), totalWholesaleCost},
        {QStringLiteral("timestamp"), timestamp ? QVariant(TimeText::format(timestamp->toUTC())) : QVariant()},
    };
}
