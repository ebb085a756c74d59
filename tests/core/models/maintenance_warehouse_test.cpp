/*
 * Covers reading repair jobs, warehouses, stock rows and movements from variant maps whose keys
 * come in several spellings. Repair jobs are read leniently: numbers may arrive as text and
 * unusable ones become 0. Stock and movement rows throw InvalidArgumentError when a quantity is
 * text. The job tests also follow a job through copyWith, toMap and back through fromMap, where
 * the document id does not survive.
 */
#include "errors/tavlem_error.h"
#include "models/maintenance_model.h"
#include "models/warehouse_model.h"

#include <gtest/gtest.h>

// A status that is not blank is trimmed and upper-cased; a blank one gives way to the done flags.
// Of these isDone comes before is_done, so its false hides a true in the other. With neither, the
// job is REPAIRING.
TEST(MaintenanceModel, StatusRules) {
    const struct {
        QVariantMap map;
        const char* status;
        bool done;
    } cases[] = {
        {{{"status", " ready "}}, "READY", true},
        {{{"is_done", "yes"}}, "READY", true},
        {{{"isDone", false}, {"is_done", true}}, "REPAIRING", false},
        {{{"status", ""}, {"isDone", 1}}, "READY", true},
        {{}, "REPAIRING", false},
    };
    for (const auto& c : cases) {
        const MaintenanceModel m = MaintenanceModel::fromMap(c.map);
        EXPECT_EQ(m.status, c.status);
        // isDone() has to agree with the status, whichever key the status was derived from.
        EXPECT_EQ(m.isDone(), c.done);
    }
}

TEST(MaintenanceModel, FromMapFallbacksAndLenientValues) {
    // Many values sit under alternative keys or in loose types: id is preferred to documentId,
    // total_amount fills totalPrice, and paid_amount fills deposit.
    const MaintenanceModel m = MaintenanceModel::fromMap({{"id", "j1"},
                                                          {"documentId", "other"},
                                                          {"used_parts", "شاشة"},
                                                          {"serial_number", "17"},
                                                          {"sim_count", "1.5"},
                                                          {"customerMobile", "010"},
                                                          {"deviceName", "A52"},
                                                          {"total_amount", "350"},
                                                          {"paid_amount", 100},
                                                          {"has_case", 1},
                                                          {"is_pattern", "TRUE"},
                                                          {"created_at", "2026-01-01T08:00:00Z"}});
    EXPECT_EQ(m.documentId, "j1");
    // A single text becomes a list with one part.
    EXPECT_EQ(m.usedParts, QStringList{"شاشة"});
    EXPECT_EQ(m.serialNumber, 17);
    // Text with a fraction is not a whole number: "1.5" gives 0, not 1, and "17.5" below behaves
    // the same.
    EXPECT_EQ(m.simCount, 0);
    EXPECT_EQ(m.customerPhone, "010");
    EXPECT_EQ(m.deviceModel, "A52");
    EXPECT_DOUBLE_EQ(m.totalPrice, 350);
    EXPECT_DOUBLE_EQ(m.deposit, 100);
    EXPECT_TRUE(m.hasCase);
    EXPECT_TRUE(m.isPattern);
    // created_at fills the timestamp when the row has no timestamp key.
    ASSERT_TRUE(m.timestamp);
    EXPECT_EQ(MaintenanceModel::fromMap({{"serial_number", "17.5"}}).serialNumber, 0);
}

TEST(MaintenanceModel, MapFormAndCopyWith) {
    MaintenanceModel job = MaintenanceModel::fromMap({{"customer_name", "منى"},
                                                      {"used_parts", QVariantList{"a", "b"}},
                                                      {"user_id", "shop"},
                                                      {"timestamp", "2026-01-01T00:00:00"}});
    // The user id and timestamp were read into the job, yet toMap leaves both out, along with the
    // document id while that is empty.
    QVariantMap map = job.toMap();
    EXPECT_FALSE(map.contains("firebase_doc_id"));
    EXPECT_FALSE(map.contains("userId"));
    EXPECT_FALSE(map.contains("user_id"));
    EXPECT_FALSE(map.contains("timestamp"));
    // Guards the set of columns: a key added to toMap without a check of its own still shows up
    // here.
    EXPECT_EQ(map.size(), 17);

    // Fields not named in the braces stay unset, and copyWith takes those from the original job.
    const MaintenanceModel ready = job.copyWith({.status = QString("READY")});
    EXPECT_EQ(ready.status, "READY");
    EXPECT_EQ(ready.usedParts, job.usedParts);
    EXPECT_EQ(ready.customerName, job.customerName);
    EXPECT_EQ(ready.userId, job.userId);
    EXPECT_EQ(ready.timestamp, job.timestamp);

    // Once a document id is set, toMap writes it out.
    const MaintenanceModel stored = job.copyWith({.documentId = QString("j9"), .serialNumber = 4});
    map = stored.toMap();
    EXPECT_EQ(map["firebase_doc_id"], "j9");
    // The backend column firebase_doc_id is not one of the id keys fromMap reads.
    const MaintenanceModel back = MaintenanceModel::fromMap(map);
    EXPECT_EQ(back.documentId, "");
    EXPECT_EQ(back.serialNumber, 4);
    // The parts leave as a list and come back as one, in the same order.
    EXPECT_EQ(back.usedParts, job.usedParts);
    EXPECT_EQ(back.customerName, job.customerName);
    EXPECT_EQ(back.status, job.status);
}

TEST(WarehouseModels, StockRowPrefersNestedProduct) {
    // Row and nested product disagree on purpose. Name, selling price and count come from the
    // nested product, but the product id and the quantity belong to the row: "p1" beats "other",
    // and 4 is the stock while 2 is the product's count.
    const WarehouseProductStockModel joined = WarehouseProductStockModel::fromMap(
        {{"product_id", "p1"},
         {"name", "row name"},
         {"quantity", 4.0},
         {"price_sell", 1.0},
         {"v2_products", QVariantMap{{"id", "other"}, {"name", "شاحن"}, {"price_sell", 30.0}, {"count", 2}}}});
    EXPECT_EQ(joined.productId, "p1");
    EXPECT_EQ(joined.name, "شاحن");
    EXPECT_DOUBLE_EQ(joined.priceSell, 30);
    EXPECT_DOUBLE_EQ(joined.count, 2);
    EXPECT_DOUBLE_EQ(joined.quantity, 4);
    // A missing wholesale price stays unset, so it can be told apart from a price of 0.
    EXPECT_FALSE(joined.priceWholesale);

    // A v2_products value that is not a map is ignored, and the row's own fields are used instead
    // of failing.
    const WarehouseProductStockModel flat =
        WarehouseProductStockModel::fromMap({{"v2_products", "not a map"},
                                             {"name", "كابل"},
                                             {"category_name", "  "},
                                             {"price_wholesale", 7},
                                             {"barcode", "b1"},
                                             {"warehouse_category_name", " رف 1 "}});
    EXPECT_EQ(flat.productId, "");
    EXPECT_EQ(flat.name, "كابل");
    EXPECT_EQ(flat.priceWholesale, 7.0);
    EXPECT_EQ(flat.barcode, QString("b1"));
    // The warehouse category is trimmed for display; the category_name beside it holds only
    // spaces.
    EXPECT_EQ(flat.displayCategoryName(), QStringLiteral("رف 1"));
    // Text is refused here even when it reads as a number, unlike the "350" accepted for a repair
    // job.
    EXPECT_THROW(WarehouseProductStockModel::fromMap({{"quantity", "4"}}), InvalidArgumentError);
}

// Names made only of spaces count as missing. With both blank a fixed label is shown, so the
// result is not empty.
TEST(WarehouseModels, DisplayCategoryName) {
    WarehouseProductStockModel s;
    s.warehouseCategoryName = "  ";
    s.categoryName = "   ";
    EXPECT_EQ(s.displayCategoryName(), QStringLiteral("بدون قسم"));
    s.categoryName = " هواتف ";
    EXPECT_EQ(s.displayCategoryName(), QStringLiteral("هواتف"));
}

TEST(WarehouseModels, WarehouseAndMovementRows) {
    EXPECT_FALSE(WarehouseModel::fromMap({{"id", "w"}}).createdAt);
    // An unreadable date is treated like a missing one and does not fail the warehouse row.
    EXPECT_FALSE(WarehouseModel::fromMap({{"created_at", "yesterday"}}).createdAt);
    const WarehouseModel w =
        WarehouseModel::fromMap({{"id", "w"}, {"name", "المخزن"}, {"created_at", "2026-01-01T00:00:00Z"}});
    EXPECT_EQ(w.name, QStringLiteral("المخزن"));
    EXPECT_FALSE(w.notes);
    EXPECT_TRUE(w.createdAt);
    EXPECT_EQ(WarehouseCategoryModel::fromMap({{"name", "رف"}}).name, QStringLiteral("رف"));

    const StockMovementModel m = StockMovementModel::fromMap({{"movement_type", "main_to_warehouse"}, {"note", "x"}});
    EXPECT_EQ(m.movementType, "main_to_warehouse");
    // A missing quantity reads as 0, while one given as text throws at the end of this test.
    EXPECT_DOUBLE_EQ(m.quantity, 0);
    EXPECT_EQ(m.note, QString("x"));
    EXPECT_FALSE(m.productNameSnapshot);
    EXPECT_THROW(StockMovementModel::fromMap({{"quantity", "3"}}), InvalidArgumentError);
}
