#include "printing/report_pdf.h"
#include "pdf_inspection.h"

#include <gtest/gtest.h>

// A cell is cut to its own column's width however often its text repeats: the same long
// text stays whole in a wide column and is cut in a narrow one, in every table.
TEST(ReportPdfTest, RepeatedCellsAreCutToTheirOwnColumn) {
    const QString longText = QStringLiteral("<") + QStringLiteral("ABCDEFGHIJ").repeated(4) + QStringLiteral(">");
    const QList<QStringList> rows{{longText, longText}, {longText, longText}};
    ReportPdf pdf(QSizeF(841.89, 595.28), 25);
    pdf.table({QStringLiteral("narrow"), QStringLiteral("wide")}, {1, 6}, rows, {});
    pdf.table({QStringLiteral("wide"), QStringLiteral("wide")}, {1, 1}, rows, {});

    const QString text = pdf_inspection::text(pdf.build());
    EXPECT_EQ(text.count(longText), 6) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("...")), 2) << text.toStdString(); // the ellipsis, as pdftotext folds it
}
