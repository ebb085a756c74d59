#pragma once

#include "app/application_services.h"
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "features/pos/home_pos_screen.h"
#include "features/pos/pos_controller.h"
#include "local_db/tavlem_local_database.h"
#include "models/product_model.h"
#include "services/audit_log_reader_service.h"
#include "services/cash_drawer_service.h"
#include "services/pdf_print_router.h"
#include "services/print_backend.h"
#include "services/printer_service.h"
#include "support/scripted_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/upload/outbox_uploaders.h"
#include "training/real_first_use_controller.h"
#include "ui/widgets/top_bar_notice.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;

// Records the print jobs instead of printing.
struct PosRecordingPrinter : PrintBackend {
    QStringList jobs;
    QList<QByteArray> documents; // the PDF of each job
    bool printWithDialog(const QString& name, QSizeF, const QByteArray& pdf) override {
        jobs << name;
        documents << pdf;
        return true;
    }
    bool printToPrinter(const QString&, const QString& name, QSizeF, const QByteArray& pdf) override {
        jobs << name;
        documents << pdf;
        return true;
    }
    QList<LocalPrinter> listPrinters() override { return {}; }
};

// The sales screen in a themed window over a fresh local database of a saved
// shop, with a signed-in backend session (restored from its file, no network),
// the recording printer and drawer, and the receipts read from the stored rows.
class HomePosTest : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");
    static inline const QString kUser = QStringLiteral("user-1");

    void SetUp() override;
    void TearDown() override;

    // A session of `userId` as the backend client restores it at start-up.
    static void restoreSession(const QString& userId);
    // Shows the screen in a window of `size` and waits for its lists.
    HomePosScreen* openScreen(QSize size = {1280, 800});
    ProductModel storedProduct(const QString& name, double price, double count = 10, const QString& barcode = {},
                               const QString& category = QStringLiteral("مشروبات"));
    // A shown child of the window (closed sheets linger until deleted).
    template <class T>
    T* visibleChild() const {
        for (T* child : m_window->findChildren<T*>())
            if (child->isVisible()) return child;
        return nullptr;
    }
    template <class T>
    T* waitForChild() {
        T* found = nullptr;
        waitUntil([&] { return (found = visibleChild<T>()) != nullptr; });
        return found;
    }
    static QString noticeText();
    // Lets a road of the screen run on by itself (its coroutine goes on when the task is dropped).
    static void startRoadForTest(QCoro::Task<void> task) { Q_UNUSED(task); }
    void screenshot(const QString& name);
    PosRootServices posRoot() { return {.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = m_coach}; }

    QString m_shopId = kShop;
    QString m_userId = kUser;
    MirrorPullers m_pullers;
    OutboxSyncService m_drain{OutboxUploaders::all(m_pullers.products), applicationDrainSources()};
    std::shared_ptr<PosRecordingPrinter> m_printer = std::make_shared<PosRecordingPrinter>();
    PdfPrintRouter m_printRouter{*m_printer};
    PrinterService m_invoicePrinter{m_printRouter};
    RealFirstUseController m_coach;
    AuditLogReaderService m_auditLog;
    RepositoryRegistry m_registry;
    std::unique_ptr<QMainWindow> m_window;
    TestWindowServices m_services;
    QPointer<HomePosScreen> m_screen;
    std::shared_ptr<ScriptedDrawerChannel> m_drawer = std::make_shared<ScriptedDrawerChannel>();
    CashDrawerService m_cashDrawer{*m_drawer};
    QStringList m_printedNumbers; // the number of each invoice the printer read
};

// The screen's controller and database at hand.
class HomePosScreenTest : public HomePosTest {
protected:
    PosController& pos() { return m_registry.get<PosController>(); }
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    // A goods line's product as the cart takes it: bought at half the price.
    static ProductModel cartProduct(const std::optional<QString>& id, const QString& name, double price);
};

void click(QAbstractButton* button);
// Replaces the text of a sheet field by typed keys (held digits arrive once the scanner lets them go).
void retype(QLineEdit* field, const QString& text);
