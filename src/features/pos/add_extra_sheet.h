#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class TavlemBottomSheet;
class TavlemRaisedButton;

// A free line with no product behind it: a service, an expense or a discount.
struct AddExtraResult {
    double amount = 0; // greater than 0
    QString name;      // trimmed, not empty
};

// The content of the add-extra sheet: a name and an amount, checked on "إضافة".
class AddExtraSheet : public QWidget {
    Q_OBJECT
public:
    AddExtraSheet(TavlemBottomSheet* sheet, const std::optional<QString>& title,
                  const std::optional<QString>& initialName);

    QLabel* heading() const { return m_heading; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* amountField() const { return m_amount; }
    TavlemRaisedButton* confirmButton() const { return m_confirm; }

private:
    void confirm();

    TavlemBottomSheet* m_sheet;
    QLabel* m_heading;
    QLineEdit* m_name;
    QLineEdit* m_amount;
    TavlemRaisedButton* m_confirm;
};

// Opens the sheet over the page of `context`; none when it is dismissed.
QCoro::Task<std::optional<AddExtraResult>> showAddExtraBottomSheet(QWidget* context,
                                                                   std::optional<QString> title = std::nullopt,
                                                                   std::optional<QString> initialName = std::nullopt);
