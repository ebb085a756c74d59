#pragma once

#include "features/transactions/customer_statement.h"
#include "features/transactions/transactions_help.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PrinterService;

// The sheets a statement opens: a row's actions, the invoice behind a row,
// and the invoice choices of the archive and of the PDF. Each runs its own
// tour; `help` says whether it is a help preview on example data.

// The row's one action, "حذف المعاملة" (shown with "transaction.delete"):
// the sheet closes, the row is deleted, then `onDeleted` runs. In a preview
// or during the tour the action does nothing.
QCoro::Task<void> showTransactionActionsSheet(QWidget* context, std::function<void()> onDeleted, TransactionModel row,
                                              TransactionsHelpBody::Config help = {});

// Names the invoice (its last five characters) and prints it by its whole id.
QCoro::Task<void> showInvoiceDetailsSheet(QWidget* context, QString invoiceId, PrinterService* printer,
                                          TransactionsHelpBody::Config help = {});

// "#" + the last five characters of the id (the whole id when shorter).
QString invoiceSheetTitle(const QString& invoiceId);

// The keys chosen to be archived, or none when the sheet was dismissed.
QCoro::Task<std::optional<QSet<QString>>> showArchiveInvoicesSelection(QWidget* context, QList<StatementGroup> groups,
                                                                       TransactionsHelpBody::Config help = {});

struct StatementPdfSelection {
    QSet<QString> selectedKeys;
    bool includeArchived = false;
};

// The shown groups to print and whether the archived ones go along; none when dismissed.
QCoro::Task<std::optional<StatementPdfSelection>> showPdfInvoicesSelection(QWidget* context,
                                                                           QList<StatementGroup> groups,
                                                                           TransactionsHelpBody::Config help = {});
