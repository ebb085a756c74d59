/*
 * Builds a stock request PDF from two rows and reads its text back, checking the row count, the
 * title and each quantity beside its name.
 */
#include "core/printing/pdf_inspection.h"
#include "features/statistics/statistics_details_screen.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>

using StatisticsRequestPdfTest = TempAppDirTest;

TEST_F(StatisticsRequestPdfTest, TheRequestListsItsRowsUnderTheirCount) {
    const QByteArray pdf = StatisticsRequestStockSheet::buildPdf(
        {{{QStringLiteral("name"), QStringLiteral("شاحن")}, {QStringLiteral("qty"), QStringLiteral("3")}},
         {{QStringLiteral("name"), QStringLiteral("كابل")}, {QStringLiteral("qty"), QStringLiteral("1.50")}}});
    ASSERT_GE(pdf_inspection::pageCount(pdf), 1);
    const QString text = pdf_inspection::text(pdf);
    // The extracted text runs in visual order: the count stands before its right-to-left caption.
    for (const QString& expected : {QStringLiteral("2عدد الأصناف المطلوبة:"), QStringLiteral("طلب بضاعة"),
                                    QStringLiteral("3شاحن"), QStringLiteral("1.50كابل")}) {
        QString compact = expected;
        // Only the expectation loses its spaces, so the match relies on the extracted text having
        // none inside these phrases: the title is looked up as one unbroken word.
        compact.remove(QLatin1Char(' '));
        EXPECT_TRUE(text.contains(compact)) << expected.toStdString() << " in " << text.toStdString();
    }
    pdf_inspection::screenshot(pdf, QStringLiteral("statistics-request-pdf"));
}
