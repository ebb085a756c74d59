/*
 * Shows a PDF as a scrollable column of page images fitted to the width of the view. setDocument()
 * swaps the document and forces a new raster; resizeEvent() asks for one too, but rasterise() does
 * the work only if the page width has changed and the document is ready. Pages are rendered larger
 * than shown and scaled down smoothly.
 */
#include "features/settings/print_preview_view.h"

#include <QBuffer>
#include <QLabel>
#include <QPdfDocument>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

// A page 216 points wide shown at 600 pixels with ratio 1 gives 600 * 1.5 * 72 / 216 = 300 dpi. An
// A4 page of 595 points at 650 pixels gives about 118, which is raised to 144.
double printPreviewDpi(double available, double devicePixelRatio, double pageWidthPoints, int maxWidth) {
    const double width = std::clamp(available, 1.0, double(std::max(1, maxWidth)));
    // A page format without a width would divide by zero, so it gets the lowest resolution.
    if (pageWidthPoints <= 0) return 144;
    return std::clamp(width * devicePixelRatio * 1.5 * 72 / pageWidthPoints, 144.0, 600.0);
}

PrintPreviewView::PrintPreviewView(int maxWidth, QWidget* parent)
    : QScrollArea(parent), m_maxWidth(maxWidth), m_buffer(new QBuffer(this)), m_document(new QPdfDocument(this)) {
    setObjectName(QStringLiteral("print-preview-view"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    m_pages = new QWidget(this);
    m_pages->setStyleSheet(QStringLiteral("background: #E9EEF5;"));
    m_column = new QVBoxLayout(m_pages);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(12);
    m_column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setWidget(m_pages);
}

void PrintPreviewView::setDocument(const QByteArray& pdf, QSizeF pageFormat) {
    m_format = pageFormat;
    // The document reads from the buffer, so it is closed first. The buffer must be closed as well
    // before it accepts new data, and being a member it outlives the load.
    m_document->close();
    m_buffer->close();
    m_buffer->setData(pdf);
    m_buffer->open(QIODevice::ReadOnly);
    m_document->load(m_buffer);
    // Shown widths are at least 1, so -1 matches none and the new document is drawn even if the
    // view kept its size.
    m_rasterWidth = -1;
    rasterise();
}

int PrintPreviewView::pageCount() const { return m_document->pageCount(); }

void PrintPreviewView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    rasterise();
}

void PrintPreviewView::rasterise() {
    // The view's own width, not the viewport's: the scroll bar coming and going
    // with the page height must not change the page width (it would never settle).
    const int available = width() - 24 - verticalScrollBar()->sizeHint().width();
    const int shownWidth = std::clamp(available, 1, m_maxWidth);
    if (shownWidth == m_rasterWidth || m_document->status() != QPdfDocument::Status::Ready) return;
    m_rasterWidth = shownWidth;
    while (QLayoutItem* item = m_column->takeAt(0)) {
        // takeAt() hands over the layout item but not the widget in it, so both are deleted here.
        delete item->widget();
        delete item;
    }
    const double ratio = devicePixelRatioF();
    m_dpi = printPreviewDpi(available, ratio, m_format.width(), m_maxWidth);
    for (int page = 0; page < m_document->pageCount(); ++page) {
        const QSizeF points = m_document->pagePointSize(page);
        // Skips a page without a size, whose width is a divisor below.
        if (points.isEmpty()) continue;
        // Points are 1/72 inch: a page of 595 x 842 points at 144 dpi is rendered at 1190 x 1684
        // pixels.
        const QSize pixels = (points * m_dpi / 72).toSize();
        const QImage image = m_document->render(page, pixels);
        const QSize shown(shownWidth, int(shownWidth * points.height() / points.width()));
        auto* label = new QLabel(m_pages);
        label->setObjectName(QStringLiteral("print-preview-page"));
        label->setFixedSize(shown);
        label->setStyleSheet(QStringLiteral("background: white; border: 1px solid #C9D6E8;"));
        // The image is scaled to device pixels, and the ratio set on the pixmap brings it back to
        // the label's size. On a screen with ratio 2, a 650 pixel wide page therefore gets 1300
        // pixels of detail.
        QPixmap pixmap = QPixmap::fromImage(image.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        label->setPixmap(pixmap);
        m_column->addWidget(label, 0, Qt::AlignHCenter);
    }
}
