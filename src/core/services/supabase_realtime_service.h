#pragma once

#include "services/shop_rows_stream.h"

// Live streams of shop rows straight from the backend.
class SupabaseRealtimeService {
public:
    static inline const QString kInstallmentsTable = QStringLiteral("v2_installments");

    // The shop's `v2_installments` rows, newest first, as a stream that runs
    // until it (or `parent`) is deleted.
    ShopRowsStream* watchShopRows(const QString& shopId, QObject* parent = nullptr);
};
