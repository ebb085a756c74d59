#pragma once

#include "operations/resource_charge_posting.h"

// A top-up of a machine or a wallet, shared by their two backends: the
// balance, the cash or credit rows its posting plan gives and the upload row
// in one transaction; an upload is started after.
namespace LocalResourceCharge {
// Refuses an amount of 0 or less, and a machine or wallet the shop does not hold (or deleted).
void apply(const ResourceChargeRequest& request);
} // namespace LocalResourceCharge
