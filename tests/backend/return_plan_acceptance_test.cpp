// Returns run once through the local apply and once through their upload to
// the stand-in, against originals made on the sale, purchase and expense roads:
// sale returns in cash, to the customer's account, of a wallet line and of a
// damaged line; purchase returns in cash (over a linked account) and on the
// supplier's account; an expense return. The device's rows and the server's
// agree field by field, a till that pulls the shop afterwards shows the same
// balances, and replays leave the server as the first upload did.
#include "backend_test_client.h"
#include "posting_plan_fixture.h"

#include "local_db/tavlem_local_database.h"
#include "models/client_operation_time.h"
#include "models/invoice_item_row.h"
#include "operations/local_invoice_backend.h"
#include "operations/local_purchase_backend.h"
#include "operations/local_return_invoice_service.h"
#include "sync/upload/return_uploader.h"
#include "utils/time_text.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>

namespace {
const QString kCash = QStringLiteral("نقدًا");

// Builds a return line for the original's line at the zero-based index, from which its item id is
// derived. The price is used for both buying and selling, so a line where the two differ has to
// correct one of them afterwards, as walletLine does.
ReturnLine lineOf(const QString& invoice, int index, const ProductModel& product, double quantity, double price) {
    ReturnLine line;
    line.originalItemId = InvoiceItemRow::idFor(invoice, index);
    line.productId = product.documentId.value_or(QString());
    line.name = product.name;
    line.category = product.categoryName;
    line.quantity = quantity;
    line.priceBuy = price;
    line.priceSell = price;
    return line;
}
} // namespace

// The helpers write originals and returns into the device's database through the local backends
// and give back the invoice id. The tests then call drainAll to upload what was queued and compare
// the device with the server. Items are referred to by their position in the original, so the
// order of lines in sale and purchase is part of what the tests rely on.
class ReturnPlanAcceptanceTest : public PostingPlanFixture {
protected:
    void SetUp() override {
        PostingPlanFixture::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so this one has to stop by
        // itself before it uses walletId.
        if (HasFatalFailure()) return;
        wallet.documentId = walletId;
        wallet.name = QStringLiteral("Vodafone Cash");
        wallet.categoryName = QStringLiteral("wallets");
        // The customer pays 510 and 500 of it is the amount sent, so 10 is the margin. A return
        // has to give back the 500 to the wallet, not the 510.
        wallet.priceSell = 510;
        wallet.priceBuy = 500;
    }

    // Sold on the sale road, paid in full: 2 phones, 3 cables and a 500 wallet deposit for 510.
    QString sale() {
        return sell({cartLine(QStringLiteral("بيع_بضاعة"), phone, 2), cartLine(QStringLiteral("بيع_بضاعة"), cable, 3),
                     cartLine(QStringLiteral("إيداع_كاش"), wallet, 1)},
                    600 + 300 + 510);
    }
    QString sell(const QList<CartItemModel>& lines, double paid) {
        InvoiceModel cart;
        cart.invoiceType = QStringLiteral("SALE");
        cart.customerName = QStringLiteral("أحمد");
        cart.paidAmount = paid;
        cart.items = lines;
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        request.context = context();
        // Waits for the coroutine to finish, so callers have a stored invoice and its id when this
        // returns.
        return QCoro::waitFor(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    }
    // Bought in cash: 4 phones at 150 and 4 cables at 50.
    QString purchase() {
        PurchaseRequest request;
        request.supplierName = QStringLiteral("مورد النور");
        PurchaseLine phones;
        phones.product = phone;
        // The price is set on the line's own product, so the fixture's phone keeps its price for
        // the sales.
        phones.product.priceBuy = 150;
        phones.quantity = 4;
        // The copy brings over the quantity of 4. Its product is replaced on the next line, price
        // included, so the 50 has to be set after that.
        PurchaseLine cables = phones;
        cables.product = cable;
        cables.product.priceBuy = 50;
        request.lines = {phones, cables};
        request.raisesCounts = true;
        // 4 phones at 150 and 4 cables at 50 come to 800, so nothing is left owing to the
        // supplier.
        request.paidAmount = 800;
        request.context = context();
        return LocalPurchaseBackend().createPurchaseInvoice(request).id;
    }
    // An expense of 200 recorded on the sale road, as the sales page adds it.
    QString expense() {
        ProductModel rent;
        rent.name = QStringLiteral("إيجار");
        rent.categoryName = QStringLiteral("goods");
        // An expense is a cart line with a negative price, and the paid amount is negative to
        // match. Its return below names the same sum as a positive 200.
        rent.priceSell = -200;
        InvoiceModel cart;
        cart.invoiceType = QStringLiteral("EXPENSE");
        cart.paidAmount = -200;
        cart.items = {cartLine(QStringLiteral("مصروف_خصم"), rent, 1)};
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        request.context = context();
        return QCoro::waitFor(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    }

    // Any invoice passed in gets the same display id, so what tells two originals apart in the
    // request is originalInvoiceId and the item ids of the lines. Without a method the refund is
    // in cash.
    QString saleReturn(const QString& sold, const QList<ReturnLine>& lines, const QString& method = kCash) {
        SaleReturnRequest request;
        request.customerName = QStringLiteral("أحمد");
        request.lines = lines;
        request.originalDisplayId = QStringLiteral("S-1");
        request.originalInvoiceId = sold;
        request.refundMethod = method;
        request.context = context();
        return LocalReturnInvoiceService().createSaleReturn(request);
    }
    // Mirrors saleReturn for the supplier's side. Lines are given at the buying price, 150 for a
    // phone and 50 for a cable, as purchase recorded them.
    QString purchaseReturn(const QString& bought, const QList<ReturnLine>& lines, const QString& method = kCash) {
        PurchaseReturnRequest request;
        request.lines = lines;
        request.originalDisplayId = QStringLiteral("P-1");
        request.originalInvoiceId = bought;
        request.refundMethod = method;
        request.supplierName = QStringLiteral("مورد النور");
        request.context = context();
        return LocalReturnInvoiceService().createPurchaseReturn(request);
    }
    QString expenseReturn(const QString& spent) {
        ExpenseReturnRequest request;
        request.itemName = QStringLiteral("إيجار");
        request.originalDisplayId = QStringLiteral("E-1");
        request.originalInvoiceId = spent;
        // The whole expense is taken back. The request has no lines, only the name and the amount.
        request.amount = 200;
        request.context = context();
        return LocalReturnInvoiceService().createExpenseReturn(request);
    }
    // The wallet deposit of a sale, its line `index`, taken back.
    ReturnLine walletLine(const QString& sold, int index = 2) const {
        ReturnLine line = lineOf(sold, index, wallet, 1, 510);
        // lineOf has set both prices to 510. The buying price must be the 500 that was sent, as
        // the tests expect the wallet's balance and usage to change by that sum.
        line.priceBuy = 500;
        return line;
    }
    // Works on a copy, so the same line can be returned both intact and damaged.
    ReturnLine damaged(ReturnLine line) const {
        line.damaged = true;
        return line;
    }

    // The wallet's usage figures on both sides.
    void setWalletFigures(double daily, double monthly, const QString& day) {
        // One statement serves both databases, which differ only in the placeholder added at the
        // end. The month is the first seven characters of the day, so 2026-03-10 gives 2026-03.
        // Day and month are filled in by one call, so neither text is searched for further
        // markers.
        const QString figures = QStringLiteral(
                                    "UPDATE v2_wallets SET daily_usage = %1, monthly_usage = %2, "
                                    "last_update_day = '%3', last_update_month = '%4' WHERE id = ")
                                    .arg(daily)
                                    .arg(monthly)
                                    .arg(day, day.left(7));
        // Written straight into both databases and not through the outbox. Both need the same
        // starting figures, or a later comparison would differ for reasons that have nothing to do
        // with the return.
        TavlemLocalDatabase::instance().openedDatabase().execute(figures + QStringLiteral("?"), {walletId});
        backend.sql(figures + QStringLiteral("$1"), {walletId});
    }

    // The shop's books on the server, one line per row, without times.
    QString serverBooks() const {
        // Turns the rows of eight tables into one text, so that two states of the server can be
        // compared with a single equality. The queries end before their WHERE because the same
        // shop filter is added to each of them in the loop.
        QStringList lines;
        for (const QString& query :
             {QStringLiteral("SELECT firebase_doc_id, invoice_number, total_amount, paid_amount, debt_amount, "
                             "has_return, is_deleted FROM v2_invoices"),
              QStringLiteral("SELECT id, quantity, subtotal, category_name, original_item_id FROM v2_invoice_items"),
              QStringLiteral("SELECT firebase_doc_id, type, amount, treasury_id, is_deleted FROM v2_treasuries"),
              QStringLiteral("SELECT firebase_doc_id, debt_type, amount, customer_id, is_deleted FROM v2_transactions"),
              QStringLiteral("SELECT id, count FROM v2_products"),
              QStringLiteral("SELECT id, balance FROM v2_machines"),
              QStringLiteral("SELECT id, current_balance, daily_usage, monthly_usage FROM v2_wallets"),
              QStringLiteral("SELECT name FROM v2_categories")})
            for (const QVariantMap& row : server(query + QStringLiteral(" WHERE shop_id = $1"), {shopId})) {
                QStringList cells;
                // A QVariantMap is walked in the order of its keys, so the cells follow the column
                // names alphabetically and not the select list. For a product this gives the count
                // before the id.
                for (const QVariant& value : row) cells << planCell(value);
                lines << cells.join(QLatin1Char('|'));
            }
        // The queries set no order, so the lines are sorted. A row that merely comes back in
        // another place then makes no difference, while an added, lost or changed row does.
        lines.sort();
        return lines.join(QLatin1Char('\n'));
    }

    // The call the upload of each queued return sends, as the drain prepares its payload.
    QList<PlanUpload::Call> returnCalls() {
        QList<PlanUpload::Call> calls;
        // Rows are read in the order they were queued and whatever their status, so operations
        // that have already been applied are included.
        for (const DbRow& row : local(QStringLiteral("SELECT action, operation_id, payload, created_at FROM "
                                                     "local_outbox_operations WHERE shop_id = ? ORDER BY rowid"),
                                      {shopId})) {
            const QString action = row.value(QStringLiteral("action")).toString();
            // The payload is parsed from its stored JSON and prepared with the time the operation
            // was queued, not with the present time.
            const QVariantMap payload = ClientOperationTime::prepare(
                QJsonDocument::fromJson(row.value(QStringLiteral("payload")).toString().toUtf8())
                    .object()
                    .toVariantMap(),
                action, TimeText::parse(row.value(QStringLiteral("created_at")).toString()));
            // Operations that are not returns, such as the original sale, give no call and are
            // skipped.
            if (const auto found = ReturnUpload::call(
                    {action, row.value(QStringLiteral("operation_id")).toString(), shopId, deviceId}, payload))
                calls << *found;
        }
        return calls;
    }
    // Sends `call` `times` times at once, each over a connection of its own; their HTTP statuses.
    QList<int> sendAtOnce(const PlanUpload::Call& call, int times) {
        BackendTestClient http(backend);
        // The new client borrows the token of the fixture's session, so a session must exist by
        // now.
        http.setAccessToken(client->auth().currentSession()->accessToken.toUtf8());
        // The body is built once and sent unchanged each time, so the server gets true repeats of
        // one operation and not several similar ones.
        return http.postAtOnce(QStringLiteral("/rest/v1/rpc/") + call.procedure,
                               QJsonDocument(QJsonObject::fromVariantMap(call.args)).toJson(QJsonDocument::Compact),
                               times);
    }

    // The wallet in the form of a product that can be put on a cart line. SetUp fills it once the
    // base fixture has run.
    ProductModel wallet;
};

TEST_F(ReturnPlanAcceptanceTest, EachReturnStoresTheSameRowsOnTheDeviceAndTheServer) {
    const QString sold = sale();
    const QString bought = purchase();
    const QString spent = expense();
    // The originals are uploaded before any return is written, so each later drain carries the
    // return of one case.
    drainAll();
    struct Case {
        const char* name;
        std::function<QString()> write;
    };
    // The cases run in order against the same three originals, so their quantities add up: 2 of
    // the 3 cables and 1 of the 2 phones sold, then 1 of the 4 phones and 3 of the 4 cables
    // bought. A new case has to stay within what is left.
    const QList<Case> cases{
        {"goods refunded in cash", [&] { return saleReturn(sold, {lineOf(sold, 1, cable, 1, 100)}); }},
        {"goods refunded to the customer's account",
         [&] { return saleReturn(sold, {lineOf(sold, 0, phone, 1, 300)}, QStringLiteral("حساب العميل")); }},
        {"a wallet line", [&] { return saleReturn(sold, {walletLine(sold)}); }},
        {"a damaged line", [&] { return saleReturn(sold, {damaged(lineOf(sold, 1, cable, 1, 100))}); }},
        // The phones' 150 goes back to their linked account, the cable's 50 to the drawer.
        {"a purchase returned in cash",
         [&] {
             return purchaseReturn(bought, {lineOf(bought, 0, phone, 1, 150), lineOf(bought, 1, cable, 1, 50)});
         }},
        {"a purchase returned on the supplier's account",
         [&] { return purchaseReturn(bought, {lineOf(bought, 1, cable, 2, 50)}, QStringLiteral("حساب المورد")); }},
        {"an expense", [&] { return expenseReturn(spent); }},
    };
    // Each return is uploaded and compared before the next is written, so a difference shows up
    // under the case that caused it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = c.write();
        drainAll();
        // The invoice is looked up by the id the device gave it, so this also checks that the
        // server keeps that id.
        EXPECT_EQ(serverValue(QStringLiteral("SELECT count(*) FROM v2_invoices WHERE id = $1"), {id}), "1");
        expectSameInvoice(QString::fromLatin1(c.name), id);
    }
    // An account is a row of v2_treasuries, and so are its movements, which point to it by
    // treasury_id. The amount stored on the account must equal the sum of its live movements,
    // where TREASURY_IN adds and any other type subtracts.
    EXPECT_EQ(
        serverValue(QStringLiteral("SELECT amount FROM v2_treasuries WHERE id = $1"), {kAccountX}),
        serverValue(QStringLiteral("SELECT sum(CASE type WHEN 'TREASURY_IN' THEN amount ELSE -amount END) "
                                   "FROM v2_treasuries WHERE shop_id = $1 AND treasury_id = $2 AND NOT is_deleted"),
                    {shopId, kAccountX}));
    expectSameBooks(QStringLiteral("returns"));
    // Read before the other till pulls, so the pull cannot influence the values it is compared
    // with.
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
}

// The wallet's use comes off the day and month the original was sold on, on
// the device, on the server and on a till that pulls the shop.
TEST_F(ReturnPlanAcceptanceTest, AReturnedWalletLineGivesItsUseBackOnTheDayItWasSoldOnEveryTill) {
    struct Case {
        const char* name;
        QString soldOn; // empty: sold today, the figures are the sale's own
        double daily;   // the wallet's usage once the 500 sent is given back
        double monthly;
    };
    // The return gives back 500. Sold on the day that is counted, it comes off both figures: 800
    // becomes 300 and 1200 becomes 700. Sold on another day of the same month, it comes off the
    // month alone. Sold in February, it changes neither, since the figures no longer contain that
    // sale.
    const QList<Case> cases{
        {"sold today", {}, 0, 0},
        // The figures count 800 on 2026-03-10 and 1200 in March.
        {"sold the day the figures count", QStringLiteral("2026-03-10"), 300, 700},
        {"sold earlier that month", QStringLiteral("2026-03-02"), 800, 700},
        {"sold in an earlier month", QStringLiteral("2026-02-27"), 800, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wallet is the only line here, so its return below passes index 0 and not the default
        // 2.
        const QString sold = sell({cartLine(QStringLiteral("إيداع_كاش"), wallet, 1)}, 510);
        drainAll();
        if (!c.soldOn.isEmpty()) {
            // Set after the sale has been uploaded, so these figures replace what the sale itself
            // added to the day and the month.
            setWalletFigures(800, 1200, QStringLiteral("2026-03-10"));
            const QString at = c.soldOn + QStringLiteral("T11:00:00");
            // Moves the original to the day of the case, and only in the device's database. The
            // server's invoice keeps the time it was uploaded with.
            TavlemLocalDatabase::instance().openedDatabase().execute(
                QStringLiteral("UPDATE v2_invoices SET happened_at = ?, created_at = ? WHERE id = ?"), {at, at, sold});
        }
        // Written after the date was changed, so the original already carries its earlier day when
        // the return is made.
        saleReturn(sold, {walletLine(sold, 0)});
        drainAll();
        expectSameBooks(QString::fromLatin1(c.name));
        const DbRow figures = local(QStringLiteral("SELECT current_balance, daily_usage, monthly_usage, "
                                                   "last_update_day FROM v2_wallets WHERE id = ?"),
                                    {walletId})
                                  .value(0);
        // The balance is the same in every case: the sale took 500 out and the return puts 500
        // back, whatever day the sale counts for.
        EXPECT_DOUBLE_EQ(figures.value(QStringLiteral("current_balance")).toDouble(), 5000);
        EXPECT_DOUBLE_EQ(figures.value(QStringLiteral("daily_usage")).toDouble(), c.daily);
        EXPECT_DOUBLE_EQ(figures.value(QStringLiteral("monthly_usage")).toDouble(), c.monthly);
        // Giving back moves no day: the figures still count 2026-03-10.
        if (!c.soldOn.isEmpty()) {
            EXPECT_EQ(figures.value(QStringLiteral("last_update_day")).toString(), QStringLiteral("2026-03-10"));
        }
    }
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
}

TEST_F(ReturnPlanAcceptanceTest, ReplaysOfReturnsLeaveTheServerAsTheFirstUploadDid) {
    setAccountBalance(kAccountX, 1000);
    const QString sold = sale();
    const QString bought = purchase();
    const QString spent = expense();
    // One return with three kinds of line. Two of them point to the same cable line of the sale,
    // one intact and one damaged, and together take 2 of the 3 sold.
    saleReturn(sold, {lineOf(sold, 1, cable, 1, 100), damaged(lineOf(sold, 1, cable, 1, 100)), walletLine(sold)});
    saleReturn(sold, {lineOf(sold, 0, phone, 1, 300)}, QStringLiteral("حساب العميل"));
    purchaseReturn(bought, {lineOf(bought, 0, phone, 1, 150), lineOf(bought, 1, cable, 1, 50)});
    purchaseReturn(bought, {lineOf(bought, 1, cable, 1, 50)}, QStringLiteral("حساب المورد"));
    expenseReturn(spent);
    // Nothing has been uploaded until here, so the three originals and their five returns go up in
    // one drain.
    drainAll();
    expectSameBooks(QStringLiteral("first upload"));
    // Taken after the first upload as the state that every replay below has to leave unchanged.
    const QString first = serverBooks();

    for (int round = 0; round < 2; ++round) {
        // Puts all operations of the shop back in the queue, the originals included. Clearing the
        // retry time matters as well, since an operation still waiting for its next try could be
        // passed over by the drain.
        TavlemLocalDatabase::instance().openedDatabase().execute(
            QStringLiteral("UPDATE local_outbox_operations SET status = 'pending', retry_count = 0, "
                           "next_retry_at = NULL WHERE shop_id = ?"),
            {shopId});
        drainAll();
        // Unchanged books alone would also be seen if the replays had failed or had not been sent.
        // No operation may therefore be left in another state than applied.
        EXPECT_EQ(local(QStringLiteral("SELECT count(*) AS n FROM local_outbox_operations WHERE shop_id = ? AND "
                                       "status <> 'applied'"),
                        {shopId})
                      .value(0)
                      .value(QStringLiteral("n"))
                      .toInt(),
                  0);
        EXPECT_EQ(serverBooks(), first) << "replay " << round + 1;
    }

    const QList<PlanUpload::Call> calls = returnCalls();
    // Two sale returns, two purchase returns and one expense return. This guards the loop below,
    // which would pass without testing anything if the list were empty.
    ASSERT_EQ(calls.size(), 5);
    for (const PlanUpload::Call& call : calls) {
        SCOPED_TRACE(call.procedure.toStdString());
        // Each answers as applied.
        const QList<int> statuses = sendAtOnce(call, 10);
        // Dividing by 100 accepts any success, 200 as well as 204. A conflict such as 409 gives 4
        // and is not counted, so one refused repeat fails the test.
        EXPECT_EQ(std::count_if(statuses.cbegin(), statuses.cend(), [](int status) { return status / 100 == 2; }), 10);
    }
    // Fifty calls later the text must still equal the first upload. The device is compared once
    // more as well, since it took no part in these direct calls.
    EXPECT_EQ(serverBooks(), first);
    expectSameBooks(QStringLiteral("after the replays"));
}
