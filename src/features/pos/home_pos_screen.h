/*
 * Declares the sales page widget. The state it reports about the user, loading, errors,
 * suggestions, goods and drawer balance is read straight from PosCatalogue, and setErrorText
 * writes back to that same object, so page and catalogue cannot disagree. Item entry and checkout
 * are QCoro coroutines that may suspend, so the catalogue can be rebound to another user between
 * two of their steps.
 */
#pragma once

#include "features/pos/home_pos_dependencies.h"
#include "features/pos/pos_catalogue.h"
#include "repositories/suggestions_repository.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Forward declarations are enough while the header only stores and returns pointers to these
// classes; an inline body that used one would need its full header.
class CashAudit;
class CountersBar;
class DesktopPickersPane;
class PosController;
class PosFooterInputsBar;
class PosInvoiceTable;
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

// The cashier's page: the live catalogue's counters, pickers and search
// results, every road by which an item enters the cart, and the checkout
// through the confirm-invoice sheet (stored by the cart's controller).
class HomePosScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 1000;

    explicit HomePosScreen(HomePosDependencies dependencies, QWidget* parent = nullptr);
    ~HomePosScreen() override;

    // The boss's id when the catalogue has one, else the signed-in id, and an empty string when
    // nobody is signed in.
    QString userIdInEffect() const { return m_catalogue->userIdInEffect(); }
    // Live lists end the loading state once goods, machines and wallets have each arrived; the
    // drawer balance is not waited for.
    bool isLoading() const { return m_catalogue->isLoading(); }
    std::optional<QString> errorText() const { return m_catalogue->errorText(); }
    // Refers to the catalogue's own list, which every new query or live update may replace; copy
    // what is needed before a co_await.
    const QList<SuggestionItem>& suggestions() const { return m_catalogue->suggestions(); }
    // The goods item of a product as the page shows it, or none.
    std::optional<SuggestionItem> goodsItem(const QString& id) const { return m_catalogue->goodsItem(id); }
    // Goes back to 0 on each rebinding until the first balance arrives, so 0 does not prove an
    // empty drawer.
    double drawerBalance() const { return m_catalogue->drawerBalance(); }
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
    // The code is taken by value because the coroutine frame then owns it; a reference could
    // dangle after the first suspension.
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
    void buildUi();
    void connectCatalogue();
    void applyLayout();
    void refreshSide();
    void refreshCounters();
    void refreshBanner();
    void refreshSaving();
    // Listeners are notified even when the text is unchanged, and the next binding clears it.
    void setErrorText(std::optional<QString> text) { m_catalogue->setErrorText(std::move(text)); }
    void scanFeedback();
    QCoro::Task<void> runScan(QString code);
    void startRoad(QCoro::Task<void> task);

    static QString resolvedDocId(const SuggestionItem& item);
    static SuggestionItem withDocumentIds(const SuggestionItem& item);

    HomePosDependencies m_deps;
    PosController* m_pos;
    // Has no initial value, unlike the widgets below, and the inline getters dereference it
    // unchecked, so the constructor must set it before any of them runs.
    PosCatalogue* m_catalogue;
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
    // Becomes null by itself when the pane is destroyed, so test it before each use.
    QPointer<DesktopPickersPane> m_pickers;
    QString m_pickersUserId;
    PosInvoiceTable* m_table = nullptr;
    PosFooterInputsBar* m_footer = nullptr;
};
