#pragma once

#include "services/cash_drawer_service.h"
#include "services/pdf_print_router.h"
#include "services/print_backend.h"

#include <QCoroTask>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class BackendClient;
class SecretStore;

// What a print station serves: the label printer, the receipt and report
// printer, or the cash drawer.
enum class SharedPrintResource { label, receipt, drawer };

namespace SharedPrintResources {
inline constexpr SharedPrintResource all[] = {SharedPrintResource::label, SharedPrintResource::receipt,
                                              SharedPrintResource::drawer};
QString name(SharedPrintResource resource);
QString caption(SharedPrintResource resource);
// The field of the backend's settings naming the resource's station.
QString targetField(SharedPrintResource resource);
// The resource's linked device in a settings answer: its own field when the
// answer has it, else "device_id"; "" for none.
QString linkedDevice(const QVariantMap& settings, SharedPrintResource resource);
} // namespace SharedPrintResources

// The shop's print station, both ends. As sender it decides per resource
// whether a PDF or a drawer opening goes to the station linked in the backend
// and follows the queued job to its end; as receiver it polls the backend
// for the jobs of the resources this device serves and carries them out on
// its own printers and drawer. It also links devices to resources.
class SharedPrintService : public QObject {
    Q_OBJECT
public:
    // What one installation brings: its backend session, shop, identity,
    // preferences, secret store, printers and drawer.
    struct Device {
        std::function<BackendClient&()> client;
        std::function<QCoro::Task<QString>()> savedShopId;
        std::function<QCoro::Task<QString>()> deviceId;
        std::function<QString()> deviceName;
        std::function<std::optional<QString>(const QString& key)> readPreference;
        std::function<void(const QString& key, const QString& value)> writePreference;
        // The station token lives in the secret store, never in the preferences.
        std::function<std::optional<QString>(const QString& key)> readSecret;
        std::function<void(const QString& key, const QString& value)> writeSecret;
        std::function<PrintBackend&()> printers;
        std::function<QCoro::Task<CashDrawerOpenResult>()> openLocalDrawer;
        std::function<QString()> newUuid;
    };
    struct Timings {
        std::chrono::milliseconds receiverPoll{4000};
        std::chrono::milliseconds statusWait{1000};
        int statusRounds = 25;
        std::chrono::milliseconds callTimeout{12000};
    };

    static constexpr qsizetype kMaxPdfBytes = 8 * 1024 * 1024;

    // The application's own device: the shared backend client, preferences,
    // secret store, the printers of this computer and its drawer.
    static Device applicationDevice(CashDrawerService& drawer, SecretStore& secrets, PrintBackend& printers);
    explicit SharedPrintService(Device device, QObject* parent = nullptr);
    ~SharedPrintService() override;

    // Receiver poll, sender rounds and the call time-out (tests shorten them).
    void setTimings(Timings timings);

    // Routes the PDFs of `router` and the openings of `drawer` through this
    // service; both outlive it.
    void installHooks(PdfPrintRouter& router, CashDrawerService& drawer);

    QString statusText() const { return m_statusText; }
    bool receiverRunning() const { return !m_shopId.isEmpty(); }
    // A receiver round is under way; one started before stop() goes on to its end.
    bool roundRunning() const { return m_busy; }

    QCoro::Task<bool> isEnabled(SharedPrintResource resource = SharedPrintResource::receipt);
    QCoro::Task<QVariantMap> settings();
    // Queues the PDF for the resource's station and waits for it, or opens
    // the print dialog when no station is linked.
    QCoro::Task<bool> layoutPdf(QSizeF format, QString jobName, PdfPrintRouter::Layout onLayout, bool label = false);
    QCoro::Task<bool> requestDrawerIfEnabled();

    void start(const QString& shopId);
    void stop();

    // Links this computer (with one of its printers for label and receipt).
    QCoro::Task<void> useThisDevice(std::optional<LocalPrinter> printer, SharedPrintResource resource);
    // Links another registered device, or none ("") for local use.
    QCoro::Task<void> selectDevice(QString deviceId, SharedPrintResource resource);
    QCoro::Task<QString> currentDeviceId();
    // The stored receipt and label printer identifiers for the saved shop.
    QCoro::Task<std::optional<std::pair<QString, QString>>> localPrinterUrls();
    QList<LocalPrinter> listLocalPrinters();

signals:
    void statusTextChanged(const QString& text);

private:
    QCoro::Task<QString> requireShop();
    QCoro::Task<QVariantMap> command(QString shopId, QString action, QVariantMap payload);
    QCoro::Task<void> submit(QVariantMap job);
    QCoro::Task<void> work();
    QCoro::Task<QString> carryOut(QString shopId, QVariantMap claimed);
    void setStatus(const QString& text);
    QString preference(const QString& key) const;

    Device m_device;
    Timings m_timings;
    QString m_statusText;
    QTimer m_timer;
    QString m_shopId;
    // Bumped by every start and stop: a round sees whether it still works for its shop.
    quint64 m_generation = 0;
    bool m_busy = false;
};
