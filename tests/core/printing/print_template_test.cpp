/*
 * Checks print templates from their stored JSON through validation, defaults and row editing to
 * saving and loading. Most tests start from PrintTemplate::defaults or fromJson, change fields,
 * then compare ids, rows or the JSON form. The store tests work through the AppPreferences
 * singleton, so each setting made in a test still applies to the loads after it, and the order of
 * the steps matters.
 */
#include "printing/print_template.h"
#include "errors/tavlem_error.h"
#include "printing/print_template_store.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSizeF>

namespace {

// Text that does not parse gives an empty object, so a typo in a case's JSON shows up as default
// values and not as a parse error.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Lists blocks and columns together, in the order in which the template holds them.
QStringList ids(const PrintTemplate& t) {
    QStringList out;
    for (const PrintField& f : t.fields) out.append(f.id);
    return out;
}

// Gives one string per row with the ids joined by '+', so two blocks sharing a row read as
// "title+number".
QStringList rowIds(const PrintTemplate& t) {
    QStringList out;
    for (const auto& row : t.rows()) {
        QStringList r;
        for (const PrintField* f : row) r.append(f->id);
        out.append(r.join('+'));
    }
    return out;
}

} // namespace

TEST(PrintTemplateJson, ReadsNumbersOnlyAsFiniteJsonNumbersClampedToTheirRanges) {
    // Each case reads one value back through get. Out-of-range numbers move to the nearest limit
    // (width 10 becomes 20, scale 170 becomes 150), and rotation 2.6 rounds to 3. A number written
    // as a string is ignored, so scale "120" stays at 100. The lower limit can depend on the kind:
    // height 5 is kept for an invoice but becomes 15 for an inventory.
    struct Case {
        PrintKind kind;
        const char* json;
        std::function<double(const PrintTemplate&)> get;
        double expected;
    };
    // A missing position is reported as -1. Stored negatives are raised to 0, as the -4 case
    // shows, so -1 can only mean that no position was set.
    const auto position = [](const PrintTemplate& t) { return t.field("title").positionMm.value_or(-1); };
    const std::vector<Case> cases{
        {PrintKind::invoice, R"({"width":10})", [](auto& t) { return t.width; }, 20},
        {PrintKind::invoice, R"({"height":5})", [](auto& t) { return t.height; }, 5},
        {PrintKind::inventory, R"({"height":5})", [](auto& t) { return t.height; }, 15},
        {PrintKind::invoice, R"({"scale":"120"})", [](auto& t) { return t.scale; }, 100},
        {PrintKind::invoice, R"({"scale":170})", [](auto& t) { return t.scale; }, 150},
        {PrintKind::barcode, R"({"rotation":2.6})", [](auto& t) { return t.rotation; }, 3},
        {PrintKind::customerStatement, R"({"right":12})", [](auto& t) { return t.left; }, 3},
        {PrintKind::invoice, R"({"fields":[{"id":"title","positionMm":-4}]})", position, 0},
        {PrintKind::invoice, R"({"fields":[{"id":"title","positionMm":"7"}]})", position, -1},
        {PrintKind::invoice, R"({"fields":[{"id":"title","positionMm":null}]})", position, -1},
        {PrintKind::invoice, R"({"fields":[{"id":"title","size":99}]})", [](auto& t) { return t.field("title").size; },
         32},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.get(PrintTemplate::fromJson(c.kind, parse(c.json))), c.expected) << c.json;
}

TEST(PrintTemplateJson, StoredOrderKeepsEveryDefaultElementAndIgnoresColumns) {
    const PrintTemplate t = PrintTemplate::fromJson(PrintKind::shortages, parse(R"({"fields":[
        {"id":"title"},{"id":"shop"},{"id":"col.qty","visible":false},{"id":"unknown"},{"id":"items","visible":false}]})"));
    // Stored blocks come first in their stored order, then the blocks the JSON left out, then the
    // columns. The unknown id is dropped, and col.qty keeps its place after col.name although only
    // it was stored.
    EXPECT_EQ(ids(t), (QStringList{"title", "shop", "items", "logo", "header", "number", "date", "footer", "col.name",
                                   "col.qty"}));
    // The stored "visible":false is ignored for a column.
    EXPECT_TRUE(t.field("col.qty").visible);
    EXPECT_TRUE(t.field("items").visible); // fixed blocks keep their defaults
    // The JSON gave no label for this block, so the default one remains.
    EXPECT_EQ(t.field("shop").label, "اسم المحل");

    const PrintTemplate receipt = PrintTemplate::fromJson(PrintKind::maintenanceReceipt, parse(R"({"fields":[
        {"id":"total"},{"id":"paid"},{"id":"debt"},{"id":"shop"}]})"));
    // The separate total, paid and debt entries become a single "amounts" block at the place of
    // the first, ahead of shop, and it must not appear three times.
    EXPECT_EQ(ids(receipt).mid(0, 2), (QStringList{"amounts", "shop"}));
    EXPECT_EQ(ids(receipt).count("amounts"), 1);

    const PrintTemplate noFields = PrintTemplate::fromJson(PrintKind::invoice, parse(R"({"width":80})"));
    // Without a "fields" list the default order stands, while the other stored settings still
    // apply.
    EXPECT_EQ(ids(noFields), ids(PrintTemplate::defaults(PrintKind::invoice)));
    EXPECT_EQ(noFields.width, 80);
}

TEST(PrintTemplateJson, RoundTripsThroughTheStoredForm) {
    PrintTemplate t = PrintTemplate::defaults(PrintKind::invoice);
    t.width = 80;
    t.header = "أهلا";
    // Two fields carry the same row value, and one also has a fractional position and its own
    // alignment, so the stored form has to hold more than the plain order.
    t.field("date").row = "number";
    t.field("number").row = "number";
    t.field("number").positionMm = 12.5;
    t.field("number").align = "left";
    const PrintTemplate back = PrintTemplate::fromJson(PrintKind::invoice, t.toJson());
    EXPECT_EQ(back.toJson(), t.toJson());
}

TEST(PrintTemplateValidation, ReportsTheFirstProblem) {
    struct Case {
        PrintKind kind;
        std::function<void(PrintTemplate&)> change;
        QString message;
    };
    const std::vector<Case> cases{
        {PrintKind::invoice,
         [](auto& t) {
             // With the width set to 58 below, 24 + 24 leaves 10 mm, which is refused. The next
             // case uses 23 + 24 and leaves 11 mm, which is accepted.
             t.left = 24;
             t.right = 24;
         },
         "الهوامش لا تترك عرضًا كافيًا للطباعة"},
        {PrintKind::invoice,
         [](auto& t) {
             t.left = 23;
             t.right = 24;
         },
         ""},
        {PrintKind::barcode,
         [](auto& t) {
             // The default label is 25 mm high, so 9 + 8 leaves only 8 mm.
             t.top = 9;
             t.bottom = 8;
         },
         "الهوامش لا تترك ارتفاعًا كافيًا للطباعة"},
        {PrintKind::invoice, [](auto& t) { t.offsetX = qQNaN(); }, "أدخل إزاحة رقمية صالحة"},
        {PrintKind::barcode,
         [](auto& t) {
             // Logo, header and footer are left as they are, and the template is still refused:
             // they do not count as something to print.
             for (PrintField* f : t.blocks())
                 if (f->id != "logo" && f->id != "header" && f->id != "footer") f->visible = false;
         },
         "أظهر عنصرًا واحدًا على الأقل"},
        {PrintKind::shortages,
         [](auto& t) {
             // The blocks stay visible here, so a table without columns is a problem of its own.
             for (PrintField& f : t.fields)
                 if (f.isColumn()) f.visible = false;
         },
         "أظهر عمودًا واحدًا على الأقل في الجدول"},
    };
    for (const Case& c : cases) {
        PrintTemplate t = PrintTemplate::defaults(c.kind);
        // A fixed width, set before the change, makes the margin sums above independent of each
        // kind's default paper.
        t.width = 58;
        c.change(t);
        EXPECT_EQ(t.validate(), c.message);
    }
    // Checked on untouched defaults, without the 58 mm width used above.
    for (PrintKind kind : PrintKindInfo::all()) EXPECT_EQ(PrintTemplate::defaults(kind).validate(), "");
}

TEST(PrintTemplateDefaults, GiveEachKindItsPaperAndElements) {
    const PrintTemplate inventory = PrintTemplate::defaults(PrintKind::inventory);
    EXPECT_EQ(inventory.columns().size(), 15);
    EXPECT_EQ(inventory.columns().first()->id, "col.name");
    EXPECT_EQ(inventory.columns().first()->weight, 2.5);
    // This is A4 in landscape, which gives the 15 columns their room.
    EXPECT_EQ(QSizeF(inventory.width, inventory.height), QSizeF(297, 210));
    const PrintTemplate label = PrintTemplate::defaults(PrintKind::barcode);
    EXPECT_EQ(ids(label),
              (QStringList{"logo", "shop", "header", "product", "price", "barcode", "barcodeText", "footer"}));
    EXPECT_FALSE(label.field("logo").visible);
    EXPECT_FALSE(label.borders);
    EXPECT_TRUE(PrintTemplate::defaults(PrintKind::maintenanceLabel).borders);
    PrintTemplate a = PrintTemplate::defaults(PrintKind::invoice);
    a.field("shop").size = 20;
    // Each call returns a template of its own, so the size 20 set above does not leak into later
    // defaults.
    EXPECT_EQ(PrintTemplate::defaults(PrintKind::invoice).field("shop").size, 10);
}

TEST(PrintTemplateRows, MovesMergeSplitAndSwapBlocks) {
    PrintTemplate t = PrintTemplate::defaults(PrintKind::invoice);
    const PrintField& logo = t.field("logo");
    // The logo is in the top row and cannot go up, yet a label for the move is still returned.
    EXPECT_FALSE(t.canMoveBlock(logo, -1));
    EXPECT_EQ(t.blockMoveLabel(logo, -1), "نقل لأعلى");

    EXPECT_EQ(t.blockMoveLabel(t.field("title"), 1), "دمج مع الصف الأسفل");
    // Moving down onto a neighbour that can share a row merges the two. The lower block then
    // stores the id of the upper one as its row. Fields are looked up again after each move,
    // because moves change the order of the blocks.
    t.moveBlock(t.field("title"), 1);
    EXPECT_TRUE(rowIds(t).contains("title+number"));
    EXPECT_EQ(t.field("number").row, QString("title"));
    EXPECT_EQ(t.blockMoveLabel(t.field("title"), 1), "فصل إلى صف أسفل");
    // From inside a shared row the same move splits it: title goes to a new row below, and number
    // loses its row value. Two moves down therefore carry title past number and do not restore the
    // first order.
    t.moveBlock(t.field("title"), 1);
    EXPECT_TRUE(rowIds(t).contains("number"));
    EXPECT_FALSE(t.field("number").row.has_value());
    EXPECT_EQ(rowIds(t).indexOf("title"), rowIds(t).indexOf("number") + 1);

    // Over a standalone block the rows exchange places instead of merging.
    PrintTemplate u = PrintTemplate::defaults(PrintKind::invoice);
    const QStringList before = rowIds(u);
    u.moveBlock(u.field("phone"), 1);
    QStringList expected = before;
    // The expected order is derived from the list taken before the move, so each other row must
    // keep its place.
    expected.swapItemsAt(before.indexOf("phone"), before.indexOf("items"));
    EXPECT_EQ(rowIds(u), expected);

    // Swapping inside a row exchanges places and fixed positions; across rows nothing happens.
    PrintTemplate v = PrintTemplate::defaults(PrintKind::invoice);
    v.moveBlock(v.field("title"), 1);
    v.field("title").positionMm = 5;
    v.swapInRow(v.field("title"), v.field("number"));
    EXPECT_TRUE(rowIds(v).contains("number+title"));
    // The fixed position belongs to the place and not to the block, so the 5 mm set on title now
    // belongs to number.
    EXPECT_EQ(v.field("number").positionMm, 5.0);
    const QJsonObject unchanged = v.toJson();
    v.swapInRow(v.field("logo"), v.field("shop"));
    // Logo and shop are in different rows, so the whole JSON form must stay the same.
    EXPECT_EQ(v.toJson(), unchanged);
}

class PrintTemplateStoreTest : public TempAppDirTest {};

TEST_F(PrintTemplateStoreTest, FallsBackToTheEarlierSettingsThenTheDefaults) {
    AppPreferences& p = AppPreferences::instance();
    const PrintTemplate fresh = PrintTemplateStore::load(PrintKind::invoice);
    EXPECT_EQ(fresh.width, 58);
    EXPECT_EQ(fresh.left, 6);
    const PrintTemplate label = PrintTemplateStore::load(PrintKind::barcode);
    EXPECT_EQ(label.field("price").gap, 2);
    EXPECT_DOUBLE_EQ(label.field("shop").gap, 0.8);

    p.setInt("paper_size_pos", 1);
    // With no stored template, the earlier paper setting decides the width.
    EXPECT_EQ(PrintTemplateStore::load(PrintKind::invoice).width, 80);
    p.setBool("use_custom_paper_width", true);
    p.setInt("custom_paper_width_mm", 15);
    const PrintTemplate tooNarrow = PrintTemplateStore::load(PrintKind::invoice);
    // The custom width switch takes precedence over the paper size, which is still 1. A custom
    // width of 15 mm is not raised to the 20 mm limit but gives 58, and the left margin is then 3
    // instead of the 6 seen above.
    EXPECT_EQ(tooNarrow.width, 58);
    EXPECT_EQ(tooNarrow.left, 3);
    p.setInt("barcode_rotation_deg", 90);
    // The earlier setting is in degrees and the template counts turns: 90 becomes 3, not 1.
    EXPECT_EQ(PrintTemplateStore::load(PrintKind::barcode).rotation, 3);

    // An array, plain text and an object whose margins total 80 mm are all passed over. The
    // rotation still comes from the earlier setting above, so 3 shows that load went on to it.
    for (const char* stored : {"[1,2]", "not json", R"({"left":40,"right":40})"}) {
        p.setString(PrintTemplateStore::key(PrintKind::barcode, "device"), stored);
        EXPECT_EQ(PrintTemplateStore::load(PrintKind::barcode).rotation, 3) << stored;
    }
}

TEST_F(PrintTemplateStoreTest, SavesPerScopeAndRefusesInvalidTemplates) {
    AppPreferences& p = AppPreferences::instance();
    EXPECT_EQ(PrintTemplateStore::scope(), "device");
    PrintTemplate t = PrintTemplate::defaults(PrintKind::invoice);
    t.width = 72;
    PrintTemplateStore::save(t, "device");
    EXPECT_EQ(PrintTemplateStore::load(PrintKind::invoice).width, 72);
    p.setString("supabase_shop_id", "shop-1");
    EXPECT_EQ(PrintTemplateStore::scope(), "shop-1");
    // The 72 mm template was saved for "device" and does not carry over to the new scope, which
    // starts from 58.
    EXPECT_EQ(PrintTemplateStore::load(PrintKind::invoice).width, 58);
    p.setString("target_shop_id", "");
    // Once target_shop_id is set, its value is used as the scope in place of supabase_shop_id.
    EXPECT_EQ(PrintTemplateStore::scope(), "");

    // Margins of 31 + 31 on 72 mm leave 10 mm, so save must throw with the same message that
    // validate gives.
    t.left = t.right = 31;
    try {
        PrintTemplateStore::save(t, "device");
        FAIL();
    } catch (const BusinessError& e) {
        EXPECT_EQ(e.message(), "الهوامش لا تترك عرضًا كافيًا للطباعة");
    }
    // The scope is named because the current one has changed. A refused template must not replace
    // the stored one: load would pass over such margins and give 58 instead of 72.
    EXPECT_EQ(PrintTemplateStore::load(PrintKind::invoice, QString("device")).width, 72);
}
