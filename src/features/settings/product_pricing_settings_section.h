#pragma once

#include <QCoroTask>
#include <QWidget>

class QCheckBox;

// The app settings card of the wholesale-price switch; saved at once.
class ProductPricingSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit ProductPricingSettingsSection(QWidget* parent = nullptr);
    QCheckBox* toggle() const { return m_switch; }
    bool isBusy() const { return m_busy; }

private:
    QCoro::Task<void> load();
    QCoro::Task<void> save(bool value);
    void show(bool value);
    void setBusy(bool busy);

    QCheckBox* m_switch;
    bool m_value = false;
    bool m_busy = true;
};
