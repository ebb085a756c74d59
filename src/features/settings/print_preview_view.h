#pragma once

#include <QByteArray>
#include <QScrollArea>
#include <QSizeF>

class QBuffer;
class QPdfDocument;
class QVBoxLayout;

// Raster resolution of a preview page: the shown width times the device
// pixel ratio and 1.5, per inch of the page, kept between 144 and 600 dpi.
// `available` is clamped to 1..maxWidth first.
double printPreviewDpi(double available, double devicePixelRatio, double pageWidthPoints, int maxWidth);

// Shows the pages of a PDF one under the other, each at most `maxWidth`
// pixels wide, without any action controls. Pages are rasterised again when
// the width changes.
class PrintPreviewView : public QScrollArea {
    Q_OBJECT
public:
    explicit PrintPreviewView(int maxWidth = 650, QWidget* parent = nullptr);

    // `pageFormat` is the first page's size in points.
    void setDocument(const QByteArray& pdf, QSizeF pageFormat);
    int pageCount() const;
    // The resolution the pages were last rasterised at.
    double dpi() const { return m_dpi; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rasterise();

    int m_maxWidth;
    QSizeF m_format;
    QBuffer* m_buffer;
    QPdfDocument* m_document;
    QWidget* m_pages;
    QVBoxLayout* m_column;
    double m_dpi = 0;
    int m_rasterWidth = -1;
};
