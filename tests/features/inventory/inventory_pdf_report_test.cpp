// The inventory report: its tables and summary lines for the chosen sections,
// and the export from the page's tool, keys only, to the preview page.
#include "inventory_keys_fixture.h"

#include "errors/tavlem_error.h"
#include "features/inventory/inventory_pdf_export.h"
#include "repositories/product_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/warehouse_repository.h"
#include "support/screenshots.h"
#include "ui/widgets/routed_pdf_preview.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QCheckBox>
#include <QPdfDocument>
#include <QRegularExpression>

namespace {
using Section = InventoryPdfSection;

// Fields not set here keep the model's defaults; a test that needs a barcode, classification or
// group adds it afterwards.
ProductModel reportProduct(const QString& name, const QString& category, double count, double buy, double sell) {
    ProductModel product;
    product.name = name;
    product.categoryName = category;
    product.count = count;
    product.priceBuy = buy;
    product.priceSell = sell;
    return product;
}

// The monthly figures are fixed at -50 used of 100, so every wallet made here also exercises a
// negative usage.
WalletModel reportWallet(const QString& name, double balance, double dailyUsage, double dailyLimit) {
    WalletModel wallet;
    wallet.name = name;
    wallet.currentBalance = balance;
    wallet.dailyUsage = dailyUsage;
    wallet.maxDailyLimit = dailyLimit;
    wallet.monthlyUsage = -50;
    wallet.maxMonthlyLimit = 100;
    return wallet;
}

// A fixed time makes the printed date comparable, and its one-digit month, day, hour and minute
// show the padding with zeros.
const QDateTime kReportTime(QDate(2026, 3, 7), QTime(9, 5));

// Costs are shown unless a test passes false, which stands for a user without the cost right.
PrintDocumentData reportOf(const QList<Section>& sections, const InventoryPdfSnapshot& snapshot, bool cost = true) {
    return InventoryPdfReport::document(sections, snapshot, {cost, kReportTime});
}

QStringList tableTitles(const PrintDocumentData& doc) {
    QStringList titles;
    for (const PrintTableData& table : doc.tables) titles << table.title;
    return titles;
}
} // namespace

// The products and machines are handed over in reverse of the expected order, so the checks on the
// rows also prove the sorting.
TEST(InventoryPdfDocument, MainStockAndMachinesGiveTheSelectionLineTheSummaryAndOneTablePerGroup) {
    InventoryPdfSnapshot snapshot;
    // An empty category and one made of blanks both mean no category, so the two products share
    // one group and the summary counts a single section.
    snapshot.products = {reportProduct(QStringLiteral("ب"), QString(), 3, 10, 15),
                         reportProduct(QStringLiteral("أ"), QStringLiteral("  "), 2, 5, 8)};
    snapshot.machines = {POSMachineModel{QStringLiteral("m2"), {}, QStringLiteral("فوري"), 300},
                         POSMachineModel{QStringLiteral("m1"), {}, QStringLiteral("أمان"), 20.5}};
    const PrintDocumentData doc = reportOf({Section::mainStock, Section::machines}, snapshot);
    EXPECT_EQ(doc.values.value("title"), QStringLiteral("تقرير المخزون"));
    EXPECT_EQ(doc.values.value("number"), QStringLiteral("البضاعة الرئيسية - ماكينات الدفع"));
    EXPECT_EQ(doc.values.value("date"), QStringLiteral("2026/03/07 09:05"));
    EXPECT_EQ(doc.copies, 1);
    // Quantity 3 + 2 = 5, buy 3 x 10 + 2 x 5 = 40, sell 3 x 15 + 2 x 8 = 61, margin 61 - 40 = 21.
    // The machines add up to 300 + 20.5 = 320.50.
    EXPECT_EQ(doc.values.value("summary"),
              QStringLiteral("البضاعة الرئيسية | الأقسام: 1 | المنتجات: 2 | الكمية: 5.00 | شراء: 40.00 | بيع: 61.00 | "
                             "هامش متوقع: 21.00\nماكينات الدفع: 2 | إجمالي الأرصدة: 320.50"));
    ASSERT_EQ(doc.tables.size(), 2);
    const PrintTableData& stock = doc.tables[0];
    EXPECT_EQ(stock.title,
              QStringLiteral("البضاعة الرئيسية - بدون قسم\nالمنتجات: 2 | الكمية: 5.00 | شراء: 40.00 | بيع: 61.00"));
    EXPECT_EQ(stock.columns,
              (QStringList{"name", "category", "barcode", "qty", "buy", "sell", "buyTotal", "sellTotal"}));
    ASSERT_EQ(stock.rows.size(), 2);
    EXPECT_EQ(stock.rows[0].value("name"), QStringLiteral("أ")); // by character code
    // Row 1 is the product with three pieces: 3 x 10 = 30 to buy and 3 x 15 = 45 to sell.
    EXPECT_EQ(stock.rows[1].value("buyTotal"), QStringLiteral("30.00"));
    EXPECT_EQ(stock.rows[1].value("sellTotal"), QStringLiteral("45.00"));
    EXPECT_EQ(doc.tables[1].title, QStringLiteral("ماكينات الدفع"));
    EXPECT_EQ(doc.tables[1].rows[0].value("name"), QStringLiteral("أمان"));
    EXPECT_EQ(doc.tables[1].rows[0].value("balance"), QStringLiteral("20.50"));

    // Without the cost right every buy figure and the margin are masked; the rest stays.
    const PrintDocumentData masked = reportOf({Section::mainStock}, snapshot, false);
    // The margin has to be masked along with the buy total, since the sell total less the margin
    // would give it away.
    EXPECT_EQ(masked.values.value("summary"),
              QStringLiteral("البضاعة الرئيسية | الأقسام: 1 | المنتجات: 2 | الكمية: 5.00 | شراء: محجوب | بيع: 61.00 | "
                             "هامش متوقع: محجوب"));
    for (const auto& row : masked.tables[0].rows) {
        EXPECT_EQ(row.value("buy"), QStringLiteral("محجوب"));
        EXPECT_EQ(row.value("buyTotal"), QStringLiteral("محجوب"));
        EXPECT_NE(row.value("sellTotal"), QStringLiteral("محجوب"));
    }
    // An empty selection is an error for the caller, not an empty report.
    EXPECT_THROW(reportOf({}, snapshot), InvalidArgumentError);
}

TEST(InventoryPdfDocument, GroupsCellsWarehousesAndWalletsFollowTheirRules) {
    InventoryPdfSnapshot snapshot;
    // The second category has blanks around its name and no products; its table title must come
    // out trimmed.
    snapshot.categories = {CategoryModel{QStringLiteral("c1"), QStringLiteral("شواحن")},
                           CategoryModel{QStringLiteral("c2"), QStringLiteral(" فارغ ")}};
    // The trailing blank in the category must not split this product from the stored category. The
    // classification is padded and the group is all blanks, to see how each reaches the category
    // cell.
    ProductModel classified = reportProduct(QStringLiteral("كابل"), QStringLiteral("شواحن "), 1, 2, 3);
    classified.classificationName = QStringLiteral(" سريع ");
    classified.groupName = QStringLiteral("  ");
    classified.barcode = QStringLiteral("123");
    // Neither spelling of this category is among the stored ones, so groups must come from the
    // products as well as from the category list.
    snapshot.products = {classified, reportProduct(QStringLiteral("x"), QStringLiteral("Cables"), 1, 1, 1),
                         reportProduct(QStringLiteral("y"), QStringLiteral("cables"), 1, 1, 1)};
    snapshot.wallets = {reportWallet(QStringLiteral("فودافون"), 1234.5, 1200, 1000)};
    const PrintDocumentData doc = reportOf({Section::wallets, Section::mainStock, Section::warehouses}, snapshot);
    // Letter case makes two groups; an empty category still gets its table.
    EXPECT_EQ(
        tableTitles(doc).mid(0, 4),
        (QStringList{QStringLiteral("البضاعة الرئيسية - Cables\nالمنتجات: 1 | الكمية: 1.00 | شراء: 1.00 | بيع: 1.00"),
                     QStringLiteral("البضاعة الرئيسية - cables\nالمنتجات: 1 | الكمية: 1.00 | شراء: 1.00 | بيع: 1.00"),
                     QStringLiteral("البضاعة الرئيسية - شواحن\nالمنتجات: 1 | الكمية: 1.00 | شراء: 2.00 | بيع: 3.00"),
                     QStringLiteral("البضاعة الرئيسية - فارغ\nالمنتجات: 0 | الكمية: 0.00 | شراء: 0.00 | بيع: 0.00")}));
    // The empty category's table has its title with zeros and no rows.
    EXPECT_TRUE(doc.tables[3].rows.isEmpty());
    // Table 2 is the group that holds the classified product. Its category cell shows the trimmed
    // classification, and the blank group leaves no trace.
    EXPECT_EQ(doc.tables[2].rows[0].value("category"), QStringLiteral("سريع"));
    EXPECT_EQ(doc.tables[2].rows[0].value("barcode"), QStringLiteral("123"));
    // The selection line keeps the order of choosing; the sections keep the report's order.
    EXPECT_EQ(doc.values.value("number"), QStringLiteral("المحافظ - البضاعة الرئيسية - المخازن الفرعية"));
    // One summary line per chosen section: main stock, warehouses, wallets, although the wallets
    // were chosen first.
    const QStringList summary = doc.values.value("summary").split('\n');
    ASSERT_EQ(summary.size(), 3);
    // With no warehouses in the snapshot the section still gets its line, with zeros.
    EXPECT_EQ(summary[1], QStringLiteral("عدد المخازن: 0 | قطع المخازن: 0.00"));
    EXPECT_EQ(summary[2], QStringLiteral("المحافظ: 1 | إجمالي الأرصدة: 1234.50"));
    // The wallets come last in the report, so their table is the last one.
    const auto& wallet = doc.tables.last().rows.value(0);
    // 1000 - 1200 would be -200, and the remainder stops at zero.
    EXPECT_EQ(wallet.value("dailyRemaining"), QStringLiteral("0.00"));     // usage above the limit
    // 100 - (-50) = 150: there is a floor at zero but no cap at the limit.
    EXPECT_EQ(wallet.value("monthlyRemaining"), QStringLiteral("150.00")); // negative usage: above the limit

    // Warehouses by name, rows by product name, the warehouse's own category first.
    WarehouseProductStockModel cable{.name = QStringLiteral("كابل"),
                                     .categoryName = QStringLiteral("شواحن"),
                                     .warehouseCategoryName = QStringLiteral(" رف 1 "),
                                     .priceBuy = 4,
                                     .priceSell = 6,
                                     .quantity = 2.5};
    // This one has a blank category and no warehouse category, so its cell must fall back to the
    // text for no category.
    WarehouseProductStockModel adapter{.name = QStringLiteral("رأس"),
                                       .categoryName = QStringLiteral(" "),
                                       .priceBuy = 1,
                                       .priceSell = 2,
                                       .quantity = 1};
    // The warehouses are given against their name order, and the first by name is empty.
    snapshot.warehouses = {{WarehouseModel{QStringLiteral("w2"), QStringLiteral("مخزن ب")}, {cable, adapter}},
                           {WarehouseModel{QStringLiteral("w1"), QStringLiteral("مخزن أ")}, {}}};
    const PrintDocumentData stores = reportOf({Section::warehouses}, snapshot);
    // 2.5 + 1 = 3.50 pieces over both warehouses.
    EXPECT_EQ(stores.values.value("summary"), QStringLiteral("عدد المخازن: 2 | قطع المخازن: 3.50"));
    ASSERT_EQ(stores.tables.size(), 2);
    // A warehouse without stock keeps its table, with zeros in the title.
    EXPECT_EQ(stores.tables[0].title,
              QStringLiteral("مخزن: مخزن أ\nالمنتجات: 0 | الكمية: 0.00 | شراء: 0.00 | بيع: 0.00"));
    // Buy 2.5 x 4 + 1 x 1 = 11 and sell 2.5 x 6 + 1 x 2 = 17.
    EXPECT_EQ(stores.tables[1].title,
              QStringLiteral("مخزن: مخزن ب\nالمنتجات: 2 | الكمية: 3.50 | شراء: 11.00 | بيع: 17.00"));
    EXPECT_EQ(stores.tables[1].rows[0].value("category"), QStringLiteral("بدون قسم"));
    EXPECT_EQ(stores.tables[1].rows[1].value("category"), QStringLiteral("رف 1"));
    EXPECT_EQ(stores.tables[1].rows[1].value("qty"), QStringLiteral("2.50"));
}

// Two lookups for the options sheet: one answers at once, for checks that no sheet is open, and
// one waits, for use after the key press that opens it.
class InventoryPdfExportTest : public InventoryKeysTest {
protected:
    InventoryPdfOptionsSheet* shownOptions() const {
        for (auto* sheet : window->findChildren<InventoryPdfOptionsSheet*>())
            if (sheet->isVisible()) return sheet;
        return nullptr;
    }
    // The result is looked up again after the wait, so a sheet that never came gives null and the
    // caller's ASSERT stops the test.
    InventoryPdfOptionsSheet* optionsSheet() {
        waitUntil([&] { return shownOptions() != nullptr; });
        return shownOptions();
    }
};

// Walks one page through a whole export, then a refused second one, then a dismissed sheet. The
// busy state is checked at each stage because it decides whether the tool reacts.
TEST_F(InventoryPdfExportTest, TheToolAsksForSectionsAndShowsTheReportOnItsPreviewPage) {
    auto products = m_registry.find<ProductRepository>();
    // The goods are stored before the page opens, and awaitTask lets each write finish before the
    // next begins.
    awaitTask(products->upsertProduct(QStringLiteral("p1"), reportProduct(QStringLiteral("ب"), QString(), 3, 10, 15)));
    awaitTask(products->upsertProduct(QStringLiteral("p2"), reportProduct(QStringLiteral("أ"), QString(), 2, 5, 8)));
    awaitTask(m_registry.find<POSMachineRepository>()->add(QStringLiteral("فوري")));
    openPage();
    EXPECT_EQ(inventory->reportTool()->text(), QStringLiteral("📄 تقرير PDF"));
    activate(inventory->reportTool());
    InventoryPdfOptionsSheet* sheet = optionsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(inventory->isExportBusy()); // clear while the sheet is open
    // The tiles count what is stored: two products, one machine, no warehouse.
    EXPECT_EQ(sheet->sectionTile(Section::mainStock)->text(), QStringLiteral("📦 البضاعة الرئيسية\n2 منتج"));
    EXPECT_EQ(sheet->sectionTile(Section::machines)->text(), QStringLiteral("💳 ماكينات الدفع\n1 ماكينة"));
    EXPECT_EQ(sheet->sectionTile(Section::warehouses)->text(), QStringLiteral("🏬 المخازن الفرعية\n0 مخزن • 0 منتج"));
    EXPECT_EQ(sheet->allTile()->checkState(), Qt::Checked);
    // The sheet opens with all four sections chosen, and the button carries their number.
    EXPECT_EQ(sheet->createButton()->text(), QStringLiteral("📄 إنشاء ملف PDF (4)"));
    saveScreenshot(window.get(), QStringLiteral("inventory-report-options"));

    // "تحديد الكل" clears a full set; ticking adds at the end.
    activate(sheet->allTile());
    EXPECT_TRUE(sheet->chosen().isEmpty());
    EXPECT_EQ(sheet->allTile()->checkState(), Qt::Unchecked);
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    EXPECT_EQ(sheet->createButton()->text(), QStringLiteral("📄 اختر بيانات التقرير"));
    activate(sheet->sectionTile(Section::machines));
    activate(sheet->sectionTile(Section::mainStock));
    // The chosen list follows the order of ticking, not the order on the sheet; the report's
    // selection line is built from that order.
    EXPECT_EQ(sheet->chosen(), (QList<Section>{Section::machines, Section::mainStock}));
    EXPECT_EQ(sheet->allTile()->checkState(), Qt::PartiallyChecked);
    // From a mixed state "تحديد الكل" restores the standard order.
    activate(sheet->allTile());
    EXPECT_EQ(sheet->chosen(), InventoryPdfSections::all());
    // Unticking two of the four leaves the main stock and the machines, hence the 2 on the button.
    activate(sheet->sectionTile(Section::warehouses));
    activate(sheet->sectionTile(Section::wallets));
    EXPECT_EQ(sheet->createButton()->text(), QStringLiteral("📄 إنشاء ملف PDF (2)"));
    activate(sheet->createButton());

    // topPage may still be null or another page; qobject_cast gives null for both, so the wait
    // goes on.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<InventoryPdfPreviewScreen*>(topPage()) != nullptr; }));
    auto* preview = qobject_cast<InventoryPdfPreviewScreen*>(topPage());
    EXPECT_EQ(preview->title(), QStringLiteral("معاينة تقرير المخزون"));
    // The name holds the real time of the export, eight digits and then four, so its shape is
    // checked and not its value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^inventory-report-\\d{8}-\\d{4}\\.pdf$"))
                    .match(preview->fileName())
                    .hasMatch())
        << preview->fileName().toStdString();
    // The page can be on top before its document is loaded; a page count above zero shows that it
    // is.
    ASSERT_TRUE(waitUntil([&] { return preview->preview()->document()->pageCount() > 0; }));
    EXPECT_EQ(preview->preview()->pageFormat().name, QStringLiteral("A4"));
    saveScreenshot(window.get(), QStringLiteral("inventory-report-preview"));

    // Busy until the preview closes: a second export is ignored.
    EXPECT_TRUE(inventory->isExportBusy());
    EXPECT_FALSE(inventory->reportTool()->isEnabled());
    // The tool is disabled, so the export is called directly to test its own guard. The lookup
    // that does not wait is used below, as a waiting one would sit out its full time.
    inventory->exportInventoryPdf();
    processEvents();
    EXPECT_EQ(shownOptions(), nullptr);
    press(Qt::Key_Escape);
    // The preview leaves the stack first and the busy state is waited for separately, since it may
    // clear a little later.
    ASSERT_TRUE(waitUntil([&] { return topPage() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !inventory->isExportBusy(); }));
    EXPECT_TRUE(inventory->reportTool()->isEnabled());

    // A dismissed sheet ends the export quietly.
    activate(inventory->reportTool());
    // The sheet must be open before Escape is sent, otherwise the key would go to the page.
    ASSERT_TRUE(optionsSheet());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shownOptions() == nullptr; }));
    EXPECT_FALSE(inventory->isExportBusy());
    EXPECT_EQ(topPage(), nullptr);
    // Dismissing the sheet is a choice of the user, so no message may appear.
    EXPECT_TRUE(notice().isEmpty());
}

// The report of every section over a warehouse holding stock, opened again and
// again: twice in a row, then the main goods alone, then every section again.
TEST_F(InventoryPdfExportTest, TheReportOpensAgainAndAgainWithWarehouseStock) {
    // Two products with different names and prices go in first, because the transfers below take
    // their stock from the main goods.
    auto products = m_registry.find<ProductRepository>();
    awaitTask(
        products->upsertProduct(QStringLiteral("p1"), reportProduct(QStringLiteral("كابل"), QString(), 5, 10, 15)));
    awaitTask(
        products->upsertProduct(QStringLiteral("p2"), reportProduct(QStringLiteral("شاحن"), QString(), 4, 20, 30)));
    auto warehouses = m_registry.find<WarehouseRepository>();
    const QString store = awaitTask(warehouses->addWarehouse(QStringLiteral("مخزن أ"), std::nullopt));
    // Moving 2 of 5 and 3 of 4 leaves 3 and 1 behind, so both the main stock and the warehouse
    // have rows to print.
    awaitTask(warehouses->transferMainToWarehouse(std::nullopt, QStringLiteral("p1"), store, 2));
    awaitTask(warehouses->transferMainToWarehouse(std::nullopt, QStringLiteral("p2"), store, 3));
    awaitTask(m_registry.find<POSMachineRepository>()->add(QStringLiteral("فوري")));
    openPage();

    // The repeated full run would show state left over from the first one. The narrow run in
    // between checks that its smaller choice does not carry over into the last.
    const QList<QList<Section>> runs{
        InventoryPdfSections::all(), InventoryPdfSections::all(), {Section::mainStock}, InventoryPdfSections::all()};
    for (qsizetype run = 0; run < runs.size(); ++run) {
        SCOPED_TRACE(run);
        activate(inventory->reportTool());
        InventoryPdfOptionsSheet* sheet = optionsSheet();
        ASSERT_TRUE(sheet);
        // The tile counts products, not pieces: 2, although 5 pieces were moved.
        EXPECT_EQ(sheet->sectionTile(Section::warehouses)->text(),
                  QStringLiteral("🏬 المخازن الفرعية\n1 مخزن • 2 منتج"));
        // Each new sheet starts with every section ticked, so a run just unticks what it does not
        // want. A full run touches no tile.
        for (Section section : InventoryPdfSections::all())
            if (!runs[run].contains(section)) activate(sheet->sectionTile(section));
        EXPECT_EQ(sheet->chosen(), runs[run]);
        activate(sheet->createButton());
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<InventoryPdfPreviewScreen*>(topPage()) != nullptr; }));
        auto* preview = qobject_cast<InventoryPdfPreviewScreen*>(topPage());
        // The preview is closed only after its document has loaded, so each round goes through the
        // complete rendering.
        ASSERT_TRUE(waitUntil([&] { return preview->preview()->document()->pageCount() > 0; }));
        press(Qt::Key_Escape);
        // Both conditions are needed before the next round: the tool stays disabled while the
        // export is busy, and the page must be on top again to receive the keys.
        ASSERT_TRUE(waitUntil([&] { return topPage() == nullptr && !inventory->isExportBusy(); }));
    }
    // Checked once after all four runs, so it covers a message still showing at the end.
    EXPECT_TRUE(notice().isEmpty());
}
