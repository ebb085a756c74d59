#pragma once

#include "features/transactions/customer_accounts.h"
#include "features/transactions/transactions_help.h"
#include "printing/print_data.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class PdfPrintRouter;
class RoutedPdfPreview;

// Which accounts the summary lists.
enum class TransactionsSummaryPdfFilter { GaveToCustomer, ReceivedFromCustomer, All };

// One account of the summary.
struct CustomerAccountPdfRow {
    QString name;
    std::optional<QString> phone;
    double received = 0; // the account's credit sum
    double given = 0;    // the account's debit sum
    int count = 0;

    double net() const { return received - given; }
    static CustomerAccountPdfRow of(const CustomerGroupInfo& account);
};

// The accounts summary: the accounts the filter keeps in name order, with the
// received and given totals of their nets, laid out by the accounts-summary
// print kind.
class TransactionsSummaryPdf {
public:
    static QString label(TransactionsSummaryPdfFilter filter);
    // "gave-to-customers", "received-from-customers", "all-accounts".
    static QString fileNamePart(TransactionsSummaryPdfFilter filter);
    static bool keeps(TransactionsSummaryPdfFilter filter, const CustomerAccountPdfRow& row);
    // "customer-accounts-<part>-<yyyyMMdd-HHmm>.pdf" in local time.
    static QString fileName(TransactionsSummaryPdfFilter filter, const QDateTime& at = QDateTime::currentDateTime());

    // The kept rows sorted by name, and the document made of them.
    static QList<CustomerAccountPdfRow> keptRows(const QList<CustomerAccountPdfRow>& rows,
                                                 TransactionsSummaryPdfFilter filter);
    static PrintDocumentData document(const QList<CustomerAccountPdfRow>& rows, TransactionsSummaryPdfFilter filter,
                                      const QDateTime& at = QDateTime::currentDateTime());
    static QByteArray build(const QList<CustomerAccountPdfRow>& rows, TransactionsSummaryPdfFilter filter);
};

// The summary's preview: print from it through `printRouter` (which outlives
// it), or save the file under its name.
class TransactionsSummaryPdfPreviewScreen : public TavlemPage {
    Q_OBJECT
public:
    TransactionsSummaryPdfPreviewScreen(QByteArray bytes, QString fileName, QString title, PdfPrintRouter& printRouter,
                                        QWidget* parent = nullptr);
    RoutedPdfPreview* preview() const { return m_preview; }
    const QString& fileName() const { return m_fileName; }

private:
    RoutedPdfPreview* m_preview;
    QString m_fileName;
};

// The choice of accounts for the summary; none when closed without one.
QCoro::Task<std::optional<TransactionsSummaryPdfFilter>> showSummaryPdfOptions(QWidget* context,
                                                                               TransactionsHelpBody::Config help = {});
