#pragma once

#include "ledger/movement_ledger.h"

// Puts a built ledger in order: legs oldest first with their running
// balances, accounts by their display text, operations newest first.
namespace LedgerOrdering {

void order(MovementLedger& ledger, size_t operationCount);

} // namespace LedgerOrdering
