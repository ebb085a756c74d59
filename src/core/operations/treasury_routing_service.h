#pragma once

#include "operations/sale_posting.h"

class CommitUnit;

// Books a cash move on the treasury account linked to its source category,
// machine or wallet. False means "not routed": the caller books the drawer instead.
class TreasuryRoutingService {
public:
    static TreasuryRoutingService& instance();

    // True when nothing is left to book elsewhere (negligible amount, booked now,
    // or booked before under the row's id). Runs inside the unit's transaction.
    bool routeCashMove(CommitUnit& unit, const SalePosting::TreasuryRow& row,
                       const SalePosting::TreasurySource& source);

private:
    TreasuryRoutingService() = default;
};
