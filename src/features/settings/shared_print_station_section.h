#pragma once

#include "features/settings/settings_dependencies.h"
#include "services/shared_print_service.h"

#include <QCoroTask>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// A registered station device as the backend's settings list it.
struct StationDevice {
    QString id;
    QString name;
    bool online = false;
    // The resources it serves; none when the backend gave no list (it serves all).
    std::optional<QStringList> resources;

    static StationDevice fromAnswer(const QVariantMap& row);
    bool offers(SharedPrintResource resource, const QString& currentTarget) const;
};

// The app settings block where the shop picks the computer that serves each
// shared resource (labels, receipts and reports, the drawer): it shows which
// device is linked and whether it is online, links another registered device
// or local use, and links this computer with one of its printers. Linking is
// for the shop's owner and managers; every other user is refused here as the
// backend refuses them.
class SharedPrintStationSection : public QWidget {
    Q_OBJECT
public:
    explicit SharedPrintStationSection(SettingsDependencies deps, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    bool isLoaded() const { return m_loaded; }
    QToolButton* header() const { return m_header; }

    // Reads the shop's links, this device's id, its stored printers and the local printer list.
    QCoro::Task<void> refresh();
    // Runs one linking action, tells how it went and reads everything again.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);

private:
    struct ResourceBox {
        SharedPrintResource resource;
        QWidget* box = nullptr;
        QLabel* status = nullptr;
        QLabel* device = nullptr;
        QLabel* online = nullptr;
        QComboBox* targets = nullptr;
        QComboBox* printers = nullptr; // none for the drawer
        QPushButton* link = nullptr;
        // What the drop-downs were last filled from; they are filled afresh when it changes.
        QString targetsShown;
        QString printersShown;
    };

    QWidget* resourceSection(ResourceBox& box, QWidget* parent);
    QComboBox* printerPicker(ResourceBox& box, QWidget* parent);
    void linkStatus(ResourceBox& box, const QString& target);
    void render();
    void renderBox(ResourceBox& box);
    QString& chosenPrinter(SharedPrintResource resource);
    std::optional<LocalPrinter> printerWithId(const QString& id) const;
    QString& target(SharedPrintResource resource) { return m_targets[std::size_t(resource)]; }
    void takeOverPrinters(const std::optional<std::pair<QString, QString>>& stored);

    SettingsDependencies m_deps;
    SharedPrintService* m_service;
    QList<StationDevice> m_devices;
    QList<LocalPrinter> m_printers;
    std::array<QString, 3> m_targets;
    QString m_currentDeviceId;
    bool m_loaded = false;
    QString m_receiptPrinter;
    QString m_labelPrinter;
    QString m_error;
    QString m_printerWarning;
    bool m_busy = false;

    QToolButton* m_header;
    QProgressBar* m_progress;
    QLabel* m_errorLabel;
    QLabel* m_warningLabel;
    std::array<ResourceBox, 3> m_boxes;
    QLabel* m_statusText;
    QPushButton* m_refresh;
};
