#pragma once

#include "features/settings/settings_dependencies.h"
#include "services/cash_drawer_service.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

// The words that name a profile's protocol and connector ("ESC/POS — المخرج الأول" ...).
QString cashDrawerProfileLabel(const CashDrawerProfile& profile);

// The app settings block of the cash drawer: picks this computer's receipt
// printer, tries the common drawer commands one at a time until the user says
// the drawer opened, tests, re-reads and resets the confirmed profile. The
// commands always carry a profile, so they stay on this computer.
class CashDrawerSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit CashDrawerSettingsSection(SettingsDependencies deps, QWidget* parent = nullptr);

    std::optional<CashDrawerPrinterInfo> selectedCashDrawerPrinter() const;
    const std::optional<CashDrawerProfile>& confirmedProfile() const { return m_confirmed; }
    const QList<CashDrawerPrinterInfo>& printers() const { return m_printers; }
    bool isTesting() const { return m_testing; }
    bool isRefreshing() const { return m_refreshing; }

    QComboBox* printerPicker() const { return m_picker; }
    QLabel* missingPrintersNote() const { return m_missing; }
    QLabel* statusText() const { return m_statusText; }
    QPushButton* configureButton() const { return m_configure; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* resetButton() const { return m_reset; }

    QCoro::Task<void> configureCashDrawerAutomatically();
    QCoro::Task<void> testConfiguredCashDrawer();
    void refreshCashDrawerPrinters();
    void resetCashDrawerSetup();

signals:
    // The page's printer name takes this printer (chosen, selected on loading, or confirmed).
    void printerNameChosen(const QString& name);

private:
    SettingsDependencies m_deps;
    void load();
    // Keeps the selection only when a listed printer has `wanted`, else takes the best-ranked one.
    void selectAmong(const QString& wanted);
    void select(const std::optional<QString>& name);
    void cashDrawerSettingsWidgets();
    void setTesting(bool testing);

    QList<CashDrawerPrinterInfo> m_printers;
    std::optional<QString> m_selected;
    std::optional<CashDrawerProfile> m_confirmed;
    bool m_refreshing = false;
    bool m_testing = false;

    QLabel* m_missing;
    QWidget* m_pickerRow;
    QComboBox* m_picker;
    QLabel* m_details;
    QWidget* m_status;
    QLabel* m_statusIcon;
    QLabel* m_statusText;
    QPushButton* m_configure;
    QPushButton* m_test;
    QPushButton* m_refresh;
    QPushButton* m_reset;
    QTimer m_spinner;
    int m_spinnerAngle = 0;
};
