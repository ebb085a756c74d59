#pragma once

#include "models/installment_model.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class TavlemBottomSheet;
class TavlemRaisedButton;

// Amounts typed in the installment forms: "," is the decimal point; anything
// that is not a finite number reads as 0.
namespace InstallmentAmounts {
double read(const QString& text);
// A whole decimal number ("12.0" and "" are not).
std::optional<qint64> readWhole(const QString& text);
// "" for 0, two decimals for a fraction, none for a whole amount.
QString formText(double amount);
} // namespace InstallmentAmounts

// The texts the figures of a plan are computed from.
struct InstallmentFormFigures {
    QString total;
    QString downPayment;
    QString rate;
    QString monthly;
    QString months;
    bool interestEnabled = false;
};

// The figures of a plan as the sheet shows and saves them. The interest is flat:
// one percentage of what is left after the down payment, for the whole plan.
struct InstallmentCalculation {
    double total = 0.0;
    double downPayment = 0.0;
    double financed = 0.0;
    double rate = 0.0;
    double interest = 0.0;
    double financedWithInterest = 0.0;
    double totalWithInterest = 0.0;
    qint64 months = 0;
    double monthly = 0.0;

    static InstallmentCalculation of(const InstallmentFormFigures& figures);
};

// Records an installment sale of a device, or edits one: the device, the
// amounts with an optional interest, the months and collection day, the buyer,
// the financier and who collects. Saving writes the plan on the server only.
class InstallmentSheet : public QWidget {
    Q_OBJECT
public:
    InstallmentSheet(std::optional<InstallmentModel> installment, TavlemBottomSheet* sheet);

    QLineEdit* deviceField() const { return m_device; }
    QLineEdit* imeiField() const { return m_imei; }
    QLineEdit* customerField() const { return m_customer; }
    QLineEdit* customerPhoneField() const { return m_customerPhone; }
    QLineEdit* financierField() const { return m_financier; }
    QLineEdit* financierPhoneField() const { return m_financierPhone; }
    QLineEdit* totalField() const { return m_total; }
    QLineEdit* downPaymentField() const { return m_down; }
    QLineEdit* rateField() const { return m_rate; }
    QLineEdit* monthlyField() const { return m_monthly; }
    QLineEdit* monthsField() const { return m_months; }
    QLineEdit* dayField() const { return m_day; }
    QPlainTextEdit* notesField() const { return m_notes; }
    QCheckBox* interestSwitch() const { return m_interest; }
    QRadioButton* shopChoice() const { return m_shop; }
    QRadioButton* financierChoice() const { return m_financierDirect; }
    TavlemRaisedButton* saveButton() const { return m_save; }
    bool isBusy() const { return m_busy; }
    // The summary chips' texts, e.g. "قيمة القسط: 262.50".
    QStringList summaryTexts() const;

    InstallmentCalculation calculation() const;
    QCoro::Task<void> save();

private:
    void fill(const InstallmentModel& plan);
    void fillAmount(QLineEdit* field, double stored);
    // The text the figures are computed from: the stored amount in full while
    // the field still shows what it was filled with, else what was typed.
    QString amountText(const QLineEdit* field) const;
    void refreshSummary();
    void setBusy(bool busy);

    std::optional<InstallmentModel> m_installment;
    QPointer<TavlemBottomSheet> m_sheet;
    std::optional<QString> m_collectionType;
    bool m_busy = false;
    // The amount fields filled from the stored plan, each with the amount it
    // stands for: 33.3333 is shown as "33.33" and must not be saved as that.
    struct FilledAmount {
        const QLineEdit* field;
        QString shown;
        double stored;
    };
    QList<FilledAmount> m_filled;
    QLineEdit* m_device;
    QLineEdit* m_imei;
    QLineEdit* m_total;
    QLineEdit* m_down;
    QCheckBox* m_interest;
    QWidget* m_rateBox;
    QLineEdit* m_rate;
    QLineEdit* m_monthly;
    QLineEdit* m_months;
    QWidget* m_summary;
    QLineEdit* m_day;
    QLineEdit* m_customer;
    QLineEdit* m_customerPhone;
    QLineEdit* m_financier;
    QLineEdit* m_financierPhone;
    QRadioButton* m_shop;
    QRadioButton* m_financierDirect;
    QPlainTextEdit* m_notes;
    TavlemRaisedButton* m_save;
};

// Opens the sheet for a new plan, or for `installment` to edit it; returns at once.
void showAddInstallmentSheet(QWidget* context, std::optional<InstallmentModel> installment = std::nullopt);
