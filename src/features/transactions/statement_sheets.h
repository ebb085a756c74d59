#pragma once

#include "features/transactions/customer_statement.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The sheets a statement opens: a row's actions, the invoice behind a row,
// and the invoice choices of the archive and of the PDF.

// The row's one action, "حذف المعاملة" (shown with "transaction.delete"):
// the sheet closes, the row is deleted, then `onDeleted` runs. In an
// educational preview the action does nothing.
QCoro::Task<void> showTransactionActionsSheet(QWidget* context, std::function<void()> onDeleted, TransactionModel row,
                                              bool educationalPreview = false);

// Names the invoice (its last five characters) and prints it by its whole id.
QCoro::Task<void> showInvoiceDetailsSheet(QWidget* context, QString invoiceId);

// "#" + the last five characters of the id (the whole id when shorter).
QString invoiceSheetTitle(const QString& invoiceId);

// The keys chosen to be archived, or none when the sheet was dismissed.
QCoro::Task<std::optional<QSet<QString>>> showArchiveInvoicesSelection(QWidget* context,
                                                                       QList<StatementGroup> groups);

struct StatementPdfSelection {
    QSet<QString> selectedKeys;
    bool includeArchived = false;
};

// The shown groups to print and whether the archived ones go along; none when dismissed.
QCoro::Task<std::optional<StatementPdfSelection>> showPdfInvoicesSelection(QWidget* context,
                                                                           QList<StatementGroup> groups);
