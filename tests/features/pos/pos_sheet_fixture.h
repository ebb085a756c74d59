/*
 * Declares the shared base for tests that open point-of-sale sheets. The service members are wired
 * to each other as they are constructed, SetUp registers them with the registry, and deps() draws
 * the sheet dependencies from there. A test can seed rows, open a sheet over m_ui, reach its
 * content with openContent and wait for sheetClosed before opening the next.
 */
#pragma once

#include "../../ui/themed_window.h"
#include "app/application_services.h"
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "services/cash_drawer_service.h"
#include "services/printer_service.h"
#include "support/cups_print_route.h"
#include "support/no_printers_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/upload/outbox_uploaders.h"
#include "training/real_first_use_controller.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <gtest/gtest.h>
#include <QStringList>
#include <memory>
#include <optional>

struct WalletModel;

// A saved shop over a fresh local database, the published repositories and a
// themed window to open sheets over; permissions start full and refusals are
// collected.
class PosSheetFixture : public TempAppDirTest {
protected:
    // SetUp saves this same id as the current shop, so seeded rows belong to the shop the services
    // work with.
    static inline const QString kShop = QStringLiteral("shop-1");
    static inline const QString kDevice = QStringLiteral("dev-0");

    void SetUp() override;
    void TearDown() override;

    // Only these actions are allowed (pages all open, not admin).
    static void grantOnly(const QStringList& actions);

    static QString newId();

    QString addProduct(const QString& name, const QString& category, double sell, double buy = 0,
                       std::optional<double> wholesale = std::nullopt);
    void addCategory(const QString& name);
    QString addMachine(const QString& name, double balance);
    QString addWallet(const WalletModel& wallet);

    // Polls until a T exists under the host and returns the first match. It returns null if none
    // appears in time, so callers assert on the pointer before using it.
    template <typename T>
    T* openContent() {
        T* content = nullptr;
        waitUntil([&] { return (content = m_ui->host->findChild<T*>()) != nullptr; });
        return content;
    }
    bool sheetClosed();
    static void press(QWidget* widget, Qt::Key key);
    static QString noticeText();

    // Call it after SetUp, which registers the local entries in the registry.
    HomePosDependencies deps() {
        return m_registry.homePosDependencies(
            {.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = m_coach});
    }

    // Declaration order matters from here on: m_drain reads m_pullers.products, m_invoicePrinter
    // takes m_print.router and m_cashDrawer takes m_drawerChannel while being constructed, so each
    // source must stand above its user.
    MirrorPullers m_pullers;
    OutboxSyncService m_drain{OutboxUploaders::all(m_pullers.products), applicationDrainSources()};
    CupsPrintRoute m_print;
    PrinterService m_invoicePrinter{m_print.router};
    NoPrintersDrawerChannel m_drawerChannel;
    CashDrawerService m_cashDrawer{m_drawerChannel};
    RealFirstUseController m_coach;
    RepositoryRegistry m_registry;
    std::unique_ptr<ThemedWindow> m_ui;
    QStringList m_denials;
};
