/*
 * Exercises the store that keeps invoices and their lines in the local database, checking both the
 * raw rows and what the lookups read back. The two helpers build models, while the fixture pairs
 * them with row fields that carry the identity: row id, document id, shop, device and operation.
 * Tests write through upsertLocal or insertNew, then read through the store, plain SQL, the change
 * bus or the last-sales reader. A model's own id holds the invoice number, so number, row id and
 * document id are three separate keys in these tests.
 */
#include "local_db/local_invoice_store.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_product_last_sales.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

// The document id is derived from the name, so two lines built with the same name stand for the
// same product. Prices and quantity are the cart's raw values, before the store turns them into
// what a row shows.
CartItemModel line(const QString& name, const QString& category, double buy, double sell, double quantity,
                   const std::optional<QString>& action = std::nullopt) {
    CartItemModel item;
    item.product.documentId = name + QStringLiteral("-id");
    item.product.name = name;
    item.product.categoryName = category;
    item.product.priceBuy = buy;
    item.product.priceSell = sell;
    item.quantity = quantity;
    item.actionType = action;
    return item;
}

// The number goes into the model's id; the row id comes separately through RowFields. The totals
// are fixed at 100 = 60 paid + 40 owed and do not follow from the lines, so tests must not expect
// them to match the items.
InvoiceModel invoice(const QString& number, const QList<CartItemModel>& items) {
    InvoiceModel inv;
    inv.id = number;
    inv.invoiceType = QStringLiteral("SALE");
    inv.totalAmount = 100;
    inv.paidAmount = 60;
    inv.debtAmount = 40;
    inv.items = items;
    inv.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 30));
    return inv;
}

class LocalInvoiceStoreTest : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");
    static inline const QString kDev = QStringLiteral("dev");

    LocalInvoiceStore& store = LocalInvoiceStore::instance();

    // The row of invoice `id` standing for document `documentId`, written by `operation` on this device.
    static LocalInvoiceStore::RowFields rowOf(const QString& id, const QString& documentId,
                                              const QString& operation = QStringLiteral("op")) {
        // Times and server version stay unset here; a test that depends on them fills them in
        // itself.
        return {.invoiceId = id, .documentId = documentId, .shopId = kShop, .deviceId = kDev, .operationId = operation};
    }

    // Sorting is by id as text, which matches line order only while an invoice has at most ten
    // lines: "_10" would sort before "_2".
    DbRows itemRows() {
        return TavlemLocalDatabase::instance().openedDatabase().select(
            QStringLiteral("SELECT * FROM v2_invoice_items ORDER BY id"));
    }
};
} // namespace

TEST_F(LocalInvoiceStoreTest, StoresLinesInDisplayFormAndReplacesThemOnRewrite) {
    // One line for each conversion: a plain product, a wallet deposit told by its name, a wallet
    // withdrawal told by its action, a card priced per unit, and a service told by its action.
    const QList<CartItemModel> items = {
        line(QStringLiteral("شاي"), QStringLiteral("عام"), 5, 8, 3),
        line(QStringLiteral("W - إيداع"), QStringLiteral("wallets"), 500, 505, 1),
        line(QStringLiteral("W"), QStringLiteral("wallets"), 500, 505, 1, QStringLiteral("سحب_كاش")),
        line(QStringLiteral("كارت"), QStringLiteral("pos"), 1.4, 1.5, 100),
        line(QStringLiteral("صيانة"), QStringLiteral("عام"), 0, 50, 1, QStringLiteral("بيع_خدمة")),
    };
    store.upsertLocal(invoice(QStringLiteral("S-1"), items), rowOf(QStringLiteral("inv-a"), QStringLiteral("doc-1")));
    DbRows rows = itemRows();
    ASSERT_EQ(rows.size(), 5);
    struct Expect {
        QString name;
        QString category;
        double quantity;
        double price;
        double subtotal;
    };
    // Tea keeps its values: 3 x 8 = 24. Wallet lines take the buy amount 500 as quantity and the
    // sell amount 505 as price: the deposit stores -500 and 505, the withdrawal flips both signs
    // and gets its suffix added to the name. The card's unit price 1.5 x 100 becomes a price of
    // 150, and its subtotal is that same 150, not multiplied by the quantity again. The service
    // moves from its own category to "services".
    const QList<Expect> expected = {
        {QStringLiteral("شاي"), QStringLiteral("عام"), 3, 8, 24},
        {QStringLiteral("W - إيداع"), QStringLiteral("wallets"), -500, 505, 505},
        {QStringLiteral("W - سحب"), QStringLiteral("wallets"), 500, -505, -505},
        {QStringLiteral("كارت"), QStringLiteral("pos"), 100, 150, 150},
        {QStringLiteral("صيانة"), QStringLiteral("services"), 1, 50, 50},
    };
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // A line's id is its invoice's row id plus its zero-based position, so the first line here
        // is "inv-a_0".
        EXPECT_EQ(rows[i].value("id").toString(), QStringLiteral("inv-a_%1").arg(i));
        EXPECT_EQ(rows[i].value("product_name").toString(), expected[i].name);
        EXPECT_EQ(rows[i].value("category_name").toString(), expected[i].category);
        EXPECT_DOUBLE_EQ(rows[i].value("quantity").toDouble(), expected[i].quantity);
        EXPECT_DOUBLE_EQ(rows[i].value("price_sell").toDouble(), expected[i].price);
        EXPECT_DOUBLE_EQ(rows[i].value("subtotal").toDouble(), expected[i].subtotal);
    }

    // Written again under the same document id with another invoice id: one row, first id, two lines.
    store.upsertLocal(invoice(QStringLiteral("S-1"), items.mid(0, 2)),
                      rowOf(QStringLiteral("inv-b"), QStringLiteral("doc-1")));
    rows = itemRows();
    // Stops the test here on a wrong count, since the next check indexes the second row.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value("invoice_id").toString(), QStringLiteral("inv-a"));
    EXPECT_EQ(
        TavlemLocalDatabase::instance().openedDatabase().select(QStringLiteral("SELECT id FROM v2_invoices")).size(),
        1);

    // Looks the invoice up by its number, and the model that comes back carries that number as its
    // id, not the row id "inv-a".
    const std::optional<InvoiceModel> read = store.getInvoiceById(QStringLiteral("S-1"), kShop, QStringLiteral("u"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->id, QStringLiteral("S-1"));
    EXPECT_DOUBLE_EQ(read->debtAmount, 40);
    // The helper never sets this flag, yet it must read back true for an invoice with 60 paid and
    // 40 owed.
    EXPECT_TRUE(read->partialPayment);
    ASSERT_EQ(read->items.size(), 2);
    EXPECT_EQ(read->items[1].product.name, QStringLiteral("W - إيداع"));
    // Reading does not undo the display form: the deposit entered with quantity 1 comes back as
    // -500.
    EXPECT_DOUBLE_EQ(read->items[1].quantity, -500);
    EXPECT_EQ(read->timestamp, QDateTime(QDate(2024, 5, 1), QTime(9, 30)));
}

TEST_F(LocalInvoiceStoreTest, IdentityLookupsPreferTheRowIdOrDocumentIdOverANumber) {
    const QList<CartItemModel> items = {line(QStringLiteral("شاي"), QStringLiteral("عام"), 5, 8, 1)};
    // Invoice B's number equals invoice A's row id: a lookup by that text must find A.
    store.upsertLocal(invoice(QStringLiteral("inv-a"), items), rowOf(QStringLiteral("inv-b"), QStringLiteral("doc-b")));
    // The text "inv-a" is now the number of row "inv-b" and the id of row "inv-a", so a lookup
    // that tried numbers first would answer with the wrong invoice.
    store.upsertLocal(invoice(QStringLiteral("S-7"), items), rowOf(QStringLiteral("inv-a"), QStringLiteral("doc-a")));

    const QList<QPair<QString, QString>> numbers = {
        {QStringLiteral("inv-a"), QStringLiteral("S-7")},
        {QStringLiteral("doc-a"), QStringLiteral("S-7")},
        {QStringLiteral("S-7"), QStringLiteral("S-7")},
        {QStringLiteral("doc-b"), QStringLiteral("inv-a")},
    };
    for (const auto& [identity, number] : numbers) {
        EXPECT_EQ(store.invoiceNumberForIdentity(identity, kShop), number) << identity.toStdString();
    }
    EXPECT_EQ(store.getInvoiceById(QStringLiteral("inv-a"), kShop, {})->id, QStringLiteral("S-7"));
    EXPECT_EQ(store.getInvoiceById(QStringLiteral("doc-a"), kShop, {})->id, QStringLiteral("S-7"));
    EXPECT_FALSE(store.invoiceNumberForIdentity(QStringLiteral("nothing"), kShop).has_value());

    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // The result is the row id of the invoice that was marked, which shows that deletion resolves
    // the ambiguous text the same way as the lookups: "inv-a", not "inv-b".
    EXPECT_EQ(store.markDeletedInDatabase(db, kDev, QStringLiteral("inv-a"), QStringLiteral("2024-05-02T00:00:00.000"),
                                          QStringLiteral("op-hide"), kShop),
              QStringLiteral("inv-a"));
    EXPECT_FALSE(store.markDeletedInDatabase(db, kDev, QStringLiteral("nothing"), QStringLiteral("t"), {}, kShop));
}

TEST_F(LocalInvoiceStoreTest, HiddenInvoicesAreNotReadUntilWrittenAgain) {
    const QList<CartItemModel> items = {line(QStringLiteral("شاي"), QStringLiteral("عام"), 5, 8, 1)};
    const QString version = QStringLiteral("2024-05-01T10:00:00.000Z");
    LocalInvoiceStore::RowFields pulled = rowOf(QStringLiteral("inv"), QStringLiteral("doc"));
    pulled.serverUpdatedAt = version;
    store.upsertLocal(invoice(QStringLiteral("S-3"), items), pulled);
    store.markDeleted(QStringLiteral("S-3"), kShop, kDev, QStringLiteral("op-hide"));
    // Deletion hides the invoice from getInvoiceById even by its row id, but its number can still
    // be resolved and its line stays in the table.
    EXPECT_FALSE(store.getInvoiceById(QStringLiteral("inv"), kShop, {}).has_value());
    EXPECT_EQ(store.invoiceNumberForIdentity(QStringLiteral("doc"), kShop), QStringLiteral("S-3"));
    EXPECT_EQ(itemRows().size(), 1);

    // A pulled copy of the same server version revives a deleted invoice.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE v2_invoices SET server_updated_at = ?"), {version});
    // The update above makes the stored version equal to the incoming one. An upsert that took an
    // equal version for nothing new would leave the invoice hidden.
    store.upsertLocal(invoice(QStringLiteral("S-3"), items), pulled);
    EXPECT_TRUE(store.getInvoiceById(QStringLiteral("S-3"), kShop, {}).has_value());
}

// A rewrite reports the lines it removed and wrote by their ids, not the whole
// table: what reads lines (the last sales) re-reads only those.
TEST_F(LocalInvoiceStoreTest, ARewriteReportsTheLinesItRemovedAndWroteByTheirIds) {
    const CartItemModel tea = line(QStringLiteral("شاي"), QStringLiteral("عام"), 5, 8, 3);
    const CartItemModel coffee = line(QStringLiteral("بن"), QStringLiteral("عام"), 9, 12, 1);
    // Tea appears twice on purpose: lines are keyed by position, not product, so three ids are
    // expected.
    store.upsertLocal(invoice(QStringLiteral("S-2"), {tea, coffee, tea}),
                      rowOf(QStringLiteral("inv-b"), QStringLiteral("doc-2"), QStringLiteral("op-1")));
    QSet<QString> written;
    for (const DbRow& row : itemRows()) written.insert(row.value(QStringLiteral("id")).toString());
    ASSERT_EQ(written.size(), 3);
    // Lets notifications still queued from the first write go out before the spy exists; otherwise
    // they could be counted as part of the rewrite.
    QCoreApplication::processEvents();

    QSignalSpy changes(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed);
    store.upsertLocal(invoice(QStringLiteral("S-2"), {coffee}),
                      rowOf(QStringLiteral("inv-b"), QStringLiteral("doc-2"), QStringLiteral("op-2")));
    QCoreApplication::processEvents();
    QList<LocalDbChange> lines;
    // The rewrite may also report other tables, so only changes of the lines table are kept.
    for (const QList<QVariant>& emission : changes) {
        const auto change = emission.at(0).value<LocalDbChange>();
        if (change.table == QLatin1String("v2_invoice_items")) lines << change;
    }
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines.first().wholeTable);
    // The rewrite removes positions 0, 1 and 2 and writes position 0 again, so the union of
    // removed and written ids equals the three ids collected before it.
    EXPECT_EQ(lines.first().keys, written);
}

// Pulled invoices inserted together, in any order, one at a time or rewritten,
// keep the same last sales, also once a return comes and a line goes.
TEST_F(LocalInvoiceStoreTest, LastSalesAreTheSameWhicheverWayAndOrderTheInvoicesAreWritten) {
    const CartItemModel tea = line(QStringLiteral("شاي"), QStringLiteral("عام"), 5, 8, 2);
    const CartItemModel coffee = line(QStringLiteral("بن"), QStringLiteral("عام"), 9, 12, 1);
    const CartItemModel sugar = line(QStringLiteral("سكر"), QStringLiteral("بقالة"), 2, 3, 4);
    struct Sale {
        QString id;
        QString type;
        QString at;
        QList<CartItemModel> items;
    };
    // Sale times are deliberately out of order, so the last sale written is not the latest. Tea
    // sells on the 3rd, 1st and 2nd, giving the 3rd; sugar on the 1st and 5th, giving the 5th.
    // Coffee's return on the 9th must not count, which leaves its sale on the 3rd.
    const QList<Sale> sales = {
        {QStringLiteral("s1"), QStringLiteral("SALE"), QStringLiteral("2025-01-03T10:00:00.000"), {tea, coffee}},
        {QStringLiteral("s2"), QStringLiteral("SALE"), QStringLiteral("2025-01-01T10:00:00.000"), {tea, sugar}},
        {QStringLiteral("s3"), QStringLiteral("SALE"), QStringLiteral("2025-01-05T10:00:00.000"), {sugar}},
        {QStringLiteral("r1"), QStringLiteral("RETURN_SALE"), QStringLiteral("2025-01-09T10:00:00.000"), {coffee}},
        {QStringLiteral("s4"), QStringLiteral("SALE"), QStringLiteral("2025-01-02T10:00:00.000"), {coffee, tea}},
    };
    enum class Way { Together, TogetherReversed, OneByOne, Rewritten };
    // Each way writes to a shop of its own, so the results of one cannot mix with another's in the
    // shared database.
    const QList<std::pair<Way, QString>> ways = {{Way::Together, QStringLiteral("together")},
                                                 {Way::TogetherReversed, QStringLiteral("reversed")},
                                                 {Way::OneByOne, QStringLiteral("one-by-one")},
                                                 {Way::Rewritten, QStringLiteral("rewritten")}};
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // Filled completely before any write: the batch holds pointers into this list, and appending
    // later could move its elements.
    QList<InvoiceModel> models;
    for (const Sale& sale : sales) {
        InvoiceModel model = invoice(sale.id, sale.items);
        model.invoiceType = sale.type;
        models.append(model);
    }
    const auto fieldsIn = [&](const QString& shop, qsizetype i) {
        // The shop prefix keeps row ids distinct between ways, as in "togethers1" and
        // "reverseds1".
        return LocalInvoiceStore::RowFields{.invoiceId = shop + sales.at(i).id,
                                            .shopId = shop,
                                            .deviceId = kDev,
                                            .operationId = QStringLiteral("op"),
                                            .createdAt = sales.at(i).at,
                                            .happenedAt = sales.at(i).at,
                                            .serverUpdatedAt = sales.at(i).at,
                                            .updatedAt = sales.at(i).at};
    };
    const auto groups = [&](const QString& shop) {
        QStringList out;
        for (const LocalProductLastSales::Group& g : LocalProductLastSales::read(db, shop))
            out << g.productName.toString() + QLatin1Char('|') + g.lastSale.toString();
        // Sorted so that the comparison does not depend on the order in which the reader returns
        // the groups.
        out.sort();
        return out;
    };
    const QStringList expected = {QStringLiteral("بن|2025-01-03T10:00:00.000"),
                                  QStringLiteral("سكر|2025-01-05T10:00:00.000"),
                                  QStringLiteral("شاي|2025-01-03T10:00:00.000")};
    // Coffee's latest sale goes with s1's line; s4 then holds its latest.
    const QStringList afterDelete = {QStringLiteral("بن|2025-01-02T10:00:00.000"),
                                     QStringLiteral("سكر|2025-01-05T10:00:00.000"),
                                     QStringLiteral("شاي|2025-01-03T10:00:00.000")};
    for (const auto& [way, shop] : ways) {
        SCOPED_TRACE(shop.toStdString());
        db.transaction([&] {
            QList<LocalInvoiceStore::NewInvoice> fresh;
            for (qsizetype i = 0; i < sales.size(); ++i) {
                // With five sales, the reversed way starts at index 5 - 1 - 0 = 4, which is s4,
                // and ends at s1.
                const qsizetype at = way == Way::TogetherReversed ? sales.size() - 1 - i : i;
                if (way == Way::Together || way == Way::TogetherReversed)
                    fresh.append({&models.at(at), fieldsIn(shop, at)});
                else if (way == Way::OneByOne)
                    store.insertNew({{&models.at(at), fieldsIn(shop, at)}});
                else
                    store.upsertLocal(models.at(at), fieldsIn(shop, at));
            }
            // The batch is empty for the one-by-one and rewritten ways, which have already stored
            // their invoices in the loop.
            if (!fresh.isEmpty()) store.insertNew(fresh);
        });
        // Writes every invoice a second time with the same content, after the transaction has
        // ended; replacing the lines must leave the last sales as they were.
        if (way == Way::Rewritten)
            for (qsizetype i = 0; i < sales.size(); ++i) store.upsertLocal(models.at(i), fieldsIn(shop, i));
        EXPECT_EQ(groups(shop), expected);
        // Position 1 of s1 is its coffee line. Deleting it with plain SQL goes past the store, so
        // the last sales must follow the table itself: coffee falls back to the 2nd, not to the
        // return on the 9th, while tea keeps the 3rd through s1's other line.
        db.execute(QStringLiteral("DELETE FROM v2_invoice_items WHERE id = ?"), {shop + QStringLiteral("s1_1")});
        EXPECT_EQ(groups(shop), afterDelete);
    }
}
