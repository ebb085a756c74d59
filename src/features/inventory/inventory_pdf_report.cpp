/*
 * Turns an inventory snapshot into a print document made of header values, a list of tables and a
 * block of summary lines. Each chosen section sorts its own copy of its snapshot list, then adds
 * its tables to the shared document and one line to the shared summary, so the order of those
 * calls fixes the order of both. Stock lines pass through one writer, which masks the figures that
 * come from buy prices when costs may not be seen. The document step takes that permission and the
 * time as arguments, while the build step reads them for the current user and renders the result
 * to bytes.
 */
#include "features/inventory/inventory_pdf_report.h"

#include "errors/tavlem_error.h"
#include "printing/print_document.h"
#include "printing/print_kind.h"
#include "services/permission_access.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
const QString kMasked = QStringLiteral("محجوب");
// The cells built in StockWriter::table use these same keys, so a column renamed here has to be
// renamed there too.
const QStringList kStockColumns{"name", "category", "barcode", "qty", "buy", "sell", "buyTotal", "sellTotal"};

// One row of a stock table, from a product or a warehouse's stock row.
struct StockLine {
    QString name;
    QString category;
    QString barcode;
    double quantity = 0;
    // Price of a single unit, as is the sell price below; a line's value is the price times its
    // quantity.
    double buy = 0;
    double sell = 0;
};

// Holds one cost permission for the whole report, so that a table's caption and its cells are
// masked alike.
class StockWriter {
public:
    explicit StockWriter(bool costVisible) : m_costVisible(costVisible) {}

    // Only the text is masked, since sums are still worked out from the real prices. A figure from
    // which a cost could be worked out has to be passed through here before it is printed.
    QString cost(double value) const { return m_costVisible ? printMoney(value) : kMasked; }

    // "المنتجات: n | الكمية: q | شراء: b | بيع: s" of the lines, with their buy and sell sums.
    QString totals(const QList<StockLine>& lines, double* buySum = nullptr, double* sellSum = nullptr) const {
        // Two pieces bought at 10 and sold at 15, with three bought at 4 and sold at 6, give
        // quantity 5, buy 2*10 + 3*4 = 32 and sell 2*15 + 3*6 = 48.
        double quantity = 0, buy = 0, sell = 0;
        for (const StockLine& line : lines) {
            quantity += line.quantity;
            buy += line.buy * line.quantity;
            sell += line.quantity * line.sell;
        }
        // These sums go out unmasked whatever the permission, so the caller must mask what it
        // prints from them.
        if (buySum) *buySum = buy;
        if (sellSum) *sellSum = sell;
        // The three texts go in with a single arg() call, so a percent sign followed by a digit in
        // one of them is not taken for a place marker.
        return QStringLiteral("المنتجات: %1 | الكمية: %2 | شراء: %3 | بيع: %4")
            .arg(lines.size())
            .arg(printMoney(quantity), cost(buy), printMoney(sell));
    }

    // The totals form the caption's second line. An empty list still gives a table, with zero
    // totals and no rows.
    PrintTableData table(const QString& caption, const QList<StockLine>& lines) const {
        PrintTableData table{caption + QLatin1Char('\n') + totals(lines), kStockColumns, {}};
        table.rows.reserve(lines.size());
        for (const StockLine& line : lines)
            table.rows.append({{"name", line.name},
                               {"category", line.category},
                               {"barcode", line.barcode},
                               {"qty", printMoney(line.quantity)},
                               {"buy", cost(line.buy)},
                               {"sell", printMoney(line.sell)},
                               {"buyTotal", cost(line.buy * line.quantity)},
                               {"sellTotal", printMoney(line.quantity * line.sell)}});
        return table;
    }

private:
    bool m_costVisible;
};

// An absent text and a blank one both come out empty, so callers need only one test.
QString trimmed(const std::optional<QString>& text) { return text.value_or(QString()).trimmed(); }

// Sorts in place, which is why callers pass a copy of the snapshot's list. Items with equal keys
// keep the order they were read in, and text keys compare by character code, not by the rules of a
// language.
template <class T, class Key>
void sortBy(QList<T>& items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&key](const T& a, const T& b) { return key(a) < key(b); });
}

// The category column gets the classification and the group, because the product's own category
// already heads its table. "A" with "B" gives "A / B", and a blank one is left out together with
// its separator.
StockLine productLine(const ProductModel& product) {
    QStringList kinds;
    for (const QString& part : {trimmed(product.classificationName), trimmed(product.groupName)})
        if (!part.isEmpty()) kinds << part;
    // Filled by position, so the order must follow StockLine's fields: two prices swapped here
    // would still compile.
    return {product.name,
            kinds.join(QStringLiteral(" / ")),
            product.barcode.value_or(QString()),
            product.count,
            product.priceBuy,
            product.priceSell};
}

// Products with a blank category share one label, and so one table.
QString groupLabel(const ProductModel& product) {
    const QString name = product.categoryName.trimmed();
    return name.isEmpty() ? QStringLiteral("بدون قسم") : name;
}

// Makes one table for each label, with labels taken from the category list and from the products.
// A category without products thus gets an empty table, and a product whose category is not in the
// list still appears.
void addMainStock(const InventoryPdfSnapshot& snapshot, const StockWriter& writer, PrintDocumentData& doc,
                  QStringList& summary) {
    QList<ProductModel> products = snapshot.products;
    // Sorting before the grouping leaves each group's lines in name order with no sort of their
    // own.
    sortBy(products, [](const ProductModel& p) { return p.name; });
    QSet<QString> labels;
    // Trimmed just as groupLabel() trims, so that a category and its products meet under one
    // label; the set then counts it once.
    for (const CategoryModel& category : snapshot.categories)
        if (!category.name.trimmed().isEmpty()) labels.insert(category.name.trimmed());
    QHash<QString, QList<StockLine>> groups;
    QList<StockLine> all;
    all.reserve(products.size());
    for (const ProductModel& product : products) {
        const QString label = groupLabel(product);
        labels.insert(label);
        all.append(productLine(product));
        groups[label].append(all.constLast());
    }
    QStringList ordered(labels.cbegin(), labels.cend());
    // A hash set has no stable order, so without this sort the tables could change places from run
    // to run.
    std::sort(ordered.begin(), ordered.end());
    double buy = 0, sell = 0;
    const QString totals = writer.totals(all, &buy, &sell);
    // The margin is sell value less buy value, such as 48 - 32 = 16. It is masked like a cost
    // because the sell sum is printed openly, and the two together would give the buy sum away.
    summary << QStringLiteral("البضاعة الرئيسية | الأقسام: %1 | %2 | هامش متوقع: %3")
                   .arg(ordered.size())
                   .arg(totals, writer.cost(sell - buy));
    // value() returns an empty list for a label that has no products.
    for (const QString& label : ordered)
        doc.tables.append(writer.table(QStringLiteral("البضاعة الرئيسية - ") + label, groups.value(label)));
}

void addWarehouses(const InventoryPdfSnapshot& snapshot, const StockWriter& writer, PrintDocumentData& doc,
                   QStringList& summary) {
    QList<InventoryWarehousePdfSnapshot> warehouses = snapshot.warehouses;
    sortBy(warehouses, [](const InventoryWarehousePdfSnapshot& w) { return w.warehouse.name; });
    double pieces = 0;
    // Adds up the rows of all warehouses, so a product stocked in two of them counts with both
    // quantities.
    for (const InventoryWarehousePdfSnapshot& warehouse : warehouses)
        for (const WarehouseProductStockModel& stock : warehouse.stocks) pieces += stock.quantity;
    summary << QStringLiteral("عدد المخازن: %1 | قطع المخازن: %2").arg(warehouses.size()).arg(printMoney(pieces));
    // Each warehouse keeps a table of its own, even with no stock or with the same name as
    // another.
    for (const InventoryWarehousePdfSnapshot& warehouse : warehouses) {
        QList<WarehouseProductStockModel> stocks = warehouse.stocks;
        sortBy(stocks, [](const WarehouseProductStockModel& s) { return s.name; });
        QList<StockLine> lines;
        lines.reserve(stocks.size());
        for (const WarehouseProductStockModel& stock : stocks)
            lines.append({stock.name, stock.displayCategoryName(), stock.barcode.value_or(QString()), stock.quantity,
                          stock.priceBuy, stock.priceSell});
        doc.tables.append(writer.table(QStringLiteral("مخزن: ") + warehouse.warehouse.name, lines));
    }
}

// Limit less usage, never below zero.
QString remaining(double limit, double usage) { return printMoney(std::max(0.0, limit - usage)); }

// Takes no StockWriter, so balances and limits are printed whatever the cost permission is. With
// no wallets the section still adds its summary line and an empty table.
void addWallets(const InventoryPdfSnapshot& snapshot, PrintDocumentData& doc, QStringList& summary) {
    QList<WalletModel> wallets = snapshot.wallets;
    sortBy(wallets, [](const WalletModel& w) { return w.name; });
    double balances = 0;
    PrintTableData table{QStringLiteral("المحافظ"),
                         {"name", "balance", "dailyLimit", "dailyUsage", "dailyRemaining", "monthlyLimit",
                          "monthlyUsage", "monthlyRemaining"},
                         {}};
    for (const WalletModel& wallet : wallets) {
        balances += wallet.currentBalance;
        // What remains stops at zero: a limit of 1000 shows 700 after a usage of 300, and 0 after
        // 1200.
        table.rows.append({{"name", wallet.name},
                           {"balance", printMoney(wallet.currentBalance)},
                           {"dailyLimit", printMoney(wallet.maxDailyLimit)},
                           {"dailyUsage", printMoney(wallet.dailyUsage)},
                           {"dailyRemaining", remaining(wallet.maxDailyLimit, wallet.dailyUsage)},
                           {"monthlyLimit", printMoney(wallet.maxMonthlyLimit)},
                           {"monthlyUsage", printMoney(wallet.monthlyUsage)},
                           {"monthlyRemaining", remaining(wallet.maxMonthlyLimit, wallet.monthlyUsage)}});
    }
    summary << QStringLiteral("المحافظ: %1 | إجمالي الأرصدة: %2").arg(wallets.size()).arg(printMoney(balances));
    doc.tables.append(table);
}

// Follows the wallets' pattern: the balances are summed while the rows are built, and the summary
// line is added even when there are no machines.
void addMachines(const InventoryPdfSnapshot& snapshot, PrintDocumentData& doc, QStringList& summary) {
    QList<POSMachineModel> machines = snapshot.machines;
    sortBy(machines, [](const POSMachineModel& m) { return m.name; });
    double balances = 0;
    PrintTableData table{QStringLiteral("ماكينات الدفع"), {"name", "balance"}, {}};
    for (const POSMachineModel& machine : machines) {
        balances += machine.balance;
        table.rows.append({{"name", machine.name}, {"balance", printMoney(machine.balance)}});
    }
    summary << QStringLiteral("ماكينات الدفع: %1 | إجمالي الأرصدة: %2").arg(machines.size()).arg(printMoney(balances));
    doc.tables.append(table);
}
} // namespace

// Built on the first call and then kept, so callers may hold the reference. A new section has to
// be added here by hand as well as to the enum.
const QList<InventoryPdfSection>& InventoryPdfSections::all() {
    static const QList<InventoryPdfSection> sections{InventoryPdfSection::mainStock, InventoryPdfSection::warehouses,
                                                     InventoryPdfSection::wallets, InventoryPdfSection::machines};
    return sections;
}

QString InventoryPdfSections::label(InventoryPdfSection section) {
    // With no default case, a compiler that checks enum switches can point out a section that was
    // added but not handled.
    switch (section) {
    case InventoryPdfSection::mainStock:
        return QStringLiteral("البضاعة الرئيسية");
    case InventoryPdfSection::warehouses:
        return QStringLiteral("المخازن الفرعية");
    case InventoryPdfSection::wallets:
        return QStringLiteral("المحافظ");
    case InventoryPdfSection::machines:
        return QStringLiteral("ماكينات الدفع");
    }
    return {};
}

QString InventoryPdfSections::icon(InventoryPdfSection section) {
    switch (section) {
    case InventoryPdfSection::mainStock:
        return QStringLiteral("📦");
    case InventoryPdfSection::warehouses:
        return QStringLiteral("🏬");
    case InventoryPdfSection::wallets:
        return QStringLiteral("👛");
    case InventoryPdfSection::machines:
        return QStringLiteral("💳");
    }
    return {};
}

// Spells the enumerator itself, so a rename in the enum has to be repeated here.
QString InventoryPdfSections::valueName(InventoryPdfSection section) {
    switch (section) {
    case InventoryPdfSection::mainStock:
        return QStringLiteral("mainStock");
    case InventoryPdfSection::warehouses:
        return QStringLiteral("warehouses");
    case InventoryPdfSection::wallets:
        return QStringLiteral("wallets");
    case InventoryPdfSection::machines:
        return QStringLiteral("machines");
    }
    return {};
}

PrintDocumentData InventoryPdfReport::document(const QList<InventoryPdfSection>& sections,
                                               const InventoryPdfSnapshot& snapshot, const Context& context) {
    if (sections.isEmpty()) throw InvalidArgumentError(QStringLiteral("يجب اختيار بيانات واحدة على الأقل"));
    PrintDocumentData doc;
    QStringList summary;
    const StockWriter writer(context.costVisible);
    // Testing for each section in turn, rather than walking the list, keeps the tables in a fixed
    // order and adds a section once even if it was chosen twice.
    if (sections.contains(InventoryPdfSection::mainStock)) addMainStock(snapshot, writer, doc, summary);
    if (sections.contains(InventoryPdfSection::warehouses)) addWarehouses(snapshot, writer, doc, summary);
    if (sections.contains(InventoryPdfSection::wallets)) addWallets(snapshot, doc, summary);
    if (sections.contains(InventoryPdfSection::machines)) addMachines(snapshot, doc, summary);
    QStringList selection;
    // Unlike the tables, these labels follow the caller's order: wallets chosen before main stock
    // are named first here, though their table comes last.
    for (InventoryPdfSection section : sections) selection << InventoryPdfSections::label(section);
    // The "number" value carries the joined section labels, not a number.
    doc.values = {{"title", QStringLiteral("تقرير المخزون")},
                  {"number", selection.join(QStringLiteral(" - "))},
                  {"date", printDate(context.now)},
                  {"summary", summary.join(QLatin1Char('\n'))}};
    return doc;
}

QByteArray InventoryPdfReport::build(const QList<InventoryPdfSection>& sections, const InventoryPdfSnapshot& snapshot) {
    // Permission and time are read once, so the whole report is built under the same pair.
    const Context context{PermissionAccess::can(QStringLiteral("data.cost.view")), QDateTime::currentDateTime()};
    return PrintDocument::build(PrintKind::inventory, {document(sections, snapshot, context)});
}
