#pragma once

#include "app/application_services.h"
#include "app/repository_registry.h"
#include "features/pos/pos_controller.h"
#include "local_db/tavlem_local_database.h"
#include "models/invoice_model.h"
#include "services/cash_drawer_service.h"
#include "support/scripted_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/upload/outbox_uploaders.h"

#include <QJsonDocument>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace detail {
template <class T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}
inline QCoro::Task<bool> capture(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}
} // namespace detail

// Runs a task to its end and rethrows its error (QCoro::waitFor would wait
// forever on a task that throws).
template <class T>
T runTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    auto result = QCoro::waitFor(detail::capture(std::move(task), &error));
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A saved shop, a signed-in actor and the registry of the sale road over a
// fresh local database file, with a scripted drawer.
class SaleRoadTest : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");
    static inline const QString kSellGoods = QStringLiteral("بيع_بضاعة");

    void SetUp() override;
    void TearDown() override;

    void grantOnly(const QStringList& actions);
    PosController& pos() { return m_registry->get<PosController>(); }
    RepositoryRegistry& registry() { return *m_registry; }
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

    ProductModel storedProduct(const QString& name, const QString& category, double price, double count = 10,
                               const QString& barcode = {});
    static ProductModel goods(const ProductModel& product) { return product; }
    // Runs a checkout to its end.
    std::optional<InvoiceModel> checkout(double paid, const QString& customer = QStringLiteral("عميل نقدي"));
    DbRows rows(const QString& sql, const QVariantList& args = {}) { return db().select(sql, args); }
    DbRows outbox(const QString& action);
    static QVariantMap payloadOf(const DbRow& outboxRow);

    MirrorPullers m_pullers;
    OutboxSyncService m_drain{OutboxUploaders::all(m_pullers.products), applicationDrainSources()};
    ScriptedDrawerChannel m_drawer;
    CashDrawerService m_cashDrawer{m_drawer};
    std::unique_ptr<RepositoryRegistry> m_registry;
};
