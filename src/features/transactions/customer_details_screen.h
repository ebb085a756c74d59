#pragma once

#include "features/transactions/customer_statement.h"
#include "features/transactions/transactions_help.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class CustomerRepository;
class PageTourSurface;
class PdfPrintRouter;
class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;
class StatementTable;
class PrinterService;
class TavlemListTile;
class TavlemRaisedButton;
class TransactionRepository;

// The debt entry sheet's two doors, handed in by whoever owns that sheet; a
// door left empty takes its control off the statement.
struct StatementEntrySheets {
    using Add = std::function<void(QWidget* context, const QList<CustomerModel>& customers,
                                   const std::optional<CustomerModel>& customer)>;
    using Edit = std::function<void(QWidget* context, const QList<CustomerModel>& customers,
                                    const std::optional<CustomerModel>& customer, const TransactionModel& row)>;
    Add add;
    Edit edit;
};

struct CustomerStatementDependencies {
    std::shared_ptr<TransactionRepository> transactions;
    std::shared_ptr<CustomerRepository> customers;
    StatementEntrySheets entrySheets;
    PrinterService* printer = nullptr;     // prints an entry's invoice; none in a help preview
    PdfPrintRouter* printRouter = nullptr; // prints the statement PDF; none in a help preview
};

// One person's statement: every debt row in time order with its running
// balance, the totals, the archive of whole invoices and the PDF. With
// `showArchived` it is the page of the archived invoices instead. It keeps no
// data: it follows the shop's live customers and the person's live entries.
// Its tour "دليل كشف الحساب" runs when the page is a help preview, which
// starts it once the example rows are shown and closes the page after it. A
// preview with a help section ("archive" or "statementPdf") opens that sheet
// over the rows instead of its tour, and closes the page when the sheet closes.
class CustomerDetailsScreen : public TavlemPage {
    Q_OBJECT
public:
    // An empty name is taken from the customer record once it is read.
    CustomerDetailsScreen(StatementPerson person, CustomerStatementDependencies dependencies, bool showArchived = false,
                          TransactionsHelpBody::Config help = {}, QString helpSection = {}, QWidget* parent = nullptr);

    bool isLoading() const { return !m_customers || !m_transactions; }
    bool showsArchived() const { return m_showArchived; }
    const StatementPerson& person() const { return m_person; }
    // The person's rows in statement order, archived ones included.
    const QList<TransactionModel>& rows() const { return m_rows; }
    bool isArchiveBusy() const { return m_archiveBusy; }
    PageHelpController* helpController() const;
    StatementTable* table() const;

    // The archive sheet over every row; writes what changed.
    QCoro::Task<void> showArchiveInvoicesSheet();
    // The invoice choice, then the document and its preview page.
    QCoro::Task<void> showPdfInvoicesSheet();

signals:
    // The lists were read and the page shows them.
    void refreshed();

private:
    // Starts (or moves) the read of the person's rows; false: it runs as it should already.
    bool followPersonRows();
    void refresh();
    QWidget* buildStatementBody();
    QWidget* buildArchivedBody();
    QWidget* buildArchivedInvoicesBar(QWidget* parent);
    QWidget* buildTable(const QList<TransactionModel>& shown, const QString& id, QWidget* parent);
    void buildBottomBar();
    void updateBottomBar();
    void setArchiveBusy(bool busy);
    void openArchivedPage();
    void openRowInvoice(const TransactionModel& row);
    void openRowActions(const TransactionModel& row);
    void editRow(const TransactionModel& row);
    QCoro::Task<void> generateCustomerStatementPdf(std::optional<QString> phone, QList<TransactionModel> rows);
    // A preview's first sight of its rows: the tour, or the sheet of its section.
    void startPreview();
    QCoro::Task<void> showPreviewSheet();
    // Nothing is written, printed or opened in a preview or during the tour.
    bool helpBlocked() const;

    StatementPerson m_person;
    CustomerStatementDependencies m_dependencies;
    bool m_showArchived;
    std::optional<QList<CustomerModel>> m_customers;
    std::optional<QList<TransactionModel>> m_transactions;
    std::optional<CustomerModel> m_record;
    QPointer<QObject> m_rowsFollower;
    QString m_followedName;
    QList<TransactionModel> m_rows;
    bool m_archiveBusy = false;
    TransactionsHelpBody::Config m_help;
    QString m_helpSection;
    PageTourSurface* m_surface = nullptr;
    bool m_previewStarted = false;

    QScrollArea* m_scroll = nullptr;
    QPointer<StatementTable> m_table;
    QToolButton* m_pdf = nullptr;
    QPointer<TavlemRaisedButton> m_archive;
    QPointer<QProgressBar> m_archiveProgress;
    QLabel* m_received = nullptr;
    QLabel* m_given = nullptr;
    QLabel* m_net = nullptr;
    QLabel* m_phone = nullptr;
    QLabel* m_last = nullptr;
};

// Pushes the statement of `person` on `stack`.
CustomerDetailsScreen* openCustomerStatement(TavlemPageStack* stack, StatementPerson person,
                                             CustomerStatementDependencies dependencies);
