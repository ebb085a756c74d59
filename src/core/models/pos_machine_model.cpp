/*
 * Builds a machine's payload map; the userId key stays present even when no user is set.
 */
#include "models/pos_machine_model.h"

#include "models/model_converters.h"

QVariantMap POSMachineModel::toMap() const {
    return {
        {QStringLiteral("userId"), ModelConverters::orNull(userId)},
        {QStringLiteral("name"), name},
        {QStringLiteral("balance"), balance},
    };
}
