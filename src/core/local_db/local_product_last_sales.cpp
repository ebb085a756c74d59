/*
 * Keeps one row per shop, product group and category in a SQLite table, holding the time and
 * columns of the latest live sale. The small helpers return SQL fragments, so the triggers, the
 * first fill and the reads share one definition of a group's key, of a sale's time and of what
 * counts. Once install() has run, writes to v2_invoices and v2_invoice_items fire triggers that
 * either raise a row's time or mark the row stale. The read functions need that table in place;
 * read() and readStale() work out stale rows again from the lines, without writing the result
 * back.
 */
#include "local_db/local_product_last_sales.h"

#include "local_db/store_values.h"

#include <QSet>

namespace {

// A line's group and category key; a null category stays apart from an empty one.
QString groupOf(const QString& line) {
    // The first non-null value wins: a line with a null product_id and the document id 'abc' falls
    // in group 'abc', whatever its name. The final '' keeps the key non-null, as the primary key
    // column requires.
    return QStringLiteral("COALESCE(%1.product_id, %1.firebase_product_doc_id, %1.product_name, '')").arg(line);
}
// In SQL, '=' || NULL is NULL, so a null category gives '', an empty one gives '=' and 'Tea' gives
// '=Tea'.
QString categoryKeyOf(const QString& line) { return QStringLiteral("COALESCE('=' || %1.category_name, '')").arg(line); }

// A line counts when it is live and sells a positive quantity.
QString countsLine(const QString& line) {
    // A null quantity fails the comparison and does not count, while a null is_deleted is taken as
    // live.
    return QStringLiteral("%1.quantity > 0 AND COALESCE(%1.is_deleted, 0) = 0").arg(line);
}
// An invoice counts when it is a live sale.
QString countsInvoice(const QString& invoice) {
    return QStringLiteral("%1.invoice_type = 'SALE' AND COALESCE(%1.is_deleted, 0) = 0").arg(invoice);
}
QString timeOf(const QString& invoice) {
    return QStringLiteral("COALESCE(%1.happened_at, %1.created_at)").arg(invoice);
}

// INSERT ... SELECT matches columns by position, so lineValues() must yield them in exactly this
// order. The stale column is left out, and a new row therefore starts at its default of 0.
const QString kColumns = QStringLiteral(
    "shop_id, product_group, category_key, product_id, firebase_product_doc_id, product_name, category_name, last_sale");

// Raises the groups of the selected lines to their sale time; a time at or
// after a stale row's makes it exact. `select` yields the columns of kColumns.
QString raise(const QString& select) {
    // A comparison with NULL is never true, so the second half is needed to let a first real time
    // replace a kept null one.
    const QString newer =
        QStringLiteral("(excluded.last_sale > last_sale OR (last_sale IS NULL AND excluded.last_sale IS NOT NULL))");
    // `select` must have a WHERE clause, or SQLite may read the ON of ON CONFLICT as a join
    // condition. Unqualified names mean the row as it was before the update, so the order of the
    // assignments does not matter. An equal time clears stale but leaves the kept product columns;
    // a later one replaces them too.
    return QStringLiteral(
               "INSERT INTO local_product_last_sales (%1) %2 "
               "ON CONFLICT (shop_id, product_group, category_key) DO UPDATE SET "
               "stale = CASE WHEN excluded.last_sale >= last_sale THEN 0 ELSE stale END, "
               "product_id = CASE WHEN %3 THEN excluded.product_id ELSE product_id END, "
               "firebase_product_doc_id = CASE WHEN %3 THEN excluded.firebase_product_doc_id "
               "ELSE firebase_product_doc_id END, "
               "product_name = CASE WHEN %3 THEN excluded.product_name ELSE product_name END, "
               "category_name = CASE WHEN %3 THEN excluded.category_name ELSE category_name END, "
               "last_sale = CASE WHEN %3 THEN excluded.last_sale ELSE last_sale END;")
        .arg(kColumns, select, newer);
}

// The columns of kColumns for the line `line` sold at `time`.
QString lineValues(const QString& line, const QString& time) {
    return QStringLiteral(
               "%1.shop_id, %2 AS product_group, %3 AS category_key, %1.product_id, "
               "%1.firebase_product_doc_id, %1.product_name, %1.category_name, %4 AS last_sale")
        .arg(line, groupOf(line), categoryKeyOf(line), time);
}

// The line `line` (a trigger's OLD or NEW) joined to its invoice.
QString raiseLine(const QString& line) {
    // When the invoice is not stored yet this selects nothing, and the invoice's own insert
    // trigger raises its lines later. Lines and invoice can thus be written in either order.
    return raise(QStringLiteral("SELECT %1 FROM v2_invoices v WHERE v.id = %2.invoice_id AND v.shop_id = %2.shop_id "
                                "AND %3 AND %4")
                     .arg(lineValues(line, timeOf(QStringLiteral("v"))), line, countsInvoice(QStringLiteral("v")),
                          countsLine(line)));
}

// The lines of the invoice `invoice` (a trigger's OLD or NEW).
QString raiseInvoice(const QString& invoice) {
    // Two lines of one product give two rows with the same key and time; the second meets the
    // first as a conflict and leaves its columns alone. Both conditions are repeated here because
    // the update trigger's WHEN tests only that something changed.
    return raise(
        QStringLiteral("SELECT %1 FROM v2_invoice_items i WHERE i.shop_id = %2.shop_id AND i.invoice_id = %2.id "
                       "AND %3 AND %4")
            .arg(lineValues(QStringLiteral("i"), timeOf(invoice)), invoice, countsLine(QStringLiteral("i")),
                 countsInvoice(invoice)));
}

// The line `line` goes: its group turns stale when the line may carry its time.
QString dropLine(const QString& line) {
    // Only a line sold at the kept time can have set it: with '2024-05-02' kept, losing a line of
    // '2024-05-01' leaves the row exact. If the invoice is already gone the subquery is NULL and
    // nothing matches; dropInvoice() has then dealt with the lines it still had.
    return QStringLiteral(
               "UPDATE local_product_last_sales SET stale = 1 WHERE stale = 0 AND shop_id = %1.shop_id "
               "AND product_group = %2 AND category_key = %3 AND %4 AND last_sale = "
               "(SELECT %5 FROM v2_invoices v WHERE v.id = %1.invoice_id AND v.shop_id = %1.shop_id AND %6);")
        .arg(line, groupOf(line), categoryKeyOf(line), countsLine(line), timeOf(QStringLiteral("v")),
             countsInvoice(QStringLiteral("v")));
}

QString dropInvoice(const QString& invoice) {
    // The groups are found through the lines still stored under the invoice. A line deleted
    // earlier has been handled by its own trigger, while the invoice could still be looked up.
    return QStringLiteral(
               "UPDATE local_product_last_sales SET stale = 1 WHERE stale = 0 AND %1 AND last_sale = %2 "
               "AND (shop_id, product_group, category_key) IN (SELECT i.shop_id, %3, %4 FROM v2_invoice_items i "
               "WHERE i.shop_id = %5.shop_id AND i.invoice_id = %5.id AND %6);")
        .arg(countsInvoice(invoice), timeOf(invoice), groupOf(QStringLiteral("i")), categoryKeyOf(QStringLiteral("i")),
             invoice, countsLine(QStringLiteral("i")));
}

// "OLD.a IS NOT NEW.a OR ..." over `columns`.
QString changed(std::initializer_list<const char*> columns) {
    // IS NOT treats null as a value: null to 'x' is a change, null to null is none. UPDATE OF
    // fires when a column is merely assigned, so this test spares rows saved again with the same
    // values.
    QStringList parts;
    for (const char* column : columns) parts << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(QLatin1String(column));
    return parts.join(QStringLiteral(" OR "));
}

QStringList triggers() {
    const QString old = QStringLiteral("OLD");
    const QString fresh = QStringLiteral("NEW");
    const auto trigger = [](const char* name, const QString& event, const QString& when, const QString& body) {
        // Each body must end its statements with a semicolon, as raise() and the drop helpers do.
        // IF NOT EXISTS keeps a trigger already stored under the name, so an edited body takes
        // effect only where that name is absent.
        return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 %3 BEGIN %4 END;")
            .arg(QLatin1String(name), event, when.isEmpty() ? QString() : QStringLiteral("FOR EACH ROW WHEN ") + when,
                 body);
    };
    // In the update triggers the drop comes before the raise. Changing the quantity of the latest
    // line from 2 to 3 marks its group stale, then the raise at the same time makes it exact
    // again; the other way round it would stay stale and cost a pass over the lines at each read.
    return {
        trigger("trg_last_sales_item_insert", QStringLiteral("INSERT ON v2_invoice_items"), countsLine(fresh),
                raiseLine(fresh)),
        trigger("trg_last_sales_item_delete", QStringLiteral("DELETE ON v2_invoice_items"), countsLine(old),
                dropLine(old)),
        trigger("trg_last_sales_item_update",
                QStringLiteral("UPDATE OF shop_id, invoice_id, product_id, firebase_product_doc_id, product_name, "
                               "category_name, quantity, is_deleted ON v2_invoice_items"),
                changed({"shop_id", "invoice_id", "product_id", "firebase_product_doc_id", "product_name",
                         "category_name", "quantity", "is_deleted"}),
                dropLine(old) + raiseLine(fresh)),
        trigger("trg_last_sales_invoice_insert", QStringLiteral("INSERT ON v2_invoices"), countsInvoice(fresh),
                raiseInvoice(fresh)),
        trigger("trg_last_sales_invoice_delete", QStringLiteral("DELETE ON v2_invoices"), countsInvoice(old),
                dropInvoice(old)),
        trigger(
            "trg_last_sales_invoice_update",
            QStringLiteral("UPDATE OF id, shop_id, invoice_type, is_deleted, happened_at, created_at ON v2_invoices"),
            changed({"id", "shop_id", "invoice_type", "is_deleted", "happened_at", "created_at"}),
            dropInvoice(old) + raiseInvoice(fresh)),
    };
}

bool tableExists(TavlemDatabaseExecutor& db) {
    return !db.selectOne(QStringLiteral("SELECT 1 AS found FROM sqlite_master WHERE type = 'table' "
                                        "AND name = 'local_product_last_sales'"))
                .isEmpty();
}

// Every group's latest sale, aggregated from all the lines that meet `lines`.
QString allGroups(const QString& lines) {
    // With a single MAX(), SQLite takes the plain columns from a row that holds the maximum, so
    // the product and category names belong to the latest sale. `lines` is pasted in as a
    // condition, and any placeholder in it must be bound by the caller.
    return QStringLiteral(
               "SELECT %1 FROM v2_invoice_items i JOIN v2_invoices v ON v.id = i.invoice_id "
               "AND v.shop_id = i.shop_id WHERE %2 AND %3 AND %4 GROUP BY i.shop_id, %5, %6")
        .arg(lineValues(QStringLiteral("i"), QStringLiteral("MAX(%1)").arg(timeOf(QStringLiteral("v")))), lines,
             countsLine(QStringLiteral("i")), countsInvoice(QStringLiteral("v")), groupOf(QStringLiteral("i")),
             categoryKeyOf(QStringLiteral("i")));
}

using LocalProductLastSales::Group;
using LocalProductLastSales::KeptGroup;

const QString kKeptColumns = QStringLiteral(
    "SELECT product_group, category_key, product_id, firebase_product_doc_id, "
    "product_name, category_name, last_sale, stale FROM local_product_last_sales");

Group groupOfRow(const DbRowView& row) {
    // Filled by position, in the order of Group's fields. It does not read stale, so it serves
    // rows of allGroups() as well as kept ones.
    return Group{row.value(QStringLiteral("product_id")), row.value(QStringLiteral("firebase_product_doc_id")),
                 row.value(QStringLiteral("product_name")), row.value(QStringLiteral("category_name")),
                 row.value(QStringLiteral("last_sale"))};
}

QString keyOf(const DbRowView& row) {
    // The null character keeps the two parts apart: group 'x' with category key '=y' and group
    // 'x=y' with category key '' would otherwise both give 'x=y'.
    return row.value(QStringLiteral("product_group")).toString() + QChar(0) +
           row.value(QStringLiteral("category_key")).toString();
}

KeptGroup keptOfRow(const DbRowView& row) {
    return KeptGroup{keyOf(row), groupOfRow(row), row.value(QStringLiteral("stale")).toInt() != 0};
}

// The `stale` groups aggregated from their lines: a kept time may have gone
// with its line (one pass over the shop's lines; a new sale of the product ends it).
QList<KeptGroup> aggregated(TavlemDatabaseExecutor& db, const QString& shopId, const QSet<QString>& stale) {
    QList<KeptGroup> groups;
    if (stale.isEmpty()) return groups;
    // SQL aggregates the whole shop and the filter runs here. A stale group with no counting line
    // left yields no row, so it is missing from the result.
    db.forEachRow(allGroups(QStringLiteral("i.shop_id = ?")), {shopId}, [&](const DbRowView& row) {
        QString key = keyOf(row);
        // The flag is set by hand because allGroups() has no stale column; the kept row itself
        // stays stale.
        if (stale.contains(key)) groups.append(KeptGroup{std::move(key), groupOfRow(row), true});
    });
    return groups;
}

} // namespace

namespace LocalProductLastSales {

void install(TavlemDatabaseExecutor& db) {
    // Must be asked before the CREATE below, after which the table exists in either case.
    const bool fresh = !tableExists(db);
    db.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS local_product_last_sales (\n"
                       "  shop_id TEXT NOT NULL,\n"
                       "  product_group TEXT NOT NULL,\n"
                       "  category_key TEXT NOT NULL,\n"
                       "  product_id TEXT,\n"
                       "  firebase_product_doc_id TEXT,\n"
                       "  product_name TEXT,\n"
                       "  category_name TEXT,\n"
                       "  last_sale TEXT,\n"
                       "  stale INTEGER NOT NULL DEFAULT 0,\n"
                       "  PRIMARY KEY (shop_id, product_group, category_key)\n"
                       ");"));
    // Loads look the stale groups up on every read.
    db.execute(
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_product_last_sales_stale "
                       "ON local_product_last_sales (shop_id) WHERE stale = 1"));
    // A plain INSERT is enough: the table is empty and the grouping matches the primary key, so no
    // key comes twice. The condition "1" takes the lines of every shop. An existing table is not
    // filled again.
    if (fresh)
        db.execute(QStringLiteral("INSERT INTO local_product_last_sales (%1) %2")
                       .arg(kColumns, allGroups(QStringLiteral("1"))));
    for (const QString& statement : triggers()) db.execute(statement);
}

QList<Group> read(TavlemDatabaseExecutor& db, const QString& shopId) {
    QList<Group> groups;
    QSet<QString> stale;
    // Exact rows go straight to the result and stale ones leave just their key, to be aggregated
    // after this query has ended. The groups come in no set order.
    db.forEachRow(kKeptColumns + QStringLiteral(" WHERE shop_id = ?"), {shopId}, [&](const DbRowView& row) {
        if (row.value(QStringLiteral("stale")).toInt() == 0)
            groups.append(groupOfRow(row));
        else
            stale.insert(keyOf(row));
    });
    if (stale.isEmpty()) return groups;
    for (const KeptGroup& kept : aggregated(db, shopId, stale)) groups.append(kept.group);
    return groups;
}

// Unlike read(), this returns stale groups with their kept time, which is only an upper bound, and
// with the flag set. readStale() gives the recomputed groups under the same keys.
QList<KeptGroup> readKept(TavlemDatabaseExecutor& db, const QString& shopId) {
    QList<KeptGroup> groups;
    // Sized once: each growth of a long list moves every group read so far into fresh memory.
    groups.reserve(
        db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_product_last_sales WHERE shop_id = ?"), {shopId})
            .value(QStringLiteral("n"))
            .toLongLong());
    db.forEachRow(kKeptColumns + QStringLiteral(" WHERE shop_id = ?"), {shopId},
                  [&](const DbRowView& row) { groups.append(keptOfRow(row)); });
    return groups;
}

QList<KeptGroup> readKeptOfLines(TavlemDatabaseExecutor& db, const QString& shopId, const QStringList& invoiceIds,
                                 const QStringList& lineIds) {
    QList<KeptGroup> groups;
    if (invoiceIds.isEmpty() && lineIds.isEmpty()) return groups;
    // Each step is driven from the few ids given (CROSS JOIN keeps that order):
    // looked up by the shop alone, they would walk every line of the shop.
    const QString lineGroup = QStringLiteral("%1 AS product_group, %2 AS category_key")
                                  .arg(groupOf(QStringLiteral("i")), categoryKeyOf(QStringLiteral("i")));
    // ?1 is the shop, ?2 and ?3 the two id lists as JSON. UNION drops duplicates, so a group
    // touched by several lines comes back once. Lines are not tested for being live, so one
    // flagged as deleted still leads to its group; a group without a kept row is left out by the
    // last join.
    const QString sql =
        QStringLiteral(
            "SELECT g.product_group, g.category_key, g.product_id, g.firebase_product_doc_id, g.product_name, "
            "g.category_name, g.last_sale, g.stale FROM ("
            "SELECT %1 FROM json_each(?2) AS j CROSS JOIN v2_invoice_items AS i "
            "ON i.shop_id = ?1 AND i.invoice_id = j.value "
            "UNION SELECT %1 FROM json_each(?3) AS j CROSS JOIN v2_invoice_items AS i "
            "ON i.id = j.value AND i.shop_id = ?1) AS touched "
            "CROSS JOIN local_product_last_sales AS g ON g.shop_id = ?1 "
            "AND g.product_group = touched.product_group AND g.category_key = touched.category_key")
            .arg(lineGroup);
    db.forEachRow(sql, {shopId, StoreValues::jsonList(invoiceIds), StoreValues::jsonList(lineIds)},
                  [&](const DbRowView& row) { groups.append(keptOfRow(row)); });
    return groups;
}

QList<KeptGroup> readStale(TavlemDatabaseExecutor& db, const QString& shopId) {
    QSet<QString> stale;
    // The literal stale = 1 matches the condition of the partial index made in install(), which
    // lets SQLite use it here.
    db.forEachRow(QStringLiteral("SELECT product_group, category_key FROM local_product_last_sales "
                                 "WHERE shop_id = ? AND stale = 1"),
                  {shopId}, [&](const DbRowView& row) { stale.insert(keyOf(row)); });
    return aggregated(db, shopId, stale);
}

} // namespace LocalProductLastSales
