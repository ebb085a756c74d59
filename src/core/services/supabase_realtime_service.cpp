/*
 * Hands out row streams for one shop over the installments table.
 */
#include "services/supabase_realtime_service.h"

ShopRowsStream* SupabaseRealtimeService::watchShopRows(const QString& shopId, QObject* parent) {
    return new ShopRowsStream(kInstallmentsTable, shopId, parent);
}
