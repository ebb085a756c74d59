#pragma once

#include "remote/backend_client.h"
#include "services/shared_print_service.h"

#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <stdexcept>

// A computer's printers as the station sees them: what was printed, and
// whether the printer takes jobs.
struct StationPrinters : PrintBackend {
    struct Job {
        QString printer, name;
        QSizeF format;
        qsizetype bytes = 0;
    };
    QList<LocalPrinter> printers{{QStringLiteral("Thermal-80"), QStringLiteral("Thermal-80"), true}};
    QList<Job> jobs;
    int dialogs = 0;
    bool accepts = true;
    bool printWithDialog(const QString&, QSizeF, const QByteArray&) override {
        ++dialogs;
        return true;
    }
    bool printToPrinter(const QString& printer, const QString& name, QSizeF format, const QByteArray& pdf) override {
        if (!accepts) return false;
        jobs.append({printer, name, format, pdf.size()});
        return true;
    }
    // Set when the computer's printing system cannot list its printers.
    bool listingFails = false;
    QList<LocalPrinter> listPrinters() override {
        if (listingFails) throw std::runtime_error("cups is down");
        return printers;
    }
};

// A second installation of the application in the same process: its own
// session on the stand-in, preferences, secret store, identity, printers and drawer.
struct OtherInstallation {
    explicit OtherInstallation(const BackendConfig& config) : client(config) {}
    SharedPrintService::Device device(const QString& shopId) {
        return {
            .client = [this]() -> BackendClient& { return client; },
            // Copies: GCC moves a named value out of a closure on co_return.
            .savedShopId = [shopId]() -> QCoro::Task<QString> { co_return QString(shopId); },
            .deviceId = [this]() -> QCoro::Task<QString> {
                if (beforeClaim) std::exchange(beforeClaim, {})();
                co_return QString(id);
            },
            .deviceName = [] { return QStringLiteral("windows-counter-2"); },
            .readPreference = [this](const QString& k) -> std::optional<QString> {
                if (!preferences.contains(k)) return std::nullopt;
                return preferences.value(k);
            },
            .writePreference = [this](const QString& k, const QString& v) { preferences.insert(k, v); },
            .readSecret = [this](const QString& k) -> std::optional<QString> {
                if (!secrets.contains(k)) return std::nullopt;
                return secrets.value(k);
            },
            .writeSecret = [this](const QString& k, const QString& v) { secrets.insert(k, v); },
            .printers = [this]() -> PrintBackend& { return *printers; },
            .openLocalDrawer = [this]() -> QCoro::Task<CashDrawerOpenResult> {
                ++drawerOpenings;
                co_return CashDrawerOpenResult{drawerWorks,
                                               drawerWorks ? QStringLiteral("ok") : QStringLiteral("الدرج لا يستجيب")};
            },
            .newUuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); },
        };
    }
    BackendClient client;
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QHash<QString, QString> preferences, secrets;
    std::shared_ptr<StationPrinters> printers = std::make_shared<StationPrinters>();
    int drawerOpenings = 0;
    bool drawerWorks = true;
    std::function<void()> beforeClaim;
};
