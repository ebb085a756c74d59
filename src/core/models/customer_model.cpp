/*
 * Flattens a customer into a map with camelCase keys. The four optional fields keep their keys
 * when unset, so a key's presence does not prove a value.
 */
#include "models/customer_model.h"

#include "models/model_converters.h"
#include "utils/time_text.h"

using ModelConverters::orNull;

QVariantMap CustomerModel::toMap() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("name"), name},
        {QStringLiteral("phone"), orNull(phone)},
        {QStringLiteral("address"), orNull(address)},
        {QStringLiteral("note"), orNull(note)},
        {QStringLiteral("createdAt"), orNull(dateTimeToFirestore(createdAt))},
    };
}
