/*
 * Shows an already rendered PDF as a page: the preview gets its bytes through a loader that
 * returns the same document whatever page format it is asked for.
 */
#include "ui/widgets/pdf_preview_page.h"

PdfPreviewPage::PdfPreviewPage(const QString& title, const QByteArray& bytes, const QString& fileName,
                               const PdfPageFormat& pageFormat, PdfPrintRouter& router, QWidget* parent)
    : TavlemPage(title, parent), m_fileName(fileName) {
    setObjectName(QStringLiteral("pdf-preview-page"));
    m_preview = new RoutedPdfPreview([bytes](PdfPageFormat) -> QCoro::Task<QByteArray> { co_return bytes; }, fileName,
                                     pageFormat, RoutedPdfPreview::routedPrinter(router), this);
    setBody(m_preview);
}
