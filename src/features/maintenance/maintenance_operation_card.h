#pragma once

#include "models/maintenance_model.h"

#include <QDateTime>
#include <QFrame>

class QLabel;

// One open job in the lists: serial and status, customer, device and fault,
// the delivery countdown, and the money chips. A tap opens its details, a
// long press (Shift+Enter from the keyboard) its action menu.
class MaintenanceOperationCard : public QFrame {
    Q_OBJECT
public:
    MaintenanceOperationCard(const MaintenanceModel& job, const QDateTime& now, QWidget* parent = nullptr);

    const MaintenanceModel& job() const { return m_job; }
    // Only the countdown follows the page's clock.
    void tick(const QDateTime& now);
    QString countdownText() const;

    // The look of every card and chip, set once on the list that holds them.
    static QString cardStyleSheet();
    // Amounts with no decimals when whole, else two.
    static QString money(double amount);

signals:
    void tapped();
    void longPressed();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    MaintenanceModel m_job;
    QLabel* m_countdown = nullptr;
};
