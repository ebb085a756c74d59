/*
 * Checks that the kept last sale of each product group stays equal to an aggregate computed afresh
 * from the invoices and their lines. Rows are written with plain SQL, so the kept table has to
 * follow the database writes themselves. After a write, the kept groups and the aggregate are
 * turned into sorted text lines and compared. One test walks a chain of inserts, updates and
 * deletes; the other removes the table with its insert triggers, writes on, and has install() fill
 * it again.
 */
#include "local_db/local_product_last_sales.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <functional>

namespace {

const QString kSalesShop = QStringLiteral("shop-ls");

// The all-time aggregate the kept table stands for, read the long way.
const QString kAllLines = QStringLiteral(
    "SELECT i.product_id, i.firebase_product_doc_id, i.product_name, i.category_name, "
    "MAX(COALESCE(v.happened_at, v.created_at)) AS last_sale "
    "FROM v2_invoice_items i JOIN v2_invoices v ON v.id = i.invoice_id AND v.shop_id = i.shop_id "
    "WHERE i.shop_id = ? AND COALESCE(v.is_deleted, 0) = 0 AND COALESCE(i.is_deleted, 0) = 0 "
    "AND v.invoice_type = 'SALE' AND i.quantity > 0 "
    "GROUP BY COALESCE(i.product_id, i.firebase_product_doc_id, i.product_name), i.category_name");

class LocalProductLastSalesTest : public TempAppDirTest {
protected:
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

    // The one time goes to happened_at as well as created_at; the aggregate prefers happened_at,
    // so a step can move a sale by changing that column alone.
    void sale(const QString& id, const QString& at, const QString& type = QStringLiteral("SALE")) {
        db().execute(
            QStringLiteral("INSERT INTO v2_invoices (id, shop_id, invoice_type, happened_at, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {id, kSalesShop, type, at, at, at});
    }
    // The product goes into both id columns. With a null product both are null and the aggregate
    // groups the line by its name, as for the two سكر lines. The invoice need not exist yet.
    void line(const QString& id, const QString& invoice, const QVariant& product, const QString& name,
              const QVariant& category, double quantity = 1) {
        db().execute(QStringLiteral("INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, "
                                    "firebase_product_doc_id, product_name, category_name, quantity) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {id, kSalesShop, invoice, product, product, name, category, quantity});
    }
    // Group -> last sale, with the kept columns of the group, as text for comparing.
    static QString text(const QVariant& productId, const QVariant& name, const QVariant& category, const QVariant& at) {
        // A missing category prints as <null> because toString() would turn it into the same empty
        // text as a blank one, and the two are separate groups.
        return QStringList{productId.toString(), name.toString(),
                           category.isNull() ? QStringLiteral("<null>") : category.toString(), at.toString()}
            .join(QLatin1Char('|'));
    }
    static QStringList text(const QList<LocalProductLastSales::Group>& groups) {
        QStringList out;
        for (const LocalProductLastSales::Group& g : groups)
            out << text(g.productId, g.productName, g.categoryName, g.lastSale);
        // Sorted, so the comparison does not depend on the order in which either side returns its
        // groups.
        out.sort();
        return out;
    }
    static QStringList text(const DbRows& rows) {
        QStringList out;
        for (const DbRow& row : rows)
            out << text(row.value(QStringLiteral("product_id")), row.value(QStringLiteral("product_name")),
                        row.value(QStringLiteral("category_name")), row.value(QStringLiteral("last_sale")));
        out.sort();
        return out;
    }
    // Both sides are read at the moment of the call, so the writes of a step have to be complete
    // by then.
    void expectSameAsAllLines(const char* step) {
        EXPECT_EQ(text(LocalProductLastSales::read(db(), kSalesShop)), text(db().select(kAllLines, {kSalesShop})))
            << step;
    }
};

TEST_F(LocalProductLastSalesTest, KeptLastSalesMatchEveryLineAfterEachKindOfWrite) {
    sale(QStringLiteral("a"), QStringLiteral("2025-01-01T10:00:00.000"));
    line(QStringLiteral("a1"), QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("شاي"),
         QStringLiteral("مشروبات"));
    line(QStringLiteral("a2"), QStringLiteral("a"), QVariant(), QStringLiteral("سكر"), QVariant());
    line(QStringLiteral("a3"), QStringLiteral("a"), QVariant(), QStringLiteral("سكر"), QStringLiteral(""));
    sale(QStringLiteral("b"), QStringLiteral("2025-02-01T10:00:00.000"));
    line(QStringLiteral("b1"), QStringLiteral("b"), QStringLiteral("p1"), QStringLiteral("شاي"),
         QStringLiteral("مشروبات"));
    line(QStringLiteral("b2"), QStringLiteral("b"), QStringLiteral("p2"), QStringLiteral("بن"),
         QStringLiteral("مشروبات"), 0);
    // Lines stored before their invoice (a pull brings them in any order).
    line(QStringLiteral("c1"), QStringLiteral("c"), QStringLiteral("p2"), QStringLiteral("بن"),
         QStringLiteral("مشروبات"));
    sale(QStringLiteral("c"), QStringLiteral("2025-03-01T10:00:00.000"));
    sale(QStringLiteral("r"), QStringLiteral("2025-04-01T10:00:00.000"), QStringLiteral("RETURN_SALE"));
    line(QStringLiteral("r1"), QStringLiteral("r"), QStringLiteral("p1"), QStringLiteral("شاي"),
         QStringLiteral("مشروبات"));
    expectSameAsAllLines("inserted");
    // Four groups: p1 at 2025-02-01 from b1, سكر without a category and سكر with an empty one at
    // 2025-01-01, and p2 at 2025-03-01 from c1. The zero-quantity line b2 and the return r1 add
    // nothing.
    EXPECT_EQ(LocalProductLastSales::read(db(), kSalesShop).size(), 4);

    // Each step works on what the earlier ones left, so their order matters. For p1 the last sale
    // goes from 2025-02-01 to 2025-01-01 when b is deleted, to 2024-12-01 when a is moved, to
    // 2025-04-01 when r becomes a sale, and back to 2024-12-01 when r1 goes to p3. Removing a
    // leaves p1 with no group until b is restored.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"latest sale of p1 deleted",
         [&] { db().execute(QStringLiteral("UPDATE v2_invoices SET is_deleted = 1 WHERE id = 'b'")); }},
        {"invoice saved again: lines deleted and put back",
         [&] {
             // In between, p2 has no counted sale, because b2 has quantity zero. Its group has to
             // come back when the line is inserted again.
             db().execute(QStringLiteral("DELETE FROM v2_invoice_items WHERE invoice_id = 'c'"));
             line(QStringLiteral("c1"), QStringLiteral("c"), QStringLiteral("p2"), QStringLiteral("بن"),
                  QStringLiteral("مشروبات"));
         }},
        {"sale moved earlier",
         [&] {
             db().execute(
                 QStringLiteral("UPDATE v2_invoices SET happened_at = '2024-12-01T10:00:00.000' WHERE id = 'a'"));
         }},
        {"line quantity to zero",
         [&] { db().execute(QStringLiteral("UPDATE v2_invoice_items SET quantity = 0 WHERE id = 'c1'")); }},
        {"return turned into a sale",
         [&] { db().execute(QStringLiteral("UPDATE v2_invoices SET invoice_type = 'SALE' WHERE id = 'r'")); }},
        {"line moved to another product",
         [&] {
             db().execute(QStringLiteral(
                 "UPDATE v2_invoice_items SET product_id = 'p3', firebase_product_doc_id = 'p3' WHERE id = 'r1'"));
         }},
        {"invoice removed", [&] { db().execute(QStringLiteral("DELETE FROM v2_invoices WHERE id = 'a'")); }},
        {"deleted sale restored",
         [&] { db().execute(QStringLiteral("UPDATE v2_invoices SET is_deleted = 0 WHERE id = 'b'")); }},
        {"invoice renamed, then its lines",
         [&] {
             // Between the two updates the lines name an invoice that no longer exists, so p1
             // drops out of the aggregate and returns with the second update.
             db().execute(QStringLiteral("UPDATE v2_invoices SET id = 'b-server' WHERE id = 'b'"));
             db().execute(QStringLiteral("UPDATE v2_invoice_items SET invoice_id = 'b-server' WHERE invoice_id = 'b'"));
         }},
    };
    for (const auto& [name, write] : steps) {
        write();
        expectSameAsAllLines(name);
    }
}

TEST_F(LocalProductLastSalesTest, AFileWrittenBeforeTheTableExistedIsFilledWhenOpened) {
    sale(QStringLiteral("a"), QStringLiteral("2025-01-01T10:00:00.000"));
    line(QStringLiteral("a1"), QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("شاي"),
         QStringLiteral("مشروبات"));
    // The insert triggers go along with the table, so invoice b and its line are stored unrecorded
    // and it is left to install() to bring them in.
    db().execute(QStringLiteral("DROP TABLE local_product_last_sales"));
    for (const char* name : {"trg_last_sales_item_insert", "trg_last_sales_invoice_insert"})
        db().execute(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(name)));
    sale(QStringLiteral("b"), QStringLiteral("2025-02-01T10:00:00.000"));
    line(QStringLiteral("b1"), QStringLiteral("b"), QStringLiteral("p1"), QStringLiteral("شاي"),
         QStringLiteral("مشروبات"));

    LocalProductLastSales::install(db());
    expectSameAsAllLines("filled");
    // p1 is the single group here. value(0) gives a default Group if the list is empty, so an
    // unfilled table fails this check without reading out of range. The date is that of b, written
    // while the table was gone.
    EXPECT_EQ(LocalProductLastSales::read(db(), kSalesShop).value(0).lastSale.toString(),
              QStringLiteral("2025-02-01T10:00:00.000"));
}

} // namespace
