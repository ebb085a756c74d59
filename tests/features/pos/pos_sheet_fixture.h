#pragma once

#include "app/repository_registry.h"
#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/local_wallet_store.h"
#include "../../ui/themed_window.h"

#include "services/permission_access.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/temp_app_dir.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

// A saved shop over a fresh local database, the published repositories and a
// themed window to open sheets over; permissions start full and refusals are
// collected.
class PosSheetFixture : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");
    static inline const QString kDevice = QStringLiteral("dev-0");

    void SetUp() override {
        TempAppDirTest::SetUp();
        SupabaseSessionService::instance().setSavedShopId(kShop);
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        PermissionAccess::setDenialNoticeSink([this](const QString& message) { m_denials << message; });
        m_registry.registerLocalEntries();
        m_ui = std::make_unique<ThemedWindow>();
    }
    void TearDown() override {
        m_ui.reset();
        SupabaseSessionService::instance().clearSavedShopId();
        TempAppDirTest::TearDown();
    }

    // Only these actions are allowed (pages all open, not admin).
    static void grantOnly(const QStringList& actions) {
        UserPermissions::Grants grants;
        for (const QString& action : actions) grants.insert(action, true);
        ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
    }

    static QString newId() { return LocalOutboxService::instance().generateUuidV4(); }

    QString addProduct(const QString& name, const QString& category, double sell, double buy = 0,
                       std::optional<double> wholesale = std::nullopt) {
        ProductModel product;
        product.name = name;
        product.categoryName = category;
        product.priceSell = sell;
        product.priceBuy = buy;
        product.priceWholesale = wholesale;
        product.count = 7;
        return LocalProductStore::instance().upsertLocal(kShop, kDevice, newId(), newId(), product).id;
    }
    void addCategory(const QString& name) {
        CategoryModel category;
        category.name = name;
        LocalCategoryStore::instance().upsertLocal(category, kDevice, newId(), newId(), kShop);
    }
    QString addMachine(const QString& name, double balance) {
        POSMachineModel machine;
        machine.documentId = newId();
        machine.name = name;
        machine.balance = balance;
        LocalMachineStore::instance().upsertLocal(kDevice, machine.documentId, machine, newId(), kShop);
        return machine.documentId;
    }
    QString addWallet(const WalletModel& wallet) {
        const QString id = newId();
        LocalWalletStore::instance().upsertLocal(kDevice, id, newId(), kShop, wallet);
        return id;
    }

    template <typename T>
    T* openContent() {
        T* content = nullptr;
        waitUntil([&] { return (content = m_ui->host->findChild<T*>()) != nullptr; });
        return content;
    }
    bool sheetClosed() {
        return waitUntil([&] { return !m_ui->host->findChild<TavlemBottomSheet*>(); });
    }
    static void press(QWidget* widget, Qt::Key key) {
        widget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget, key);
    }
    static QString noticeText() {
        auto notice = TopBarNotice::instance().current();
        return notice ? notice->message : QString();
    }

    HomePosDependencies deps() const { return m_registry.homePosDependencies(); }

    RepositoryRegistry m_registry;
    std::unique_ptr<ThemedWindow> m_ui;
    QStringList m_denials;
};
