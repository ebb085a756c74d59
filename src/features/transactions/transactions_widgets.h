#pragma once

#include "features/transactions/customer_accounts.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QLineEdit>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class TavlemRaisedSurface;

namespace TransactionColors {
inline const QColor green = QColor(0x2E, 0x7D, 0x32);
inline const QColor red = QColor(0xC6, 0x28, 0x28);
inline const QColor blue = QColor(0x0D, 0x47, 0xA1);
// `color` at alpha 0.045 over white: the light background of tinted boxes.
QColor tint(const QColor& color);
} // namespace TransactionColors

// The texts of the accounts tab: amounts with two decimals and the debit's
// leading "-", and the card's latest-interaction line.
namespace AccountsText {
// "-" only below -Money::kSettledBound, then |value| with exactly two decimals.
QString signedAmount(double value);
// "hh:mm" on the 12-hour clock followed by "ص" or "م".
QString time12(const QDateTime& at);
// "آخر تعامل: yyyy/MM/dd | hh:mmص (اليوم)", or "آخر تعامل: —".
QString latestInteraction(const std::optional<QDateTime>& at, const QDateTime& now = QDateTime::currentDateTime());
} // namespace AccountsText

// The frame every sheet of the accounts tab shares: no drag handle, at most
// 520 wide, rounded top corners, and the grey pill at the top.
namespace TransactionsSheet {
TavlemSheetOptions options();
// The entry and customer forms: tall enough at 1280x800 to show every field.
TavlemSheetOptions formOptions();
QWidget* grabber(QWidget* parent);
// A sheet's content named `name`: right to left, its column with the grabber on top.
QWidget* content(TavlemBottomSheet* sheet, const QString& name, QVBoxLayout** column);
QLabel* title(const QString& text, QWidget* parent);
// A plain-text label of `size` and `weight` in `color`.
QLabel* label(const QString& text, QWidget* parent, int size, QFont::Weight weight, const QColor& color);
// Asks before a deletion: `title`, `text`, "إلغاء" and a red "حذف"; true when "حذف" is chosen.
// The parts are named `name` + "-confirm" (the sheet), "-question", "-cancel" and "-confirm-button".
QCoro::Task<bool> confirmDeletion(QWidget* context, QString name, QString title, QString text);
// A caption above a one-line field named `name`, added to `column`.
QLineEdit* field(const QString& name, const QString& caption, QVBoxLayout* column, QWidget* parent);
// The captioned two-line "ملاحظة" field.
QPlainTextEdit* noteField(const QString& name, QVBoxLayout* column, QWidget* parent);
// The full-width "حفظ" pinned under the form, shown by `permissionTarget`.
TavlemRaisedButton* saveButton(TavlemBottomSheet* sheet, const QString& name, const QString& permissionTarget,
                               QWidget* parent);
// A running save disables the button and shows "…" in it.
void setSaving(TavlemRaisedButton* button, bool saving);
} // namespace TransactionsSheet

// The selectable pill of the balance tabs and of the debt directions: the
// blue face when selected, the light one with a blue label otherwise.
// The search bar of the accounts page: "ابحث عن عميل..." with a search icon
// at its end; the scanner leaves what is typed in it alone.
class TransactionsTopSearch : public QLineEdit {
    Q_OBJECT
public:
    explicit TransactionsTopSearch(QWidget* parent = nullptr);
};

class TransactionChoiceButton : public TavlemRaisedButton {
    Q_OBJECT
public:
    TransactionChoiceButton(const QString& label, int height, int fontSize, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return isPrimary(); }
};

// One account: colour strip, options, name with the latest-interaction and
// count line and net on a raised face that opens the statement, and the add button.
class CustomerSummaryCard : public QWidget {
    Q_OBJECT
public:
    explicit CustomerSummaryCard(const CustomerGroupInfo& account, QWidget* parent = nullptr);

    const QString& customerId() const { return m_account.customerId; }
    // The account the card shows.
    const CustomerGroupInfo& account() const { return m_account; }
    TavlemRaisedSurface* surface() const { return m_surface; }
    TavlemRaisedButton* optionsButton() const { return m_options; }
    TavlemRaisedButton* addButton() const { return m_add; }
    QString netText() const;
    QString countText() const;
    QString latestText() const;
    QColor accountColor() const { return m_color; }

signals:
    void openRequested();
    void addRequested();
    void optionsRequested();

private:
    CustomerGroupInfo m_account;
    QColor m_color;
    TavlemRaisedSurface* m_surface;
    TavlemRaisedButton* m_options;
    TavlemRaisedButton* m_add;
    QLabel* m_net;
    QLabel* m_count;
    QLabel* m_latest;
};

// The help target of the tour's card step: one mark laid over the first card
// of the list, moved from card to card as the order changes; hidden, at its
// home, while the list has no card.
class FirstCardMark : public QWidget {
    Q_OBJECT
public:
    explicit FirstCardMark(QWidget* home);
    void cover(QWidget* card);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_home;
};

// The blue bar under the accounts: add entry, the debit, credit and net
// totals, add customer.
class TransactionsTotalsFooter : public QWidget {
    Q_OBJECT
public:
    explicit TransactionsTotalsFooter(QWidget* parent = nullptr);
    void setTotals(double credit, double debit);

    TavlemRaisedButton* addTransactionButton() const { return m_addTransaction; }
    TavlemRaisedButton* addCustomerButton() const { return m_addCustomer; }
    QString debitText() const;
    QString creditText() const;
    QString netText() const;
    QColor netColor() const;

signals:
    void addTransactionRequested();
    void addCustomerRequested();

private:
    TavlemRaisedButton* m_addTransaction;
    TavlemRaisedButton* m_addCustomer;
    QLabel* m_debit;
    QLabel* m_credit;
    QLabel* m_net;
};

// The sort-and-filter button: a solid blue border and a red dot while the
// hide-zero option is on.
class AccountFilterButton : public TavlemRaisedButton {
    Q_OBJECT
public:
    explicit AccountFilterButton(QWidget* parent = nullptr);
    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_marked = false;
};
