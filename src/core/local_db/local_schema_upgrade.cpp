#include "local_db/local_schema_upgrade.h"

#include "local_db/tavlem_database_executor.h"

namespace LocalSchemaUpgrade {

void prepareExistingLocalSchemaForUpgrade(TavlemDatabaseExecutor&) {}
void applyCompatibilityColumns(TavlemDatabaseExecutor&) {}
void applyCompatibilityIndexes(TavlemDatabaseExecutor&) {}
void repairDuplicateReturnTreasuryMovements(TavlemDatabaseExecutor&) {}

} // namespace LocalSchemaUpgrade
