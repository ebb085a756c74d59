#include "services/supabase_realtime_service.h"

SupabaseRealtimeService& SupabaseRealtimeService::instance() {
    static SupabaseRealtimeService service;
    return service;
}

ShopRowsStream* SupabaseRealtimeService::watchShopRows(const QString& shopId, QObject* parent) {
    return new ShopRowsStream(kInstallmentsTable, shopId, parent);
}
