#pragma once

#include "features/transactions/transactions_help.h"
#include "models/customer_model.h"
#include "models/transaction_model.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class TavlemBottomSheet;
class TavlemListTile;
class TavlemRaisedButton;
class TransactionChoiceButton;
class TransactionRepository;

// What the debt entry sheet opens with: the shop's customers (suggestions and
// the name match), where it writes, the owner id written into the row, the
// account it is for, when editing, the row, and whether it is a help preview.
struct DebtEntryRequest {
    QList<CustomerModel> customers;
    std::shared_ptr<TransactionRepository> repository;
    QString userId;
    std::optional<CustomerModel> initialCustomer;
    std::optional<TransactionModel> transaction;
    TransactionsHelpBody::Config help = {};
};

// The one place where staff record by hand that the shop took money from a
// person ("له", "أخذت منه") or gave money to one ("عليه", "أعطيت له"), and
// where an existing row is edited. A failed save keeps the input and the id
// drawn for the new row, so a retry writes that same row.
class DebtEntrySheet : public QWidget {
    Q_OBJECT
public:
    static const QString kCredit; // "له"
    static const QString kDebit;  // "عليه"

    DebtEntrySheet(DebtEntryRequest request, TavlemBottomSheet* sheet);

    // The stored note: "السبب: " + reason, "ملاحظة: " + note, both joined by " | ".
    static QString composeNote(const QString& reason, const QString& note);
    // A stored note split back into its reason and note parts.
    static std::pair<QString, QString> splitNote(const QString& note);
    // 150 -> "150", 150.5 -> "150.50".
    static QString amountText(double amount);

    QString direction() const { return m_direction; }
    void setDirection(const QString& direction);
    std::optional<CustomerModel> selectedCustomer() const { return m_selected; }
    TransactionChoiceButton* receivedChip() const { return m_received; }
    TransactionChoiceButton* gaveChip() const { return m_gave; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* amountField() const { return m_amount; }
    QLineEdit* reasonField() const { return m_reason; }
    QPlainTextEdit* noteField() const { return m_note; }
    TavlemRaisedButton* saveButton() const { return m_save; }
    const QList<TavlemListTile*>& suggestionTiles() const { return m_suggestionTiles; }
    std::optional<QString> drawnId() const { return m_drawnId; }
    bool isSaving() const { return m_saving; }

    QCoro::Task<void> save();

private:
    void syncCustomerName();
    void rebuildSuggestions();
    void pick(const CustomerModel& customer);
    void setSaving(bool saving);
    bool isEdit() const { return m_request.transaction.has_value(); }

    DebtEntryRequest m_request;
    QPointer<TavlemBottomSheet> m_sheet;
    QString m_direction;
    std::optional<CustomerModel> m_selected;
    std::optional<QString> m_drawnId;
    bool m_saving = false;
    bool m_picking = false;
    TransactionChoiceButton* m_received;
    TransactionChoiceButton* m_gave;
    QLineEdit* m_name;
    QScrollArea* m_suggestions;
    QVBoxLayout* m_suggestionColumn;
    QList<TavlemListTile*> m_suggestionTiles;
    QLineEdit* m_amount;
    QLineEdit* m_reason;
    QPlainTextEdit* m_note;
    TavlemRaisedButton* m_save;
};

// Opens the sheet for a new row (of `request.initialCustomer` when given) and
// completes when it closes.
QCoro::Task<void> showAddTransactionSheet(QWidget* context, DebtEntryRequest request);
// Opens the sheet on `transaction`, the row of `customer`.
QCoro::Task<void> showEditTransactionSheet(QWidget* context, QList<CustomerModel> customers,
                                           std::optional<CustomerModel> customer, TransactionModel transaction,
                                           std::shared_ptr<TransactionRepository> repository, QString userId,
                                           TransactionsHelpBody::Config help = {});
