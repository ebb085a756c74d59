/*
 * Checks the PDF summary of customer accounts, first as plain data and then through the accounts
 * page. The data test feeds four fixed rows to the filter and to the document builder, then
 * compares names, totals, cell texts and the file name. The page tests store customers and
 * entries, press the PDF button and one of its choices, and read the text back out of the rendered
 * preview. A choice that matches no account has to end in a notice, with no preview and the page
 * free again.
 */
#include "features/transactions/accounts_page_fixture.h"

#include <QLineEdit>
#include "features/transactions/transactions_summary_pdf.h"
#include "support/screenshots.h"
#include "ui/widgets/routed_pdf_preview.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QPdfDocument>
#include <QRegularExpression>

namespace {
// The two amounts after the phone are received and given, and the balance is received minus given:
// ريم 75, خالد 50 - 200 = -150, منى 100 - 30 = 70. The rows are out of name order on purpose of
// the test below, which expects them sorted.
QList<CustomerAccountPdfRow> summaryAccounts() {
    // خالد: 200 given, 50 received; ريم: 75 received; سمير settled at 0.01; منى without a phone.
    return {{QStringLiteral("ريم"), QStringLiteral("0100"), 75, 0, 1},
            {QStringLiteral("خالد"), QStringLiteral("0111"), 50, 200, 2},
            {QStringLiteral("سمير"), std::nullopt, 10.01, 10, 2},
            {QStringLiteral("منى"), std::nullopt, 100, 30, 2}};
}

QStringList summaryNames(const QList<CustomerAccountPdfRow>& rows) {
    QStringList names;
    for (const CustomerAccountPdfRow& row : rows) names << row.name;
    return names;
}
} // namespace

TEST(TransactionsSummaryPdfTest, EachChoiceKeepsItsAccountsInNameOrderWithItsTotals) {
    const QDateTime at(QDate(2025, 3, 3), QTime(14, 5));
    using F = TransactionsSummaryPdfFilter;
    // منى is kept although 30 was given to her as well: the sign of the balance decides, not the
    // presence of an amount.
    EXPECT_EQ(summaryNames(TransactionsSummaryPdf::keptRows(summaryAccounts(), F::ReceivedFromCustomer)),
              QStringList({QStringLiteral("ريم"), QStringLiteral("منى")}));
    EXPECT_EQ(summaryNames(TransactionsSummaryPdf::keptRows(summaryAccounts(), F::GaveToCustomer)),
              QStringList{QStringLiteral("خالد")});
    // سمير is 0.01 away from even, so he is in neither list above and appears here alone.
    EXPECT_EQ(
        summaryNames(TransactionsSummaryPdf::keptRows(summaryAccounts(), F::All)),
        QStringList({QStringLiteral("خالد"), QStringLiteral("ريم"), QStringLiteral("سمير"), QStringLiteral("منى")}));

    const PrintDocumentData received = TransactionsSummaryPdf::document(summaryAccounts(), F::ReceivedFromCustomer, at);
    // The total adds balances, 75 + 70 = 145.00, not the 175 received in gross.
    EXPECT_EQ(received.values.value(QStringLiteral("summary")), QStringLiteral("إجمالي أخذت منه: 145.00"));
    EXPECT_EQ(received.values.value(QStringLiteral("number")), QStringLiteral("أخذت منه | عدد الحسابات: 2"));
    EXPECT_EQ(received.values.value(QStringLiteral("title")), QStringLiteral("كشف إجمالي حسابات العملاء"));
    EXPECT_EQ(received.values.value(QStringLiteral("date")), QStringLiteral("2025/03/03 14:05"));
    // Row 1 is منى because ريم sorts before her.
    const QMap<QString, QString> mona = received.tables.at(0).rows.at(1);
    EXPECT_EQ(mona.value(QStringLiteral("received")), QStringLiteral("100.00"));
    EXPECT_EQ(mona.value(QStringLiteral("given")), QStringLiteral("30.00"));
    EXPECT_EQ(mona.value(QStringLiteral("balance")), QStringLiteral("70.00"));
    // QMap::value gives an empty string for a missing key too, so this holds whether the builder
    // writes an empty phone or leaves the cell out.
    EXPECT_EQ(mona.value(QStringLiteral("phone")), QString());

    EXPECT_EQ(TransactionsSummaryPdf::document(summaryAccounts(), F::GaveToCustomer, at)
                  .values.value(QStringLiteral("summary")),
              QStringLiteral("إجمالي أعطيت له: 150.00"));
    // The net is 145 - 150 = -5.00. The settled 0.01 of سمير stays out of it, otherwise it would
    // read -4.99.
    EXPECT_EQ(TransactionsSummaryPdf::document(summaryAccounts(), F::All, at).values.value(QStringLiteral("summary")),
              QStringLiteral("إجمالي أخذت منه: 145.00\nإجمالي أعطيت له: 150.00\nالصافي الكلي: -5.00"));
    EXPECT_EQ(TransactionsSummaryPdf::document(summaryAccounts(), F::GaveToCustomer, at)
                  .tables.at(0)
                  .rows.at(0)
                  .value(QStringLiteral("balance")),
              QStringLiteral("-150.00"));
    EXPECT_EQ(TransactionsSummaryPdf::fileName(F::All, at),
              QStringLiteral("customer-accounts-all-accounts-20250303-1405.pdf"));
}

TEST_F(AccountsPageTest, TheSummaryOfTheAccountsOpensInItsPreviewAndKeepsTheButtonBusyMeanwhile) {
    storeCustomer(QStringLiteral("k"), QStringLiteral("خالد"));
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    const QDateTime at = QDateTime::currentDateTime().addSecs(-60);
    storeEntry(QStringLiteral("e1"), QStringLiteral("k"), QStringLiteral("خالد"), QStringLiteral("عليه"), 200, at);
    storeEntry(QStringLiteral("e2"), QStringLiteral("k"), QStringLiteral("خالد"), QStringLiteral("له"), 50, at, true);
    // The entry type is stored with spaces around it and must still count as received, or ريم
    // would be missing from the PDF.
    storeEntry(QStringLiteral("e3"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral(" له "), 75, at);
    openAccounts();
    // The page's search does not narrow the summary.
    accounts->searchField()->setText(QStringLiteral("خالد"));
    activate(accounts->pdfButton());
    pressShown<TavlemListTile>(QStringLiteral("summary.receivedFromCustomer"));
    TransactionsSummaryPdfPreviewScreen* preview = nullptr;
    // The screen and its document appear some time after the press. Waiting for a page count above
    // zero guarantees that page 0 exists when its text is read below.
    ASSERT_TRUE(waitUntil([&] {
        preview = window->findChild<TransactionsSummaryPdfPreviewScreen*>();
        return preview && preview->isVisible() && preview->preview()->document()->pageCount() > 0;
    }));
    // The name carries a time taken from the clock, so its digits are matched by pattern: eight
    // for the date, four for hour and minute.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^customer-accounts-received-from-customers-\\d{8}-\\d{4}\\.pdf$"))
                    .match(preview->fileName())
                    .hasMatch());
    EXPECT_EQ(preview->title(), QStringLiteral("معاينة كشف أخذت منه"));
    const QString text = preview->preview()->document()->getAllText(0).text();
    // ريم alone with her 75 (the total's figures come out of the PDF in visual order): خالد, his 200 and -150 stay out.
    for (const QString& kept : {QStringLiteral("ريم"), QStringLiteral("75.00"),
                                QStringLiteral("أخذت منه | عدد الحسابات: 1"), QStringLiteral("إجمالي أخذت منه:")})
        EXPECT_TRUE(text.contains(kept)) << kept.toStdString() << "\n" << text.toStdString();
    for (const QString& left : {QStringLiteral("خالد"), QStringLiteral("200.00"), QStringLiteral("150.00")})
        EXPECT_FALSE(text.contains(left)) << left.toStdString() << "\n" << text.toStdString();
    // Checked while the preview is still open; the page is released after Escape closes it.
    EXPECT_TRUE(accounts->isBusy());
    saveScreenshot(window.get(), QStringLiteral("accounts-summary-preview"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !accounts->isBusy(); }));
}

TEST_F(AccountsPageTest, ASummaryWithoutAccountsSaysSoAndOpensNothing) {
    // No entry is stored for this customer, so there is no negative balance for the choice below
    // to keep.
    storeCustomer(QStringLiteral("z"), QStringLiteral("Zero"));
    openAccounts();
    activate(accounts->pdfButton());
    pressShown<TavlemListTile>(QStringLiteral("summary.gaveToCustomer"));
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("لا توجد حسابات مطابقة لهذا الاختيار"); }));
    EXPECT_FALSE(window->findChild<TransactionsSummaryPdfPreviewScreen*>());
    EXPECT_FALSE(accounts->isBusy());
}
