/*
 * Passes each delta to the product store in list order, under the unit's shop, device and
 * operation ids.
 */
#include "operations/stock_delta.h"

#include "local_db/local_product_store.h"
#include "operations/commit_unit.h"

void StockDeltas::applyLocal(CommitUnit& unit, const QList<StockDelta>& deltas) {
    for (const StockDelta& change : deltas)
        LocalProductStore::instance().adjustCount(unit.shopId(), change.productId, change.delta, unit.deviceId(),
                                                  unit.operationId());
}
