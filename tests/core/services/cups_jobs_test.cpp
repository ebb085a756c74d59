#include "services/cups_jobs.h"

#include <cups/cups.h>
#include <cups/pwg.h>
#include <gtest/gtest.h>

namespace {

constexpr double kPointsPerMillimetre = 72 / 25.4;

// The job that goes to CUPS for a PDF, checked as libcups encodes it into the
// IPP request it sends: no CUPS server is needed to see what the printer is asked for.
TEST(CupsJobsTest, PdfGoesAsItselfOnPaperOfItsOwnSize) {
    const struct {
        const char* name;
        QSizeF page; // points
        int copies;
    } cases[] = {
        {"80 mm receipt", {80 * kPointsPerMillimetre, 431.5}, 1},
        {"58 mm receipt", {164.41, 612.7}, 2},
        {"A4 report", {595.28, 841.89}, 1},
    };
    for (const auto& c : cases) {
        const cups_jobs::JobRequest job =
            cups_jobs::pdfJob(QStringLiteral("Receipt80"), QStringLiteral("invoice-S-12.pdf"), c.page, c.copies);
        EXPECT_EQ(job.printer, QStringLiteral("Receipt80")) << c.name;
        EXPECT_EQ(job.title, QStringLiteral("invoice-S-12.pdf")) << c.name;
        EXPECT_EQ(job.format, QByteArray("application/pdf")) << c.name << ": the PDF itself, never a raster";

        cups_option_t* options = nullptr;
        int count = 0;
        for (const auto& [name, value] : job.options)
            count = cupsAddOption(name.constData(), value.constData(), count, &options);
        ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
        cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
        cupsFreeOptions(count, options);

        ipp_attribute_t* media = ippFindAttribute(request, "media", IPP_TAG_ZERO);
        ASSERT_TRUE(media) << c.name;
        const pwg_media_t* size = pwgMediaForPWG(ippGetString(media, 0, nullptr));
        ASSERT_TRUE(size) << c.name << ": " << ippGetString(media, 0, nullptr);
        // PWG sizes are hundredths of a millimetre.
        EXPECT_NEAR(size->width / 100.0, c.page.width() / kPointsPerMillimetre, 0.05) << c.name;
        EXPECT_NEAR(size->length / 100.0, c.page.height() / kPointsPerMillimetre, 0.05) << c.name;
        ipp_attribute_t* copies = ippFindAttribute(request, "copies", IPP_TAG_INTEGER);
        EXPECT_EQ(copies ? ippGetInteger(copies, 0) : 1, c.copies) << c.name;
        ippDelete(request);
    }
    EXPECT_EQ(cups_jobs::mediaFor({595.28, 841.89}), QByteArray("iso_a4_210x297mm"))
        << "a standard size keeps its name";
}

} // namespace
