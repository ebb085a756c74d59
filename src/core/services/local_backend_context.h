#pragma once

#include <QCoroTask>
#include <QString>

// What every local backend reads anew for each operation.
namespace LocalBackendContext {

// The saved shop id; a write without one fails with
// "لم يتم تهيئة بيانات المحل على السيرفر".
QCoro::Task<QString> requireShopId();
// The saved shop id, or "" when there is none (watch streams show nothing then).
QCoro::Task<QString> shopIdOrEmpty();
QCoro::Task<QString> deviceId();

} // namespace LocalBackendContext
