#pragma once

#include <QWidget>

#include <functional>

class PosRaisedButton;

// The input buttons of narrow pages: "إضافة بند", "الأقسام" and "مصروف / خصم".
// The two outer buttons drop their labels when one of them would not fit.
class PosFooterInputsBar : public QWidget {
    Q_OBJECT
public:
    PosFooterInputsBar(std::function<void()> onCategories, std::function<void()> onService,
                       std::function<void()> onExpense, QWidget* parent = nullptr);

    void setEnabledActions(bool enabled);
    PosRaisedButton* extraButton() const { return m_extra; }
    PosRaisedButton* categoriesButton() const { return m_categories; }
    PosRaisedButton* expenseButton() const { return m_expense; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLabels();

    PosRaisedButton* m_extra;
    PosRaisedButton* m_categories;
    PosRaisedButton* m_expense;
    bool m_enabled = true;
};
