#pragma once

#include <QString>

#include <optional>

// Books a cash amount on the treasury account linked to a category, machine
// or wallet. False means "not routed": the caller books the drawer instead.
class TreasuryRoutingService {
public:
    static TreasuryRoutingService& instance();

    // True when nothing is left to book elsewhere (negligible amount, booked now,
    // or booked before under `docId`). Runs inside the caller's transaction.
    bool routeCashMove(const QString& deviceId, const QString& docId, const QString& note,
                       const QString& operationId, const QString& shopId, double amount, const QString& sourceName,
                       const QString& sourceType, const QString& title,
                       const std::optional<QString>& sourceId = std::nullopt);

private:
    TreasuryRoutingService() = default;
};
