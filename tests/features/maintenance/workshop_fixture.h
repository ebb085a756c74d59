#pragma once

#include "../pos/pos_sheet_fixture.h"

#include "repositories/maintenance_repository.h"
#include "services/audit_log_reader_service.h"
#include "services/shop_context.h"
#include "support/await_task.h"

// The workshop's repository over a fresh shop in a 1280x800 window, and the
// sheets it opens, found by the names of their controls.
class WorkshopFixture : public PosSheetFixture {
protected:
    static inline const QString kOwner = QStringLiteral("owner-1");

    void SetUp() override {
        PosSheetFixture::SetUp();
        signIn(kOwner);
        m_ui->window.resize(1280, 800);
        m_repository = m_registry.find<MaintenanceRepository>();
    }
    void TearDown() override {
        signIn({});
        PosSheetFixture::TearDown();
    }
    // The shop's owner in the context, as after a sign-in; an empty id leaves nobody signed in.
    static void signIn(const QString& owner) {
        ShopContext& context = ShopContext::instance();
        QCoro::waitFor(context.setContext(owner, kShop, ShopContext::kDefaultShopName, context.permissions()));
    }
    MaintenanceModel add(const MaintenanceModel& job) { return awaitTask(m_repository->addMaintenance(job)); }
    // A closed sheet is hidden at once and deleted later (a test drives no event loop that deletes it).
    bool noSheetShown() {
        return waitUntil([&] {
            for (TavlemBottomSheet* sheet : m_ui->host->findChildren<TavlemBottomSheet*>())
                if (sheet->isVisible()) return false;
            return true;
        });
    }
    // The control of that name on a sheet now shown.
    QWidget* shown(const QString& name) {
        QWidget* found = nullptr;
        waitUntil([&] {
            for (QWidget* widget : m_ui->host->findChildren<QWidget*>(name))
                if (widget->isVisible()) found = widget;
            return found != nullptr;
        });
        return found;
    }

    std::shared_ptr<MaintenanceRepository> m_repository;
    AuditLogReaderService m_auditLog;
};
