#pragma once

#include "models/operation_context.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The saved shop, this device and the acting user, read anew for each read or write.
namespace ShopScope {

// The saved shop id; without one a write fails with
// "لم يتم تهيئة بيانات المحل على السيرفر".
QCoro::Task<QString> requireShopId();
// The saved shop id, or "" when there is none (watch streams show nothing then).
QCoro::Task<QString> shopIdOrEmpty();
QCoro::Task<QString> deviceId();
// The device and the acting user of a local write for `shopId` (the saved
// shop, required, when none is given).
QCoro::Task<OperationContext> operationContext(std::optional<QString> shopId = std::nullopt);

} // namespace ShopScope
