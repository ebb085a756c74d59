// The statement page over a real database file, driven by keys at 1280x800.
#include "features/transactions/statement_fixture.h"

#include "features/transactions/statement_sheets.h"
#include "features/transactions/statement_table.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "support/screenshots.h"
#include "ui/widgets/pdf_preview_page.h"
#include "ui/widgets/routed_pdf_preview.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPdfDocument>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
QDateTime dayAt(int day, int hour = 10) { return QDateTime(QDate(2025, 3, day), QTime(hour, 0), Qt::LocalTime); }
const StatementPerson kAhmad{QStringLiteral("c1"), QStringLiteral("أحمد")};

QString labelText(QWidget* root, const QString& name) {
    for (QLabel* label : root->findChildren<QLabel*>(name))
        if (label->isVisible()) return label->text();
    return {};
}

QStringList column(StatementTable* table, const QString& cell) {
    QStringList texts;
    for (int i = 0; i < table->builtRows(); ++i) {
        QLabel* label = table->tile(i)->findChild<QLabel*>(cell);
        texts << (label ? label->text() : QString());
    }
    return texts;
}
} // namespace

class CustomerStatementScreenTest : public StatementPageTest {
protected:
    // An opening 5, credit 100, debit 30, then an expense row of neither direction.
    void storeAhmad() {
        storeCustomer(QStringLiteral("c1"), QStringLiteral("أحمد"), QStringLiteral("01012345678"));
        storeEntry(QStringLiteral("e1"), QStringLiteral("c1"), QStringLiteral("له"), 100, dayAt(1),
                   QStringLiteral("فاتورة # S-44 | نقدي"));
        storeEntry(QStringLiteral("e2"), QStringLiteral("c1"), QStringLiteral("عليه"), 30, dayAt(2),
                   QStringLiteral("فاتورة # S-44 | آجل"));
        TransactionModel expense = storeEntry(QStringLiteral("e3"), QStringLiteral("c1"), QString(), 20, dayAt(3, 15));
        expense.type = QStringLiteral("مصاريف");
        expense.debtType.reset();
        storeEntry(expense);
        storeEntry(QStringLiteral("e0"), QStringLiteral("c1"), QStringLiteral("له"), 5, dayAt(1, 8),
                   QStringLiteral("رصيد سابق"));
        storeEntry(QStringLiteral("x1"), QStringLiteral("c2"), QStringLiteral("له"), 999, dayAt(2));
    }
};

TEST_F(CustomerStatementScreenTest, ShowsRowsInTimeOrderWithRunningBalanceTotalsAndPhone) {
    storeAhmad();
    openStatement(kAhmad);
    EXPECT_EQ(statement->title(), QStringLiteral("كشف حساب: أحمد"));
    StatementTable* table = statement->table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->objectName(), QStringLiteral("statement.table"));
    EXPECT_EQ(table->tableLayout().size, StatementTableLayout::Size::Wide);
    EXPECT_EQ(column(table, "statement-date"),
              (QStringList{QStringLiteral("2025/03/01\n08:00 ص"), QStringLiteral("2025/03/01\n10:00 ص"),
                           QStringLiteral("2025/03/02\n10:00 ص"), QStringLiteral("2025/03/03\n03:00 م")}));
    EXPECT_EQ(column(table, "statement-balance"), (QStringList{"5.00", "105.00", "75.00", "55.00"}));
    EXPECT_EQ(column(table, "statement-received"), (QStringList{"5.00", "100.00", "", ""}));
    EXPECT_EQ(column(table, "statement-given"), (QStringList{"", "", "30.00", "20.00"}));
    EXPECT_EQ(labelText(statement, "statement-count"), QStringLiteral("4 حركات"));
    EXPECT_EQ(labelText(statement, "statement-total-received"), QStringLiteral("105.00"));
    EXPECT_EQ(labelText(statement, "statement-total-given"), QStringLiteral("50.00"));
    EXPECT_EQ(labelText(statement, "statement-total-net"), QStringLiteral("55.00"));
    EXPECT_EQ(labelText(statement, "statement-phone"), QStringLiteral("01012345678"));
    EXPECT_TRUE(labelText(statement, "statement-last").endsWith(QStringLiteral("2025/03/03 03:00 م")));
    saveScreenshot(window.get(), QStringLiteral("statement_rows"));

    // A new row reaches the open page through the live list.
    storeEntry(QStringLiteral("e4"), QStringLiteral("c1"), QStringLiteral("عليه"), 55, dayAt(4));
    ASSERT_TRUE(waitUntil([&] { return labelText(statement, "statement-total-net") == QStringLiteral("0.00"); }));
    EXPECT_EQ(column(statement->table(), "statement-balance").last(), QStringLiteral("0.00"));
}

TEST_F(CustomerStatementScreenTest, APersonWithoutRowsShowsZerosAndNoPdf) {
    storeCustomer(QStringLiteral("c9"), QStringLiteral("سمير"));
    openStatement({QStringLiteral("c9"), QString()});
    EXPECT_EQ(statement->title(), QStringLiteral("كشف حساب: سمير"));
    EXPECT_FALSE(statement->table());
    EXPECT_EQ(labelText(statement, "statement-empty"), QStringLiteral("لا توجد معاملات بعد لهذا العميل"));
    EXPECT_EQ(labelText(statement, "statement-count"), QStringLiteral("0 حركات"));
    for (const char* total : {"statement-total-received", "statement-total-given", "statement-total-net"})
        EXPECT_EQ(labelText(statement, total), QStringLiteral("0.00"));
    EXPECT_EQ(labelText(statement, "statement-last"), QStringLiteral("لا توجد معاملات"));
    EXPECT_EQ(labelText(statement, "statement-phone"), QStringLiteral("لا يوجد رقم هاتف"));
    EXPECT_FALSE(statement->findChild<QToolButton*>(QStringLiteral("statement.pdf"))->isEnabled());
    EXPECT_FALSE(statement->findChild<QWidget*>(QStringLiteral("archived-open"))->isEnabled());
}

TEST_F(CustomerStatementScreenTest, ArchivingEveryInvoiceByKeysHidesRowsAndKeepsTotals) {
    storeAhmad();
    openStatement(kAhmad);
    const QStringList before = outboxActions();

    // Dismissed, then saved unchanged: nothing written.
    activate(shown<QWidget>(QStringLiteral("statement-archive-run")));
    ASSERT_TRUE(shown<QWidget>(QStringLiteral("statement-archive-sheet")));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    activate(shown<QWidget>(QStringLiteral("statement-archive-run")));
    activate(shown<QWidget>(QStringLiteral("archive.save")));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    EXPECT_EQ(outboxActions(), before);

    activate(shown<QWidget>(QStringLiteral("statement-archive-run")));
    auto* all = shown<QCheckBox>(QStringLiteral("archive.all"));
    EXPECT_EQ(shown<QWidget>(QStringLiteral("archive.list"))->findChildren<QCheckBox*>().size(), 3);
    activate(all);
    EXPECT_EQ(all->checkState(), Qt::Checked);
    saveScreenshot(window.get(), QStringLiteral("statement_archive_sheet"));
    activate(shown<QWidget>(QStringLiteral("archive.save")));
    ASSERT_TRUE(
        waitUntil([&] { return labelText(statement, "statement-empty").startsWith(QStringLiteral("تمت أرشفة")); }));
    EXPECT_EQ(labelText(statement, "statement-empty"),
              QStringLiteral("تمت أرشفة كل الفواتير\nاضغط على شريط الفواتير المؤرشفة لفتح صفحتها"));
    EXPECT_EQ(noticeText(), QStringLiteral("تم تحديث أرشيف كشف الحساب"));
    EXPECT_EQ(outboxActions().mid(before.size()), QStringList{QStringLiteral("set_transactions_archived")});
    EXPECT_EQ(labelText(statement, "statement-total-net"), QStringLiteral("55.00"));
    EXPECT_EQ(labelText(statement, "archived-badge"), QStringLiteral("3"));
    EXPECT_EQ(labelText(statement, "statement-count"), QStringLiteral("0 حركات"));

    // The archived page lists them with the same balances.
    activate(shown<QWidget>(QStringLiteral("archived-open")));
    ASSERT_TRUE(waitUntil([&] { return topPage() != statement; }));
    auto* archived = qobject_cast<CustomerDetailsScreen*>(topPage());
    ASSERT_TRUE(archived && archived->showsArchived());
    ASSERT_TRUE(waitUntil([&] { return archived->table() != nullptr; }));
    EXPECT_EQ(archived->title(), QStringLiteral("الفواتير المؤرشفة: أحمد"));
    EXPECT_EQ(archived->table()->objectName(), QStringLiteral("statement.archivedTable"));
    EXPECT_EQ(column(archived->table(), "statement-balance"), (QStringList{"5.00", "105.00", "75.00", "55.00"}));
    EXPECT_EQ(labelText(archived, "archived-count"), QStringLiteral("3 فاتورة"));
    saveScreenshot(window.get(), QStringLiteral("statement_archived_page"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return topPage() == statement; }));

    // Unticking the invoice restores both of its rows.
    activate(shown<QWidget>(QStringLiteral("statement-archive-run")));
    QCheckBox* invoice = nullptr;
    for (QCheckBox* box : shown<QWidget>(QStringLiteral("archive.list"))->findChildren<QCheckBox*>())
        if (box->property("groupKey").toString() == QStringLiteral("invoice:S-44")) invoice = box;
    activate(invoice);
    EXPECT_EQ(shown<QCheckBox>(QStringLiteral("archive.all"))->checkState(), Qt::PartiallyChecked);
    activate(shown<QWidget>(QStringLiteral("archive.save")));
    ASSERT_TRUE(waitUntil([&] { return statement->table() && statement->table()->builtRows() == 2; }));
    EXPECT_EQ(labelText(statement, "archived-badge"), QStringLiteral("2"));
}

TEST_F(CustomerStatementScreenTest, TheArchiveBarNeedsTheArchiveRight) {
    storeAhmad();
    openStatement(kAhmad);
    grantOnly({QStringLiteral("transaction.receive")});
    processEvents();
    EXPECT_FALSE(statement->findChild<QWidget*>(QStringLiteral("statement.archive"))->isVisible());
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    processEvents();
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("statement-archive-run"))->isEnabled());
}

TEST_F(CustomerStatementScreenTest, PdfOfChosenInvoicesOpensItsPreviewUnderASafeFileName) {
    storeCustomer(QStringLiteral("c3"), QStringLiteral("أحمد/../x"));
    storeEntry(QStringLiteral("p1"), QStringLiteral("c3"), QStringLiteral("له"), 100, dayAt(1),
               QStringLiteral("فاتورة # S-1 | نقدي"));
    storeEntry(QStringLiteral("p2"), QStringLiteral("c3"), QStringLiteral("عليه"), 40, dayAt(2),
               QStringLiteral("سلفة"));
    openStatement({QStringLiteral("c3"), QStringLiteral("أحمد/../x")});

    activate(shown<QWidget>(QStringLiteral("statement.pdf")));
    auto* all = shown<QCheckBox>(QStringLiteral("statementPdf.all"));
    auto* open = shown<QWidget>(QStringLiteral("statementPdf.open"));
    EXPECT_EQ(all->checkState(), Qt::Checked);
    EXPECT_FALSE(shown<QCheckBox>(QStringLiteral("statementPdf.archived"))->isEnabled());
    saveScreenshot(window.get(), QStringLiteral("statement_pdf_sheet"));
    activate(all);
    EXPECT_FALSE(open->isEnabled());
    QCheckBox* single = nullptr;
    for (QCheckBox* box : shown<QWidget>(QStringLiteral("statementPdf.list"))->findChildren<QCheckBox*>())
        if (box->property("groupKey").toString() == QStringLiteral("transaction:p2")) single = box;
    activate(single);
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
    activate(open);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PdfPreviewPage*>(topPage()) != nullptr; }));
    auto* preview = qobject_cast<PdfPreviewPage*>(topPage());
    EXPECT_EQ(preview->title(), QStringLiteral("معاينة كشف الحساب"));
    EXPECT_FALSE(preview->fileName().contains('/'));
    EXPECT_FALSE(preview->fileName().contains(QStringLiteral("..")));
    EXPECT_TRUE(preview->fileName().startsWith(QStringLiteral("customer-statement-أحمد")));
    ASSERT_TRUE(waitUntil([&] { return preview->preview()->document()->pageCount() > 0; }));
    // Only the chosen 40 given: its balance starts from 0, not from the 100 before it.
    const QString text = preview->preview()->document()->getAllText(0).text();
    EXPECT_TRUE(text.contains(QStringLiteral("-40.00"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("60.00"))) << text.toStdString();
    saveScreenshot(window.get(), QStringLiteral("statement_pdf_preview"));
}

TEST_F(CustomerStatementScreenTest, WithEveryInvoiceArchivedThePdfNeedsTheArchivedOnes) {
    storeCustomer(QStringLiteral("c1"), QStringLiteral("أحمد"));
    TransactionModel row = storeEntry(QStringLiteral("a1"), QStringLiteral("c1"), QStringLiteral("له"), 10, dayAt(1));
    row.isArchived = true;
    storeEntry(row);
    openStatement(kAhmad);
    activate(shown<QWidget>(QStringLiteral("statement.pdf")));
    auto* open = shown<QWidget>(QStringLiteral("statementPdf.open"));
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("statementPdf.none")));
    EXPECT_FALSE(open->isEnabled());
    activate(shown<QCheckBox>(QStringLiteral("statementPdf.archived")));
    EXPECT_TRUE(open->isEnabled());
    activate(open);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PdfPreviewPage*>(topPage()) != nullptr; }));
}

TEST_F(CustomerStatementScreenTest, ALongPressDeletesTheRowAndItLeavesTheStatement) {
    storeAhmad();
    openStatement(kAhmad);
    const QStringList before = outboxActions();
    ASSERT_TRUE(navigateTo(statement->table()->tile(3)));
    press(Qt::Key_Return, Qt::ShiftModifier);
    activate(shown<QWidget>(QStringLiteral("tx.delete")));
    ASSERT_TRUE(waitUntil([&] { return statement->table()->builtRows() == 3; }));
    EXPECT_EQ(noticeText(), QStringLiteral("تم حذف المعاملة ✅"));
    EXPECT_EQ(openSheets(), 0);
    EXPECT_EQ(outboxActions().size(), before.size() + 1);
    EXPECT_EQ(labelText(statement, "statement-total-net"), QStringLiteral("75.00"));

    // Without the right the sheet is empty.
    grantOnly({QStringLiteral("transaction.receive")});
    ASSERT_TRUE(navigateTo(statement->table()->tile(0)));
    press(Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(shown<QWidget>(QStringLiteral("transaction-actions-sheet")));
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("tx.delete"))->isVisible());
}

TEST_F(CustomerStatementScreenTest,
       TheKeyboardSelectionFollowsItsRowThroughReloadsAndGoesToTheNearestRowWhenItIsDeleted) {
    storeAhmad();
    openStatement(kAhmad);
    ASSERT_TRUE(navigateTo(statement->table()->tile(2)));

    // An earlier entry comes in above the selected one and moves it a row down.
    storeEntry(QStringLiteral("e5"), QStringLiteral("c1"), QStringLiteral("عليه"), 7, dayAt(1, 9));
    ASSERT_TRUE(waitUntil([&] { return statement->table()->builtRows() == 5; }));
    processEvents();
    EXPECT_EQ(column(statement->table(), "statement-given").value(3), QStringLiteral("30.00"));
    EXPECT_EQ(host->selected(), statement->table()->tile(3));

    // Deleted, it leaves the selection on the row that took its place, for the keys to go on from.
    press(Qt::Key_Return, Qt::ShiftModifier);
    activate(shown<QWidget>(QStringLiteral("tx.delete")));
    ASSERT_TRUE(waitUntil([&] { return statement->table()->builtRows() == 4 && openSheets() == 0; }));
    processEvents();
    EXPECT_EQ(host->selected(), statement->table()->tile(3));
    EXPECT_TRUE(host->highlight()->isVisible());
    press(Qt::Key_Up);
    EXPECT_EQ(host->selected(), statement->table()->tile(2));
}

TEST_F(CustomerStatementScreenTest, ARowOfAnInvoiceOpensItsSheetWhichPrintsByTheWholeId) {
    storeCustomer(QStringLiteral("c1"), QStringLiteral("أحمد"));
    TransactionModel row = storeEntry(QStringLiteral("i1"), QStringLiteral("c1"), QStringLiteral("له"), 10, dayAt(1));
    row.invoiceId = QStringLiteral("INV-2025-00042");
    storeEntry(row);
    storeEntry(QStringLiteral("i2"), QStringLiteral("c1"), QStringLiteral("له"), 10, dayAt(2));
    QStringList notices;
    m_invoicePrinter.setNoticeSink([&notices](const QString& message) { notices << message; });
    openStatement(kAhmad);

    // A row without invoice does not react.
    activate(statement->table()->tile(1));
    EXPECT_EQ(openSheets(), 0);
    activate(statement->table()->tile(0));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("invoice-title"))->text(), QStringLiteral("تفاصيل الفاتورة: #00042"));
    saveScreenshot(window.get(), QStringLiteral("statement_invoice_sheet"));
    activate(shown<QWidget>(QStringLiteral("invoice.print")));
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.first(), QStringLiteral("لم يتم العثور على الفاتورة (INV-2025-00042)."));
    EXPECT_EQ(openSheets(), 1);
    m_invoicePrinter.setNoticeSink({});

    EXPECT_EQ(invoiceSheetTitle(QStringLiteral("T-125")), QStringLiteral("تفاصيل الفاتورة: #T-125"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    grantOnly({QStringLiteral("transaction.receive")});
    activate(statement->table()->tile(0));
    ASSERT_TRUE(shown<QWidget>(QStringLiteral("statement-invoice-sheet")));
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("invoice.print"))->isVisible());
}

TEST_F(CustomerStatementScreenTest, EditAndAddGoThroughTheEntrySheetsWithTheCustomerRecord) {
    storeAhmad();
    QStringList calls;
    StatementEntrySheets sheets{
        .add =
            [&calls](QWidget*, const QList<CustomerModel>& customers, const std::optional<CustomerModel>& customer) {
                calls << QStringLiteral("add %1 %2")
                             .arg(customer ? customer->id : QStringLiteral("-"))
                             .arg(customers.size());
            },
        .edit =
            [&calls](QWidget*, const QList<CustomerModel>&, const std::optional<CustomerModel>& customer,
                     const TransactionModel& row) {
                calls << QStringLiteral("edit %1 %2").arg(customer ? customer->id : QStringLiteral("-"), row.id);
            },
    };
    openStatement(kAhmad, sheets);
    activate(statement->table()->optionsButton(2));
    auto* menu = shown<QMenu>(QStringLiteral("statement-options-menu"));
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Return);
    processEvents();
    activate(shown<QWidget>(QStringLiteral("statement.add")));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("edit c1 e2"), QStringLiteral("add c1 1")}));
}
