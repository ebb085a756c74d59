#pragma once

#include "ui/widgets/routed_pdf_preview.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QByteArray>
#include <QString>

// A rendered PDF (a report, a receipt, a statement) on its own page: the
// pages, A4 or Letter, a copy saved under the file name and printing through
// `router`, which outlives the page.
class PdfPreviewPage : public TavlemPage {
    Q_OBJECT
public:
    PdfPreviewPage(const QString& title, const QByteArray& bytes, const QString& fileName,
                   const PdfPageFormat& pageFormat, PdfPrintRouter& router, QWidget* parent = nullptr);

    RoutedPdfPreview* preview() const { return m_preview; }
    QString fileName() const { return m_fileName; }

private:
    RoutedPdfPreview* m_preview;
    QString m_fileName;
};
