#pragma once

#include "features/inventory/inventory_screen.h"
#include "models/pos_machine_model.h"
#include "models/wallet_model.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class AddSheetFrame;
class QComboBox;
class QLineEdit;
class QPushButton;

// The wallets or the machines page of the add sheet: one added by name, or
// one charged with an amount paid in cash or on credit.
class ResourceAddSheet : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Wallets, Machines };
    enum Action { Add = 0, Charge = 1 };
    ResourceAddSheet(Kind kind, const InventoryDependencies& dependencies, AddSheetFrame* frame);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* amountField() const { return m_amount; }
    QLineEdit* personField() const { return m_person; }
    QComboBox* selectBox() const { return m_select; }
    int action() const { return m_action; }
    void setAction(int action) { m_action = action; }
    bool hasChoice() const { return m_selectedId.has_value(); }

    void refresh();
    // The page's part of the draft (the fields travel on their own).
    void writeDraft(QVariantMap& draft) const;
    void applyDraft(const QVariantMap& draft);

private:
    bool machines() const { return m_kind == Kind::Machines; }
    // "wallet" or "machine": the draft's and the tour's name of the page.
    QString key() const;
    QCoro::Task<void> add();
    QCoro::Task<void> charge();

    Kind m_kind;
    InventoryDependencies m_dependencies;
    AddSheetFrame* m_frame;
    QWidget* m_addForm = nullptr;
    QWidget* m_chargeForm = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_person = nullptr;
    QComboBox* m_select = nullptr;
    QComboBox* m_payment = nullptr;
    QList<QPushButton*> m_segments;
    int m_action = Add;
    QString m_payType;
    std::optional<QString> m_selectedId, m_selectedName;
    // The listed ones, as id and name.
    QList<std::pair<QString, QString>> m_listed;
    bool m_filling = false;
};
