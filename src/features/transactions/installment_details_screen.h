#pragma once

#include "models/installment_model.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QVariant>

#include <optional>

class InstallmentsWatch;
class QLabel;
class QLineEdit;
class QToolButton;
class TavlemBottomSheet;
class TavlemRaisedButton;

// Collects one payment: its figures, "سداد المتبقي بالكامل", or a partial
// amount checked against the remaining amount taken when the sheet opened.
// The sheet closes with the amount to record.
class InstallmentPaymentSheet : public QWidget {
    Q_OBJECT
public:
    InstallmentPaymentSheet(const InstallmentPayment& payment, TavlemBottomSheet* sheet);

    TavlemRaisedButton* payAllButton() const { return m_payAll; }
    QLineEdit* amountField() const { return m_amount; }
    TavlemRaisedButton* payPartButton() const { return m_payPart; }
    QString errorText() const;

    // The typed amount: "," is the decimal point; no number reads as 0.
    static double parseAmount(const QString& text);
    // "" when `amount` may be paid on a payment with `remaining` left, else the field's error.
    static QString validatePartial(double amount, double remaining);

private:
    double m_remaining;
    TavlemBottomSheet* m_sheet;
    TavlemRaisedButton* m_payAll;
    QLineEdit* m_amount;
    QLabel* m_error;
    TavlemRaisedButton* m_payPart;
};

// One plan in full, live from the server: progress, status, lateness, amounts,
// interest, parties, collection side, notes and the monthly payments, each
// with its button to collect; the bar's options edit or delete the plan.
class InstallmentDetailsScreen : public TavlemPage {
    Q_OBJECT
public:
    explicit InstallmentDetailsScreen(QString installmentId, QWidget* parent = nullptr);

    const std::optional<InstallmentModel>& plan() const { return m_plan; }
    bool hasArrived() const { return m_arrived; }
    QToolButton* optionsButton() const { return m_options; }
    // The body's message ("" while the plan is shown).
    QString messageText() const;
    // Every shown text of the header, in reading order.
    QStringList headerTexts() const;
    // The collect button in the row of payment `number`, or null.
    TavlemRaisedButton* paymentButton(qint64 number) const;

    QCoro::Task<void> collect(InstallmentPayment payment);

signals:
    void refreshed();

private:
    void showPlan(const std::optional<InstallmentModel>& plan);
    QWidget* buildHeader(const InstallmentModel& plan, QWidget* parent);
    QWidget* buildTable(const InstallmentModel& plan, QWidget* parent);
    QCoro::Task<void> openOptions();
    QCoro::Task<void> recordPayment(qint64 number, double amount);

    // A payment sent whose answer never came: collecting the same amount on it again
    // sends it under the same operation, which the server applies once.
    struct UnansweredPayment {
        qint64 number = 0;
        double amount = 0;
        QString operationId;
    };

    QString m_installmentId;
    std::optional<UnansweredPayment> m_unanswered;
    InstallmentsWatch* m_watch;
    std::optional<InstallmentModel> m_plan;
    bool m_arrived = false;
    QString m_error;
    QToolButton* m_options;
    QWidget* m_header = nullptr;
};
