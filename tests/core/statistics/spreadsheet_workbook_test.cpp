/*
 * Checks the workbook writer from two sides. Some tests build a whole file and read it back with
 * readWorkbookBack, comparing the cells, styles and widths a reader finds; others look at single
 * pieces through numberText, columnName, escape and the raw XML from parts. Sheets come either
 * with their rows held in memory or with a row count and a function that makes each row, and both
 * kinds must give the same bytes. When such a function throws, build must throw too.
 */
#include "statistics/spreadsheet_workbook.h"
#include "errors/tavlem_error.h"
#include "support/workbook_reader.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

TEST(SpreadsheetWorkbookTest, CellsStylesAndColumnsReadBackThroughOpenpyxl) {
    // 28 columns run past Z: 26 is Z, 27 is AA, so "c28" must land in AB.
    QVariantList wide;
    for (int i = 1; i <= 28; ++i) wide.append(QStringLiteral("c%1").arg(i));
    // The empty fourth row still takes its row number, which is why the wide row is looked up as
    // row 5. The third sheet has no rows at all and must still appear in the book.
    const QList<WorkbookSheet> sheets{
        {QStringLiteral("أولى"),
         {{QStringLiteral("اسم"), 5},
          {QStringLiteral("a<b & \"c\"\vd\ne"), 2.5},
          {1e21, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 12.0},
          {},
          wide}},
        {QStringLiteral("ثانية"), {{QStringLiteral("x")}}},
        {QStringLiteral("ثالثة & <"), {}}};
    const QJsonObject book = readWorkbookBack(SpreadsheetWorkbook::build(sheets));
    // Stops here on an empty result, since each lookup below would then quietly give an empty
    // string, zero or false.
    ASSERT_FALSE(book.isEmpty());
    // The order is checked through its own array because a QJsonObject sorts its keys and loses
    // the order of the sheets.
    EXPECT_EQ(book.value("_order").toArray(), QJsonArray({"أولى", "ثانية", "ثالثة & <"}));

    const QJsonObject first = book.value(QStringLiteral("أولى")).toObject();
    const QJsonObject cells = first.value("cells").toObject();
    const QJsonObject a1 = cells.value("A1").toObject();
    EXPECT_EQ(a1.value("v").toString(), QStringLiteral("اسم"));
    EXPECT_TRUE(a1.value("bold").toBool());
    EXPECT_EQ(a1.value("color").toString(), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(a1.value("fill").toString(), QStringLiteral("FF0D47A1"));
    EXPECT_EQ(cells.value("B1").toObject().value("v").toDouble(), 5);
    EXPECT_EQ(cells.value("B1").toObject().value("format").toString(), QStringLiteral("#,##0.00"));
    const QJsonObject a2 = cells.value("A2").toObject();
    EXPECT_EQ(a2.value("v").toString(), QStringLiteral("a<b & \"c\"d\ne")); // vertical tab dropped
    EXPECT_FALSE(a2.value("bold").toBool());
    EXPECT_EQ(cells.value("B2").toObject().value("v").toDouble(), 2.5);
    EXPECT_TRUE(cells.value("A3").toObject().value("v").isDouble());
    EXPECT_EQ(cells.value("A3").toObject().value("v").toDouble(), 1e21);
    // A cell number cannot hold these two values, so they are written as text. toString gives an
    // empty string for a JSON number, so the check also proves the cell's type.
    EXPECT_EQ(cells.value("B3").toObject().value("v").toString(), QStringLiteral("nan"));
    EXPECT_EQ(cells.value("C3").toObject().value("v").toString(), QStringLiteral("inf"));
    EXPECT_EQ(cells.value("AB5").toObject().value("v").toString(), QStringLiteral("c28"));
    EXPECT_EQ(cells.value("Q5").toObject().value("v").toString(), QStringLiteral("c17"));
    EXPECT_TRUE(first.value("rtl").toBool());
    EXPECT_EQ(first.value("frozen").toString(), QStringLiteral("A2"));
    // One record under A covers columns 1 to 16, that is A to P, so the object has a single key
    // although the sheet is 28 columns wide.
    EXPECT_EQ(first.value("widths").toObject().value("A").toArray(), QJsonArray({24, 1, 16}));
    EXPECT_EQ(first.value("widths").toObject().size(), 1); // Q onwards keep the default width
}

TEST(SpreadsheetWorkbookTest, NumbersAndNamesAreWrittenAsTheFormatWants) {
    struct Case {
        QVariant value;
        std::optional<QString> text;
    };
    // The variant's type decides the form: the integer 5 stays "5", while the real 12.0 keeps
    // ".0". 1e21 and 1e-7 fall outside the fixed range and take an exponent. NaN and strings give
    // no number text, even a string of digits.
    const Case cases[] = {{5, QStringLiteral("5")},
                          {qint64(-12), QStringLiteral("-12")},
                          {12.0, QStringLiteral("12.0")},
                          {2.5, QStringLiteral("2.5")},
                          {1e21, QStringLiteral("1e+21")},
                          {1e-7, QStringLiteral("1e-7")},
                          {0.1 + 0.2, QStringLiteral("0.30000000000000004")},
                          {std::nan(""), std::nullopt},
                          {QStringLiteral("5"), std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(SpreadsheetWorkbook::numberText(c.value), c.text) << c.value.toString().toStdString();
    EXPECT_EQ(SpreadsheetWorkbook::columnName(1), QStringLiteral("A"));
    EXPECT_EQ(SpreadsheetWorkbook::columnName(26), QStringLiteral("Z"));
    EXPECT_EQ(SpreadsheetWorkbook::columnName(27), QStringLiteral("AA"));
    // Column numbers start at 1 and the letters have no zero: 26 one-letter and 676 two-letter
    // names make 702, so 703 is the first with three letters.
    EXPECT_EQ(SpreadsheetWorkbook::columnName(703), QStringLiteral("AAA"));

    const auto parts =
        SpreadsheetWorkbook::parts({{QStringLiteral("a"), {}}, {QStringLiteral("b"), {}}, {QStringLiteral("c"), {}}});
    // Stays empty if the part is not found, and both checks below then fail.
    QByteArray rels;
    for (const auto& [name, data] : parts)
        if (name == QLatin1String("xl/_rels/workbook.xml.rels")) rels = data;
    // Sheets take rId1 to rId3 here and the styles take the next id, so the styles id moves with
    // the number of sheets and must not collide with one of theirs.
    EXPECT_TRUE(rels.contains(
        "Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\""));
    EXPECT_TRUE(rels.contains(
        "Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\""));
}

// A real's text is Qt's shortest fixed form with ".0" added to a whole number, for
// money sums, awkward fractions and magnitudes across the fixed range.
TEST(SpreadsheetWorkbookTest, RealsAreWrittenAsQtsShortestFixedText) {
    // Chosen at the edges: both zeros, the smallest fixed magnitude 1e-6, the largest double below
    // 1e21, and integers around 2^53, where 9007199254740993 cannot be held and is stored as
    // 9007199254740992.
    QList<double> values{0.0,
                         -0.0,
                         1e-6,
                         -1e-6,
                         0.1,
                         125.5,
                         -40.25,
                         1e15 + 0.5,
                         9007199254740993.0,
                         1e20,
                         9.99e20,
                         std::nextafter(1e21, 0.0),
                         123456789.123456789,
                         0x1p53,
                         -0x1p53 - 2};
    // The fixed seed makes a failure come back on the next run with the same standard library.
    std::mt19937_64 random(23);
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uniform_int_distribution<int> cents(-100000000, 100000000);
    for (int i = 0; i < 20000; ++i) {
        values.append(cents(random) / 100.0);
        values.append(cents(random) * 0.37 + 0.005);
        double any;
        const std::uint64_t b = bits(random);
        // Random bits reach exponents that a uniform range of reals would hardly touch. memcpy
        // reinterprets them without breaking the aliasing rules a pointer cast would.
        std::memcpy(&any, &b, sizeof any);
        const double magnitude = std::abs(any);
        // Drops NaN, infinities and magnitudes that are written with an exponent, for which the
        // fixed text expected below would be wrong.
        if (std::isfinite(any) && magnitude >= 1e-6 && magnitude < 1e21) values.append(any);
    }
    for (const double value : values) {
        // The 'f' form never uses an exponent: 1e20 gives a 1 with twenty zeros, and ".0" is then
        // added because it has no point.
        QString expected = QString::number(value, 'f', QLocale::FloatingPointShortest);
        if (!expected.contains(QLatin1Char('.'))) expected += QStringLiteral(".0");
        ASSERT_EQ(SpreadsheetWorkbook::numberText(value), expected) << value;
    }
}

TEST(SpreadsheetWorkbookTest, CellTextIsEncodedAsEscapeAndUtf8WouldWriteIt) {
    // Covers markup characters, control characters, a full surrogate pair, halves of a pair in the
    // middle and alone, and a null string, which must still give a cell.
    const QString texts[] = {QStringLiteral("تحصيل بيع نقدي"),
                             QStringLiteral("a<b & \"c\" > d"),
                             QStringLiteral("tab\there\nline\rend\x01\x1f"),
                             QStringLiteral("é ü ß — €"),
                             QString::fromUtf16(u"phone 📱 ok"),
                             QString::fromUtf16(u"lone \xD83D high"),
                             QString::fromUtf16(u"lone \xDC4D low"),
                             QString::fromUtf16(u"\xD83D"),
                             QString()};
    for (const QString& text : texts) {
        const auto parts = SpreadsheetWorkbook::parts({{QStringLiteral("s"), {{QStringLiteral("h")}, {text}}}});
        // The expected bytes come from escape and toUtf8, so this fixes that the cell writer
        // agrees with them, not what the escaping rules are. The text sits in the second row
        // because the header row has another style.
        const QByteArray expected = "<c r=\"A2\" t=\"inlineStr\" s=\"0\"><is><t xml:space=\"preserve\">" +
                                    SpreadsheetWorkbook::escape(text).toUtf8() + "</t></is></c>";
        EXPECT_TRUE(parts.first().second.contains(expected)) << text.toStdString();
    }
}

// A sheet made row by row while it is packed reads back as the same sheet held whole, across
// the writer's pieces (a few hundred kilobytes each).
TEST(SpreadsheetWorkbookTest, RowsMadeOnDemandReadBackAsTheSameSheet) {
    // Rows 0, 7, 14 and so on end in NaN and the others in an empty value, so both kinds of
    // special cell occur throughout the sheet.
    auto row = [](qsizetype r) -> QVariantList {
        return {QStringLiteral("صف %1 & <أ>").arg(r), r, r * 0.5, r % 7 ? QVariant() : QVariant(std::nan(""))};
    };
    constexpr qsizetype kRows = 6000;
    WorkbookSheet held{QStringLiteral("محفوظ"), {{QStringLiteral("رأس"), QStringLiteral("عدد")}}};
    for (qsizetype r = 0; r < kRows; ++r) held.rows.append(row(r));
    // The header is held and the made rows follow it, so index r lands on sheet row r + 2: the
    // last, 5999, is row 6001 with 5999 * 0.5 = 2999.5 in column C.
    const WorkbookSheet made{QStringLiteral("محفوظ"), {{QStringLiteral("رأس"), QStringLiteral("عدد")}}, kRows, row};

    const QJsonObject fromHeld = readWorkbookBack(SpreadsheetWorkbook::build({held, {QStringLiteral("ثانية"), {{1}}}}));
    const QJsonObject fromMade = readWorkbookBack(SpreadsheetWorkbook::build({made, {QStringLiteral("ثانية"), {{1}}}}));
    // Two failed reads would compare equal, so an empty result has to stop the test first.
    ASSERT_FALSE(fromHeld.isEmpty());
    EXPECT_EQ(fromMade, fromHeld);
    const QJsonObject cells = fromMade.value(QStringLiteral("محفوظ")).toObject().value("cells").toObject();
    EXPECT_EQ(cells.value("A6001").toObject().value("v").toString(), QStringLiteral("صف 5999 & <أ>"));
    EXPECT_EQ(cells.value("C6001").toObject().value("v").toDouble(), 2999.5);
    // Compares the sheet's XML itself, which would show a difference that the reader evens out.
    EXPECT_EQ(SpreadsheetWorkbook::parts({made}).first().second, SpreadsheetWorkbook::parts({held}).first().second);
}

// A row that cannot be made fails the whole workbook, whether it comes first or after the
// writer has filled its pieces ahead of the packer; no partial file comes back.
TEST(SpreadsheetWorkbookTest, ARowThatCannotBeMadeFailsTheWorkbook) {
    for (const qsizetype failing : {qsizetype(0), qsizetype(30000)}) {
        const auto row = [failing](qsizetype r) -> QVariantList {
            if (r == failing) throw StateError(QStringLiteral("صف تالف"));
            return {QStringLiteral("صف %1").arg(r), r};
        };
        // The failing sheet is given twice, so the error arises while another sheet is still
        // waiting to be written.
        const WorkbookSheet sheet{QStringLiteral("s"), {{QStringLiteral("h")}}, 40000, row};
        EXPECT_THROW(SpreadsheetWorkbook::build({sheet, sheet}), TavlemError) << failing;
    }
}
