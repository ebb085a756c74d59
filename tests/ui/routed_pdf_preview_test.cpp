/*
 * Runs the PDF preview against a fake report builder and a fake print job, so neither a real
 * report nor a printer is needed. The fixture's two callbacks record what the preview asks of
 * them: the builder logs each format name, and the print job logs its format and file name, then
 * waits on a gate. Each test first waits until the document has loaded at the expected page size,
 * since building and loading finish through the event loop. The print test then holds the job open
 * to look at the busy state, and opens the gate to let it fail.
 */
#include "ui/widgets/routed_pdf_preview.h"
#include "errors/tavlem_error.h"
#include "support/temp_app_dir.h"
#include "themed_window.h"

#include <gtest/gtest.h>
#include <qcorosignal.h>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Lets a test decide when the pretend print job ends.
class Gate : public QObject {
    Q_OBJECT
signals:
    // Emit it only once the print job is waiting: a Qt signal is not stored for a listener that
    // connects later.
    void opened();
};

QByteArray reportPdf(const PdfPageFormat& format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The layout is set before the painter starts, because the first page takes its size when
    // painting begins.
    writer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(format.width, format.height), QPageSize::Point), QPageLayout::Portrait,
                    QMarginsF(format.margin, format.margin, format.margin, format.margin), QPageLayout::Point));
    QPainter painter(&writer);
    painter.drawText(QRectF(0, 0, 4000, 400), Qt::AlignRight, QStringLiteral("تقرير المخزون"));
    // Ending the painter writes the closing part of the PDF into the buffer, so the returned bytes
    // form a whole document.
    painter.end();
    return bytes;
}

class RoutedPdfPreviewTest : public ::testing::Test {
protected:
    RoutedPdfPreview* makePreview() {
        auto* preview = new RoutedPdfPreview(
            [this](PdfPageFormat format) -> QCoro::Task<QByteArray> {
                m_builtFormats << format.name;
                co_return reportPdf(format);
            },
            QStringLiteral("inventory.pdf"), PdfPageFormat::a4(),
            [this](PdfPageFormat format, QString name, RoutedPdfPreview::Builder build) -> QCoro::Task<void> {
                // Counted before the first suspension, so even a job still held at the gate shows
                // up in the count.
                ++m_prints;
                m_printed = {format.name, name};
                const QByteArray bytes = co_await build(format);
                EXPECT_FALSE(bytes.isEmpty());
                // The job stays unfinished here until the test emits the signal, then it always
                // ends by throwing, which makes this a failing print.
                co_await qCoro(&m_gate, &Gate::opened);
                throw BusinessError(QStringLiteral("الطابعة غير متصلة"));
            });
        // Adding the preview to the page's layout makes the page its parent, so the tests never
        // delete it.
        m_ui.page->layout()->addWidget(preview);
        return preview;
    }
    // Page sizes are in points of 1/72 inch and may differ by less than one point. A4 is 210 mm
    // wide, and 210 / 25.4 * 72 = 595.2756; Letter is 8.5 inches, so 612.
    bool loadedAt(RoutedPdfPreview* preview, QSizeF points) {
        return preview->document()->status() == QPdfDocument::Status::Ready && preview->document()->pageCount() == 1 &&
               std::abs(preview->document()->pagePointSize(0).width() - points.width()) < 1 &&
               std::abs(preview->document()->pagePointSize(0).height() - points.height()) < 1;
    }

    ThemedWindow m_ui;
    QStringList m_builtFormats;
    int m_prints = 0;
    QStringList m_printed;
    Gate m_gate;
};

TEST_F(RoutedPdfPreviewTest, LoadsTheGeneratedPdfAndSwitchesFormat) {
    auto* preview = makePreview();
    ASSERT_TRUE(waitUntil([&] { return loadedAt(preview, {595.2756, 841.8898}); }));
    preview->setPageFormat(PdfPageFormat::letter());
    ASSERT_TRUE(waitUntil([&] { return loadedAt(preview, {612, 792}); }));
    // The exact list also proves that each format was built once, with no extra rebuild on the
    // switch.
    EXPECT_EQ(m_builtFormats, (QStringList{"A4", "Letter"}));

    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("inventory.pdf"));
    ASSERT_TRUE(preview->saveCopy(copy));
    // A separate document reads the copy back from disk, so the check does not lean on what the
    // preview holds in memory.
    QPdfDocument shared;
    EXPECT_EQ(shared.load(copy), QPdfDocument::Error::None);
    EXPECT_EQ(shared.pageCount(), 1);
}

TEST_F(RoutedPdfPreviewTest, PrintIsSingleFlightAndAFailureShowsTheError) {
    auto* preview = makePreview();
    ASSERT_TRUE(waitUntil([&] { return loadedAt(preview, {595.2756, 841.8898}); }));
    QTest::mouseClick(preview->printButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_prints == 1; }));
    EXPECT_TRUE(preview->isPrinting());
    EXPECT_FALSE(preview->printButton()->isEnabled());
    // While busy the button keeps its name, whole, and a 20 px ring turns beside it.
    QToolButton* busy = preview->printButton();
    QWidget* ring = preview->printBusy();
    // Lets pending layout and show events run before the sizes and visible regions are measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(busy->text(), QStringLiteral("طباعة"));
    EXPECT_GE(busy->width(), busy->sizeHint().width());
    EXPECT_EQ(busy->visibleRegion().boundingRect(), busy->rect());
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->size(), QSize(20, 20));
    // A visible region as large as the widget itself means that no parent clips the ring and no
    // sibling covers it.
    EXPECT_EQ(ring->visibleRegion().boundingRect(), ring->rect());
    EXPECT_FALSE(ring->geometry().intersects(busy->geometry()));
    m_ui.screenshot(QStringLiteral("pdf-preview-printing"));
    preview->print(); // a second print while one runs is ignored
    EXPECT_EQ(m_prints, 1);
    EXPECT_EQ(m_printed, (QStringList{"A4", "inventory.pdf"}));

    emit m_gate.opened();
    ASSERT_TRUE(waitUntil([&] { return !preview->isPrinting(); }));
    EXPECT_TRUE(preview->printButton()->isEnabled());
    EXPECT_FALSE(ring->isVisible());
    auto notice = m_ui.host->notice().current();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->type, TopBarNoticeType::Error);
    // The notice joins the preview's own prefix to the text of the exception thrown by the print
    // job.
    EXPECT_EQ(notice->message, QStringLiteral("تعذرت الطباعة: الطابعة غير متصلة"));
}

} // namespace

#include "routed_pdf_preview_test.moc"
