#pragma once

#include "features/inventory/inventory_add_draft_store.h"
#include "features/inventory/inventory_screen.h"
#include "features/inventory/purchase_cart_item.h"
#include "models/pos_machine_model.h"
#include "models/product_model.h"
#include "models/wallet_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class CustomerRepository;
class InventoryClassificationSuggestionBox;
class InventoryProductCatalogSuggestionBox;
class QVBoxLayout;
class PageHelpController;
class SupplierCustomerSuggestionBox;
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

// The wallet or the machine tab: its widgets and what is chosen in it.
struct InventoryResourcePane {
    QWidget* add = nullptr;
    QWidget* charge = nullptr;
    QComboBox* select = nullptr;
    QComboBox* payment = nullptr;
    QList<QPushButton*> segments;
    int action = 0; // 0 adds, 1 charges
    QString payType;
    std::optional<QString> selectedId, selectedName;
};

// What the purchase review confirms.
struct PurchaseReviewResult {
    QString supplier;
    double paid = 0;
    double debt = 0;
    QList<int> printCounts;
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

// The inventory add sheet: wallets and machines added or charged, goods
// categories created, and bought goods collected into a purchase cart that
// the review records as one purchase invoice. Unconfirmed input is kept as a
// draft.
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
    const QList<PurchaseCartItem>& cart() const { return m_cart; }
    bool isBusy() const { return m_busy; }
    bool isDraftReady() const { return m_draftReady; }
    QComboBox* categoryBox() const { return m_categoryBox; }
    InventoryProductCatalogSuggestionBox* catalogueBox() const { return m_catalogueBox; }
    InventoryClassificationSuggestionBox* classificationBox() const { return m_classificationBox; }
    QComboBox* walletBox() const { return m_walletPane.select; }
    QComboBox* machineBox() const { return m_machinePane.select; }

    // The draft snapshot of everything typed, chosen and collected.
    QVariantMap draftSnapshot() const;
    bool hasInputs() const;
    bool hasUnsavedInputs() const;
    // The close guard's save: writes (or clears) the draft; false when it could not.
    QCoro::Task<bool> saveDraft();

private:
    QWidget* buildResourceTab(bool machines);
    InventoryResourcePane& pane(bool machines) { return machines ? m_machinePane : m_walletPane; }
    QWidget* buildGoodsTab();
    QWidget* actionToggle(const QString& first, const QString& second, std::function<void(int)> choose,
                          QList<QPushButton*>* segments);
    QPushButton* actionButton(const QString& label, const QString& target, std::function<QCoro::Task<void>()> action);
    void refresh();
    void rebuildCart();
    void showMessage(const QString& text);
    // Ends a write: the sheet takes input again and says how it went.
    void endBusyWith(const QString& message);
    bool helpBlocked() const;
    QCoro::Task<void> restoreDraft();
    void applyDraft(const QVariantMap& draft);
    void markDraftSaved();
    QCoro::Task<void> updateDraftAfterCommit();
    void onTourChanged(PageHelpController* tour);
    // Shows the task of `key` ("category", "purchase", "wallet", …).
    void showTask(const QString& key);

    QCoro::Task<void> addResource(bool machines);
    QCoro::Task<void> chargeResource(bool machines);
    QCoro::Task<void> addCategory();
    QCoro::Task<void> addToCart();
    // A catalogue product picked: the form takes its name, code, prices, category and classification.
    void chooseCatalogProduct(const ProductModel& product);
    // The suggestion boxes look within the chosen category.
    void showCategoryToBoxes();
    QCoro::Task<void> openPurchaseReviewAndCommit();
    QCoro::Task<void> commitPurchase(PurchaseReviewResult review);

    InventoryDependencies m_dependencies;
    Options m_options;
    QPointer<TavlemBottomSheet> m_sheet;
    InventoryAddFields m_fields{};
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_form = nullptr;
    int m_goodsAction = 0;
    InventoryResourcePane m_walletPane, m_machinePane;
    std::optional<QString> m_selectedCategory;
    std::optional<ProductModel> m_selectedProduct;
    QList<PurchaseCartItem> m_cart;
    std::optional<QVariantMap> m_reviewDraft;
    bool m_busy = false;
    bool m_wholesalePricing = false;
    bool m_draftReady = false;
    std::optional<InventoryAddDraftStore> m_draftStore;
    QString m_savedDraftSignature;
    bool m_savedDraftHadInputs = false;
    // Widgets the state shows.
    QList<QPushButton*> m_goodsSegments;
    QWidget* m_newCategory = nullptr;
    QWidget* m_purchase = nullptr;
    QComboBox* m_categoryBox = nullptr;
    InventoryProductCatalogSuggestionBox* m_catalogueBox = nullptr;
    InventoryClassificationSuggestionBox* m_classificationBox = nullptr;
    QList<WalletModel> m_wallets;
    QList<POSMachineModel> m_machines;
    QStringList m_categoryNames;
    QLabel* m_sellLabel = nullptr;
    QWidget* m_wholesaleRow = nullptr;
    QWidget* m_groupRow = nullptr;
    QVBoxLayout* m_cartList = nullptr;
    QWidget* m_confirmBar = nullptr;
    QLabel* m_total = nullptr;
    QList<QPushButton*> m_actionButtons;
    bool m_filling = false;
    bool m_built = false;
    // What was chosen when the tour started; set while it runs.
    struct Choices {
        int tab, goodsAction, walletAction, machineAction;
    };
    std::optional<Choices> m_beforeTour;
};

// Opens the add sheet on `tab` for the scope; completes when it closes.
QCoro::Task<void> showInventoryAddBottomSheet(QWidget* context, InventoryDependencies dependencies, int tab,
                                              QString scopeId, InventoryAddHelp help = {});

// The purchase review of an example cart, its tour running; completes when it closes.
QCoro::Task<void> showInventoryPurchaseHelpPreview(QWidget* context, std::function<void()> onExitAllHelp,
                                                   QString parentTitle);

// The review of a purchase cart: supplier, full or partial payment, label counts.
class PurchaseReviewSheet : public QWidget {
    Q_OBJECT
public:
    struct Input {
        QString initialSupplier;
        double total = 0;
        QList<PurchaseCartItem> lines;
        std::optional<QVariantMap> savedReview;
        bool educationalPreview = false;
        std::shared_ptr<CustomerRepository> customers;
        std::function<void()> onExitAllHelp;
        QString parentTitle = QStringLiteral("المخزون");
    };
    PurchaseReviewSheet(Input input, TavlemBottomSheet* sheet);

    QLineEdit* supplierField() const { return m_supplier; }
    SupplierCustomerSuggestionBox* supplierBox() const { return m_supplierBox; }
    QLineEdit* paidField() const { return m_paid; }
    QLineEdit* debtField() const { return m_debt; }
    QTabBar* tabs() const { return m_tabs; }
    QList<QLineEdit*> labelFields() const { return m_labelFields; }
    // The review's draft: supplier, amounts, tab, label counts and the cart's signature.
    QVariantMap snapshot() const;
    QString initialDraft() const { return m_initialDraft; }
    static QString cartSignature(const QList<PurchaseCartItem>& lines);

private:
    void confirm();
    void syncFrom(QLineEdit* changed, QLineEdit* other);

    Input m_input;
    QPointer<TavlemBottomSheet> m_sheet;
    QLineEdit* m_supplier;
    SupplierCustomerSuggestionBox* m_supplierBox = nullptr;
    QTabBar* m_tabs;
    QWidget* m_amounts;
    QLineEdit* m_paid;
    QLineEdit* m_debt;
    QList<QLineEdit*> m_labelFields;
    QList<int> m_printCounts;
    QString m_initialDraft;
    bool m_syncing = false;
};
