#pragma once

#include "features/inventory/inventory_screen.h"

#include <QCoroTask>
#include <QWidget>

class AddSheetFrame;
class PurchaseSheet;
class QLineEdit;
class QPushButton;

// The goods page of the add sheet: a new category named, or goods bought on
// the purchase page it holds.
class GoodsAddSheet : public QWidget {
    Q_OBJECT
public:
    enum Action { NewCategory = 0, Purchase = 1 };
    GoodsAddSheet(const InventoryDependencies& dependencies, AddSheetFrame* frame);

    QLineEdit* categoryField() const { return m_category; }
    PurchaseSheet* purchase() const { return m_purchase; }
    int action() const { return m_action; }
    void setAction(int action) { m_action = action; }

    void refresh();
    // The page's choice in the draft (the purchase page keeps its own part).
    void writeDraft(QVariantMap& draft) const;
    void applyDraft(const QVariantMap& draft);

private:
    QCoro::Task<void> addCategory();

    InventoryDependencies m_dependencies;
    AddSheetFrame* m_frame;
    QList<QPushButton*> m_segments;
    QWidget* m_newCategory = nullptr;
    QLineEdit* m_category = nullptr;
    PurchaseSheet* m_purchase = nullptr;
    int m_action = NewCategory;
};
