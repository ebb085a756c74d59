#pragma once

#include "ui/widgets/busy_ring.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class PdfPrintRouter;
class QBuffer;
class QComboBox;
class QPdfDocument;
class QPdfView;
class QToolButton;

// A page format offered by the preview, in points (1/72 inch).
struct PdfPageFormat {
    QString name;
    qreal width;
    qreal height;
    qreal margin; // on every side

    static PdfPageFormat a4() { return {QStringLiteral("A4"), 595.2756, 841.8898, 56.6929}; }
    static PdfPageFormat letter() { return {QStringLiteral("Letter"), 612, 792, 72}; }
};

// The body of every report preview page: shows the generated PDF, switches
// between A4 and Letter, saves a copy under the file name (share) and prints.
class RoutedPdfPreview : public QWidget {
    Q_OBJECT
public:
    // Produces the document's bytes for a format.
    using Builder = std::function<QCoro::Task<QByteArray>(PdfPageFormat)>;
    // Prints what `build` produces for `format` under the job name `name`; throws when printing fails.
    // The application passes its print route here (routedPrinter).
    using Printer = std::function<QCoro::Task<void>(PdfPageFormat format, QString name, Builder build)>;

    RoutedPdfPreview(Builder build, QString fileName, PdfPageFormat initialPageFormat, Printer printer,
                     QWidget* parent = nullptr);
    ~RoutedPdfPreview() override;

    // Prints through `router` (the shop's print station when it takes
    // receipts, else the system print dialog); it outlives the preview.
    static Printer routedPrinter(PdfPrintRouter& router);

    QPdfDocument* document() const { return m_document; }
    PdfPageFormat pageFormat() const { return m_format; }
    void setPageFormat(const PdfPageFormat& format);
    bool isPrinting() const { return m_printing; }
    QToolButton* printButton() const { return m_printButton; }
    QWidget* printBusy() const { return m_printRing; }

    QCoro::Task<void> print();
    // Writes the current document to `path`; answers false when the file cannot be written.
    bool saveCopy(const QString& path) const;

signals:
    void documentLoaded();
    void loadFailed(const QString& message);

private:
    QCoro::Task<void> reload();
    void share();
    void setPrinting(bool printing);

    Builder m_build;
    QString m_fileName;
    PdfPageFormat m_format;
    Printer m_printer;
    QByteArray m_bytes;
    QBuffer* m_buffer = nullptr;
    QPdfDocument* m_document = nullptr;
    QPdfView* m_view = nullptr;
    QComboBox* m_formats = nullptr;
    QToolButton* m_printButton = nullptr;
    BusyRing* m_printRing = nullptr;
    bool m_printing = false;
    int m_loadGeneration = 0;
};
