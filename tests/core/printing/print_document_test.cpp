/*
 * Renders print documents to PDF bytes and reads them back through pdf_inspection to check page
 * sizes, text, page counts and barcodes. Most inputs come from receipt or from
 * PrintDocument::sample, combined with a default or adjusted template. The last three tests make
 * no PDF: they lay out rows and text pieces directly and check the resulting positions or pixels.
 * Preferences set in a test stay in force for its later builds.
 */
#include "printing/print_document.h"
#include "errors/tavlem_error.h"
#include "pdf_inspection.h"
#include "printing/print_content.h"
#include "printing/print_pieces.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Every line repeats the same 3.00 x 12.50 = 37.50 row, while the total stays 37.50 for any number
// of lines. The values are ready-made strings, so tests using several lines check layout and not
// sums.
PrintDocumentData receipt(const QString& number, int copies = 1, int lines = 1) {
    PrintDocumentData doc;
    doc.values = {{"title", "فاتورة بيع"},      {"number", "رقم: " + number}, {"customer", "عميل نقدي"},
                  {"total", "الإجمالي: 37.50"}, {"totalValue", "37.50"},      {"paidValue", "37.50"},
                  {"debtValue", "0.00"}};
    PrintTableData table;
    for (int i = 0; i < lines; ++i)
        table.rows.append({{"name", "شاحن سريع"}, {"qty", "3.00"}, {"price", "12.50"}, {"total", "37.50"}});
    doc.tables = {table};
    doc.copies = copies;
    return doc;
}

class PrintDocumentTest : public TempAppDirTest {};

} // namespace

TEST_F(PrintDocumentTest, InvoiceReceiptIsOneRollPageThatGrowsWithItsLines) {
    const RenderedPrintDocument one =
        PrintDocument::render(PrintKind::invoice, {receipt("S-17")}, PrintTemplate::defaults(PrintKind::invoice));
    EXPECT_EQ(pdf_inspection::pageCount(one.bytes), 1);
    // 58 mm of roll is 58 x 72 / 25.4 = 164.41 points.
    EXPECT_NEAR(one.pageFormat.width(), 164.41, 0.01);
    // The PDF writer stores page boxes in whole points.
    EXPECT_NEAR(pdf_inspection::pageSize(one.bytes, 0).width(), 164.41, 0.5);
    const RenderedPrintDocument many = PrintDocument::render(PrintKind::invoice, {receipt("S-17", 1, 20)},
                                                             PrintTemplate::defaults(PrintKind::invoice));
    // Twenty lines are 19 more than one, so the page must grow by more than 190 points, an average
    // of over 10 for each added row.
    EXPECT_GT(many.pageFormat.height(), one.pageFormat.height() + 19 * 10);

    const QString text = pdf_inspection::text(one.bytes);
    // One line mixing Arabic and Latin comes out in visual order.
    EXPECT_TRUE(text.contains("S-17رقم:") || text.contains("رقم:S-17")) << text.toStdString();
    // The expected strings have no blanks because text() drops them. Columns run right to left, so
    // reading the row from the left gives total 37.50, price 12.50 and quantity 3.00 as one run.
    for (const char* expected : {"37.5012.503.00", "اسمالمحل", "الصنف", "شاحنسريع"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    pdf_inspection::screenshot(one.bytes, "invoice_receipt");
}

TEST_F(PrintDocumentTest, EmojiPrintFromTheMonochromeFallbackFont) {
    // Drawn from a font with outlines: a colour emoji font's glyphs would reach the PDF empty.
    const auto page = [](const QString& customer) {
        PrintDocumentData doc = receipt("S-5");
        doc.values["customer"] = customer;
        // Four dots per point leave enough pixels for two glyphs to differ; the customer string is
        // the only input that changes between pages.
        return pdf_inspection::pageImage(PrintDocument::build(PrintKind::invoice, {doc}), 0, 4);
    };
    const QImage tick = page(QStringLiteral("تم ✅"));
    // U+0378 is an unassigned code point, so its page shows what is drawn when no glyph exists.
    // The tick page must differ from that and from a page with only blanks in its place.
    EXPECT_NE(tick, page(QStringLiteral("تم ") + QChar(0x0378))) << "not the missing glyph";
    EXPECT_NE(tick, page(QStringLiteral("تم  "))) << "not an empty shape";
}

TEST_F(PrintDocumentTest, CopiesGivePagesInOrderAndNothingToPrintIsRefused) {
    // Copies add up across documents: 3 + 2 = 5 pages.
    const QByteArray pdf = PrintDocument::build(PrintKind::invoice, {receipt("S-1", 3), receipt("S-2", 2)});
    ASSERT_EQ(pdf_inspection::pageCount(pdf), 5);
    // An empty list and a document with zero copies both leave no page, and both must throw. FAIL
    // ends the test if build returns normally.
    for (const QList<PrintDocumentData>& documents : {QList<PrintDocumentData>{}, {receipt("S-3", 0)}}) {
        try {
            PrintDocument::build(PrintKind::invoice, documents);
            FAIL();
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), "لا توجد صفحات للطباعة");
        }
    }
    PrintTemplate narrow = PrintTemplate::defaults(PrintKind::customerStatement);
    // Margins of 25 mm on each side leave 60 - 50 = 10 mm, which is refused; 24 mm on each side
    // leave 12 mm, which prints on one page.
    narrow.width = 60;
    narrow.left = narrow.right = 25;
    EXPECT_THROW(
        PrintDocument::build(PrintKind::customerStatement, PrintDocument::sample(PrintKind::customerStatement), narrow),
        BusinessError);
    narrow.left = narrow.right = 24;
    EXPECT_EQ(pdf_inspection::pageCount(PrintDocument::build(
                  PrintKind::customerStatement, PrintDocument::sample(PrintKind::customerStatement), narrow)),
              1);
}

TEST_F(PrintDocumentTest, ShopNameComesFromPreferencesOrTheDocumentAndAMissingLogoIsSilent) {
    AppPreferences::instance().setString("shop_name", "محلالنور");
    // The path points to a file that was never created in this test, so the build below must get
    // through without the logo and without throwing.
    AppPreferences::instance().setString("logo_path", supportDir() + "/deleted.png");
    PrintDocumentData doc = receipt("S-5");
    // A "header" value in the document must not reach the page, unlike "shop" below, which is
    // taken from the document when present.
    doc.values["header"] = "ممنوع";
    QString text = pdf_inspection::text(PrintDocument::build(PrintKind::invoice, {doc}));
    EXPECT_TRUE(text.contains("محلالنور"));
    EXPECT_FALSE(text.contains("ممنوع"));
    // The preference is still set here, so finding this name shows that the document's own value
    // is printed.
    doc.values["shop"] = "فرعالجيزة";
    text = pdf_inspection::text(PrintDocument::build(PrintKind::invoice, {doc}));
    EXPECT_TRUE(text.contains("فرعالجيزة"));
}

TEST_F(PrintDocumentTest, LongReportsFlowOverNumberedPages) {
    PrintDocumentData doc = PrintDocument::sample(PrintKind::shortages).first();
    // The rows are added to those the sample already has; 200 more are enough to pass two pages.
    for (int i = 0; i < 200; ++i) doc.tables.first().rows.append({{"name", "صنف"}, {"qty", QString::number(i)}});
    const QByteArray pdf = PrintDocument::build(PrintKind::shortages, {doc});
    const int pages = pdf_inspection::pageCount(pdf);
    ASSERT_GT(pages, 2);
    const QString text = pdf_inspection::text(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("1/%1").arg(pages)));
    // arg replaces both markers with the page count, so with 7 pages this looks for "7/7" on the
    // last page, as the check above looks for "1/7" on the first.
    EXPECT_TRUE(text.contains(QStringLiteral("%1/%1").arg(pages)));
    EXPECT_EQ(text.count("العددالمطلوب"), pages); // the header row repeats on every page
    pdf_inspection::screenshot(pdf, "shortages_report");

    PrintTemplate plain = PrintTemplate::defaults(PrintKind::shortages);
    plain.pageNumbers = false;
    // The search is for a slash followed by the page count anywhere in the text, so nothing else
    // in the report may print that pair.
    EXPECT_FALSE(pdf_inspection::text(PrintDocument::build(PrintKind::shortages, {doc}, plain))
                     .contains(QStringLiteral("/%1").arg(pages)));
}

TEST_F(PrintDocumentTest, EveryKindRendersItsSample) {
    // Looping over all() brings a newly added kind under this test, which then needs a sample that
    // gives at least one page with its default template.
    for (PrintKind kind : PrintKindInfo::all()) {
        const QByteArray pdf = PrintDocument::build(kind, PrintDocument::sample(kind), PrintTemplate::defaults(kind));
        EXPECT_GE(pdf_inspection::pageCount(pdf), 1) << PrintKindInfo::name(kind).toStdString();
    }
}

TEST_F(PrintDocumentTest, LabelsCarryADecodableCode128EvenWhenTurned) {
    for (int rotation : {0, 1}) {
        PrintTemplate t = PrintTemplate::defaults(PrintKind::barcode);
        t.rotation = rotation;
        PrintDocumentData doc;
        doc.values = {{"product", "شاحن"},
                      {"price", "12.50 ج.م"},
                      {"barcode", "6221234567890"},
                      {"barcodeText", "6221234567890"}};
        const RenderedPrintDocument rendered = PrintDocument::render(PrintKind::barcode, {doc}, t);
        // The page stays 38 x 25 mm for both rotations, so turning affects what is drawn and
        // leaves the paper as it is.
        EXPECT_NEAR(rendered.pageFormat.width(), 38 * kPointsPerMm, 0.01);
        EXPECT_NEAR(rendered.pageFormat.height(), 25 * kPointsPerMm, 0.01);
        // Eight dots per point make the 38 mm width about 860 pixels, which keeps the narrow bars
        // apart for the reader. decodeBarcodes also tries turned images, so rotation 1 needs no
        // special handling here.
        const QImage page = pdf_inspection::pageImage(rendered.bytes, 0, 8);
        EXPECT_EQ(pdf_inspection::decodeBarcodes(page), QStringList{"6221234567890"}) << rotation;
        pdf_inspection::screenshot(rendered.bytes, QStringLiteral("barcode_label_rotation_%1").arg(rotation));
    }
}

TEST_F(PrintDocumentTest, RowBlocksArePlacedRightToLeftWithinTheirNeighbours) {
    // A 52 mm printable row; places in mm from the right edge.
    const double row = 52 * kPointsPerMm;
    // Lays the given fields out as one row, with blank images standing for their content, and
    // returns the positions by field id in millimetres. The blocks point into the fields
    // parameter, so layout has to run before the lambda returns.
    auto place = [&](QList<PrintField> fields, QList<double> widthsMm) {
        QMap<QString, PrintFieldPosition> positions;
        QList<const PrintField*> blocks;
        std::vector<PrintPiecePtr> pieces;
        for (qsizetype i = 0; i < fields.size(); ++i) blocks.append(&fields[i]);
        for (double w : widthsMm)
            pieces.push_back(std::make_shared<ImagePiece>(QImage(1, 1, QImage::Format_RGB32), w * kPointsPerMm, 5));
        PositionedPrintRow(blocks, pieces, &positions).layout(row);
        return positions;
    };
    PrintField a("a", "", 7), b("b", "", 7);
    a.align = "left";
    auto p = place({a}, {10});
    // Left alignment gives the largest distance from the right edge: 52 - 10 = 42. A block alone
    // in the row may move anywhere from 0 to 42.
    EXPECT_NEAR(p["a"].x, 42, 1e-6);
    EXPECT_NEAR(p["a"].min, 0, 1e-6);
    EXPECT_NEAR(p["a"].max, 42, 1e-6);
    a.align = "center";
    // The centre leaves half of the free room on each side: (52 - 10) / 2 = 21.
    EXPECT_NEAR(place({a}, {10})["a"].x, 21, 1e-6);
    a.align = "right";
    b.align = "right";
    p = place({a, b}, {20, 10});
    EXPECT_NEAR(p["a"].x, 0, 1e-6);
    // The first block fills 0 to 20 and the next starts at 22, so 2 mm stay free between
    // neighbours.
    EXPECT_NEAR(p["b"].x, 22, 1e-6);
    a.positionMm = 50;
    // A fixed position is held inside the row: 50 would push a 10 mm block past the left edge, so
    // it stops at 42.
    EXPECT_NEAR(place({a}, {10})["a"].x, 42, 1e-6);
}

TEST_F(PrintDocumentTest, TooWideBlocksShareTheRowInProportion) {
    PrintField a("a", "", 7), b("b", "", 7);
    std::vector<PrintPiecePtr> pieces{
        std::make_shared<ImagePiece>(QImage(1, 1, QImage::Format_RGB32), 40 * kPointsPerMm, 5),
        std::make_shared<ImagePiece>(QImage(1, 1, QImage::Format_RGB32), 20 * kPointsPerMm, 5)};
    QMap<QString, PrintFieldPosition> positions;
    // The blocks want 40 + 20 = 60 mm but have 52, so each shrinks by 52 / 60, to 34.67 and 17.33
    // mm. Together they fill the row, and the second starts exactly where the first ends, with no
    // gap.
    PositionedPrintRow({&a, &b}, pieces, &positions).layout(52 * kPointsPerMm);
    EXPECT_NEAR(positions["a"].width, 52.0 * 2 / 3, 1e-6);
    EXPECT_NEAR(positions["b"].width, 52.0 / 3, 1e-6);
    EXPECT_NEAR(positions["b"].x, positions["a"].width, 1e-6);
}

// An amount wider than its column (a narrow receipt column, a large amount) is
// drawn smaller, whole, inside its box: not cut off at the box's edges.
TEST_F(PrintDocumentTest, AnAmountWiderThanItsRoomIsDrawnSmallerInsideItsBox) {
    QImage image(600, 200, QImage::Format_RGB32);
    const PrintFonts fonts{PrintDocument::fontFamily(), &image};
    TextPiece piece(fonts, QStringLiteral("252500.00"), 20, false, QStringLiteral("center"), false);
    const QPointF origin(100, 40);
    // The bounds of what `piece`, laid out in `room`, draws.
    const auto inkOf = [&](double room) {
        // What paint draws depends on the latest layout, so each measurement lays the piece out
        // again for its own room.
        piece.layout(room);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            piece.paint(painter, origin);
        }
        // Starts null and grows by each pixel darker than mid grey, so faint smoothing at the
        // glyph edges is not counted. It stays null if nothing was drawn, which the ASSERT below
        // catches.
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
        return ink;
    };
    // A room of 1000 is far more than nine characters need at this size, so the returned width is
    // the unshrunk one.
    const double natural = piece.layout(1000).width();
    const QRect whole = inkOf(natural);
    const QSizeF fitted = piece.layout(natural / 3);
    EXPECT_LE(fitted.width(), natural / 3 + 0.01);
    const QRect small = inkOf(natural / 3);
    ASSERT_FALSE(small.isEmpty());
    // One pixel of slack on each side allows for smoothing and for rounding to whole pixels.
    EXPECT_TRUE(QRectF(origin, fitted).adjusted(-1, -1, 1, 1).contains(QRectF(small)));
    // With a third of the room the text should be about a third as high, well under half. Text
    // that was merely clipped would keep its full height and fail here.
    EXPECT_LT(small.height(), whole.height() / 2) << "drawn smaller, not cut to its box";
}
