#pragma once

#include "models/maintenance_model.h"

#include <QString>

#include <optional>

// The shop's repair jobs (table v2_maintenance_jobs), as far as the server
// mirror writes them.
class LocalMaintenanceStore {
public:
    static LocalMaintenanceStore& instance();

    // Writes every job column of the model with the given deletion state.
    void upsertLocal(const QString& deviceId, const QString& id, const MaintenanceModel& job,
                     const QString& operationId, const QString& shopId, bool isDeleted = false,
                     const std::optional<QString>& deletedAt = std::nullopt);
    void markDeleted(const QString& id, const QString& shopId, const QString& deviceId = {},
                     const QString& operationId = {});

private:
    LocalMaintenanceStore() = default;
};
