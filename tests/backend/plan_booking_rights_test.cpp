// What one right reaches through the booking of a plan: a member who may only
// sell moves stock, machines, wallets and linked accounts by what the sale's
// stored lines cause, nothing more; the procedures that took balance changes
// no line bounds are gone, and so are the table writes the bookings replaced.
// A repair step or a stock move books only what its job or movement causes.
#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A member of the home page who may sell and nothing else.
const QJsonObject kSeller{
    {"role", "cashier"},
    {"p_home", true},
    {"permissions", QJsonObject{{"version", 2}, {"actions", QJsonObject{{"sale.create", true}}}}}};

// A cash sale of `quantity` of a product at 100 each, with the rows given; its
// drawer rows are named after the invoice, as the device names them.
QByteArray saleCall(const QString& shopId, const QString& productId, double quantity, const QJsonArray& givenRows) {
    // One id serves as the invoice's document id, as the source of its number and as the stem of
    // its drawer row's name, which keeps the three in agreement.
    const QString doc = freshId();
    QJsonArray rows;
    for (const QJsonValue& given : givenRows) {
        QJsonObject row = given.toObject();
        // The row from drawerRow arrives with random names, replaced here so that a refusal cannot
        // stem from an oddly named row. Two drawer rows in one call would end up with the same
        // key, so callers give one at most. Rows of other kinds pass through unchanged.
        if (row.value("kind") == "drawer") {
            row.insert("key", doc + "_treasury_drawer");
            row.insert("doc_id", doc + "_treasury_drawer");
        }
        rows.append(row);
    }
    // Total and paid amount both follow the quantity and the debt stays 0: a quantity of 2 gives
    // 200 paid, and -1000 gives -100000. The header thus agrees with its line, and what a case
    // gets wrong lies in its rows or in the quantity itself.
    const QJsonObject invoice{{"firebase_doc_id", doc},        {"invoice_number", "S-" + doc.left(8)},
                              {"invoice_type", "SALE"},        {"total_amount", 100 * quantity},
                              {"paid_amount", 100 * quantity}, {"debt_amount", 0}};
    // The price stays 100 even for a negative quantity, so the subtotal carries the sign and still
    // equals the invoice's total.
    const QJsonObject item{{"product_id", productId}, {"product_name", "P"}, {"category_name", "goods"},
                           {"quantity", quantity},    {"price_sell", 100},   {"subtotal", 100 * quantity}};
    // A new operation id for each call keeps one case from being taken for a replay of another.
    return jsonText({{"p_shop_id", shopId},
                     {"p_operation_id", freshId()},
                     {"p_device_id", "till"},
                     {"p_context", QJsonObject()},
                     {"p_plan", QJsonObject{{"invoice", invoice}, {"items", QJsonArray{item}}, {"rows", rows}}}});
}

// A sale of 50 of a machine's balance (a machine line).
QByteArray machineSaleCall(const QString& shopId, const QString& machineId) {
    // Everything in this call fits together, the amounts and the row's delta alike, so that a
    // refusal turns on the seller's right and not on a wrong figure.
    const QString doc = freshId();
    const QJsonObject invoice{
        {"firebase_doc_id", doc}, {"invoice_number", "S-" + doc.left(8)}, {"total_amount", 50}, {"paid_amount", 50}};
    // The quantity is an amount of balance here, not a number of pieces: 50 sold for a subtotal of
    // 50.
    const QJsonObject item{{"product_name", "Fawry"}, {"category_name", "pos"}, {"quantity", 50}, {"subtotal", 50}};
    // The row points at the line by its place in the items, 0 being the first, and its delta of
    // -50 is that line's quantity taken off the machine.
    const QJsonObject machine{
        {"key", "line:0"}, {"kind", "machine"}, {"line", 0}, {"entity_id", machineId}, {"delta", -50}};
    return jsonText(
        {{"p_shop_id", shopId},
         {"p_operation_id", freshId()},
         {"p_device_id", "till"},
         {"p_context", QJsonObject()},
         {"p_plan", QJsonObject{{"invoice", invoice}, {"items", QJsonArray{item}}, {"rows", QJsonArray{machine}}}}});
}

// Key and line are fixed to the first line, which suits plans with one item. The sign gives the
// direction: -2 takes two pieces out of stock, 1000 puts a thousand in.
QJsonObject stockRow(const QString& productId, double delta) {
    return {{"key", "line:0"}, {"kind", "stock"}, {"line", 0}, {"entity_id", productId}, {"delta", delta}};
}

// Key and document id are two different random values here. saleCall overwrites both with the
// invoice's name, while the repair plans send them as they are.
QJsonObject drawerRow(double amount) {
    return {{"key", freshId()}, {"kind", "drawer"}, {"doc_id", freshId()}, {"amount", amount}, {"title", "بيع"}};
}

// Unlike in drawerRow, the key and the document id are the same value, and the account that the
// money moves on is named apart from them in entity_id. A negative delta takes money out of the
// account.
QJsonObject accountRow(const QString& account, double delta) {
    const QString doc = freshId();
    return {{"key", doc}, {"kind", "account"}, {"entity_id", account}, {"delta", delta}, {"doc_id", doc}};
}

using PlanBookingRightsTest = BackendStandInTest;

// Sends each refused call alone and compares stock, account and machine with their inserted
// figures after each one. The allowed sale follows at the end, since it moves the stock for good.
TEST_F(PlanBookingRightsTest, ASellerMovesOnlyWhatTheSalesStoredLinesCause) {
    ShopUser owner(backend);
    InvitedMember seller(backend, owner, kSeller);
    const QString product = freshId();
    const QString account = freshId();
    // The same value goes into id and firebase_doc_id, so a plan row naming the product and the
    // SELECT below reach the same record. Stock starts at 30.
    backend.sql("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, count) VALUES ($1, $2, $1, 'P', 30)",
                {product, owner.shopId});
    const QString machine = freshId();
    backend.sql("INSERT INTO v2_machines (id, shop_id, firebase_doc_id, name, balance) VALUES ($1, $2, $1, 'F', 1000)",
                {machine, owner.shopId});
    // The account is itself a row of v2_treasuries, set apart by the type ACCOUNT, and its amount
    // of 500 is the balance that the account row tries to draw on.
    backend.sql(
        "INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, title, amount, type) "
        "VALUES ($1, $2, $1, 'خزنة', 500, 'ACCOUNT')",
        {account, owner.shopId});
    // Stock and balance are queried again on each call, so the checks see what is stored at that
    // moment and not what an answer claims. A row that is not found reads as empty text and fails
    // the comparison.
    const auto stock = [&] {
        return backend.sql("SELECT count FROM v2_products WHERE id = $1", {product}).value(0).value("count").toString();
    };
    const auto balance = [&] {
        return backend.sql("SELECT amount FROM v2_treasuries WHERE id = $1", {account})
            .value(0)
            .value("amount")
            .toString();
    };

    // The whole path is kept per case because the cases reach different procedures, among them two
    // that are expected to be gone.
    struct Case {
        const char* name;
        QString path;
        QByteArray body;
    };
    const QString shop = owner.shopId;
    // Each case breaks one bound. A line of one piece causes a stock delta of -1, so both 1000 and
    // -20 go beyond it. The linked account case is evened out on purpose: -100000 from the account
    // and 100100 into the drawer leave 100, exactly the paid amount, so a check of the sum alone
    // would let it pass.
    const QList<Case> refused{
        {"stock raised by a sale", "/rest/v1/rpc/v2_book_sale",
         saleCall(shop, product, 1, {stockRow(product, 1000), drawerRow(100)})},
        {"stock lowered beyond the line", "/rest/v1/rpc/v2_book_sale",
         saleCall(shop, product, 1, {stockRow(product, -20), drawerRow(100)})},
        {"a line of -1000 putting stock back", "/rest/v1/rpc/v2_book_sale",
         saleCall(shop, product, -1000, {stockRow(product, 1000), drawerRow(-100000)})},
        {"cash out of a linked account beyond the paid amount", "/rest/v1/rpc/v2_book_sale",
         saleCall(shop, product, 1, {stockRow(product, -1), accountRow(account, -100000), drawerRow(100100)})},
        {"a machine line, a right of its own", "/rest/v1/rpc/v2_book_sale", machineSaleCall(shop, machine)},
        {"a purchase", "/rest/v1/rpc/v2_book_purchase",
         jsonText({{"p_shop_id", shop},
                   {"p_operation_id", freshId()},
                   {"p_device_id", "till"},
                   {"p_context", QJsonObject()},
                   {"p_plan", QJsonObject{{"invoice", QJsonObject{{"firebase_doc_id", freshId()}}},
                                          {"rows", QJsonArray{stockRow(product, 1000)}}}}})},
        {"a top-up", "/rest/v1/rpc/v2_book_resource_charge",
         jsonText({{"p_shop_id", shop},
                   {"p_operation_id", freshId()},
                   {"p_device_id", "till"},
                   {"p_context", QJsonObject()},
                   {"p_plan", QJsonObject{{"rows", QJsonArray{accountRow(account, -100000)}}}}})},
        {"the former side-effect procedure", "/rest/v1/rpc/v2_apply_sale_side_effects",
         jsonText({{"p_shop_id", shop},
                   {"p_operation_id", freshId()},
                   {"p_device_id", "till"},
                   {"p_day", "2026-01-01"},
                   {"p_month", "2026-01"},
                   {"p_effects", QJsonArray{QJsonObject{
                                     {"line", 0}, {"kind", "product"}, {"entity_id", product}, {"delta", 1000}}}}})},
        {"the former linked move procedure", "/rest/v1/rpc/v2_apply_linked_treasury_move",
         jsonText({{"p_shop_id", shop},
                   {"p_source_type", "category"},
                   {"p_source_name", "goods"},
                   {"p_signed_amount", -100000},
                   {"p_movement_doc_id", freshId()},
                   {"p_operation_id", freshId()}})},
    };
    // The cases run one after another on the same shop. The expected figures can stay constant
    // because no case may leave a trace; one that did would also fail the cases after it.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const BackendResponse answer = seller.client.post(c.path, c.body);
        // A range is checked and not one code, as the list mixes rights the seller lacks, figures
        // that do not add up and procedures that are gone. EXPECT lets the remaining cases run
        // after a failure.
        EXPECT_GE(answer.status, 400) << answer.body.constData();
        EXPECT_EQ(stock(), "30");
        EXPECT_EQ(balance(), "500");
        EXPECT_EQ(backend.sql("SELECT balance FROM v2_machines WHERE id = $1", {machine}).value(0).value("balance"),
                  "1000");
    }

    // What the line causes goes through.
    const BackendResponse sold = seller.client.post(
        "/rest/v1/rpc/v2_book_sale", saleCall(shop, product, 2, {stockRow(product, -2), drawerRow(200)}));
    // The seller holds the same right as in the refused sales, which shows that those were turned
    // down for their content and not for selling as such.
    EXPECT_EQ(sold.status, 200) << sold.body.constData();
    // Two pieces leave the inserted 30, which makes 28.
    EXPECT_EQ(stock(), "28");
    // The 200 was booked by a drawer row and no account row was sent, so the account keeps its
    // 500.
    EXPECT_EQ(balance(), "500");
}

// Bookings sent together keep each call's own checks: the calls the member may
// not book are answered with their refusal and change nothing, beside them the
// allowed sale books, and only the booking procedures can be called this way.
TEST_F(PlanBookingRightsTest, BookingsSentTogetherKeepEachCallsChecks) {
    // Six calls go out in one request, five to be refused and one to be booked. The checks then
    // look at each outcome and at the totals left in both shops.
    ShopUser owner(backend);
    InvitedMember seller(backend, owner, kSeller);
    const QString shop = owner.shopId;
    const QString product = freshId();
    backend.sql("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, count) VALUES ($1, $2, $1, 'P', 30)",
                {product, shop});
    const QString machine = freshId();
    backend.sql("INSERT INTO v2_machines (id, shop_id, firebase_doc_id, name, balance) VALUES ($1, $2, $1, 'F', 1000)",
                {machine, shop});
    // A second shop with a product of its own lets the foreign sale be correct in every figure.
    // What is wrong with it is the shop, which the expected code then confirms.
    ShopUser stranger(backend);
    const QString strangersProduct = freshId();
    backend.sql("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, count) VALUES ($1, $2, $1, 'P', 30)",
                {strangersProduct, stranger.shopId});
    // The builders return finished request bodies, while the joint call nests its arguments as
    // objects, so the bytes are parsed back. This way the same builders serve single and joint
    // calls.
    const auto call = [](const char* procedure, const QByteArray& args) {
        return QJsonObject{{"procedure", procedure}, {"args", QJsonDocument::fromJson(args).object()}};
    };

    // The expected code is stated per case, so a call refused for the wrong reason fails the test
    // too.
    struct Case {
        const char* name;
        QJsonObject call;
        QString code; // empty: booked
    };
    // The codes are PostgreSQL error states: 22023 for an invalid parameter value, 42501 for a
    // privilege the caller lacks, 42883 for a function that is not known. The allowed sale stands
    // last, so it books only if the five refusals before it do not stop the rest of the request.
    const QList<Case> cases{
        {"stock raised by a sale",
         call("v2_book_sale", saleCall(shop, product, 1, {stockRow(product, 1000), drawerRow(100)})), "22023"},
        {"a machine line, a right of its own", call("v2_book_sale", machineSaleCall(shop, machine)), "42501"},
        {"a sale in a shop the member has no place in",
         call("v2_book_sale",
              saleCall(stranger.shopId, strangersProduct, 1, {stockRow(strangersProduct, -1), drawerRow(100)})),
         "42501"},
        {"a purchase",
         call("v2_book_purchase",
              jsonText({{"p_shop_id", shop},
                        {"p_operation_id", freshId()},
                        {"p_device_id", "till"},
                        {"p_context", QJsonObject()},
                        {"p_plan", QJsonObject{{"invoice", QJsonObject{{"firebase_doc_id", freshId()}}},
                                               {"rows", QJsonArray{stockRow(product, 1000)}}}}})),
         "42501"},
        {"a procedure that books no plan",
         call("v2_add_maintenance_part",
              jsonText({{"p_shop_id", shop}, {"p_operation_id", freshId()}, {"p_product_id", product}})),
         "42883"},
        {"what the line causes",
         call("v2_book_sale", saleCall(shop, product, 2, {stockRow(product, -2), drawerRow(200)})), ""},
    };
    // Calls are appended in the order of the cases, because outcomes are matched to cases by
    // position further down.
    QJsonArray calls;
    for (const Case& c : cases) calls.append(c.call);
    const BackendResponse answer = seller.client.post("/rest/v1/rpc/v2_book_plans", jsonText({{"p_calls", calls}}));
    // The request as a whole succeeds although most of its calls are refused; each refusal is
    // reported inside the body. Without that body there is nothing to go through, hence ASSERT.
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    const QJsonArray outcomes = QJsonDocument::fromJson(answer.body).array();
    // One outcome is expected per call. A shorter or longer list would pair outcomes with the
    // wrong cases, so the test stops here.
    ASSERT_EQ(outcomes.size(), cases.size()) << answer.body.constData();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QJsonObject outcome = outcomes[i].toObject();
        // An outcome without a code reads as empty text, which is just what the booked case
        // expects.
        EXPECT_EQ(outcome.value("code").toString(), cases[i].code) << answer.body.constData();
        // A result must be there exactly when no code is expected, so an outcome holding both, or
        // neither, fails.
        EXPECT_EQ(outcome.contains("result"), cases[i].code.isEmpty());
    }
    // 30 less the two pieces of the allowed sale. A thousand let in by the first sale or by the
    // purchase would show here.
    EXPECT_EQ(backend.sql("SELECT count FROM v2_products WHERE id = $1", {product}).value(0).value("count"), "28");
    // The other shop's product keeps its inserted count, although the seller's call named the
    // right shop and the right product.
    EXPECT_EQ(backend.sql("SELECT count FROM v2_products WHERE id = $1", {strangersProduct}).value(0).value("count"),
              "30");
    EXPECT_EQ(backend.sql("SELECT balance FROM v2_machines WHERE id = $1", {machine}).value(0).value("balance"),
              "1000");
    // One invoice is the allowed sale. A refused call that had stored its header before failing
    // would raise this count.
    EXPECT_EQ(backend.sql("SELECT count(*) FROM v2_invoices WHERE shop_id = $1", {shop}).value(0).value("count"), "1");
}

// What the booking procedures write is no longer taken from a client's own table
// writes: not from a member who may sell, on credit too, or take a sale back.
TEST_F(PlanBookingRightsTest, TheRowsABookingWritesAreNotTakenFromAClientsTableWrites) {
    // Posts rows straight to the tables instead of calling a procedure, then looks each row up by
    // its id to prove that it was not stored.
    ShopUser owner(backend);
    const QString shop = owner.shopId;
    InvitedMember seller(backend, owner, kSeller);
    // This member may sell, sell on credit, purchase and take returns. The purchase, return and
    // customer rows are sent by it, so their refusal cannot be put down to a right it does not
    // hold.
    InvitedMember creditSeller(backend, owner,
                               {{"role", "cashier"},
                                {"p_home", true},
                                {"permissions", QJsonObject{{"version", 2},
                                                            {"actions", QJsonObject{{"sale.create", true},
                                                                                    {"sale.credit", true},
                                                                                    {"purchase.create", true},
                                                                                    {"sale.return", true}}}}}});
    // A stored sale gives the forged invoice line a real parent. Without it, the line could be
    // refused merely because its invoice does not exist.
    const QString sale = freshId();
    backend.sql(
        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount, "
        "paid_amount) VALUES ($1, $2, $1, 'S-1', 'SALE', 100, 100)",
        {sale, shop});
    // The pointer refers to the client inside one of the two members above, which live until the
    // end of the test and so outlast the list.
    struct Case {
        const char* name;
        BackendTestClient* who;
        const char* table;
        QJsonObject row;
    };
    // Shared by the cases that bring no id of their own. That works because none of these rows may
    // be stored.
    const QString id = freshId();
    const QList<Case> refused{
        {"a drawer movement",
         &seller.client,
         "v2_treasuries",
         {{"firebase_doc_id", id}, {"title", "بيع"}, {"amount", 100000}, {"type", "IN"}}},
        {"an account's movement",
         &seller.client,
         "v2_treasuries",
         {{"firebase_doc_id", id}, {"title", "بيع"}, {"amount", 100000}, {"type", "TREASURY_OUT"}}},
        {"a sale's header",
         &seller.client,
         "v2_invoices",
         {{"firebase_doc_id", id},
          {"invoice_number", "S-2"},
          {"invoice_type", "SALE"},
          {"total_amount", 100},
          {"paid_amount", 100}}},
        {"a line of a stored sale",
         &seller.client,
         "v2_invoice_items",
         {{"id", sale + "_5"}, {"invoice_id", sale}, {"product_name", "P"}, {"quantity", 1000}, {"subtotal", 0}}},
        {"a purchase's header",
         &creditSeller.client,
         "v2_invoices",
         {{"firebase_doc_id", id}, {"invoice_number", "P-1"}, {"invoice_type", "PURCHASE"}, {"total_amount", 100}}},
        {"a return's header",
         &creditSeller.client,
         "v2_invoices",
         {{"firebase_doc_id", id}, {"invoice_number", "R-1"}, {"invoice_type", "RETURN_SALE"}, {"total_amount", 100}}},
        {"a customer's balance row",
         &creditSeller.client,
         "v2_transactions",
         {{"firebase_doc_id", id}, {"person_name", "أحمد"}, {"amount", 5000}, {"debt_type", "عليه"}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The case is const, so a copy is completed here. The shop is the member's own, which
        // leaves the table write itself as the thing refused.
        QJsonObject row = c.row;
        row.insert("shop_id", shop);
        // The invoice line keeps the id it came with, built from its sale, and the other rows get
        // the shared one.
        if (!row.contains("id")) row.insert("id", id);
        // The path names a table and not a procedure under rpc, so this is a plain insert.
        const BackendResponse answer = c.who->post(QStringLiteral("/rest/v1/") + c.table, jsonText(row));
        EXPECT_GE(answer.status, 400) << answer.body.constData();
        // An error status alone would not prove that nothing was stored. A table name cannot be a
        // bound parameter in SQL, so it is put into the text from the fixed list above, while the
        // id is bound.
        EXPECT_TRUE(
            backend.sql(QStringLiteral("SELECT 1 FROM %1 WHERE id = $1").arg(c.table), {row.value("id").toString()})
                .isEmpty());
    }
}

// A booking call of `procedure` under a fresh operation id.
QByteArray bookingCall(const QString& shopId, const QJsonObject& plan) {
    // The plan is passed on as given, and the procedure is chosen by the path that the caller
    // posts to. Repairs and warehouse moves can therefore share this wrapper.
    return jsonText({{"p_shop_id", shopId},
                     {"p_operation_id", freshId()},
                     {"p_device_id", "till"},
                     {"p_context", QJsonObject()},
                     {"p_plan", plan}});
}

// The owner sends these plans, so rights play no part: a refusal must come from rows that do not
// match the job or the movement.
TEST_F(PlanBookingRightsTest, ARepairStepOrAStockMoveBooksOnlyWhatItsDocumentCauses) {
    ShopUser owner(backend);
    const QString shop = owner.shopId;
    const QString product = freshId();
    const QString warehouse = freshId();
    const QString job = freshId();
    backend.sql("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, count) VALUES ($1, $2, $1, 'P', 30)",
                {product, shop});
    backend.sql("INSERT INTO v2_warehouses (id, shop_id, name) VALUES ($1, $2, 'W')", {warehouse, shop});
    // The job starts with a price of 500, a deposit of 100 and one part. These three figures set
    // the bounds for the repair cases below.
    backend.sql(
        "INSERT INTO v2_maintenance_jobs (id, shop_id, firebase_doc_id, serial_number, customer_name, "
        "total_price, deposit, used_parts) VALUES ($1, $2, $1, '4', 'منى', 500, 100, '[\"P\"]')",
        {job, shop});
    // The job as an edit would save it: the deposit rises from 100 to 150, so 50 may enter the
    // drawer, and the part stays on the list, so no stock comes back.
    const QJsonObject saved{{"serial_number", 4},
                            {"customer_name", "منى"},
                            {"total_price", 500},
                            {"deposit", 150},
                            {"used_parts", QJsonArray{"P"}}};
    // One plan shape carries the fields of all steps, so that the cases differ just in the step
    // and the rows. old_deposit repeats the stored 100.
    const auto repair = [&](const char* step, const QJsonArray& rows) {
        return bookingCall(shop, {{"step", step},
                                  {"job_id", job},
                                  {"job", saved},
                                  {"old_deposit", 100},
                                  {"part", QJsonObject{{"product_id", product}, {"name", "P"}, {"price", 5}}},
                                  {"rows", rows}});
    };
    // Each move is of 2 pieces from the main stock into the warehouse under a new movement id; a
    // case varies the rows alone.
    const auto move = [&](const QJsonArray& rows) {
        return bookingCall(shop, {{"action", "transfer_main_to_warehouse"},
                                  {"movement", QJsonObject{{"id", freshId()},
                                                           {"product_id", product},
                                                           {"movement_type", "main_to_warehouse"},
                                                           {"destination_warehouse_id", warehouse},
                                                           {"quantity", 2}}},
                                  {"rows", rows}});
    };
    // The main stock's half of the move: the 2 pieces that must leave before the warehouse may
    // gain them.
    const QJsonObject main{{"key", "main"}, {"kind", "stock"}, {"entity_id", product}, {"delta", -2}};
    // The warehouse's half. The product and the delta can be chosen, so a case can name another
    // product or a larger amount while key and warehouse stay right.
    const auto into = [&](const QString& id, double delta) {
        return QJsonObject{{"key", "warehouse:" + warehouse},
                           {"kind", "warehouse"},
                           {"entity_id", id},
                           {"warehouse_id", warehouse},
                           {"delta", delta}};
    };
    // One piece put back for the job's first part. It fits a deletion, but not an edit that keeps
    // the part.
    const QJsonObject back{{"key", "line:0"}, {"kind", "stock"}, {"line", 0}, {"entity_id", product}, {"delta", 1}};
    const QJsonObject secondBack{
        {"key", "line:1"}, {"kind", "stock"}, {"line", 1}, {"entity_id", product}, {"delta", 1}};
    struct Case {
        const char* name;
        const char* procedure;
        QByteArray body;
    };
    // Each plan oversteps one figure: the edit may take 50 and takes 1000, and a delivery has at
    // most 400 left of the price but takes 1000. The last cases break the pairing of a move, by
    // leaving out the main stock's row or by sending it twice in place of the warehouse's.
    const QList<Case> refused{
        {"a deposit raised by 50 taking 1000 into the drawer", "v2_book_repair", repair("save", {drawerRow(1000)})},
        {"a deposit raised by 50 and a part back the edit keeps", "v2_book_repair",
         repair("save", {drawerRow(50), back})},
        {"a deletion putting back more parts than the job holds", "v2_book_repair",
         repair("delete", {drawerRow(-150), back, secondBack})},
        {"a delivery taking more than the price left", "v2_book_repair", repair("deliver", {drawerRow(1000)})},
        {"a part raising the stock", "v2_book_repair",
         repair(
             "part",
             {QJsonObject{{"key", "line:0"}, {"kind", "stock"}, {"line", 0}, {"entity_id", product}, {"delta", 10}}})},
        {"a move filling the warehouse beyond its quantity", "v2_book_warehouse_move", move({main, into(product, 20)})},
        {"a move of another product into the warehouse", "v2_book_warehouse_move", move({main, into(freshId(), 2)})},
        {"a move that leaves the main stock alone", "v2_book_warehouse_move", move({into(product, 2)})},
        {"a move whose main stock row stands for its warehouse row", "v2_book_warehouse_move", move({main, main})},
    };
    // Four figures joined into one text let a single comparison cover stock, drawer, warehouse and
    // deposit. The coalesce is needed because a sum over no rows is NULL, and joining NULL to text
    // would turn the whole line into NULL.
    const auto books = [&] {
        return backend
            .sql(
                "SELECT (SELECT count FROM v2_products WHERE id = $1) || ' in stock, ' || "
                "(SELECT count(*) FROM v2_treasuries WHERE shop_id = $2) || ' drawer rows, ' || "
                "(SELECT coalesce(sum(quantity), 0) FROM v2_warehouse_product_stocks WHERE shop_id = $2) || "
                "' stored, ' || (SELECT deposit || ' deposit' FROM v2_maintenance_jobs WHERE id = $3) AS books",
                {product, shop, job})
            .value(0)
            .value("books")
            .toString();
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const BackendResponse answer =
            owner.client.post(QStringLiteral("/rest/v1/rpc/") + QLatin1String(c.procedure), c.body);
        // Exactly 400 is expected here, as the owner lacks no right: a refusal for rights would
        // carry another status and fail.
        EXPECT_EQ(answer.status, 400) << answer.body.constData();
        EXPECT_EQ(books(), "30 in stock, 0 drawer rows, 0 stored, 100 deposit");
    }

    // What the job and the movement cause goes through.
    EXPECT_EQ(owner.client.post("/rest/v1/rpc/v2_book_repair", repair("save", {drawerRow(50)})).status, 200);
    // Both halves of the move agree on product and quantity: 2 out of the main stock, 2 into the
    // warehouse.
    EXPECT_EQ(owner.client.post("/rest/v1/rpc/v2_book_warehouse_move", move({main, into(product, 2)})).status, 200);
    // 30 less 2 makes 28 in stock, the deposit's 50 is the one drawer row, the warehouse holds the
    // 2 pieces, and the deposit is now 150.
    EXPECT_EQ(books(), "28 in stock, 1 drawer rows, 2 stored, 150 deposit");
}

} // namespace
