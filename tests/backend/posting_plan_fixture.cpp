/*
 * Seeds a device database and a server database with the same accounts, links, machine, wallet and
 * products, then compares what later operations leave in each. Rows are written to both sides
 * under shared ids, because the comparisons pair device and server rows by key and reduce each
 * cell to a common text form. Checks run at two scopes: the rows of one invoice, or the whole
 * shop's books. A last check empties the device, pulls the shop from the server and lists the
 * balances again, so it has to come after any check that needs the device's original rows.
 */
#include "posting_plan_fixture.h"

#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "money/money.h"
#include "support/stored_product.h"

#include <QCoroTask>

// Sets just the product, quantity and action; the remaining fields keep the model's defaults, and
// prices are reached through the product.
CartItemModel cartLine(const QString& action, const ProductModel& product, double quantity) {
    CartItemModel line;
    line.product = product;
    line.quantity = quantity;
    line.actionType = action;
    return line;
}

// Gives both databases one text form per value, since the same amount may arrive as an integer, a
// real or text: 100, 100.0 and "100" all become "100.0000". Null and a missing column both become
// "<null>", which stays distinct from an empty string. Differences beyond the fourth decimal
// disappear, and text that parses as a number is compared as a number, so "010" equals "10".
QString planCell(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("<null>");
    bool number = false;
    const double amount = value.toString().toDouble(&number);
    return number ? QString::number(amount, 'f', 4) : value.toString();
}

// The base set-up runs first because the seeding uses the shop, the device and the backend. A
// fatal assertion inside it returns only from that function, hence the explicit check before going
// on.
void PostingPlanFixture::SetUp() {
    OutboxUploadTest::SetUp();
    if (HasFatalFailure()) return;
    auto& treasury = LocalTreasuryStore::instance();
    // The account's name serves as its id, its title and the server's firebase_doc_id. Comparisons
    // match the device id against firebase_doc_id, so the two must be equal. Both start at 0.
    for (const QString& account : {kAccountX, kAccountY}) {
        treasury.upsertAccountLocal(deviceId, account, {}, newId(), shopId, 0, account);
        backend.sql(QStringLiteral("INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, title, note, amount, "
                                   "type) VALUES ($1, $2, $1, $1, '', 0, 'ACCOUNT')"),
                    {account, shopId});
    }
    // The category row is stored on the device alone. Products refer to their category by name on
    // both sides, and the link below is written to both.
    const QString phonesId = newId();
    LocalCategoryStore::instance().upsertLocal({phonesId, QStringLiteral("Phones")}, deviceId, phonesId, newId(),
                                               shopId);
    link(QStringLiteral("category"), phonesId, QStringLiteral("Phones"), kAccountX);
    machineId = newId();
    walletId = newId();
    // The link needs just the machine's id, so it can be written before the machine row itself.
    link(QStringLiteral("machine"), machineId, QStringLiteral("Fawry"), kAccountY);
    // The opening balance of 1000 must equal the one in the server insert below, or the machine
    // comparison would differ before anything is posted.
    LocalMachineStore::instance().upsertLocal(deviceId, machineId, {machineId, shopId, QStringLiteral("Fawry"), 1000},
                                              newId(), shopId);
    backend.sql(QStringLiteral("INSERT INTO v2_machines (id, shop_id, firebase_doc_id, name, balance) "
                               "VALUES ($1, $2, $1, 'Fawry', 1000)"),
                {machineId, shopId});
    // This wallet has no link to an account, unlike the machine, so tests cover both situations.
    // Its 5000 has to match the server insert as well.
    WalletModel wallet;
    wallet.documentId = walletId;
    wallet.name = QStringLiteral("Vodafone Cash");
    wallet.currentBalance = 5000;
    LocalWalletStore::instance().upsertLocal(deviceId, walletId, newId(), shopId, wallet);
    backend.sql(QStringLiteral("INSERT INTO v2_wallets (id, shop_id, firebase_doc_id, name, current_balance) "
                               "VALUES ($1, $2, $1, 'Vodafone Cash', 5000)"),
                {walletId, shopId});
    // Phones is the linked category and Cables has no link, which lets one cart combine both kinds
    // of goods.
    phone = product(QStringLiteral("Phone"), QStringLiteral("Phones"), 300);
    cable = product(QStringLiteral("Cable"), QStringLiteral("Cables"), 100);
}

// Writes one link under the same id on both sides. For a category the server's source_id is left
// null and the name identifies the source, while the device keeps the id; other types store the id
// on both. Link rows themselves are not among the tables compared here.
void PostingPlanFixture::link(const QString& type, const QString& sourceId, const QString& name,
                              const QString& account) {
    const QString id = newId();
    LocalTreasuryLinkStore::instance().upsertLocal(deviceId, id, newId(), shopId, sourceId, name, type, account);
    backend.sql(QStringLiteral("INSERT INTO v2_treasury_links (id, shop_id, treasury_id, source_type, source_id, "
                               "source_name) VALUES ($1, $2, $3, $4, $5, $6)"),
                {id, shopId, account, type, type == QLatin1String("category") ? QVariant() : QVariant(sourceId), name});
}

// The device row is stored first because its id is then reused for the server row. Both need a
// count of 10 for the stock comparison to start level. The server's buying price is half the
// selling price, so the phone at 300 has 150.
ProductModel PostingPlanFixture::product(const QString& name, const QString& category, double price) {
    const ProductModel stored = storeLocalProduct(shopId, name, category, price, 10);
    backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, "
                               "price_sell, price_buy) VALUES ($1, $2, $1, $3, $4, 10, $5, $6)"),
                {*stored.documentId, shopId, name, category, price, price / 2});
    return stored;
}

// Overwrites the amount on both sides directly, without adding a movement row. An account id that
// is not found changes nothing and raises no failure here.
void PostingPlanFixture::setAccountBalance(const QString& account, double balance) {
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE v2_treasuries SET amount = ? WHERE shop_id = ? AND id = ?"), {balance, shopId, account});
    backend.sql(QStringLiteral("UPDATE v2_treasuries SET amount = $1 WHERE shop_id = $2 AND id = $3"),
                {balance, shopId, account});
}

// Device queries use ? placeholders filled in order, whereas the server queries use $1, $2 and so
// on, which is why the comparisons carry two versions of their SQL.
DbRows PostingPlanFixture::local(const QString& sql, const QVariantList& args) {
    return TavlemLocalDatabase::instance().openedDatabase().select(sql, args);
}

// Pairs rows by the first listed column, so that column must be unique within each result and row
// order does not matter. With unique keys, equal sizes plus a server match for each device row
// also rule out extra server rows. Two empty results agree. Columns must be spelled as in the
// queries, since a name absent from both sides reads as null on both. A failed assertion leaves
// this function, but the caller carries on with its next comparison.
void PostingPlanFixture::expectSameRows(const QString& what, const DbRows& device, const QList<QVariantMap>& server,
                                        const QStringList& columns) {
    ASSERT_EQ(device.size(), server.size()) << what.toStdString();
    QHash<QString, QVariantMap> byId;
    for (const QVariantMap& row : server) byId.insert(planCell(row.value(columns.first())), row);
    for (const DbRow& row : device) {
        const QString id = planCell(row.value(columns.first()));
        ASSERT_TRUE(byId.contains(id)) << what.toStdString() << ": no server row " << id.toStdString();
        // A mismatch here does not stop the loop, so one run reports each differing column
        // together with its row.
        for (const QString& column : columns)
            EXPECT_EQ(planCell(row.value(column)), planCell(byId[id].value(column)))
                << what.toStdString() << " " << id.toStdString() << " " << column.toStdString();
    }
}

// Compares an invoice in four parts: header, lines, cash moves and debt. Cash rows are found by an
// id that starts with the invoice id and an underscore. The underscore is a LIKE wildcard, so it
// is escaped; SQLite needs the ESCAPE clause for that, while PostgreSQL takes the backslash by
// default. A part with no rows on either side passes, as for a sale that leaves no debt.
void PostingPlanFixture::expectSameInvoice(const QString& name, const QString& docId) {
    const QString& what = name;
    expectSameRows(what + QStringLiteral(" invoice"),
                   local(QStringLiteral("SELECT id, invoice_number, invoice_type, customer_name, supplier_name, "
                                        "total_amount, paid_amount, debt_amount FROM v2_invoices WHERE id = ?"),
                         {docId}),
                   server(QStringLiteral("SELECT id, invoice_number, invoice_type, customer_name, supplier_name, "
                                         "total_amount, paid_amount, debt_amount FROM v2_invoices WHERE id = $1"),
                          {docId}),
                   {"id", "invoice_number", "invoice_type", "customer_name", "supplier_name", "total_amount",
                    "paid_amount", "debt_amount"});
    // The line queries select all columns, but just these are compared, so a column that exists on
    // one side alone does not matter.
    const QStringList itemColumns{"id",         "product_name", "category_name", "quantity",    "price_buy",
                                  "price_sell", "subtotal",     "action_type",   "pricing_tier"};
    expectSameRows(what + QStringLiteral(" lines"),
                   local(QStringLiteral("SELECT * FROM v2_invoice_items WHERE invoice_id = ?"), {docId}),
                   server(QStringLiteral("SELECT * FROM v2_invoice_items WHERE invoice_id = $1"), {docId}),
                   itemColumns);
    // A move on a linked account is the account's movement on both sides: the
    // same id, amount, title, note (naming the link) and type.
    expectSameRows(what + QStringLiteral(" cash"),
                   local(QStringLiteral("SELECT id AS doc, amount, title, note, type FROM v2_treasuries "
                                        "WHERE id LIKE ? || '\\_%' ESCAPE '\\'"),
                         {docId}),
                   server(QStringLiteral("SELECT firebase_doc_id AS doc, amount, title, note, type FROM "
                                         "v2_treasuries WHERE firebase_doc_id LIKE $1 || '\\_%'"),
                          {docId}),
                   {"doc", "amount", "title", "note", "type"});
    // Debt rows carry the invoice id in a column of their own, so no prefix match is needed. The
    // person and the direction are compared along with the amount.
    expectSameRows(what + QStringLiteral(" debt"),
                   local(QStringLiteral("SELECT id AS doc, transaction_type, debt_type, amount, person_name, note "
                                        "FROM v2_transactions WHERE invoice_id = ?"),
                         {docId}),
                   server(QStringLiteral("SELECT firebase_doc_id AS doc, transaction_type, debt_type, amount, "
                                         "person_name, note FROM v2_transactions WHERE invoice_id = $1"),
                          {docId}),
                   {"doc", "transaction_type", "debt_type", "amount", "person_name", "note"});
}

// Compares whole tables for the shop, which also catches rows that belong to no single invoice,
// such as a stray or doubled movement. Deleted treasury rows are included with their flag: the
// device's null counts as 0, and the server's boolean is cast to int to match.
void PostingPlanFixture::expectSameBooks(const QString& what) {
    expectSameRows(what + QStringLiteral(" treasury"),
                   local(QStringLiteral("SELECT id AS doc, amount, title, note, type, COALESCE(is_deleted, 0) AS gone "
                                        "FROM v2_treasuries WHERE shop_id = ?"),
                         {shopId}),
                   server(QStringLiteral("SELECT firebase_doc_id AS doc, amount, title, note, type, is_deleted::int "
                                         "AS gone FROM v2_treasuries WHERE shop_id = $1"),
                          {shopId}),
                   {"doc", "amount", "title", "note", "type", "gone"});
    // Filters by shop instead of invoice, so payments and debts without an invoice are covered
    // too.
    expectSameRows(what + QStringLiteral(" people"),
                   local(QStringLiteral("SELECT id AS doc, transaction_type, debt_type, amount, person_name, note "
                                        "FROM v2_transactions WHERE shop_id = ?"),
                         {shopId}),
                   server(QStringLiteral("SELECT firebase_doc_id AS doc, transaction_type, debt_type, amount, "
                                         "person_name, note FROM v2_transactions WHERE shop_id = $1"),
                          {shopId}),
                   {"doc", "transaction_type", "debt_type", "amount", "person_name", "note"});
    expectSameRows(what + QStringLiteral(" stock"),
                   local(QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = ?"), {shopId}),
                   server(QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = $1"), {shopId}),
                   {"id", "count"});
    expectSameRows(what + QStringLiteral(" machines"),
                   local(QStringLiteral("SELECT id, balance FROM v2_machines WHERE shop_id = ?"), {shopId}),
                   server(QStringLiteral("SELECT id, balance FROM v2_machines WHERE shop_id = $1"), {shopId}),
                   {"id", "balance"});
    // The text stops just before the placeholder, so both sides share one column list and append ?
    // or $1. Usage counters and their last update day and month are compared besides the balance,
    // because a wallet move can agree in amount and still differ in these.
    const QString wallets = QStringLiteral(
        "SELECT id, current_balance, daily_usage, monthly_usage, last_update_day, "
        "last_update_month FROM v2_wallets WHERE shop_id = ");
    expectSameRows(what + QStringLiteral(" wallets"), local(wallets + QStringLiteral("?"), {shopId}),
                   server(wallets + QStringLiteral("$1"), {shopId}),
                   {"id", "current_balance", "daily_usage", "monthly_usage", "last_update_day", "last_update_month"});
    // These rows are identified by warehouse and product together, so the two ids are joined into
    // one key for the row matching. Rows the server marks as deleted are left out there alone,
    // which means the device must not return them at all.
    const QString stocks = QStringLiteral(
        "SELECT warehouse_id || '/' || product_id AS place, quantity, warehouse_category_name "
        "FROM v2_warehouse_product_stocks WHERE shop_id = ");
    expectSameRows(what + QStringLiteral(" warehouse stock"), local(stocks + QStringLiteral("?"), {shopId}),
                   server(stocks + QStringLiteral("$1 AND NOT is_deleted"), {shopId}),
                   {"place", "quantity", "warehouse_category_name"});
}

// Turns the device's current balances into text lines that can be compared as a list before and
// after a pull. The order of lines matters in that comparison, so each query sorts its rows.
QStringList PostingPlanFixture::balances() {
    QStringList lines{QStringLiteral("drawer ") + Money::text(LocalTreasuryStore::instance().balance(shopId))};
    // Puts the label in front of a row's cells, so that a failed comparison shows which kind of
    // balance differs. Values go through planCell, which hides differences in how a pulled number
    // is stored.
    const auto add = [&](const QString& label, const QString& sql) {
        for (const DbRow& row : local(sql, {shopId})) {
            QStringList cells{label};
            for (const QVariant& value : row) cells << planCell(value);
            lines << cells.join(QLatin1Char(' '));
        }
    };
    // Movements share this table with the accounts, so the type filter keeps just the account rows
    // with their running amounts.
    add(QStringLiteral("account"), QStringLiteral("SELECT id, amount FROM v2_treasuries WHERE shop_id = ? AND "
                                                  "type = 'ACCOUNT' AND COALESCE(is_deleted, 0) = 0 ORDER BY id"));
    add(QStringLiteral("machine"), QStringLiteral("SELECT id, balance FROM v2_machines WHERE shop_id = ? AND "
                                                  "COALESCE(is_deleted, 0) = 0 ORDER BY id"));
    add(QStringLiteral("wallet"), QStringLiteral("SELECT id, current_balance, daily_usage, monthly_usage FROM "
                                                 "v2_wallets WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
                                                 "ORDER BY id"));
    add(QStringLiteral("stock"), QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = ? AND "
                                                "COALESCE(is_deleted, 0) = 0 ORDER BY id"));
    add(QStringLiteral("warehouse"), QStringLiteral("SELECT warehouse_id, product_id, quantity FROM "
                                                    "v2_warehouse_product_stocks WHERE shop_id = ? "
                                                    "ORDER BY warehouse_id, product_id"));
    // Nets each person's transactions: amounts of the type named in the CASE add, and those of any
    // other type subtract. A debt of 60 followed by 20 of the other type gives 40. Deleted rows
    // are left out, as they no longer count towards the balance.
    add(QStringLiteral("person"),
        QStringLiteral("SELECT person_name, SUM(CASE debt_type WHEN 'عليه' THEN amount ELSE -amount END) FROM "
                       "v2_transactions WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 GROUP BY person_name "
                       "ORDER BY person_name"));
    return lines;
}

// Discards the local database first, so the balances returned can come only from what the server
// holds. The device's own rows are gone afterwards; compare rows and keep the result of balances()
// before calling this. Each pull is waited for, so the tables are filled by the time the balances
// are read.
QStringList PostingPlanFixture::balancesPulledByAnotherTill() {
    TavlemLocalDatabase::instance().resetLocalDatabase();
    QCoro::waitFor(pullers.products.syncFromSupabase(shopId));
    QCoro::waitFor(pullers.machines.syncFromSupabase(shopId));
    QCoro::waitFor(pullers.wallets.syncFromSupabase(shopId));
    QCoro::waitFor(pullers.treasuries.syncFromSupabase(shopId));
    QCoro::waitFor(pullers.treasuryLinks.syncFromSupabase(shopId));
    QCoro::waitFor(pullers.customers.syncFromSupabase(shopId));
    QCoro::waitFor(pullers.transactions.syncFromSupabase(shopId));
    QCoro::waitFor(pullers.warehouses.syncFromSupabase(shopId));
    return balances();
}
