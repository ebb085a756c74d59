#pragma once

#include "features/settings/settings_dependencies.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class CashDrawerSettingsSection;
class SharedPrintStationSection;
class ProductPricingSettingsSection;

// The device's and the shop's settings: the shop's name and logo, the
// wholesale switch, the printer connection and the danger zone (delete the
// shop's server data, rebuild this device's data from the server). Further
// sections are added to its column.
class AppSettingsScreen : public TavlemPage {
    Q_OBJECT
public:
    explicit AppSettingsScreen(SettingsDependencies deps, QWidget* parent = nullptr);

    QLineEdit* shopNameField() const { return m_shopName; }
    QComboBox* printerMode() const { return m_mode; }
    QLineEdit* printerPort() const { return m_port; }
    QLineEdit* printerIp() const { return m_ip; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* deleteAllButton() const { return m_deleteAll; }
    QPushButton* deleteLogoButton() const { return m_deleteLogo; }
    ProductPricingSettingsSection* pricing() const { return m_pricing; }
    CashDrawerSettingsSection* cashDrawer() const { return m_cashDrawer; }
    SharedPrintStationSection* sharedPrintStation() const { return m_sharedPrint; }
    // The receipt printer's name that the save button stores.
    const QString& printerName() const { return m_printerName; }
    bool isResetting() const { return m_resetting; }

    QCoro::Task<void> saveSettings();
    QCoro::Task<void> confirmDeleteAllData();
    QCoro::Task<void> confirmResetLocalData();
    // Copies `imagePath` as the shop's logo.
    void useLogo(const QString& imagePath);

private:
    SettingsDependencies m_deps;
    QWidget* section(const QString& title, const QString& subtitle, QWidget* content, bool open);
    QWidget* buildShopSection();
    QWidget* buildPrinterSection();
    QWidget* buildDangerZone();
    void loadSavedSettings();
    void showLogo();
    void showMode();
    bool hasLogo() const;
    QCoro::Task<void> pickLogo();
    QCoro::Task<void> confirmDeleteLogo();
    void setResetting(bool resetting);

    QVBoxLayout* m_sections;
    QLineEdit* m_shopName;
    QLabel* m_logo;
    QPushButton* m_deleteLogo;
    QString m_logoPath;
    ProductPricingSettingsSection* m_pricing;
    CashDrawerSettingsSection* m_cashDrawer;
    SharedPrintStationSection* m_sharedPrint;
    QComboBox* m_mode;
    QWidget* m_network;
    QWidget* m_bluetooth;
    QLabel* m_systemNote;
    QLabel* m_storedOnlyNote;
    QLineEdit* m_ip;
    QLineEdit* m_port;
    QLineEdit* m_mac;
    QString m_printerName;
    QPushButton* m_reset;
    QProgressBar* m_resetProgress;
    QLabel* m_resetNote;
    QPushButton* m_deleteAll;
    QPushButton* m_save = nullptr;
    bool m_resetting = false;
};
