// The receipt of a stored sale of goods, a machine top-up and wallet
// operations: every printed line total is what the history shows for the
// line, and the printed lines add up to the invoice total.
#include "home_pos_fixture.h"

#include "features/history/history_screen.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_wallet_store.h"
#include "printing/business_print_data.h"
#include "services/printer_service.h"
#include "support/await_task.h"
#include "support/screenshots.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>

namespace {

// Adds a machine and a wallet to the shop's local stores, so one sale can mix goods with balance
// lines, and turns a printed PDF back into text for checking or a picture for viewing.
class SaleReceiptTest : public HomePosScreenTest {
protected:
    void SetUp() override {
        HomePosScreenTest::SetUp();
        POSMachineModel machine;
        machine.name = QStringLiteral("ماكينة فوري");
        machine.balance = 1000;
        // The ids m1 here and w1 below are the ones the balance lines of the test refer to.
        LocalMachineStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("m1"), machine,
                                                  QStringLiteral("op-0"), m_shopId);
        WalletModel wallet;
        wallet.name = QStringLiteral("فودافون كاش");
        wallet.currentBalance = 2000;
        LocalWalletStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("w1"), QStringLiteral("op-0"),
                                                 m_shopId, wallet);
    }
    // A machine or wallet line's product as the sale-action sheet fills it.
    static ProductModel balanceProduct(const QString& id, const QString& name, const QString& category, double buy,
                                       double cash) {
        // The cash goes in where goods pass their selling price. For a wallet withdrawal both sums
        // are negative, as in -200 and -195.
        ProductModel product = cartProduct(id, name, cash);
        product.categoryName = category;
        product.priceBuy = buy;
        return product;
    }
    static QString pdfText(const QByteArray& pdf) {
        QBuffer buffer;
        // The document reads from the buffer, so the buffer is opened before load and declared
        // first, which makes it outlive the document.
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QString text;
        // The pages are joined into one text, so a figure is found on whichever page it was
        // printed.
        for (int page = 0; page < document.pageCount(); ++page) text += document.getAllText(page).text();
        return text;
    }
    static void savePicture(const QByteArray& pdf, const QString& name) {
        const QString path = screenshotPath(name);
        // An empty path means that no picture is to be saved.
        if (path.isEmpty()) return;
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        // Page sizes are in points of 1/72 inch, so six pixels a point render the page at 432 dpi.
        QImage page = document.render(0, (document.pagePointSize(0) * 6).toSize());
        // The rendered page has a transparent background. Painting it over white keeps dark text
        // readable once the alpha channel is dropped.
        QImage flat(page.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, page);
        flat.save(path);
    }
};

} // namespace

TEST_F(SaleReceiptTest, EachPrintedLineTotalsAsTheHistoryShowsAndTheLinesAddUpToTheInvoice) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 35);
    pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), cartProduct(tea.documentId, tea.name, 35), 2);
    // Balance sent 100 for 110 cash; 500 put into a customer's wallet for 505; 200 taken out, 195 paid out.
    pos().addResolvedItem(
        QStringLiteral("شحن_رصيد"),
        balanceProduct(QStringLiteral("m1"), QStringLiteral("ماكينة فوري"), QStringLiteral("pos"), 1, 110), 100);
    // For a wallet line the last argument is the balance seen from the shop's wallet: -500 as it
    // pays the customer, and 200 in the withdrawal below as it receives. The purchase price has
    // the opposite sign in both lines.
    pos().addResolvedItem(
        QStringLiteral("إيداع_كاش"),
        balanceProduct(QStringLiteral("w1"), QStringLiteral("فودافون كاش"), QStringLiteral("wallets"), 500, 505), -500);
    pos().addResolvedItem(
        QStringLiteral("سحب_كاش"),
        balanceProduct(QStringLiteral("w1"), QStringLiteral("فودافون كاش"), QStringLiteral("wallets"), -200, -195),
        200);
    // 490 is the cash the four lines bring in together: 70 + 110 + 505 - 195.
    const std::optional<StoredInvoice> sale =
        awaitTask(pos().checkoutSale(std::nullopt, QStringLiteral("عميل نقدي"), std::nullopt, m_userId, 490));
    ASSERT_TRUE(sale) << pos().state().errorMessage.value_or(QString()).toStdString();

    const std::optional<InvoiceModel> stored =
        LocalInvoiceStore::instance().getInvoiceById(sale->id, m_shopId, m_userId);
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->totalAmount, 490);
    InvoiceLite shown;
    // The history record is picked by the id of the sale. If it were missing, shown would stay
    // empty and the size check would stop the test.
    for (const InvoiceLite& record : awaitTask(HistoryScreen::storeSource().read(m_shopId, std::nullopt)))
        if (record.id == sale->id) shown = record;
    ASSERT_EQ(shown.items.size(), 4);

    struct Line {
        const char* qty; // the goods count; a machine or wallet line counts once at its cash
        const char* price;
        const char* total;
        const char* balance; // what the name adds: the balance the line moved
    };
    const QList<Line> expected{{"2.00", "35.00", "70.00", ""},
                               {"1.00", "110.00", "110.00", "الرصيد المرسل: 100.00"},
                               {"1.00", "505.00", "505.00", "قيمة الرصيد: 500.00"},
                               {"1.00", "-195.00", "-195.00", "قيمة الرصيد: 200.00"}};
    // The receipt printed after the sale and a reprint from history read the
    // stored rows; the cart's own lines print alike.
    for (const InvoiceModel& invoice : {*stored, sale->invoice}) {
        // The sold lines are in the first table. Without a table, value(0) gives an empty one, and
        // the size check stops the test before the rows are indexed.
        const QList<QMap<QString, QString>> rows = invoicePrintData(invoice).tables.value(0).rows;
        ASSERT_EQ(rows.size(), expected.size());
        double sum = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Adds the row's index to the failure messages, since the same checks run for every
            // line.
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].value("qty"), QString::fromLatin1(expected[i].qty));
            EXPECT_EQ(rows[i].value("price"), QString::fromLatin1(expected[i].price));
            EXPECT_EQ(rows[i].value("total"), QString::fromLatin1(expected[i].total));
            // The printed figures must also agree with each other: 2.00 x 35.00 gives 70.00 and
            // 1.00 x -195.00 gives -195.00.
            EXPECT_EQ(printMoney(rows[i].value("qty").toDouble() * rows[i].value("price").toDouble()),
                      rows[i].value("total"));
            EXPECT_TRUE(rows[i].value("name").endsWith(QString::fromUtf8(expected[i].balance)))
                << rows[i].value("name").toStdString();
            // Rows and history items are paired by index, so both have to keep the order in which
            // the lines were added.
            EXPECT_EQ(rows[i].value("total"), printMoney(shown.items[i].subtotal));
            sum += rows[i].value("total").toDouble();
        }
        // Both sides are compared as printed money, so tiny differences from adding doubles do not
        // matter.
        EXPECT_EQ(printMoney(sum), printMoney(stored->totalAmount));
    }

    // The checks so far covered the print data; this takes the stored sale on to the finished PDF,
    // which m_printer collects.
    awaitTask(m_invoicePrinter.printInvoiceById(nullptr, sale->id));
    ASSERT_EQ(m_printer->documents.size(), 1);
    const QString printed = pdfText(m_printer->documents.first());
    for (const char* figure : {"70.00", "110.00", "505.00", "-195.00", "490.00"})
        EXPECT_TRUE(printed.contains(QString::fromLatin1(figure))) << figure;
    // These are what balance times cash would give if the balance were printed as the quantity:
    // 100 x 110, 500 x 505 and 200 x 195.
    for (const char* absurd : {"11000.00", "252500.00", "39000.00"})
        EXPECT_FALSE(printed.contains(QString::fromLatin1(absurd))) << absurd;
    savePicture(m_printer->documents.first(), QStringLiteral("sale-receipt"));
}
