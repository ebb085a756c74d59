/*
 * Turns a shop's transactions into one customer's statement: its rows, balances, invoice groups,
 * display texts and PDF data. The functions keep no changing state between calls and pass plain
 * lists along. rowsOf() selects and sorts the rows, and the balances, groups and bands are then
 * derived from that list. Balances depend on row order, so rows must be in statement order before
 * runningBalances() or pdfDocument() sees them. Groups and bands both rely on invoiceGroupKey(),
 * so they agree on which invoice a row belongs to.
 */
#include "features/transactions/customer_statement.h"

#include "features/transactions/customer_accounts.h"
#include "money/money.h"
#include "ui/theme/figure_text.h"
#include "utils/arabic_count.h"
#include "utils/invoice_text_sanitizer.h"
#include "utils/safe_file_name.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {
// Absent text becomes empty, so callers need only one emptiness check.
QString repaired(const std::optional<QString>& text) {
    return InvoiceTextSanitizer::repairKnownMojibake(text.value_or(QString()).trimmed());
}

// Gives rows without a time a fixed place in the order, ahead of rows dated after the epoch.
QDateTime orderTime(const TransactionModel& row) {
    static const QDateTime kEpoch(QDate(1970, 1, 1), QTime(0, 0));
    return row.timestamp.value_or(kEpoch);
}

QString fixed(double value) { return Money::text(value); }
} // namespace

// all_of is true for an empty range, so the emptiness check keeps a group without rows from
// counting as archived.
bool StatementGroup::isArchived() const {
    return !rows.isEmpty() &&
           std::all_of(rows.cbegin(), rows.cend(), [](const TransactionModel& row) { return row.isArchived; });
}

// The values fill the struct in declaration order, so reordering its fields would silently change
// their meaning. A width of 359 is Narrow, 360 to 519 is Medium, and from 520 the struct's
// defaults apply.
StatementTableLayout StatementTableLayout::forWidth(int width) {
    if (width < 360) return {Size::Narrow, 60, 44, 26, 8.8, 32, 8.8, 36, 1.5, 2};
    if (width < 520) return {Size::Medium, 68, 52, 30, 9.8, 36, 10, 40, 3, 2};
    return {};
}

bool CustomerStatement::isCredit(const TransactionModel& row) {
    return CustomerAccounts::directionOf(row) == QStringLiteral("له");
}

bool CustomerStatement::isDebit(const TransactionModel& row) {
    return CustomerAccounts::directionOf(row) == QStringLiteral("عليه");
}

// Looks at the type and not the direction, so a row can be both an expense and a debit. Callers
// join the two tests with "or" so that its amount counts once.
bool CustomerStatement::isExpense(const TransactionModel& row) {
    return repaired(row.type) == QStringLiteral("مصاريف");
}

// A matching customer id decides first. A row with another id is skipped when the customer has a
// record, even if the name is the same, so namesakes stay apart. Rows without an id, or with
// another id when there is no record, match by trimmed name. With a record for c1 named Ali, a row
// of c2 named Ali is left out, while a row named Ali without an id is taken.
QList<TransactionModel> CustomerStatement::rowsOf(const StatementPerson& person,
                                                  const std::optional<CustomerModel>& record,
                                                  const QList<TransactionModel>& all) {
    QList<TransactionModel> rows;
    rows.reserve(all.size());
    for (const TransactionModel& row : all) {
        const QString rowCustomer = row.customerId.value_or(QString()).trimmed();
        if (!rowCustomer.isEmpty() && rowCustomer == person.customerId) {
            rows << row;
        } else if (!rowCustomer.isEmpty() && record) {
            continue;
        } else if (row.name.value_or(QString()).trimmed() == person.customerName) {
            rows << row;
        }
    }
    sortIntoStatementOrder(rows);
    return rows;
}

// Rows equal in both time and id keep their incoming order, because the sort is stable.
void CustomerStatement::sortIntoStatementOrder(QList<TransactionModel>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const TransactionModel& a, const TransactionModel& b) {
        const QDateTime at = orderTime(a);
        const QDateTime bt = orderTime(b);
        if (at != bt) return at < bt;
        return a.id < b.id;
    });
}

// Needs rows in statement order, since each balance builds on the one before. A credit of 100
// followed by a debit of 30 gives 100 and then 70. A row that is none of the three kinds leaves
// the balance alone but still gets an entry.
QHash<QString, double> CustomerStatement::runningBalances(const QList<TransactionModel>& rows) {
    QHash<QString, double> balances;
    double balance = 0;
    for (const TransactionModel& row : rows) {
        if (isCredit(row))
            balance += row.amount;
        else if (isDebit(row) || isExpense(row))
            balance -= row.amount;
        balances.insert(row.id, balance);
    }
    return balances;
}

// Sums the two sides separately, so row order does not matter here. A credit of 100 and a debit of
// 30 give received 100, given 30 and net 70.
StatementTotals CustomerStatement::totals(const QList<TransactionModel>& rows) {
    StatementTotals totals;
    for (const TransactionModel& row : rows) {
        if (isCredit(row)) totals.received += row.amount;
        if (isDebit(row) || isExpense(row)) totals.given += row.amount;
    }
    return totals;
}

// Tries the invoice id field, then an id marker in the note, then an invoice number written in the
// note. No value means the row is a manual entry.
std::optional<QString> CustomerStatement::invoiceGroupKey(const TransactionModel& row) {
    const QString invoiceId = row.invoiceId.value_or(QString()).trimmed();
    if (!invoiceId.isEmpty()) return invoiceId;
    const QString note = repaired(row.note);
    if (note.isEmpty()) return std::nullopt;
    // The id ends at the first blank or bar, so "invoice_id: A17 | cash" yields A17.
    static const QRegularExpression kMarker(QString::fromUtf8(R"(invoice_id\s*:\s*([^\s|]+))"));
    if (const auto match = kMarker.match(note); match.hasMatch()) {
        const QString id = match.captured(1).trimmed();
        if (!id.isEmpty()) return id;
    }
    // The lazy capture stops at a dash with blanks on both sides, at a bar, or at the end. "#12 -
    // cash" after the word for invoice therefore yields 12, while "#A-12" keeps its inner dash and
    // yields A-12.
    static const QRegularExpression kNumber(
        QString::fromUtf8(R"(فاتورة(?:\s+شراء)?\s*#\s*(.+?)(?:\s+-\s+|\s*\|\s*|$))"));
    if (const auto match = kNumber.match(note); match.hasMatch()) return match.captured(1).trimmed();
    return std::nullopt;
}

// The prefixes keep an invoice "5" apart from a transaction "5". The index fallback identifies a
// row only within the same list in the same order, so such a key must not be carried over to a
// reordered list.
QString CustomerStatement::selectionKey(const TransactionModel& row, qsizetype index) {
    if (const auto key = invoiceGroupKey(row)) return QStringLiteral("invoice:") + *key;
    const QString id = row.id.trimmed();
    if (!id.isEmpty()) return QStringLiteral("transaction:") + id;
    return QStringLiteral("transaction-index:") + QString::number(index);
}

// Falls back from the note to the type and then to a general word, so the result is not empty.
QString CustomerStatement::reason(const TransactionModel& row) {
    const QString note = repaired(row.note);
    if (!note.isEmpty()) return note;
    const QString type = repaired(row.type);
    if (!row.invoiceId.value_or(QString()).isEmpty()) return QStringLiteral("فاتورة ") + type;
    return type.isEmpty() ? QStringLiteral("معاملة") : type;
}

QString CustomerStatement::pdfReason(const TransactionModel& row) {
    const QString text = reason(row).trimmed();
    if (text.isEmpty()) return text;
    static const QRegularExpression kUuid(
        QString::fromUtf8(R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)"));
    // Only text containing a UUID is shortened; other reasons pass through unchanged.
    if (!kUuid.match(text).hasMatch()) return text;
    // Splits only at dashes surrounded by blanks, so the hyphens inside a UUID do not split it.
    // The part before the first such dash is dropped and the remainder is joined again.
    static const QRegularExpression kDash(QString::fromUtf8(R"(\s+-\s+)"));
    const QStringList parts = text.split(kDash);
    if (parts.size() >= 2) {
        const QString rest = parts.mid(1).join(QStringLiteral(" - ")).trimmed();
        if (!rest.isEmpty()) return rest;
    }
    // Without a usable second part, the UUID is cut out and the gap it leaves closes up: "A <uuid>
    // B" becomes "A B". Text that was just a UUID ends up empty, and groups() then supplies a
    // title.
    static const QRegularExpression kBlanks(QString::fromUtf8(R"(\s{2,})"));
    QString stripped = text;
    stripped.remove(kUuid);
    stripped.replace(kBlanks, QStringLiteral(" "));
    return stripped.trimmed();
}

// Collects rows by selectionKey() in one pass, then sets titles, then sorts. The hash stores
// positions instead of pointers because appending may move the groups in memory.
QList<StatementGroup> CustomerStatement::groups(const QList<TransactionModel>& rows) {
    QList<StatementGroup> groups;
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TransactionModel& row = rows.at(i);
        const QString key = selectionKey(row, i);
        auto at = index.constFind(key);
        if (at == index.cend()) {
            // The size is read before the append, so it is the position the new group is about to
            // take.
            at = index.insert(key, groups.size());
            groups.append(StatementGroup{.key = key});
        }
        StatementGroup& group = groups[*at];
        group.rows << row;
        // Keeps the newest time in the group; rows without a time do not affect it.
        if (row.timestamp && (!group.lastAt || *group.lastAt < *row.timestamp)) group.lastAt = row.timestamp;
    }
    for (StatementGroup& group : groups) {
        // Each group received a row in the same pass that created it, so there is a first one to
        // read.
        const TransactionModel& first = group.rows.constFirst();
        group.title = pdfReason(first);
        if (group.title.isEmpty())
            group.title = invoiceGroupKey(first) ? QStringLiteral("فاتورة") : QStringLiteral("معاملة");
    }
    // A dated group goes before an undated one. Groups with equal times keep the order in which
    // they first appeared.
    std::stable_sort(groups.begin(), groups.end(), [](const StatementGroup& a, const StatementGroup& b) {
        if (a.lastAt && b.lastAt) return *a.lastAt > *b.lastAt;
        if (a.lastAt || b.lastAt) return a.lastAt.has_value();
        return a.title < b.title;
    });
    return groups;
}

// The item count is added from two rows upwards.
QString CustomerStatement::groupSubtitle(const StatementGroup& group) {
    QString text = group.lastAt ? group.lastAt->toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" - ") +
                                      clock(*group.lastAt)
                                : QStringLiteral("تاريخ غير محدد");
    if (group.rows.size() > 1) text += QStringLiteral(" • ") + arabicCount(group.rows.size(), ArabicCounts::kItems);
    return text;
}

QList<TransactionModel> CustomerStatement::withArchived(const QList<TransactionModel>& rows, bool archived) {
    QList<TransactionModel> out;
    out.reserve(rows.size());
    for (const TransactionModel& row : rows)
        if (row.isArchived == archived) out << row;
    return out;
}

// Filters before grouping, so an invoice with one archived row out of three counts here although
// its full group is not isArchived().
int CustomerStatement::archivedGroupCount(const QList<TransactionModel>& rows) {
    return int(groups(withArchived(rows, true)).size());
}

QString CustomerStatement::clock(const QDateTime& time) { return clockText(time.time()); }

// Expects statement order, where the last row is the newest.
QString CustomerStatement::lastTransactionText(const QList<TransactionModel>& rows, const QDate& today) {
    if (rows.isEmpty() || !rows.constLast().timestamp) return QStringLiteral("لا توجد معاملات");
    const QDateTime last = *rows.constLast().timestamp;
    // Counts calendar days, not spans of 24 hours: 23:50 yesterday seen at 00:10 today is one day
    // ago. A later date gives a negative number and reads as today.
    const qint64 days = last.date().daysTo(today);
    const QString label = days <= 0   ? QStringLiteral("اليوم")
                          : days == 1 ? QStringLiteral("أمس")
                                      : QString::number(days) + QStringLiteral(" أيام");
    return label + QStringLiteral(" - ") + last.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char(' ') + clock(last);
}

std::optional<QString> CustomerStatement::phone(const std::optional<CustomerModel>& record,
                                                const QList<TransactionModel>& rows) {
    if (record && record->phone) return record->phone;
    for (const TransactionModel& row : rows)
        if (!row.phone.value_or(QString()).isEmpty()) return row.phone;
    return std::nullopt;
}

// Compares each row only with the one before it. Rows A, A, manual, A get bands 0, 0, 1, 2, so an
// invoice that returns after a break starts a new band. The index in the manual key makes
// neighbouring manual rows differ.
QList<int> CustomerStatement::bands(const QList<TransactionModel>& shown) {
    QList<int> bands;
    QString previous;
    int band = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const auto key = invoiceGroupKey(shown.at(i));
        const QString bandKey =
            key ? QStringLiteral("invoice_") + *key : QStringLiteral("manual_") + QString::number(i);
        if (i > 0 && bandKey != previous) ++band;
        bands << band;
        previous = bandKey;
    }
    return bands;
}

// Narrow cells drop the fraction only when there is none to lose: 1500 prints without decimals,
// while 1500.5 takes the usual money text.
QString CustomerStatement::compactAmount(double value, bool narrow) {
    if (narrow && value == std::floor(value)) return QString::number(value, 'f', 0);
    return fixed(value);
}

QString CustomerStatement::dateCell(const std::optional<QDateTime>& time, bool narrow) {
    if (!time) return QStringLiteral("غير محدد");
    return time->toString(narrow ? QStringLiteral("yy/MM/dd") : QStringLiteral("yyyy/MM/dd")) + QLatin1Char('\n') +
           clock(*time);
}

// Groups already in the wanted state are skipped. A partly archived group counts as not archived:
// selecting it lists the ids of its rows, including those already archived, and leaving it
// unselected changes nothing.
StatementArchiveChange CustomerStatement::archiveChange(const QList<StatementGroup>& groups,
                                                        const QSet<QString>& selected) {
    StatementArchiveChange change;
    for (const StatementGroup& group : groups) {
        const bool wanted = selected.contains(group.key);
        if (wanted == group.isArchived()) continue;
        for (const TransactionModel& row : group.rows) (wanted ? change.archive : change.restore) << row.id;
    }
    return change;
}

// Fully archived groups follow includeArchived alone, whatever the selection says; the others
// follow selectedKeys.
QList<TransactionModel> CustomerStatement::pdfRows(const QList<StatementGroup>& groups,
                                                   const QSet<QString>& selectedKeys, bool includeArchived) {
    QList<TransactionModel> rows;
    for (const StatementGroup& group : groups)
        if (group.isArchived() ? includeArchived : selectedKeys.contains(group.key)) rows << group.rows;
    // Groups arrive newest first, so the rows must be sorted again before balances are computed
    // from them.
    sortIntoStatementOrder(rows);
    return rows;
}

PrintDocumentData CustomerStatement::pdfDocument(const QString& customerName, const std::optional<QString>& phone,
                                                 const QList<TransactionModel>& rows, const QDateTime& now) {
    // Both results cover just the rows given, so a row left out of the PDF also does not affect
    // its totals or balances.
    const StatementTotals sums = totals(rows);
    const QHash<QString, double> balances = runningBalances(rows);
    PrintDocumentData document;
    document.values = {
        {QStringLiteral("title"), QStringLiteral("كشف حساب العميل")},
        {QStringLiteral("customer"), customerName},
        {QStringLiteral("phone"), phone.value_or(QString())},
        {QStringLiteral("date"), printDate(now)},
        {QStringLiteral("summary"), QStringLiteral("أخذت منه: ") + printMoney(sums.received) +
                                        QStringLiteral("\nأعطيت له: ") + printMoney(sums.given) +
                                        QStringLiteral("\nالصافي: ") + printMoney(sums.net())},
    };
    PrintTableData table;
    for (const TransactionModel& row : rows) {
        const bool credit = isCredit(row);
        // Expenses share the given column with debits, matching how totals() and runningBalances()
        // treat them.
        const bool given = isDebit(row) || isExpense(row);
        table.rows << QMap<QString, QString>{
            {QStringLiteral("date"), printDate(row.timestamp)},
            {QStringLiteral("reason"), (row.isArchived ? QStringLiteral("مؤرشف - ") : QString()) + pdfReason(row)},
            {QStringLiteral("received"), credit ? fixed(row.amount) : QString()},
            {QStringLiteral("given"), given ? fixed(row.amount) : QString()},
            {QStringLiteral("balance"), fixed(balances.value(row.id, 0))},
        };
    }
    document.tables << table;
    return document;
}

// The customer name is free text, so the whole name is passed through SafeFileName.
QString CustomerStatement::pdfFileName(const QString& customerName) {
    return SafeFileName::of(QStringLiteral("customer-statement-") + customerName + QStringLiteral(".pdf"));
}
