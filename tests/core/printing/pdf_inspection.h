#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

// Reads back what a rendered PDF holds, the way a person would see it.
namespace pdf_inspection {
int pageCount(const QByteArray& pdf);
QSizeF pageSize(const QByteArray& pdf, int page); // points
QImage pageImage(const QByteArray& pdf, int page, double dotsPerPoint);
// The letters of the PDF as pdftotext extracts them, without blanks.
QString text(const QByteArray& pdf);
// Saves page 0 as a PNG under build/screenshots when TAVLEM_SCREENSHOTS=1.
void screenshot(const QByteArray& pdf, const QString& name);
// The texts of every barcode ZXing finds in the image.
// The Code 128 barcode ZXing finds in the image, if any.
QStringList decodeBarcodes(const QImage& image);
} // namespace pdf_inspection
