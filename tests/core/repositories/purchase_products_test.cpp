// A purchase that saves its lines' products: the products, their counts, the
// invoice and every upload row commit together, counts rise by increments of
// what is stored at commit time, and a refused line leaves nothing behind.
#include "core/pos/sale_road_fixture.h"

#include "errors/product_barcode_conflict_exception.h"
#include "local_db/local_product_store.h"
#include "repositories/purchase_repository.h"
#include "services/permission_denied.h"

namespace {
// A null productId makes the line a new product, a given one points at a stored product. The
// selling price is twice the buying price, so a line bought at 15 carries a selling price of 30,
// which the rights test below relies on to repeat a stored product unchanged.
PurchaseLine cartLine(const QString& name, double quantity, double buy, const QString& barcode,
                      const std::optional<QString>& productId = std::nullopt) {
    PurchaseLine line;
    line.product.documentId = productId;
    line.product.name = name;
    line.product.categoryName = QStringLiteral("إكسسوارات");
    line.product.priceBuy = buy;
    line.product.priceSell = buy * 2;
    // An empty argument leaves the optional barcode unset instead of storing an empty text as a
    // barcode.
    if (!barcode.isEmpty()) line.product.barcode = barcode;
    line.quantity = quantity;
    return line;
}

// Builds a purchase paid in full that also saves the products of its lines. The lines must be in
// the request before total() is read, or the paid amount would not cover them.
PurchaseRequest cartPurchase(QList<PurchaseLine> lines) {
    PurchaseRequest request;
    request.supplierName = QStringLiteral("مورد ب");
    request.lines = std::move(lines);
    request.paidAmount = request.total();
    request.writesProducts = true;
    return request;
}
} // namespace

class PurchaseProductsTest : public SaleRoadTest {
protected:
    // Takes the request by value, so a test can pass the same request again after a refusal.
    // Errors thrown by the purchase come out of awaitTask, which is what the try blocks below
    // catch.
    StoredInvoice buy(PurchaseRequest request) {
        return awaitTask(registry().get<PurchaseRepository>().createPurchaseInvoice(std::move(request)));
    }
    double countOf(const QString& id) {
        return rows(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {id})
            .value(0)
            .value("count")
            .toDouble();
    }
    // The table name is joined into the text because SQL cannot bind a name as a parameter; pass
    // literals here. Rows are counted without a filter.
    int tableSize(const QString& table) {
        return rows(QStringLiteral("SELECT count(*) AS n FROM ") + table).value(0).value("n").toInt();
    }
};

TEST_F(PurchaseProductsTest, NewProductsEnterWithTheirBoughtCountAndUploadBeforeTheInvoice) {
    // "ABC " and "abc" differ by a trailing space and by case but count as one barcode key, so
    // their lines add up to 2 + 1.5 = 3.5 on one product.
    const StoredInvoice stored =
        buy(cartPurchase({cartLine(QStringLiteral("سماعة"), 3, 40, QStringLiteral("2001234567890")),
                          cartLine(QStringLiteral("جراب"), 2, 10, QStringLiteral("ABC ")),
                          cartLine(QStringLiteral("جراب"), 1.5, 10, QStringLiteral("abc"))}));
    const DbRows products = rows(QStringLiteral("SELECT id, name, count, barcode FROM v2_products ORDER BY name"));
    ASSERT_EQ(products.size(), 2); // the two lines of one barcode key share one product
    EXPECT_EQ(products[0].value("name").toString(), QStringLiteral("جراب"));
    EXPECT_DOUBLE_EQ(products[0].value("count").toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(products[1].value("count").toDouble(), 3);

    const DbRows items = rows(QStringLiteral("SELECT product_id FROM v2_invoice_items WHERE invoice_id = ? "
                                             "ORDER BY created_at, id"),
                              {stored.id});
    // Sharing a product does not merge the invoice lines: three lines in, three items out,
    // pointing at two products.
    ASSERT_EQ(items.size(), 3);
    QStringList ids;
    for (const DbRow& item : items) ids << item.value("product_id").toString();
    EXPECT_TRUE(ids.contains(products[0].value("id").toString()));
    EXPECT_TRUE(ids.contains(products[1].value("id").toString()));

    // The product rows are queued first, without setting the server's count; the purchase raises it.
    const DbRows queued =
        rows(QStringLiteral("SELECT action, payload FROM local_outbox_operations "
                            "WHERE action <> 'upsert_audit_log' ORDER BY rowid"));
    // Audit rows are left out of the query because they are not part of the order being checked;
    // rowid gives the order of queueing.
    QStringList actions;
    for (const DbRow& row : queued) actions << row.value("action").toString();
    EXPECT_EQ(actions.last(), QStringLiteral("create_purchase_invoice"));
    // One upload per line, not per product: the two lines of the shared barcode queue one each.
    EXPECT_EQ(actions.count(QStringLiteral("upsert_product")), 3);
    for (const DbRow& row : queued)
        if (row.value("action") == QStringLiteral("upsert_product")) {
            EXPECT_FALSE(payloadOf(row).value("setsCount").toBool());
        }
    EXPECT_TRUE(payloadOf(queued.last()).value("raisesCounts").toBool());
}

TEST_F(PurchaseProductsTest, CountsRiseFromWhatIsStoredWhenThePurchaseCommits) {
    const QString id = *storedProduct(QStringLiteral("شاحن"), QStringLiteral("إكسسوارات"), 30, 4).documentId;
    struct Case {
        const char* name;
        // Zero would be a valid pulled count, so a negative number marks the case without a pull.
        double pulledMeanwhile; // negative: nothing pulled
        double expected;
    };
    // The two lines of one product add 1.5 + 2 = 3.5. On the stored 4 that gives 7.5, and on a
    // pulled 6 it gives 9.5; a count worked out when the request was built would end at 7.5 both
    // times.
    for (const Case& c : {Case{"as read", -1, 7.5}, Case{"pulled to 6 during the review", 6, 9.5}}) {
        SCOPED_TRACE(c.name);
        // The previous round left its raised count behind, so each round starts again from 4.
        db().execute(QStringLiteral("UPDATE v2_products SET count = 4 WHERE id = ?"), {id});
        PurchaseRequest request = cartPurchase(
            {cartLine(QStringLiteral("شاحن"), 1.5, 30, {}, id), cartLine(QStringLiteral("شاحن"), 2, 30, {}, id)});
        // The pull lands after the request is built and before it is saved, the gap in which a
        // count read early goes stale.
        if (c.pulledMeanwhile >= 0)
            db().execute(QStringLiteral("UPDATE v2_products SET count = ? WHERE id = ?"), {c.pulledMeanwhile, id});
        buy(request);
        EXPECT_DOUBLE_EQ(countOf(id), c.expected);
    }
}

TEST_F(PurchaseProductsTest, ARefusedLineLeavesNoProductCountInvoiceOrUploadAndAFixedRetryWritesEachLineOnce) {
    const QString cable =
        *storedProduct(QStringLiteral("كابل"), QStringLiteral("كابلات"), 20, 5, QStringLiteral("777")).documentId;
    const QString charger = *storedProduct(QStringLiteral("شاحن"), QStringLiteral("إكسسوارات"), 30, 4).documentId;
    // Taken after both products are stored, so whatever storing them queued is not mistaken for
    // traces of the refused purchase.
    const int queuedBefore = tableSize(QStringLiteral("local_outbox_operations"));
    const int productsBefore = tableSize(QStringLiteral("v2_products"));

    // The good line comes first and the refused one second, so a save that wrote line by line
    // without undoing would leave the charger at 6.
    PurchaseRequest request = cartPurchase({cartLine(QStringLiteral("شاحن"), 2, 30, {}, charger),
                                            cartLine(QStringLiteral("سماعة"), 3, 40, QStringLiteral("777"))});
    try {
        buy(request);
        FAIL() << "a line carrying another product's barcode was saved";
    } catch (const ProductBarcodeConflictException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("هذا الباركود مرتبط بمنتج آخر: كابل"));
    }
    EXPECT_DOUBLE_EQ(countOf(charger), 4);
    EXPECT_DOUBLE_EQ(countOf(cable), 5);
    EXPECT_EQ(tableSize(QStringLiteral("v2_products")), productsBefore);
    EXPECT_EQ(tableSize(QStringLiteral("v2_invoices")), 0);
    EXPECT_EQ(tableSize(QStringLiteral("local_outbox_operations")), queuedBefore);

    // Only the barcode changes; the rest of the request is the one that was refused. The charger
    // then goes from 4 to 6, where a leftover of the first try would make it 8.
    request.lines[1].product.barcode = QStringLiteral("2001234567890");
    buy(request);
    EXPECT_DOUBLE_EQ(countOf(charger), 6);
    EXPECT_EQ(rows(QStringLiteral("SELECT count FROM v2_products WHERE name = ?"), {QStringLiteral("سماعة")}).size(),
              1);
    EXPECT_EQ(tableSize(QStringLiteral("v2_invoices")), 1);
}

TEST_F(PurchaseProductsTest, EachProductSaveNeedsItsOwnRights) {
    const QString charger = *storedProduct(QStringLiteral("شاحن"), QStringLiteral("إكسسوارات"), 30, 4).documentId;
    struct Case {
        const char* name;
        QStringList rights;
        PurchaseLine line;
        bool allowed;
    };
    // Buying at 17.5 also moves the selling price to 35, so this line changes the stored product
    // and needs the right to update it.
    PurchaseLine repriced = cartLine(QStringLiteral("شاحن"), 1, 17.5, {}, charger);
    // The cases share one database and run in order. The last one counts as unchanged because the
    // repricing before it was refused and wrote nothing.
    const QList<Case> cases{
        {"new product without product.create",
         {"purchase.create"},
         cartLine(QStringLiteral("سماعة"), 1, 40, {}),
         false},
        {"new product", {"purchase.create", "product.create"}, cartLine(QStringLiteral("سماعة"), 1, 40, {}), true},
        {"repriced without product.update", {"purchase.create"}, repriced, false},
        {"same fields bought again", {"purchase.create"}, cartLine(QStringLiteral("شاحن"), 1, 15, {}, charger), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grantOnly(c.rights);
        // Read again for each case, since the allowed ones leave their invoice behind.
        const int invoicesBefore = tableSize(QStringLiteral("v2_invoices"));
        bool refused = false;
        // Only a denied permission counts as a refusal; another exception leaves the test body and
        // fails it.
        try {
            buy(cartPurchase({c.line}));
        } catch (const PermissionDenied&) {
            refused = true;
        }
        EXPECT_EQ(refused, !c.allowed);
        EXPECT_EQ(tableSize(QStringLiteral("v2_invoices")), invoicesBefore + (c.allowed ? 1 : 0));
    }
}
