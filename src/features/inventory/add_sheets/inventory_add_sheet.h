#pragma once

#include "features/inventory/inventory_screen.h"
#include "features/inventory/purchase_cart_item.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AddSheetFrame;
class GoodsAddSheet;
class InventoryClassificationSuggestionBox;
class InventoryProductCatalogSuggestionBox;
class PageHelpController;
class PurchaseSheet;
class QComboBox;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class ResourceAddSheet;
class TavlemBottomSheet;

// The add sheet's input fields, in the draft's order.
struct InventoryAddFields {
    QLineEdit* walletName;
    QLineEdit* walletAmount;
    QLineEdit* walletPerson;
    QLineEdit* machineName;
    QLineEdit* machineAmount;
    QLineEdit* machinePerson;
    QLineEdit* category;
    QLineEdit* classification;
    QLineEdit* group;
    QLineEdit* supplier;
    QLineEdit* productName;
    QLineEdit* barcode;
    QLineEdit* quantity;
    QLineEdit* buy;
    QLineEdit* sell;
    QLineEdit* wholesale;

    // Draft keys with their fields.
    QList<std::pair<QString, QLineEdit*>> keyed() const;
};

// How the add sheet is opened as far as its tour goes: as a help preview on
// example data, the task its tour starts at, the callback leaving every help
// layer at once and the title of the tour that opened the preview.
struct InventoryAddHelp {
    bool educationalPreview = false;
    QString initialHelpSection; // "purchase", "walletCharge", …; empty: the first step
    std::function<void()> onExitAllHelp;
    QString parentTitle = QStringLiteral("المخزون");
};

// The inventory add sheet: its wallets, machines and goods pages under one
// row of tabs, the draft of all of them, and the tour that walks through
// their tasks.
class InventoryAddSheet : public QWidget {
    Q_OBJECT
public:
    enum Tab { Wallets = 0, Machines = 1, Goods = 2 };
    struct Options {
        int initialTab = Goods;
        QString scopeId;
        bool educationalPreview = false;
        QString initialHelpSection;
    };
    InventoryAddSheet(InventoryDependencies dependencies, Options options, TavlemBottomSheet* sheet);

    // Follows the sheet's tour: each step's task is shown with every field
    // it explains; the earlier choices come back when the tour ends.
    void followTour(PageHelpController* tour);

    const InventoryAddFields& fields() const { return m_fields; }
    QTabBar* tabs() const { return m_tabs; }
    const QList<PurchaseCartItem>& cart() const;
    bool isBusy() const;
    bool isDraftReady() const;
    QComboBox* categoryBox() const;
    InventoryProductCatalogSuggestionBox* catalogueBox() const;
    InventoryClassificationSuggestionBox* classificationBox() const;
    QComboBox* walletBox() const;
    QComboBox* machineBox() const;

    // The draft snapshot of everything typed, chosen and collected.
    QVariantMap draftSnapshot() const;
    bool hasInputs() const;
    bool hasUnsavedInputs() const;
    // The close guard's save: writes (or clears) the draft; false when it could not.
    QCoro::Task<bool> saveDraft();

private:
    void applyDraft(const QVariantMap& draft);
    ResourceAddSheet* resources(bool machines) const { return machines ? m_machines : m_wallets; }
    void onTourChanged(PageHelpController* tour);
    // Shows the task of `key` ("category", "purchase", "wallet", …).
    void showTask(const QString& key);

    Options m_options;
    AddSheetFrame* m_frame;
    InventoryAddFields m_fields{};
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    ResourceAddSheet* m_wallets = nullptr;
    ResourceAddSheet* m_machines = nullptr;
    GoodsAddSheet* m_goods = nullptr;
    PurchaseSheet* m_purchase = nullptr;
    // What was chosen when the tour started; set while it runs.
    struct Choices {
        int tab, goodsAction, walletAction, machineAction;
    };
    std::optional<Choices> m_beforeTour;
};

// Opens the add sheet on `tab` for the scope; completes when it closes.
QCoro::Task<void> showInventoryAddBottomSheet(QWidget* context, InventoryDependencies dependencies, int tab,
                                              QString scopeId, InventoryAddHelp help = {});
