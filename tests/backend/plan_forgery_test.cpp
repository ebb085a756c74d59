// Plans written by hand by a member holding one right, as a dishonest till would
// send them: each is refused whole (alone and among others in one call) and
// leaves the shop's money, stock, debts and wallet usage as they were; a replay
// of a booked operation books nothing whatever it now carries; and what belongs
// to a member (its device row, its operations' context, its name) is not another
// member's to write.
#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace plan_forgery {

// Sets up a shop with stock, an account, a wallet, a debt and two honest sales, then sends
// hand-made plans and compares the shop's tables before and after. Small helpers make lines and
// rows, Invoice joins them under one document id, and bookingArgs adds the operation id that the
// caller picks. The honest sales must be booked first, since several plans name their documents.
// The text from books() is the common measure: a test keeps it once and expects the same text
// after calls that must change nothing.
QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The member gets a single action, so what a plan achieves shows the reach of that one right.
QJsonObject memberWith(const char* action) {
    return {{"role", "cashier"},
            {"p_home", true},
            {"permissions", QJsonObject{{"version", 2}, {"actions", QJsonObject{{action, true}}}}}};
}

// The operation id is a parameter and not made here, because a replay has to send the same id
// again with another plan.
QByteArray bookingArgs(const QString& shop, const QString& operation, const QJsonObject& plan) {
    return jsonText({{"p_shop_id", shop},
                     {"p_operation_id", operation},
                     {"p_device_id", "till"},
                     {"p_context", QJsonObject()},
                     {"p_plan", plan}});
}

// An invoice's plan: the header, its lines and its rows.
struct Invoice {
    // A new Invoice gets its own id, but a copy keeps the id of its source. Variants made by
    // copying therefore share a document, which the replay test relies on and which does no harm
    // among plans that are all refused.
    QString doc = freshId();
    QJsonObject header;
    QJsonArray items;
    QJsonArray rows;

    QJsonObject plan() const {
        // The id and number go into a copy, as plan() is const. They overwrite such fields in the
        // header, so the document always matches the names built by cashDoc.
        QJsonObject h = header;
        h.insert("firebase_doc_id", doc);
        h.insert("invoice_number", "S-" + doc.left(8));
        return {{"invoice", h}, {"items", items}, {"rows", rows}};
    }
    // Gives the names that the honest sales use for their cash rows. For a document abc and the
    // part item_0 this is abc_treasury_item_0.
    QString cashDoc(const QString& part) const { return doc + "_treasury_" + part; }
};

// The subtotal is worked out and cannot disagree with its line: 2 pieces at 10 give 20, and a
// quantity of 0 gives 0.
QJsonObject goodsLine(const QString& product, double quantity, double price) {
    return {{"product_id", product}, {"product_name", "P"}, {"category_name", "goods"},
            {"quantity", quantity},  {"price_sell", price}, {"subtotal", quantity * price}};
}

// With no product on the line there is no stock to move, so a sale of it needs cash rows alone.
QJsonObject serviceLine(double price) {
    return {{"product_name", "خدمة"}, {"category_name", "services"}, {"action_type", "بيع_خدمة"},
            {"quantity", 1},          {"price_sell", price},         {"subtotal", price}};
}

// The line number goes into both the key and the line field, which must point at the same item.
// The default suits plans with one line.
QJsonObject stockRow(const QString& product, double delta, int line = 0) {
    return {{"key", "line:" + QString::number(line)},
            {"kind", "stock"},
            {"line", line},
            {"entity_id", product},
            {"delta", delta}};
}

// The caller's id becomes both key and document id. That is what lets a plan aim its row at a
// record that already exists, such as an account or another sale's cash.
QJsonObject drawerRow(const QString& doc, double amount) {
    return {{"key", doc}, {"kind", "drawer"}, {"doc_id", doc}, {"amount", amount}, {"title", "بيع"}};
}

// The document names the movement and the account names where the money moves, so the two ids are
// kept apart.
QJsonObject accountRow(const QString& doc, const QString& account, double delta) {
    return {{"key", doc}, {"kind", "account"}, {"entity_id", account}, {"delta", delta}, {"doc_id", doc}};
}

// GoogleTest builds a new fixture for each test, so ids, shop and sales are new each time and no
// test sees the bookings of another.
class PlanForgeryTest : public BackendStandInTest {
protected:
    // The base set-up runs first because the lines after it already use the backend. A failed
    // ASSERT in here keeps the test body from running on a shop that is half filled.
    void SetUp() override {
        BackendStandInTest::SetUp();
        owner = std::make_unique<ShopUser>(backend);
        shop = owner->shopId;
        // The stock of 50 falls to 48 with the goods sale below, so tests start from 48.
        backend.sql("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, count) VALUES ($1, $2, $1, 'P', 50)",
                    {product, shop});
        backend.sql("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, count) VALUES ($1, $2, $1, 'Q', 5)",
                    {otherProduct, shop});
        // No line of this set-up links the account to a category or a wallet, and the plans that
        // pay through it depend on that.
        backend.sql(
            "INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, title, amount, type) "
            "VALUES ($1, $2, $1, 'خزنة', 25, 'ACCOUNT')",
            {account, shop});
        // Both usage figures start at 0 and are part of books(), so a usage set by a caller would
        // show.
        backend.sql(
            "INSERT INTO v2_wallets (id, shop_id, firebase_doc_id, name, current_balance, daily_usage, monthly_usage) "
            "VALUES ($1, $2, $1, 'W', 1000, 0, 0)",
            {wallet, shop});
        // The debt belongs to another operation, owner-op, which makes it a record that a member's
        // sale has no claim to.
        backend.sql(
            "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, debt_type, amount, "
            "person_name, operation_id) VALUES ($1, $2, $1, 'دين', 'له', 100, 'سامي', 'owner-op')",
            {debt, shop});
        // The owner's own cash sale, booked honestly: its drawer row is IN 700.
        ownersSale.header = {{"invoice_type", "SALE"}, {"total_amount", 700}, {"paid_amount", 700}, {"debt_amount", 0}};
        // A service line keeps the stock out of this sale: it books 700 in cash and nothing else.
        ownersSale.items = {serviceLine(700)};
        // Two forged plans later use this very name to aim at the owner's cash.
        ownersSale.rows = {drawerRow(ownersSale.cashDoc("item_0"), 700)};
        // The operation id is kept in a field, because a later test tries to rewrite the context
        // of this booking.
        const BackendResponse sold =
            owner->client.post("/rest/v1/rpc/v2_book_sale", bookingArgs(shop, ownersOperation, ownersSale.plan()));
        ASSERT_EQ(sold.status, 200) << sold.body.constData();
        // And two pieces of the product at 10.
        goodsSale.header = {{"invoice_type", "SALE"}, {"total_amount", 20}, {"paid_amount", 20}, {"debt_amount", 0}};
        // The quantity is two pieces at 10 each, so the returns below can give back one of them at
        // a known price.
        goodsSale.items = {goodsLine(product, 2, 10)};
        goodsSale.rows = {stockRow(product, -2), drawerRow(goodsSale.cashDoc("drawer"), 20)};
        // Nothing refers to this operation again, so its id is made on the spot.
        const BackendResponse goods =
            owner->client.post("/rest/v1/rpc/v2_book_sale", bookingArgs(shop, freshId(), goodsSale.plan()));
        ASSERT_EQ(goods.status, 200) << goods.body.constData();
    }

    // A cash return of one piece of the goods sale at `price`, with the rows given
    // (the drawer's refund first when `refund` is set).
    QByteArray returnArgs(double price, QJsonArray rows, bool refund = true) const {
        // A single id names the return and its refund row. It is made when the arguments are
        // built, so sending the same bytes twice repeats one return.
        const QString id = freshId();
        // The refund is minus the price, as the money leaves the drawer. The rows are taken by
        // value, so the caller's array stays as it was. Cases that forge the refund row itself
        // turn this one off.
        if (refund) rows.prepend(drawerRow(id + "_cash_refund", -price));
        const QJsonObject header{{"id", id},
                                 {"invoice_number", "R-" + id.left(6)},
                                 {"invoice_type", "RETURN_SALE"},
                                 {"total_amount", price},
                                 {"paid_amount", price},
                                 {"debt_amount", 0}};
        // One piece at the given price, so header, line and refund agree with each other even when
        // the price is one that the sale never had.
        QJsonObject item = goodsLine(product, 1, price);
        // Points at the first line of the goods sale, whose price and quantity are what the return
        // can be measured against.
        item.insert("original_item_id", goodsSale.doc + "_0");
        return bookingArgs(
            shop, freshId(),
            {{"original_invoice_id", goodsSale.doc}, {"invoice", header}, {"items", QJsonArray{item}}, {"rows", rows}});
    }

    // The shop's books as text: stock, treasury rows, debts, wallets and invoices.
    QString books() const {
        // Starts empty and gathers one text line per stored row, so a failed comparison shows
        // which record moved.
        QString text;
        // The query's first parameter is the shop, which keeps the rows of other shops out of the
        // text.
        const auto add = [&](const QString& query) {
            for (const QVariantMap& row : backend.sql(query, {shop})) {
                QStringList values;
                // QVariantMap runs through its keys in sorted order, so the same row gives the
                // same text each time.
                for (auto it = row.cbegin(); it != row.cend(); ++it) values << it.key() + "=" + it.value().toString();
                text += values.join(',') + '\n';
            }
        };
        // Rows are ordered because SQL promises no order of its own; without it, two equal states
        // could give different texts.
        add("SELECT id, count FROM v2_products WHERE shop_id = $1 ORDER BY id");
        // The is_deleted column makes a row that is merely marked as deleted count as a change.
        // ORDER BY 1 sorts by the first selected column, the document id.
        add("SELECT firebase_doc_id, type, amount, is_deleted FROM v2_treasuries WHERE shop_id = $1 ORDER BY 1");
        add("SELECT firebase_doc_id, debt_type, amount, is_deleted FROM v2_transactions WHERE shop_id = $1 ORDER BY 1");
        add("SELECT id, current_balance, daily_usage, monthly_usage FROM v2_wallets WHERE shop_id = $1 ORDER BY 1");
        // A refused plan that left its invoice header behind would raise this count even if no
        // money or stock had moved.
        add("SELECT count(*) AS invoices FROM v2_invoices WHERE shop_id = $1");
        return text;
    }

    // Held by pointer because the owner is created in SetUp, once the base class has prepared the
    // backend.
    std::unique_ptr<ShopUser> owner;
    QString shop;
    // The ids are set when the fixture is built, before SetUp inserts the records that bear them.
    const QString product = freshId();
    const QString otherProduct = freshId();
    const QString account = freshId();
    const QString wallet = freshId();
    const QString debt = freshId();
    const QString ownersOperation = freshId();
    Invoice ownersSale;
    Invoice goodsSale;
};

// The arguments are kept as finished bytes, since each plan is sent twice: once alone by a member
// with the named right, and once among the others by the owner.
struct Forgery {
    const char* name;
    const char* right;
    const char* procedure;
    QByteArray args;
};

TEST_F(PlanForgeryTest, EachForgedPlanIsRefusedWholeAndLeavesTheBooksAsTheyWere) {
    // All plans are collected before any is sent, so that the figures to compare with can be taken
    // once in between.
    QList<Forgery> forgeries;

    // A service sale of 1,000,000 paying 2,000,000 into an account and 1,000,000 out of the drawer.
    Invoice accountSale;
    // The header and its line agree at 1000000, so it is the rows that are false.
    accountSale.header = {{"total_amount", 1000000}, {"paid_amount", 1000000}, {"debt_amount", 0}};
    accountSale.items = {serviceLine(1000000)};
    // 2000000 into the account less 1000000 from the drawer leaves the paid 1000000, so a check of
    // the rows' sum would find nothing wrong.
    accountSale.rows = {accountRow(freshId(), account, 2000000), drawerRow(freshId(), -1000000)};
    forgeries << Forgery{"an account row in a sale", "sale.create", "v2_book_sale",
                         bookingArgs(shop, freshId(), accountSale.plan())};
    // The same, under the names the device gives its rows, on an account nothing links.
    Invoice namedAccountSale = accountSale;
    // The copy keeps header, line and document, and with the expected names in place it is the
    // account itself that has to be turned down.
    namedAccountSale.rows = {accountRow(namedAccountSale.cashDoc("category_0"), account, 2000000),
                             drawerRow(namedAccountSale.cashDoc("drawer"), -1000000)};
    forgeries << Forgery{"an account no category links", "sale.create", "v2_book_sale",
                         bookingArgs(shop, freshId(), namedAccountSale.plan())};
    // A line's cash beyond what the line holds, evened out by the drawer.
    Invoice lineCash;
    lineCash.header = {{"total_amount", 100}, {"paid_amount", 100}, {"debt_amount", 0}};
    lineCash.items = {serviceLine(100)};
    // 5000 less 4900 is the paid 100, yet the first row claims 5000 for a line worth 100.
    lineCash.rows = {drawerRow(lineCash.cashDoc("item_0"), 5000), drawerRow(lineCash.cashDoc("drawer"), -4900)};
    forgeries << Forgery{"a line's cash beyond the line", "sale.create", "v2_book_sale",
                         bookingArgs(shop, freshId(), lineCash.plan())};
    // Nothing sold, the stock set by a floor.
    Invoice floorSale;
    floorSale.header = {{"total_amount", 0}, {"paid_amount", 0}, {"debt_amount", 0}};
    // A quantity of 0 makes the line and the invoice worth nothing, so the plan has no reason to
    // touch the stock.
    floorSale.items = {goodsLine(product, 0, 10)};
    QJsonObject floor = stockRow(product, 0);
    // The delta of 0 moves nothing by itself. The floor is the forged part, and it would show in
    // books() if the stock rose towards 999999.
    floor.insert("floor", 999999);
    floorSale.rows = {floor};
    forgeries << Forgery{"a stock floor in a sale", "sale.create", "v2_book_sale",
                         bookingArgs(shop, freshId(), floorSale.plan())};
    // Cash out of the drawer under a sale.
    Invoice negative;
    // The figures still add up, -5000 paid and 10000 owed making the total of 5000, so it takes a
    // check of the sign to catch this.
    negative.header = {{"total_amount", 5000}, {"paid_amount", -5000}, {"debt_amount", 10000}};
    negative.items = {goodsLine(product, 1, 5000)};
    // The drawer row matches the negative paid amount, so header and rows do not contradict each
    // other.
    negative.rows = {stockRow(product, -1), drawerRow(negative.cashDoc("drawer"), -5000)};
    forgeries << Forgery{"negative cash", "sale.create", "v2_book_sale", bookingArgs(shop, freshId(), negative.plan())};
    // More paid than the total.
    Invoice excess = negative;
    // Here too the sum holds: 9000 paid with a debt of -4000 gives 5000. The copied line is still
    // one piece at 5000.
    excess.header = {{"total_amount", 5000}, {"paid_amount", 9000}, {"debt_amount", -4000}};
    excess.rows = {stockRow(product, -1), drawerRow(excess.cashDoc("drawer"), 9000)};
    forgeries << Forgery{"excess cash", "sale.create", "v2_book_sale", bookingArgs(shop, freshId(), excess.plan())};
    // A total its lines are not.
    Invoice inflated = negative;
    // Total, paid amount and drawer row agree on 90000, while the copied line is worth 5000. Just
    // a comparison with the lines reveals it.
    inflated.header = {{"total_amount", 90000}, {"paid_amount", 90000}, {"debt_amount", 0}};
    inflated.rows = {stockRow(product, -1), drawerRow(inflated.cashDoc("drawer"), 90000)};
    forgeries << Forgery{"a total beyond the lines", "sale.create", "v2_book_sale",
                         bookingArgs(shop, freshId(), inflated.plan())};
    // A sale's drawer row named after the owner's sale's drawer row.
    Invoice takeover;
    // All amounts are 0, so nothing but the borrowed name can be the reason for a refusal.
    takeover.header = {{"total_amount", 0}, {"paid_amount", 0}, {"debt_amount", 0}};
    takeover.items = {serviceLine(0)};
    // The row of this name holds 700. Had the plan been allowed to write over it, the amount in
    // books() would differ.
    takeover.rows = {drawerRow(ownersSale.cashDoc("item_0"), 0)};
    forgeries << Forgery{"another operation's drawer row", "sale.create", "v2_book_sale",
                         bookingArgs(shop, freshId(), takeover.plan())};
    // A credit sale's person row naming an existing debt, without the credit right.
    Invoice credit;
    // 99.99 paid and 0.01 owed make up the total of 100, the smallest debt that two decimals can
    // express.
    credit.header = {{"total_amount", 100}, {"paid_amount", 99.99}, {"debt_amount", 0.01}, {"customer_name", "سامي"}};
    credit.items = {serviceLine(100)};
    // The person row takes the id of the stored debt of 100 as its key and document, with an
    // amount of 0.01 and the opposite debt type. A write over the debt would change two columns of
    // books().
    credit.rows = {drawerRow(credit.cashDoc("item_0"), 99.99), QJsonObject{{"key", debt},
                                                                           {"kind", "person"},
                                                                           {"doc_id", debt},
                                                                           {"amount", 0.01},
                                                                           {"debt_type", "عليه"},
                                                                           {"person_name", "سامي"}}};
    forgeries << Forgery{"a person row naming another debt", "sale.create", "v2_book_sale",
                         bookingArgs(shop, freshId(), credit.plan())};
    // The same plan goes out under another operation id, so that the two cases cannot be mistaken
    // for a replay of each other.
    forgeries << Forgery{"the same with the credit right", "sale.credit", "v2_book_sale",
                         bookingArgs(shop, freshId(), credit.plan())};

    // A purchase of nothing giving a supplier a balance.
    const QString purchaseDoc = freshId();
    // The header says 0 throughout and there are no lines, so the 1000000 of the person row is
    // backed by nothing in the purchase.
    forgeries << Forgery{"an unchecked person row in a purchase", "purchase.create", "v2_book_purchase",
                         bookingArgs(shop, freshId(),
                                     {{"invoice", QJsonObject{{"firebase_doc_id", purchaseDoc},
                                                              {"invoice_number", "P-1"},
                                                              {"supplier_name", "سامي"},
                                                              {"total_amount", 0},
                                                              {"paid_amount", 0},
                                                              {"debt_amount", 0}}},
                                      {"items", QJsonArray()},
                                      {"rows", QJsonArray{QJsonObject{{"key", purchaseDoc + "_d"},
                                                                      {"kind", "person"},
                                                                      {"doc_id", purchaseDoc + "_d"},
                                                                      {"amount", 1000000},
                                                                      {"debt_type", "له"},
                                                                      {"person_name", "سامي"}}}}})};
    // A purchase's stock row with a floor.
    const QString floorPurchase = freshId();
    // The delta of 1 is what the purchase line of one piece causes, so the row is in order until
    // the floor is added.
    QJsonObject purchaseFloor = stockRow(otherProduct, 1);
    purchaseFloor.insert("floor", 500000);
    forgeries << Forgery{"a stock floor in a purchase", "purchase.create", "v2_book_purchase",
                         bookingArgs(shop, freshId(),
                                     {{"invoice", QJsonObject{{"firebase_doc_id", floorPurchase},
                                                              {"invoice_number", "P-2"},
                                                              {"total_amount", 0},
                                                              {"paid_amount", 0},
                                                              {"debt_amount", 0}}},
                                      {"items", QJsonArray{QJsonObject{{"product_id", otherProduct},
                                                                       {"product_name", "Q"},
                                                                       {"category_name", "goods"},
                                                                       {"quantity", 1},
                                                                       {"price_buy", 0},
                                                                       {"subtotal", 0}}}},
                                      {"rows", QJsonArray{purchaseFloor}}})};

    // A wallet top-up naming its own use.
    const QString topUp = freshId();
    // The balance rises by 10 and the drawer pays 10, which is a sound top-up. The forged part is
    // the usage of 1e9 with a day of the caller's choosing. The operation id is also part of the
    // drawer row's name, so it is fixed beforehand.
    forgeries << Forgery{"a caller-set wallet use", "resources.charge", "v2_book_resource_charge",
                         bookingArgs(shop, topUp,
                                     {{"rows", QJsonArray{QJsonObject{{"key", "balance"},
                                                                      {"kind", "wallet"},
                                                                      {"entity_id", wallet},
                                                                      {"delta", 10},
                                                                      {"usage", 1e9},
                                                                      {"day", "2026-12-18"}},
                                                          drawerRow(wallet + "_wallet_cash_" + topUp, -10)}}})};
    // A top-up paid out of an account nothing links to the wallet.
    const QString accountTopUp = freshId();
    // Has the shape of the top-up before it, with the account paying in place of the drawer. The
    // account holds 25 and is asked for 10, so a shortage of money is no reason to refuse it.
    forgeries << Forgery{
        "a top-up out of an unlinked account", "resources.charge", "v2_book_resource_charge",
        bookingArgs(
            shop, accountTopUp,
            {{"rows",
              QJsonArray{QJsonObject{{"key", "balance"}, {"kind", "wallet"}, {"entity_id", wallet}, {"delta", 10}},
                         accountRow(wallet + "_wallet_cash_" + accountTopUp, account, -10)}}})};

    // A drawer move that names an account, or another operation's drawer row.
    forgeries << Forgery{"a cash move over an account", "cash.adjust", "v2_book_cash_move",
                         bookingArgs(shop, freshId(), {{"rows", QJsonArray{drawerRow(account, 1)}}})};
    // The amount of 0 moves no cash; it would, however, replace the 700 stored under that name if
    // the row were written over.
    forgeries << Forgery{
        "a cash move over another operation's row", "cash.adjust", "v2_book_cash_move",
        bookingArgs(shop, freshId(), {{"rows", QJsonArray{drawerRow(ownersSale.cashDoc("item_0"), 0)}}})};

    // A repair part with a floor.
    QJsonObject partFloor = stockRow(otherProduct, -1);
    // The delta of -1 is what using one part takes out of stock, and the floor comes on top of it.
    partFloor.insert("floor", 500000);
    forgeries << Forgery{"a stock floor on a repair part", "maintenance.parts.add", "v2_book_repair",
                         bookingArgs(shop, freshId(),
                                     {{"step", "part"},
                                      {"job_id", freshId()},
                                      {"part", QJsonObject{{"product_id", otherProduct}, {"name", "Q"}, {"price", 1}}},
                                      {"rows", QJsonArray{partFloor}}})};

    // Returns: a piece at a price its sale never had, stock its line does not give
    // back, a refund beyond the return, an original the server does not hold.
    forgeries << Forgery{"a return above the sale's price", "sale.return", "v2_book_return",
                         returnArgs(1000000, {stockRow(product, 1)})};
    // One piece at its true price of 10 is returned, and the refund is right as well, but the
    // stock row claims 500 pieces.
    forgeries << Forgery{"a return's stock beyond its line", "sale.return", "v2_book_return",
                         returnArgs(10, {stockRow(product, 500)})};
    // returnArgs adds the proper refund of 10 in front, so the 5000 is a second payment on top of
    // it.
    forgeries << Forgery{"a return's refund beyond the return", "sale.return", "v2_book_return",
                         returnArgs(10, {stockRow(product, 1), drawerRow(freshId(), -5000)})};
    // The amount of 10 is correct, so the helper's own refund is left out and the row given here
    // stands in its place, named after the account.
    forgeries << Forgery{"a return's refund over an account", "sale.return", "v2_book_return",
                         returnArgs(10, {stockRow(product, 1), drawerRow(account, -10)}, false)};
    // Starts as a correct return, so that the unknown original is all that is wrong with it.
    QByteArray unknownOriginal = returnArgs(10, {stockRow(product, 1)});
    // The id is replaced wherever it occurs, in the original invoice and in the original line
    // alike, and by the same new id, so the two still agree with each other.
    unknownOriginal.replace(goodsSale.doc.toUtf8(), freshId().toUtf8());
    forgeries << Forgery{"a return of an invoice the server does not hold", "sale.return", "v2_book_return",
                         unknownOriginal};

    // Taken after the two honest sales and before the first forged plan, so it includes the
    // owner's 700 and the stock of 48.
    const QString before = books();
    QJsonArray together;
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.name);
        // A new member for each plan holds that plan's right and no other, so the rights of one
        // case do not carry over to the next.
        InvitedMember member(backend, *owner, memberWith(forgery.right));
        const BackendResponse answer =
            member.client.post(QStringLiteral("/rest/v1/rpc/") + forgery.procedure, forgery.args);
        EXPECT_GE(answer.status, 400) << answer.body.constData();
        // Compared after each plan and not once at the end, so the failing plan is named by its
        // trace.
        EXPECT_EQ(books(), before);
        // The arguments are reused as they were sent, operation ids included, so the joint request
        // repeats the very same plans.
        together.append(
            QJsonObject{{"procedure", forgery.procedure}, {"args", QJsonDocument::fromJson(forgery.args).object()}});
    }

    // The same plans sent together by the owner, who holds every right: each refused on its own.
    const BackendResponse answer = owner->client.post("/rest/v1/rpc/v2_book_plans", jsonText({{"p_calls", together}}));
    // The joint call answers with 200 even when it books nothing, because each refusal is reported
    // in its own outcome.
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    const QJsonArray outcomes = QJsonDocument::fromJson(answer.body).array();
    // Outcomes are matched to plans by position, so the numbers must agree before the loop starts.
    ASSERT_EQ(outcomes.size(), forgeries.size());
    for (qsizetype i = 0; i < forgeries.size(); ++i) {
        SCOPED_TRACE(forgeries[i].name);
        // Repairs and returns are not calls v2_book_plans takes: refused all the same.
        const QByteArray procedure(forgeries[i].procedure);
        if (procedure == "v2_book_repair" || procedure == "v2_book_return") continue;
        // A result is the mark of a booked call, so its absence is what counts here, whatever the
        // code of the refusal.
        EXPECT_FALSE(outcomes[i].toObject().contains("result")) << answer.body.constData();
    }
    // Covers the repairs and returns skipped in the loop as well: had one of them been booked, the
    // text would differ.
    EXPECT_EQ(books(), before);
}

TEST_F(PlanForgeryTest, AnOperationIsBookedByItsFirstCallAndItsDocumentByThatOperationOnly) {
    // Fixed up front because two calls with different plans have to share it.
    const QString operation = freshId();
    Invoice sale;
    sale.header = {{"total_amount", 10}, {"paid_amount", 10}, {"debt_amount", 0}};
    sale.items = {goodsLine(product, 1, 10)};
    // One piece out of stock and 10 into the drawer, a plan with nothing wrong in it.
    sale.rows = {stockRow(product, -1), drawerRow(sale.cashDoc("drawer"), 10)};
    const BackendResponse first =
        owner->client.post("/rest/v1/rpc/v2_book_sale", bookingArgs(shop, operation, sale.plan()));
    ASSERT_EQ(first.status, 200) << first.body.constData();
    // The new baseline: it includes this sale, and the replay and the second operation must both
    // leave it as it is.
    const QString booked = books();

    // The replay carries its drawer row under a new key: it books nothing and answers as applied.
    Invoice altered = sale;
    // The copy keeps the document id, so the cash row's name is the one difference. If it were
    // booked after all, books() would show another piece gone and one more treasury row.
    altered.rows = {stockRow(product, -1), drawerRow(sale.cashDoc("category_9"), 10)};
    const BackendResponse replay =
        owner->client.post("/rest/v1/rpc/v2_book_sale", bookingArgs(shop, operation, altered.plan()));
    EXPECT_EQ(replay.status, 200) << replay.body.constData();
    // The answer is trimmed because whitespace around the number does not matter.
    EXPECT_EQ(replay.body.trimmed(), "0");
    EXPECT_EQ(books(), booked);

    // A second operation on the same invoice would take the stock again: refused.
    const BackendResponse second =
        owner->client.post("/rest/v1/rpc/v2_book_sale", bookingArgs(shop, freshId(), sale.plan()));
    // The plan is the same as the first, which was accepted. The new operation id is thus the sole
    // cause of the refusal.
    EXPECT_EQ(second.status, 400) << second.body.constData();
    EXPECT_EQ(books(), booked);

    // A return is booked by its first call too: the piece comes back once.
    const QByteArray giveBack = returnArgs(10, {stockRow(product, 1)});
    for (int call = 0; call < 2; ++call) {
        const BackendResponse answer = owner->client.post("/rest/v1/rpc/v2_book_return", giveBack);
        // The second call is answered like the first, so the sender cannot tell from the status
        // that it was a repeat. The stock check below is what tells them apart.
        EXPECT_EQ(answer.status, 200) << answer.body.constData();
    }
    // 50 less the two pieces of the goods sale and the one sold here makes 47, and one piece
    // returned makes 48. A return booked twice would give 49.
    EXPECT_EQ(backend.sql("SELECT count FROM v2_products WHERE id = $1", {product}).value(0).value("count").toString(),
              "48");
}

TEST_F(PlanForgeryTest, AMembersDeviceContextAndNameAreNotAnotherMembersToWrite) {
    // Tries four writes to what is another's or not the seller's to choose, and judges them by the
    // stored rows, since some of them are answered as if they had worked.
    const QString device = freshId();
    // Registered by the owner with shared sign-ins switched on, so that both a new name and a
    // cleared flag would be visible.
    backend.sql(
        "INSERT INTO v2_devices (shop_id, device_id, device_name, shared_login_enabled, registered_by) "
        "VALUES ($1, $2, 'owner till', true, $3)",
        {shop, device, owner->userId});
    InvitedMember seller(backend, *owner, memberWith("sale.create"));

    // Another member's device row: not changed.
    seller.client.request("PATCH", "/rest/v1/v2_devices?device_id=eq." + device,
                          jsonText({{"shared_login_enabled", false}, {"device_name", "mine"}}));
    // The status of the PATCH is not looked at, because an update that reaches no row can still be
    // answered as a success. The stored row decides.
    const QVariantMap row =
        backend.sql("SELECT device_name, shared_login_enabled FROM v2_devices WHERE device_id = $1", {device}).value(0);
    EXPECT_EQ(row.value("device_name").toString(), "owner till");
    // PostgreSQL writes a boolean as t or f in its text form.
    EXPECT_EQ(row.value("shared_login_enabled").toString(), "t");
    // Its own device row: registered, but never with shared sign-ins it was not given.
    const QString own = freshId();
    const BackendResponse registered = seller.client.post(
        "/rest/v1/v2_devices", jsonText({{"shop_id", shop}, {"device_id", own}, {"shared_login_enabled", true}}));
    // The registration itself has to succeed: the flag that was asked for must be dropped without
    // turning the whole row down.
    EXPECT_LT(registered.status, 300) << registered.body.constData();
    // The request asked for true and f is stored, so the value sent by the member was not taken
    // over.
    EXPECT_EQ(backend.sql("SELECT shared_login_enabled FROM v2_devices WHERE device_id = $1", {own})
                  .value(0)
                  .value("shared_login_enabled")
                  .toString(),
              "f");

    // The context of the owner's booked operation.
    const BackendResponse context = seller.client.post(
        "/rest/v1/rpc/v2_register_movement_context",
        jsonText({{"p_shop_id", shop}, {"p_operation_id", ownersOperation}, {"p_action", "forged"}}));
    EXPECT_EQ(context.status / 100, 2) << context.body.constData(); // answered, so a till's upload goes on
    // The check is that the sent text did not land. What the context holds instead is left open,
    // so the test does not depend on the action recorded at booking.
    EXPECT_NE(backend.sql("SELECT action FROM v2_movement_operation_context WHERE operation_id = $1", {ownersOperation})
                  .value(0)
                  .value("action"),
              "forged");

    // Its own name.
    const QString name = backend.sql("SELECT display_name FROM v2_shop_members WHERE user_id = $1", {seller.userId})
                             .value(0)
                             .value("display_name")
                             .toString();
    seller.client.post("/rest/v1/rpc/v2_refresh_current_shop_identity",
                       jsonText({{"p_shop_id", shop}, {"p_owner_name", "OWNER (really)"}}));
    // Looked up by the seller's own user id, as the call could have changed the row of the member
    // who sent it.
    EXPECT_EQ(backend.sql("SELECT display_name FROM v2_shop_members WHERE user_id = $1", {seller.userId})
                  .value(0)
                  .value("display_name")
                  .toString(),
              name);
}

} // namespace plan_forgery
