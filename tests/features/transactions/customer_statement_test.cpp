/*
 * Checks the calculations and texts behind a customer's statement on hand-built rows, with no
 * window or database. Rows are first picked for a person and put in statement order; from that
 * order come the running balances and the groups that gather an invoice's entries. Group keys then
 * serve as the selection for archiving and for the PDF, so key format, row order and archive state
 * have to agree across these steps. The remaining cases pin down file names, dates, amounts, width
 * limits and row bands.
 */
#include "features/transactions/customer_statement.h"

#include <gtest/gtest.h>

namespace {
// Fixed moments in March 2025, in local time, so the expected clock texts don't shift with the
// machine's zone.
QDateTime at(int day, int hour = 10, int minute = 0) {
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::LocalTime);
}

// Without a time the row is untimed, a case that sorting, grouping and date texts each treat
// separately. Customer "c1" and the name are preset, so a test changes only the fields it is
// about.
TransactionModel statementRow(const QString& id, const QString& debtType, double amount,
                              std::optional<QDateTime> time = std::nullopt) {
    TransactionModel row;
    row.id = id;
    row.customerId = QStringLiteral("c1");
    row.name = QStringLiteral("أحمد");
    row.type = QStringLiteral("أجل");
    row.debtType = debtType;
    row.amount = amount;
    row.timestamp = time;
    return row;
}

// A debit of 10 whose note is what matters; the grouping and reason tests read the invoice out of
// that text.
TransactionModel noted(const QString& id, const QString& note, std::optional<QDateTime> time = std::nullopt) {
    TransactionModel row = statementRow(id, QStringLiteral("عليه"), 10, time);
    row.note = note;
    return row;
}

// Reducing rows to ids lets one comparison check both which rows came out and in what order.
QStringList idsOf(const QList<TransactionModel>& rows) {
    QStringList ids;
    for (const TransactionModel& row : rows) ids << row.id;
    return ids;
}

const QString kUuid = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
} // namespace

TEST(CustomerStatementTest, RowsBelongByIdElseByNameAndFollowTimeWithAFixedTieOrder) {
    const StatementPerson person{QStringLiteral("c1"), QStringLiteral("أحمد")};
    CustomerModel record;
    record.id = QStringLiteral("c1");
    // Same name as the person but customer "c2": the id must outweigh the name once the record is
    // known.
    TransactionModel other = statementRow(QStringLiteral("other"), QStringLiteral("له"), 5, at(2));
    other.customerId = QStringLiteral("c2");
    TransactionModel byName = statementRow(QStringLiteral("byname"), QStringLiteral("له"), 5, at(3));
    // With no id only the name can match, and its extra blanks must not prevent that.
    byName.customerId.reset();
    byName.name = QStringLiteral("  أحمد ");
    // Copied from byName, so it has no id either and only the different name keeps it out.
    TransactionModel stranger = byName;
    stranger.id = QStringLiteral("stranger");
    stranger.name = QStringLiteral("ريم");
    const QList<TransactionModel> all{statementRow(QStringLiteral("z"), QStringLiteral("له"), 1, at(5)),
                                      other,
                                      byName,
                                      stranger,
                                      statementRow(QStringLiteral("a"), QStringLiteral("له"), 1, at(5)),
                                      statementRow(QStringLiteral("untimed"), QStringLiteral("له"), 1)};
    // The untimed row leads, then day 3, then the two rows of day 5. Those tie on time and come
    // out as "a", "z" although "z" stands first in the list.
    EXPECT_EQ(idsOf(CustomerStatement::rowsOf(person, record, all)), (QStringList{"untimed", "byname", "a", "z"}));
    // Without the record a row carrying another id still counts by its name.
    EXPECT_EQ(idsOf(CustomerStatement::rowsOf(person, std::nullopt, all)),
              (QStringList{"untimed", "other", "byname", "a", "z"}));
    // Equal times keep one order whatever order the list came in.
    QList<TransactionModel> reversed(all.crbegin(), all.crend());
    EXPECT_EQ(idsOf(CustomerStatement::rowsOf(person, record, reversed)), (QStringList{"untimed", "byname", "a", "z"}));
}

TEST(CustomerStatementTest, BalancesAndTotalsCountCreditDebitAndExpenseRows) {
    // An expense has no debt type and is known by its type alone, here with blanks around it.
    TransactionModel expense = statementRow(QStringLiteral("e"), QString(), 20, at(3));
    expense.type = QStringLiteral(" مصاريف ");
    TransactionModel creditExpense = statementRow(QStringLiteral("ce"), QStringLiteral("له"), 5, at(4));
    creditExpense.type = QStringLiteral("مصاريف");
    const QList<TransactionModel> rows{statementRow(QStringLiteral("c"), QStringLiteral(" له "), 100, at(1)),
                                       statementRow(QStringLiteral("d"), QStringLiteral("عليه"), 30, at(2)), expense};
    // Balances build up in list order: 100 for the credit, 100 - 30 = 70 after the debit, 70 - 20
    // = 50 after the expense.
    const QHash<QString, double> balances = CustomerStatement::runningBalances(rows);
    EXPECT_DOUBLE_EQ(balances.value("c"), 100);
    EXPECT_DOUBLE_EQ(balances.value("d"), 70);
    EXPECT_DOUBLE_EQ(balances.value("e"), 50);
    // The expense joins the debit on the given side: 30 + 20 = 50, so the net is 100 - 50 = 50,
    // equal to the last balance.
    const StatementTotals totals = CustomerStatement::totals(rows);
    EXPECT_DOUBLE_EQ(totals.received, 100);
    EXPECT_DOUBLE_EQ(totals.given, 50);
    EXPECT_DOUBLE_EQ(totals.net(), 50);
    // A credit row of type "مصاريف" counts on both sides of the totals, once in the balance.
    const StatementTotals both = CustomerStatement::totals({creditExpense});
    EXPECT_DOUBLE_EQ(both.received, 5);
    EXPECT_DOUBLE_EQ(both.given, 5);
    EXPECT_DOUBLE_EQ(CustomerStatement::runningBalances({creditExpense}).value("ce"), 5);
}

TEST(CustomerStatementTest, InvoiceKeysReasonsAndTitles) {
    struct Case {
        QString note;
        std::optional<QString> key;
    };
    // The key is trimmed and ends at a bar or at a dash with blanks around it; the dash inside
    // "P-12" belongs to the key. A note without an invoice, or an empty one, gives no key.
    const QList<Case> cases{
        {QStringLiteral("invoice_id: abc |x"), QStringLiteral("abc")},
        {QStringLiteral("فاتورة شراء # P-12 - مورد"), QStringLiteral("P-12")},
        {QStringLiteral("فاتورة # S-44 | نقدي"), QStringLiteral("S-44")},
        {QStringLiteral("سلفة"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        const TransactionModel row = noted(QStringLiteral("t1"), c.note);
        EXPECT_EQ(CustomerStatement::invoiceGroupKey(row), c.key) << c.note.toStdString();
        // The position 3 must not appear in the key, since the row has an id to go by.
        EXPECT_EQ(CustomerStatement::selectionKey(row, 3),
                  c.key ? QStringLiteral("invoice:") + *c.key : QStringLiteral("transaction:t1"));
    }
    TransactionModel invoiced = noted(QStringLiteral("t2"), QString());
    // The invoice field is enough without any note, and its blanks are trimmed before it becomes a
    // key.
    invoiced.invoiceId = QStringLiteral(" INV-9 ");
    invoiced.type = QStringLiteral("بيع");
    EXPECT_EQ(CustomerStatement::invoiceGroupKey(invoiced), QStringLiteral("INV-9"));
    EXPECT_EQ(CustomerStatement::reason(invoiced), QStringLiteral("فاتورة بيع"));
    // With neither invoice nor id, the position passed in is the last means of telling rows apart.
    EXPECT_EQ(CustomerStatement::selectionKey(noted(QString(), QString()), 4), QStringLiteral("transaction-index:4"));
    TransactionModel bare = noted(QStringLiteral("t3"), QString());
    // With type and note both empty, the reason falls back to a general word, so the cell isn't
    // blank.
    bare.type.clear();
    EXPECT_EQ(CustomerStatement::reason(bare), QStringLiteral("معاملة"));

    // The id is removed together with the dash that joined it to the text.
    EXPECT_EQ(CustomerStatement::pdfReason(noted("u1", kUuid + QStringLiteral(" - سلفة"))), QStringLiteral("سلفة"));
    // Taking the id out of the middle must leave a single blank between the two words.
    EXPECT_EQ(CustomerStatement::pdfReason(noted("u2", QStringLiteral("دفعة  ") + kUuid + QStringLiteral("  نقدا"))),
              QStringLiteral("دفعة نقدا"));
    // A note without such an id is returned as it is, double blank included.
    EXPECT_EQ(CustomerStatement::pdfReason(noted("u3", QStringLiteral("بدون  معرّف"))), QStringLiteral("بدون  معرّف"));
}

TEST(CustomerStatementTest, GroupsGatherAnInvoiceAndSortNewestFirstUntimedLast) {
    const QList<TransactionModel> rows{
        noted(QStringLiteral("n1"), QStringLiteral("ب"), std::nullopt),
        noted(QStringLiteral("n2"), QStringLiteral("أ"), std::nullopt),
        noted(QStringLiteral("s1"), QStringLiteral("فاتورة # S-44 | نقدي"), at(1, 9)),
        noted(QStringLiteral("m1"), QStringLiteral("سلفة"), at(2)),
        noted(QStringLiteral("s2"), QStringLiteral("فاتورة # S-44 | آجل"), at(3, 14, 5)),
    };
    // Five rows make four groups, because s1 and s2 share S-44. That group ranks by its latest row
    // on day 3, ahead of m1 on day 2, and the untimed rows follow.
    const QList<StatementGroup> groups = CustomerStatement::groups(rows);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups.at(0).key, QStringLiteral("invoice:S-44"));
    EXPECT_EQ(idsOf(groups.at(0).rows), (QStringList{"s1", "s2"}));
    // The title comes from the first row, s1, whereas the subtitle below takes its time from the
    // later row, s2: 14:05 becomes 02:05 م.
    EXPECT_EQ(groups.at(0).title, QStringLiteral("فاتورة # S-44 | نقدي"));
    EXPECT_EQ(CustomerStatement::groupSubtitle(groups.at(0)), QStringLiteral("2025/03/03 - 02:05 م • بندان"));
    EXPECT_EQ(groups.at(1).key, QStringLiteral("transaction:m1"));
    // Of the two untimed groups n2 is placed first, although n1 precedes it in the list; its title
    // أ sorts before ب.
    EXPECT_EQ(groups.at(2).title, QStringLiteral("أ"));
    EXPECT_EQ(CustomerStatement::groupSubtitle(groups.at(3)), QStringLiteral("تاريخ غير محدد"));

    QList<TransactionModel> partly = rows;
    // Archives s1 but not s2, and the whole of m1.
    partly[2].isArchived = true;
    partly[3].isArchived = true;
    // One archived row is enough for a group to be counted, while isArchived() below needs the
    // whole group archived. So S-44 counts here and still reports false there.
    EXPECT_EQ(CustomerStatement::archivedGroupCount(partly), 2);
    const QList<StatementGroup> partGroups = CustomerStatement::groups(partly);
    EXPECT_FALSE(partGroups.at(0).isArchived());
    EXPECT_TRUE(partGroups.at(1).isArchived());
}

TEST(CustomerStatementTest, ArchiveChangeWritesOnlyGroupsWhoseStateDiffers) {
    QList<TransactionModel> rows{noted("a1", QStringLiteral("فاتورة # A | x"), at(1)),
                                 noted("a2", QStringLiteral("فاتورة # A | y"), at(2)),
                                 noted("m", QStringLiteral("سلفة"), at(3)), noted("r", QStringLiteral("قديم"), at(4))};
    rows[0].isArchived = true; // A partly archived: listed unticked
    rows[3].isArchived = true;
    const QList<StatementGroup> groups = CustomerStatement::groups(rows);
    // Only "r" is ticked, matching what is stored: "r" is archived, "m" isn't, and the partly
    // archived A counts as not archived. Nothing is written, so a1 stays archived by itself.
    const QSet<QString> unchanged{QStringLiteral("transaction:r")};
    EXPECT_TRUE(CustomerStatement::archiveChange(groups, unchanged).isEmpty());
    const StatementArchiveChange change =
        CustomerStatement::archiveChange(groups, {QStringLiteral("invoice:A"), QStringLiteral("transaction:m")});
    // A changed group is written whole, so a1 is listed again although it is already archived. The
    // ids follow group order, newest first: m from day 3, then A from day 2.
    EXPECT_EQ(change.archive, (QStringList{"m", "a1", "a2"}));
    // "r" was archived and is no longer ticked, which is what asks for its restoring.
    EXPECT_EQ(change.restore, (QStringList{"r"}));
}

TEST(CustomerStatementTest, PdfOfChosenGroupsStartsItsBalanceAtZero) {
    QList<TransactionModel> rows{statementRow("old", QStringLiteral("له"), 500, at(1)),
                                 statementRow("d1", QStringLiteral("عليه"), 30, at(2)),
                                 statementRow("c1", QStringLiteral("له"), 12.5, std::nullopt)};
    rows[1].note = QStringLiteral("فاتورة # S-1 | نقدي");
    rows[2].note = QStringLiteral("سلفة");
    TransactionModel archived = statementRow("arch", QStringLiteral("عليه"), 7, at(3));
    archived.note = QStringLiteral("فاتورة # S-1 | باقي");
    archived.isArchived = true;
    rows << archived;
    // The balance follows list order and the archived row was just appended, so the list is sorted
    // first. It becomes c1 (untimed), old, d1, arch.
    CustomerStatement::sortIntoStatementOrder(rows);
    const QList<StatementGroup> groups = CustomerStatement::groups(rows);
    // "old" is not chosen, so its 500 must not reach the balance. The chosen invoice brings both
    // its rows, so arch is there although the last argument is false.
    const QList<TransactionModel> chosen =
        CustomerStatement::pdfRows(groups, {QStringLiteral("invoice:S-1"), QStringLiteral("transaction:c1")}, false);
    EXPECT_EQ(idsOf(chosen), (QStringList{"c1", "d1", "arch"}));
    const PrintDocumentData document =
        CustomerStatement::pdfDocument(QStringLiteral("أحمد"), std::nullopt, chosen, at(9));
    EXPECT_EQ(document.values.value("title"), QStringLiteral("كشف حساب العميل"));
    EXPECT_EQ(document.values.value("phone"), QString());
    // Received is 12.5, given is 30 + 7 = 37, and the net 12.5 - 37 = -24.5.
    EXPECT_EQ(document.values.value("summary"), QStringLiteral("أخذت منه: 12.50\nأعطيت له: 37.00\nالصافي: -24.50"));
    ASSERT_EQ(document.tables.size(), 1);
    const auto& table = document.tables.first().rows;
    ASSERT_EQ(table.size(), 3);
    // An untimed row leaves its date cell empty here, unlike dateCell(), which writes a text for
    // it.
    EXPECT_EQ(table.at(0).value("date"), QString());
    EXPECT_EQ(table.at(0).value("balance"), QStringLiteral("12.50"));
    EXPECT_EQ(table.at(1).value("given"), QStringLiteral("30.00"));
    // An entry fills one amount column only; the other stays empty and doesn't show 0.00.
    EXPECT_EQ(table.at(1).value("received"), QString());
    EXPECT_EQ(table.at(2).value("reason"), QStringLiteral("مؤرشف - فاتورة # S-1 | باقي"));
    // Continues from 12.50: minus 30 gives -17.50, minus 7 gives -24.50, the same as the net in
    // the summary.
    EXPECT_EQ(table.at(2).value("balance"), QStringLiteral("-24.50"));
    // Every group archived: only the archived rows, and only when attached.
    EXPECT_TRUE(CustomerStatement::pdfRows(CustomerStatement::groups({archived}), {}, false).isEmpty());
    EXPECT_EQ(CustomerStatement::pdfRows(CustomerStatement::groups({archived}), {}, true).size(), 1);
}

TEST(CustomerStatementTest, FileNamesKeepBlanksAndArabicButNoPathParts) {
    EXPECT_EQ(CustomerStatement::pdfFileName(QStringLiteral("أحمد علي")),
              QStringLiteral("customer-statement-أحمد علي.pdf"));
    // A customer name becomes part of a file name, so neither a separator nor a parent step may
    // survive in it, while the readable start of the name does.
    const QString traversal = CustomerStatement::pdfFileName(QStringLiteral("أحمد/../x"));
    EXPECT_FALSE(traversal.contains('/'));
    EXPECT_FALSE(traversal.contains(QStringLiteral("..")));
    EXPECT_TRUE(traversal.startsWith(QStringLiteral("customer-statement-أحمد")));
    EXPECT_TRUE(traversal.endsWith(QStringLiteral(".pdf")));
    // Includes a line break and a tab, since control characters have to go as well as the reserved
    // signs.
    const QString reserved = CustomerStatement::pdfFileName(QStringLiteral("a\\b:c*d?\"e<f>|g\nh\t"));
    for (QChar c : QStringLiteral("\\:*?\"<>|\n\t")) EXPECT_FALSE(reserved.contains(c)) << reserved.toStdString();
    // The limit covers prefix and extension too, so the cut has to fall inside the name for ".pdf"
    // to remain.
    const QString longName = CustomerStatement::pdfFileName(QString(400, QChar(0x0633)));
    EXPECT_LE(longName.size(), 150);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".pdf")));
}

TEST(CustomerStatementTest, TextsOfThePage) {
    // Midnight reads as 12 ص, not 00, and hour 13 wraps to 01 م.
    EXPECT_EQ(CustomerStatement::clock(at(1, 0, 5)), QStringLiteral("12:05 ص"));
    EXPECT_EQ(CustomerStatement::clock(at(1, 13, 30)), QStringLiteral("01:30 م"));
    EXPECT_EQ(CustomerStatement::dateCell(at(1, 9), false), QStringLiteral("2025/03/01\n09:00 ص"));
    // The flag shortens the year to two digits; the time stays as it is.
    EXPECT_EQ(CustomerStatement::dateCell(at(1, 9), true), QStringLiteral("25/03/01\n09:00 ص"));
    EXPECT_EQ(CustomerStatement::dateCell(std::nullopt, false), QStringLiteral("غير محدد"));
    // Only a whole amount loses its decimals; 12.5 keeps both places even with the flag set.
    EXPECT_EQ(CustomerStatement::compactAmount(12, true), QStringLiteral("12"));
    EXPECT_EQ(CustomerStatement::compactAmount(12.5, true), QStringLiteral("12.50"));
    EXPECT_EQ(CustomerStatement::compactAmount(12, false), QStringLiteral("12.00"));

    // The one row is from March 10 at 15:00. The date passed in stands for today, so the 14th
    // gives 14 - 10 = 4 days without the real clock playing a part.
    const QList<TransactionModel> rows{statementRow("a", QStringLiteral("له"), 1, at(10, 15))};
    EXPECT_EQ(CustomerStatement::lastTransactionText(rows, QDate(2025, 3, 10)),
              QStringLiteral("اليوم - 2025/03/10 03:00 م"));
    EXPECT_EQ(CustomerStatement::lastTransactionText(rows, QDate(2025, 3, 11)),
              QStringLiteral("أمس - 2025/03/10 03:00 م"));
    EXPECT_EQ(CustomerStatement::lastTransactionText(rows, QDate(2025, 3, 14)),
              QStringLiteral("4 أيام - 2025/03/10 03:00 م"));
    EXPECT_EQ(CustomerStatement::lastTransactionText({}, QDate(2025, 3, 14)), QStringLiteral("لا توجد معاملات"));

    struct Width {
        int width;
        StatementTableLayout::Size size;
    };
    // Pairs on either side of each limit: 360 is the first medium width and 520 the first wide
    // one.
    for (const Width& w :
         {Width{359, StatementTableLayout::Size::Narrow}, Width{360, StatementTableLayout::Size::Medium},
          Width{519, StatementTableLayout::Size::Medium}, Width{520, StatementTableLayout::Size::Wide}})
        EXPECT_EQ(StatementTableLayout::forWidth(w.width).size, w.size) << w.width;

    // Rows of one invoice in a run share a band; entries without invoice never do.
    const QList<TransactionModel> banded{noted("1", QStringLiteral("فاتورة # A | x")),
                                         noted("2", QStringLiteral("فاتورة # A | y")),
                                         noted("3", QStringLiteral("سلفة")), noted("4", QStringLiteral("سلفة")),
                                         noted("5", QStringLiteral("فاتورة # A | z"))};
    // The last row belongs to invoice A again but gets band 3, not 0, because the two entries
    // between them ended the run.
    EXPECT_EQ(CustomerStatement::bands(banded), (QList<int>{0, 0, 1, 2, 3}));
}
