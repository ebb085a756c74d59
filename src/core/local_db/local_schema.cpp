#include "local_db/local_schema.h"

namespace {
QStringList g_override;
} // namespace

namespace LocalSchema {

QStringList statements() {
    if (!g_override.isEmpty()) return g_override;
    return {}; // filled by the schema statement list
}

void setStatementsOverrideForTesting(const QStringList& statements) { g_override = statements; }

} // namespace LocalSchema
