#pragma once

#include "features/pos/home_pos_dependencies.h"
#include "models/live_list_patch.h"
#include "repositories/suggestions_repository.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class CashAudit;
class CategoryRepository;
class CountersBar;
class DesktopPickersPane;
class POSMachineRepository;
class PosController;
class PosFooterInputsBar;
class PosInvoiceTable;
class ProductRepository;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QSoundEffect;
class QStackedWidget;
class SearchField;
class SearchResultsPane;
class SmallActionBtn;
class TopBarErrorNotice;
class WalletRepository;
struct POSMachineModel;
struct ProductModel;
struct WalletModel;

// The cashier's page: the live goods, machines, wallets and drawer balance of
// the saved shop, the search, every road by which an item enters the cart,
// and the checkout through the confirm-invoice sheet.
class HomePosScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 1000;

    explicit HomePosScreen(HomePosDependencies dependencies, QWidget* parent = nullptr);
    ~HomePosScreen() override;

    // The owner id when known, else the signed-in user id; empty when nobody is signed in.
    QString userIdInEffect() const;
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    const QList<SuggestionItem>& suggestions() const { return m_suggestions; }
    // The goods item of a product as the page shows it, or none.
    std::optional<SuggestionItem> goodsItem(const QString& id) const;
    double drawerBalance() const { return m_drawerBalance; }
    bool isWide() const { return m_wide; }

    CountersBar* countersBar() const { return m_counters; }
    SearchField* searchField() const { return m_search; }
    SmallActionBtn* extraButton() const { return m_extraButton; }
    SmallActionBtn* expenseButton() const { return m_expenseButton; }
    SmallActionBtn* barcodeButton() const { return m_barcodeButton; }
    SearchResultsPane* resultsPane() const { return m_results; }
    PosInvoiceTable* invoiceTable() const { return m_table; }
    DesktopPickersPane* pickersPane() const;
    PosFooterInputsBar* footer() const { return m_footer; }
    QProgressBar* progressBar() const { return m_progress; }
    QWidget* errorBanner() const { return m_banner; }

    // The roads of item entry and checkout.
    QCoro::Task<void> openActionForSuggestion(SuggestionItem item);
    QCoro::Task<void> searchByBarcodeAndOpenAction(QString code);
    QCoro::Task<void> handleBarcodeScan(QString code);
    QCoro::Task<void> scanBarcodeOrSearch();
    QCoro::Task<void> openCategories();
    QCoro::Task<void> openAddExtra();
    QCoro::Task<void> openExpense();
    QCoro::Task<void> showCashAuditSheet();
    QCoro::Task<void> checkout();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // An insertion-ordered map from item id to item.
    struct ItemMap {
        QList<SuggestionItem> items;
        QHash<QString, qsizetype> index;
        QHash<QString, qsizetype> barcodes;  // trimmed barcode -> first item with it
        void put(SuggestionItem item);
        void indexBarcodes();
        void clear();
    };

    void buildUi();
    void applyLayout();
    void refreshSide();
    void refreshCounters();
    void refreshBanner();
    void refreshSaving();
    void setErrorText(std::optional<QString> text);

    void bindAllLive(QString userId);
    QCoro::Task<void> bindRealtimeCountersAndLists(QString userId, QPointer<QObject> binding);
    void cancelSubscriptions();
    // A delivery that names its changed rows rebuilds only their items.
    void onProducts(const QList<ProductModel>& products, const LiveListPatch& patch, const QString& userId);
    // False when the patch needs a whole rebuild.
    bool patchGoods(const QList<ProductModel>& products, const LiveListPatch& patch, const QString& userId);
    void onMachines(const QList<POSMachineModel>& machines, const QString& userId);
    void onWallets(const QList<WalletModel>& wallets, const QString& userId);
    void afterListEvent();
    void afterItemsChanged();
    void recomputeSuggestionsIfNeeded();
    void onAuthEvent(std::optional<QString> userId);
    void onBossUidChanged();
    void onPermissionsChanged();
    void scanFeedback();
    QCoro::Task<void> runScan(QString code);
    void startRoad(QCoro::Task<void> task);

    static QString resolvedDocId(const SuggestionItem& item);
    static SuggestionItem withDocumentIds(const SuggestionItem& item);
    QList<SuggestionItem> machinesThenWallets() const;

    HomePosDependencies m_deps;
    PosController* m_pos;

    ItemMap m_goodsItems;
    ItemMap m_machineItems;
    ItemMap m_walletItems;
    QList<SuggestionItem> m_allItems;
    QList<SuggestionItem> m_suggestions;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    std::optional<QString> m_uid;
    std::optional<QString> m_bossUid;
    double m_drawerBalance = 0;
    bool m_goodsLoaded = false;
    bool m_machinesLoaded = false;
    bool m_walletsLoaded = false;
    QPointer<QObject> m_binding;  // parent of the four live subscriptions
    bool m_wide = true;

    CashAudit* m_audit = nullptr;
    QSoundEffect* m_beep = nullptr;
    CountersBar* m_counters = nullptr;
    QWidget* m_searchRow = nullptr;
    SearchField* m_search = nullptr;
    QWidget* m_wideButtons = nullptr;
    QWidget* m_narrowButtons = nullptr;
    SmallActionBtn* m_extraButton = nullptr;
    SmallActionBtn* m_expenseButton = nullptr;
    SmallActionBtn* m_barcodeButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    TopBarErrorNotice* m_bannerNotice = nullptr;
    QBoxLayout* m_mainLayout = nullptr;
    QStackedWidget* m_side = nullptr;
    SearchResultsPane* m_results = nullptr;
    QLabel* m_signInText = nullptr;
    QPointer<DesktopPickersPane> m_pickers;
    QString m_pickersUserId;
    PosInvoiceTable* m_table = nullptr;
    PosFooterInputsBar* m_footer = nullptr;
};
