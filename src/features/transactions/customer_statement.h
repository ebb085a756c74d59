#pragma once

#include "models/customer_model.h"
#include "models/transaction_model.h"
#include "printing/print_data.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The person a statement is about: the customer record's id and the name
// that also matches rows carrying no customer id.
struct StatementPerson {
    QString customerId;
    QString customerName;
};

// The rows of one invoice of a statement (or one entry without invoice).
struct StatementGroup {
    QString key;
    QString title;
    std::optional<QDateTime> lastAt;
    QList<TransactionModel> rows;

    // Every row archived (and at least one row).
    bool isArchived() const;
};

struct StatementTotals {
    double received = 0; // "أخذت منه"
    double given = 0;    // "أعطيت له"
    double net() const { return received - given; }
};

// What saving the archive sheet writes: the ids to archive and to restore.
struct StatementArchiveChange {
    QStringList archive;
    QStringList restore;
    bool isEmpty() const { return archive.isEmpty() && restore.isEmpty(); }
};

// How wide the statement table is, and what that means for its cells.
struct StatementTableLayout {
    enum class Size { Narrow, Medium, Wide } size = Size::Wide;
    int dateWidth = 92;
    int amountWidth = 72;
    int optionsWidth = 30;
    qreal headerFont = 12;
    int headerHeight = 42;
    qreal cellFont = 12;
    int rowHeight = 48;
    qreal sidePadding = 7;
    int reasonLines = 1;

    static StatementTableLayout forWidth(int width);
    bool narrow() const { return size == Size::Narrow; }
};

// A person's statement computed from the shop's live lists: which rows are
// theirs, in what order, with what balance, grouped by invoice. Pure.
class CustomerStatement {
public:
    static bool isCredit(const TransactionModel& row);
    static bool isDebit(const TransactionModel& row);
    static bool isExpense(const TransactionModel& row);

    // The person's rows in statement order.
    static QList<TransactionModel> rowsOf(const StatementPerson& person, const std::optional<CustomerModel>& record,
                                          const QList<TransactionModel>& all);
    // Oldest first (no time counts as the epoch); equal times by id, so the
    // order and every balance after it are the same on every rebuild.
    static void sortIntoStatementOrder(QList<TransactionModel>& rows);
    // Balance after each row, by row id.
    static QHash<QString, double> runningBalances(const QList<TransactionModel>& rows);
    static StatementTotals totals(const QList<TransactionModel>& rows);

    static std::optional<QString> invoiceGroupKey(const TransactionModel& row);
    static QString selectionKey(const TransactionModel& row, qsizetype index);
    static QString reason(const TransactionModel& row);
    // The reason without the ids it carries.
    static QString pdfReason(const TransactionModel& row);
    // Newest group first; groups without time last, by title.
    static QList<StatementGroup> groups(const QList<TransactionModel>& rows);
    static QString groupSubtitle(const StatementGroup& group);
    // The rows whose archive flag is `archived`, in their order.
    static QList<TransactionModel> withArchived(const QList<TransactionModel>& rows, bool archived);
    // Groups built from the archived rows alone.
    static int archivedGroupCount(const QList<TransactionModel>& rows);

    // "hh:mm" with "ص"/"م".
    static QString clock(const QDateTime& time);
    static QString lastTransactionText(const QList<TransactionModel>& rows, const QDate& today);
    // The record's phone, else the first row's in statement order.
    static std::optional<QString> phone(const std::optional<CustomerModel>& record,
                                        const QList<TransactionModel>& rows);
    // The band number of each shown row: rows of one invoice in a run share one.
    static QList<int> bands(const QList<TransactionModel>& shown);
    static QString compactAmount(double value, bool narrow);
    static QString dateCell(const std::optional<QDateTime>& time, bool narrow);

    // What the archive sheet's selection (keys to be archived) changes.
    static StatementArchiveChange archiveChange(const QList<StatementGroup>& groups, const QSet<QString>& selected);
    // The rows a PDF of the chosen groups holds, in statement order.
    static QList<TransactionModel> pdfRows(const QList<StatementGroup>& groups, const QSet<QString>& selectedKeys,
                                           bool includeArchived);
    // The customer-statement document of `rows`, its balance starting at 0.
    static PrintDocumentData pdfDocument(const QString& customerName, const std::optional<QString>& phone,
                                         const QList<TransactionModel>& rows, const QDateTime& now);
    static QString pdfFileName(const QString& customerName);
};
