#pragma once

#include "operations/cash_routing.h"
#include "operations/sale_posting.h"

#include <optional>

class CommitUnit;

// Books a cash move on the treasury account linked to its source category,
// machine or wallet, when the account can carry it. None means "not routed":
// the caller books the drawer instead.
namespace TreasuryRouting {
// The move as booked on its account (now, or before under the row's id).
// Runs inside the unit's transaction.
std::optional<LinkedMove> routeCashMove(CommitUnit& unit, const SalePosting::TreasuryRow& row,
                                        const SalePosting::TreasurySource& source);
} // namespace TreasuryRouting
