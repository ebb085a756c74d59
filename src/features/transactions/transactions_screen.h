#pragma once

#include "features/transactions/customer_accounts.h"
#include "features/transactions/transactions_help.h"
#include "models/live_list_patch.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class AccountFilterButton;
class PageHelpController;
class CustomerRepository;
class CustomerSummaryCard;
class FirstCardMark;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TavlemRaisedButton;
class TransactionChoiceButton;
class PdfPrintRouter;
class TransactionRepository;
class TransactionsTotalsFooter;

// "معاملات": one card per named customer with the net of the person's debt
// rows, searched by name, narrowed by a balance tab and the hide-zero option,
// ordered, with the totals of every account in the footer. From it staff
// record entries, add, edit and delete settled customers, open a statement
// and print the accounts summary.
class TransactionsScreen : public QWidget {
    Q_OBJECT
public:
    // Cards are made as the list scrolls, this many at a time.
    static constexpr int kCardsPerPage = 40;

    struct Repositories {
        std::shared_ptr<CustomerRepository> customers;
        std::shared_ptr<TransactionRepository> transactions;
    };
    // As a help preview the page shows the example lists, takes no pointer
    // input, opens the sheet of `section` by itself ("filter", "summaryPdf" or
    // "customerOptions") and closes its page when that sheet closes. `help`
    // goes on to the help bodies of the page's sheets.
    struct Help {
        TransactionsHelpBody::Config body;
        QString section;
    };
    // The accounts summary prints through `printRouter`, which outlives the page.
    TransactionsScreen(Repositories repositories, PdfPrintRouter& printRouter, QWidget* parent = nullptr);
    TransactionsScreen(Repositories repositories, Help help, QWidget* parent = nullptr);

    bool isPreview() const { return m_help.body.educationalPreview; }
    // The page's own tour "دليل المعاملات"; its controls register with it only in a preview.
    PageHelpController* helpController() const { return m_tour; }

    QLineEdit* searchField() const { return m_search; }
    const QList<TransactionChoiceButton*>& tabs() const { return m_tabs; }
    AccountFilterButton* filterButton() const { return m_filter; }
    TavlemRaisedButton* installmentsButton() const { return m_installments; }
    TavlemRaisedButton* pdfButton() const { return m_pdf; }
    TransactionsTotalsFooter* footer() const { return m_footer; }
    QList<CustomerSummaryCard*> cards() const { return m_cards; }
    QLabel* emptyText() const { return m_empty; }
    // "خطأ في جلب البيانات: …" while a live list fails, else "".
    QString errorText() const;
    const QList<CustomerGroupInfo>& shownAccounts() const { return m_shown; }
    bool isLoaded() const { return m_customersLoaded && m_rowsLoaded; }
    bool isBusy() const { return m_busy; }

    AccountBalanceFilter balanceFilter() const { return m_filterTab; }
    AccountSort sortOrder() const { return m_sort; }
    bool hidesZero() const { return m_hideZero; }
    void setBalanceFilter(AccountBalanceFilter filter);

    QCoro::Task<void> openFilterSheet();
    QCoro::Task<void> openAddTransaction(std::optional<CustomerModel> initialCustomer);
    QCoro::Task<void> openCustomerForm(std::optional<CustomerModel> initialCustomer);
    QCoro::Task<void> openCustomerOptions(CustomerGroupInfo account);
    QCoro::Task<void> deleteCustomerIfZero(CustomerGroupInfo account);
    QCoro::Task<void> openSummaryPdf();

signals:
    // A card was tapped: the person's statement is wanted.
    void statementRequested(const QString& customerId, const QString& customerName);
    void installmentsRequested();
    // The account list was built from the shop's data (the first-use coach follows it).
    void pageViewed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void takeRows(const QList<TransactionModel>& rows, const LiveListPatch& patch);
    void rebuild(bool fromData);
    void addMoreCards();
    void updateTabs();
    // The shell's tour of this tab starts only while the page is shown and not busy.
    void guardShellTour();
    QString userId() const;
    // Opens the preview's sheet, then closes the preview's page.
    QCoro::Task<void> showPreviewSection();
    // The customer options sheet: "edit", "delete" or "" when left.
    QCoro::Task<QString> askCustomerOption();

    Repositories m_repositories;
    Help m_help;
    PdfPrintRouter* m_printRouter = nullptr; // none in a help preview
    PageHelpController* m_tour;
    QStackedWidget* m_stack;
    QLineEdit* m_search;
    TavlemRaisedButton* m_installments;
    TavlemRaisedButton* m_pdf;
    QList<TransactionChoiceButton*> m_tabs;
    AccountFilterButton* m_filter;
    QStackedWidget* m_area;
    QLabel* m_loadingText;
    QScrollArea* m_scroll;
    QVBoxLayout* m_listColumn;
    QLabel* m_empty;
    FirstCardMark* m_cardMark;
    TransactionsTotalsFooter* m_footer;

    QList<CustomerModel> m_customers;
    QList<TransactionModel> m_rows;
    bool m_customersLoaded = false;
    bool m_rowsLoaded = false;
    // A list's latest read failed (cleared by its next delivery).
    std::optional<QString> m_customersError;
    std::optional<QString> m_rowsError;
    QLabel* m_errorText;
    CustomerAccounts m_accounts;
    QList<CustomerGroupInfo> m_shown;
    QList<CustomerSummaryCard*> m_cards; // shown, in order
    // Every card made from the current data, by account: a search or a filter
    // shows them again instead of making new ones.
    QHash<QString, CustomerSummaryCard*> m_cardPool;

    AccountBalanceFilter m_filterTab = AccountBalanceFilter::All;
    AccountSort m_sort = AccountSort::LatestInteraction;
    bool m_hideZero = false;
    bool m_busy = false;
    bool m_previewShown = false;
};
