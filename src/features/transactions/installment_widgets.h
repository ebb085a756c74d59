#pragma once

#include "models/installment_model.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QWidget>

// How the installment pages write amounts, dates and a plan's name.
namespace InstallmentText {
// Whole number, halves away from zero, then " ج.م".
QString wholeAmount(double amount);
// "#,##0.##": grouped thousands, at most two decimals.
QString number(double amount);
// "2025/03/05".
QString dueDate(const QDateTime& at);
// The device name when not blank, else "عملية تقسيط".
QString title(const InstallmentModel& plan);
// "2 قسط متأخر - 200 ج.م".
QString overdue(const InstallmentModel& plan);
} // namespace InstallmentText

// The plan actions shared by the register and the details page.
namespace InstallmentActions {
// "edit", "delete" or "" from the options sheet; each entry is selectable only when permitted.
QCoro::Task<QString> chooseAction(QWidget* context);
// Asks, then deletes on the server; true when the plan was deleted.
QCoro::Task<bool> confirmAndDelete(QWidget* context, InstallmentModel plan);
} // namespace InstallmentActions

// A ring filled to a share (0 .. 1) with a text in its middle.
class InstallmentRing : public QWidget {
    Q_OBJECT
public:
    InstallmentRing(int diameter, QWidget* parent = nullptr);
    void setValue(double share, const QColor& color, const QString& text);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_share = 0.0;
    QColor m_color;
    QString m_text;
};
