/*
 * Reads a PDF held in memory back through Qt, pdftotext and ZXing, so that tests can check pages,
 * pixels, letters and barcodes. The PDF helpers parse the bytes afresh on every call and share no
 * state. Barcodes are read from an image, so a caller first passes the PDF through pageImage.
 */
#include "pdf_inspection.h"

#include "support/screenshots.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QTemporaryFile>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

namespace pdf_inspection {
namespace {

// The document reads from the buffer, so the buffer is declared first and is destroyed last.
struct LoadedPdf {
    explicit LoadedPdf(const QByteArray& pdf) : buffer() {
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
    }
    QBuffer buffer;
    QPdfDocument document;
};

// The tool reads a temporary file, flushed first so the other process sees all bytes; the trailing
// "-" sends its output to stdout.
QString runTool(const QString& program, const QStringList& arguments, const QByteArray& pdf) {
    QTemporaryFile file;
    file.setFileTemplate(QDir::tempPath() + QStringLiteral("/tavlem-XXXXXX.pdf"));
    EXPECT_TRUE(file.open());
    file.write(pdf);
    file.flush();
    QProcess process;
    process.start(program, QStringList(arguments) << file.fileName() << QStringLiteral("-"));
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

int pageCount(const QByteArray& pdf) { return LoadedPdf(pdf).document.pageCount(); }

QSizeF pageSize(const QByteArray& pdf, int page) { return LoadedPdf(pdf).document.pagePointSize(page); }

QImage pageImage(const QByteArray& pdf, int page, double dotsPerPoint) {
    LoadedPdf loaded(pdf);
    const QSizeF size = loaded.document.pagePointSize(page) * dotsPerPoint;
    QImage image = loaded.document.render(page, size.toSize());
    // Painting onto white keeps the unpainted, transparent parts of a page from reaching
    // comparisons and the barcode reader.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

QString text(const QByteArray& pdf) {
    // Arabic comes out as presentation forms with direction marks: fold them
    // to plain letters and drop blanks so texts compare by their letters.
    QString raw =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw")}, pdf).normalized(QString::NormalizationForm_KC);
    QString out;
    for (QChar c : raw) {
        const ushort u = c.unicode();
        if (c.isSpace() || (u >= 0x202A && u <= 0x202E) || u == 0x200E || u == 0x200F) continue;
        out.append(c);
    }
    return out;
}

void screenshot(const QByteArray& pdf, const QString& name) {
    const QString path = screenshotPath(name);
    if (!path.isEmpty()) pageImage(pdf, 0, 4).save(path);
}

QStringList decodeBarcodes(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Code128);
    hints.setTryRotate(true);
    // The view borrows the pixels, so image must outlive the read. QImage pads rows to four bytes,
    // hence the explicit stride: 863 pixels take 864 bytes.
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                int(image.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? QStringList{QString::fromStdString(result.text())} : QStringList{};
}

} // namespace pdf_inspection
