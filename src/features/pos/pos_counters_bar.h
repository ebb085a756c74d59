#pragma once

#include "features/pos/pos_raised_button.h"
#include "features/pos/pos_relief_panel.h"
#include "repositories/suggestions_repository.h"

#include <QList>

#include <functional>

class QLabel;
class QHBoxLayout;

// One counter of the counters bar: a label over an amount with two decimals,
// light red when negative.
class CounterBox : public PosReliefPanel {
    Q_OBJECT
public:
    CounterBox(const QString& label, double amount, QWidget* parent = nullptr);
    void setAmount(double amount);
    QLabel* amountLabel() const { return m_amount; }

private:
    QLabel* m_amount;
};

// The audit button of the counters bar ("جرد", icon only when compact).
class PosCashAuditButton : public PosRaisedButton {
    Q_OBJECT
public:
    PosCashAuditButton(std::function<void()> action, bool compact, QWidget* parent = nullptr);
    void setCompact(bool compact);
};

// The strip on top of the sales screen: the cashier drawer with the audit
// button, then one counter per machine and wallet (machines first).
class CountersBar : public PosReliefPanel {
    Q_OBJECT
public:
    CountersBar(std::function<void()> onAudit, QWidget* parent = nullptr);

    void setDrawerBalance(double balance);
    void setItems(const QList<SuggestionItem>& machinesThenWallets);

    CounterBox* drawerCounter() const { return m_drawer; }
    PosCashAuditButton* auditButton() const { return m_audit; }
    QList<CounterBox*> itemCounters() const { return m_counters; }
    QWidget* drawerPart() const { return m_drawerPart; }
    QWidget* balancesPart() const { return m_balancesPart; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CounterBox* m_drawer;
    PosCashAuditButton* m_audit;
    QWidget* m_drawerPart;
    QWidget* m_balancesPart;
    QHBoxLayout* m_countersRow;
    QList<CounterBox*> m_counters;
};
