#pragma once

#include "features/transactions/transactions_help.h"
#include "models/customer_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class CustomerRepository;
class QLineEdit;
class QPlainTextEdit;
class TavlemBottomSheet;
class TavlemRaisedButton;

// Adds a customer of the shop with name, phone, address and note, or edits
// one. A failed save keeps the input; a help preview saves nothing.
class CustomerFormSheet : public QWidget {
    Q_OBJECT
public:
    CustomerFormSheet(std::shared_ptr<CustomerRepository> repository, QString userId,
                      std::optional<CustomerModel> initialCustomer, TavlemBottomSheet* sheet,
                      bool educationalPreview = false);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* addressField() const { return m_address; }
    QPlainTextEdit* noteField() const { return m_note; }
    TavlemRaisedButton* saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }

    QCoro::Task<void> save();

private:
    void setSaving(bool saving);

    std::shared_ptr<CustomerRepository> m_repository;
    QString m_userId;
    std::optional<CustomerModel> m_initial;
    QPointer<TavlemBottomSheet> m_sheet;
    bool m_saving = false;
    bool m_preview;
    QLineEdit* m_name;
    QLineEdit* m_phone;
    QLineEdit* m_address;
    QPlainTextEdit* m_note;
    TavlemRaisedButton* m_save;
};

// Opens the form (edit mode with `initialCustomer`) and completes when it closes.
QCoro::Task<void> showAddCustomerSheet(QWidget* context, std::shared_ptr<CustomerRepository> repository, QString userId,
                                       std::optional<CustomerModel> initialCustomer = std::nullopt,
                                       TransactionsHelpBody::Config help = {});
