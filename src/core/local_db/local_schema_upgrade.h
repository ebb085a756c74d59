#pragma once

class TavlemDatabaseExecutor;

// Steps that bring an existing database file to the current schema around the
// statement list: preparation before it, compatibility columns and indexes and
// the repair after it.
namespace LocalSchemaUpgrade {

void prepareExistingLocalSchemaForUpgrade(TavlemDatabaseExecutor& db);
void applyCompatibilityColumns(TavlemDatabaseExecutor& db);
void applyCompatibilityIndexes(TavlemDatabaseExecutor& db);
void repairDuplicateReturnTreasuryMovements(TavlemDatabaseExecutor& db);

} // namespace LocalSchemaUpgrade
