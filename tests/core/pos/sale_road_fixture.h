/*
 * Declares the shared base of the sale tests: the services a sale passes through, wired together
 * over a temporary database. Tests fill the cart through pos(), finish with checkout(), then read
 * the result with rows() or outbox().
 */
#pragma once

#include "app/application_services.h"
#include "app/repository_registry.h"
#include "features/pos/pos_controller.h"
#include "local_db/tavlem_local_database.h"
#include "models/invoice_model.h"
#include "services/cash_drawer_service.h"
#include "support/await_task.h"
#include "support/scripted_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/upload/outbox_uploaders.h"

#include <QJsonDocument>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

// A saved shop, a signed-in actor and the registry of the sale road over a
// fresh local database file, with a scripted drawer.
class SaleRoadTest : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");
    static inline const QString kSellGoods = QStringLiteral("بيع_بضاعة");

    void SetUp() override;
    void TearDown() override;

    void grantOnly(const QStringList& actions);
    // Valid between SetUp and TearDown, while the registry exists. Tests count on getting the same
    // controller at each call, since the cart builds up across calls.
    PosController& pos() { return m_registry->get<PosController>(); }
    RepositoryRegistry& registry() { return *m_registry; }
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

    // Tests rely on the default stock of 10, for example when they expect 9 after one sale.
    ProductModel storedProduct(const QString& name, const QString& category, double price, double count = 10,
                               const QString& barcode = {});
    static ProductModel goods(const ProductModel& product) { return product; }
    // Runs a checkout to its end.
    std::optional<InvoiceModel> checkout(double paid, const QString& customer = QStringLiteral("عميل نقدي"));
    DbRows rows(const QString& sql, const QVariantList& args = {}) { return db().select(sql, args); }
    DbRows outbox(const QString& action);
    static QVariantMap payloadOf(const DbRow& outboxRow);

    // The order of these members matters: the drain is built from the pullers and the drawer
    // service from the channel. The registry comes last so that it is destroyed before the objects
    // handed to it.
    MirrorPullers m_pullers;
    OutboxSyncService m_drain{OutboxUploaders::all(m_pullers.products), applicationDrainSources()};
    ScriptedDrawerChannel m_drawer;
    CashDrawerService m_cashDrawer{m_drawer};
    std::unique_ptr<RepositoryRegistry> m_registry;
};
