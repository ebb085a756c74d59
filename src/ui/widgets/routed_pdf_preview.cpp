/*
 * Builds a PDF asynchronously, shows it, and offers format choice, saving and printing. A change
 * of format goes through setPageFormat() to reload(), which awaits the builder and puts the bytes
 * into m_bytes; the viewer reads them through m_buffer, and share() saves the same bytes. Printing
 * takes a separate path: the printer receives the builder and the current format, not the loaded
 * bytes. As the widget can be deleted during an await, the coroutines hold a QPointer to it.
 */
#include "ui/widgets/routed_pdf_preview.h"

#include "errors/tavlem_error.h"
#include "services/pdf_print_router.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_paths.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QPdfView>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

RoutedPdfPreview::RoutedPdfPreview(Builder build, QString fileName, PdfPageFormat initialPageFormat, Printer printer,
                                   QWidget* parent)
    : QWidget(parent), m_build(std::move(build)), m_fileName(std::move(fileName)), m_format(initialPageFormat),
      m_printer(std::move(printer)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 6, 8, 6);
    m_formats = new QComboBox(this);
    m_formats->setObjectName(QStringLiteral("pdf-page-format"));
    for (const auto& format : {PdfPageFormat::a4(), PdfPageFormat::letter()}) m_formats->addItem(format.name);
    // Set before the connection below, so choosing the initial format starts no load of its own.
    m_formats->setCurrentText(m_format.name);
    connect(m_formats, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        setPageFormat(name == PdfPageFormat::letter().name ? PdfPageFormat::letter() : PdfPageFormat::a4());
    });

    auto* shareButton = new QToolButton(this);
    shareButton->setObjectName(QStringLiteral("pdf-share"));
    shareButton->setText(QStringLiteral("مشاركة"));
    shareButton->setToolTip(QStringLiteral("مشاركة"));
    connect(shareButton, &QToolButton::clicked, this, &RoutedPdfPreview::share);

    m_printButton = new QToolButton(this);
    m_printButton->setObjectName(QStringLiteral("pdf-print"));
    m_printButton->setText(QStringLiteral("طباعة"));
    m_printButton->setToolTip(QStringLiteral("طباعة"));
    connect(m_printButton, &QToolButton::clicked, this, [this] { print(); });

    bar->addWidget(m_formats);
    bar->addStretch(1);
    // While a print runs the button keeps its name, disabled, and a ring turns
    // beside it: a longer busy text would not fit the button.
    m_printRing = new BusyRing(this);
    m_printRing->setObjectName(QStringLiteral("pdf-print-busy"));
    m_printRing->hide();

    bar->addWidget(shareButton);
    bar->addWidget(m_printRing);
    bar->addWidget(m_printButton);
    layout->addLayout(bar);

    m_document = new QPdfDocument(this);
    m_view = new QPdfView(this);
    m_view->setDocument(m_document);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    layout->addWidget(m_view, 1);

    reload();
}

// The bytes are built before the router is called, and the layout callback returns them whatever
// size it is given. The format's width and height are passed in points, 595.2756 by 841.8898 for
// A4.
RoutedPdfPreview::Printer RoutedPdfPreview::routedPrinter(PdfPrintRouter& router) {
    return [&router](PdfPageFormat format, QString name, Builder build) -> QCoro::Task<void> {
        const QByteArray bytes = co_await build(format);
        const PdfPrintRouter::Layout layout = [bytes](QSizeF) { return bytes; };
        co_await router.layoutPdf(QSizeF(format.width, format.height), name, layout);
    };
}

// m_bytes is destroyed before the child objects are, so the document must let go of the buffer
// that reads it first.
RoutedPdfPreview::~RoutedPdfPreview() { m_document->close(); }

void RoutedPdfPreview::setPageFormat(const PdfPageFormat& format) {
    // Also ends the round trip with the combo box: setCurrentText() below emits
    // currentTextChanged, which calls back here with the name already in m_format. m_format must
    // therefore be set first, and reload() runs once.
    if (format.name == m_format.name) return;
    m_format = format;
    m_formats->setCurrentText(format.name);
    reload();
}

QCoro::Task<void> RoutedPdfPreview::reload() {
    // Numbers the loads so the newest wins. If A4 is load 1 and Letter starts load 2 while it
    // builds, load 1 resumes, finds 1 against 2 and stops, however late it finishes.
    const int generation = ++m_loadGeneration;
    QPointer<RoutedPdfPreview> self(this);
    QByteArray bytes;
    try {
        bytes = co_await m_build(m_format);
    } catch (const std::exception& e) {
        // A failed build leaves the earlier document and bytes in place. `self` is tested first,
        // as m_loadGeneration is a member of the widget.
        if (self && generation == m_loadGeneration) emit loadFailed(errorText(e));
        co_return;
    }
    // A format switched while building replaces this load.
    if (!self || generation != m_loadGeneration) co_return;
    // The document reads the buffer and the buffer points at m_bytes without copying, so both are
    // released before the bytes change.
    m_document->close();
    delete m_buffer;
    m_bytes = bytes;
    m_buffer = new QBuffer(&m_bytes, this);
    m_buffer->open(QIODevice::ReadOnly);
    m_document->load(m_buffer);
    if (m_document->status() == QPdfDocument::Status::Error) {
        emit loadFailed(QStringLiteral("تعذر عرض الملف"));
        co_return;
    }
    emit documentLoaded();
}

QCoro::Task<void> RoutedPdfPreview::print() {
    // The flag is set before the first await, so a second click during a print does nothing.
    if (m_printing || !m_printer) co_return;
    setPrinting(true);
    QPointer<RoutedPdfPreview> self(this);
    try {
        co_await m_printer(m_format, m_fileName, m_build);
    } catch (const std::exception& e) {
        TopBarNotice::of(self).showError(QStringLiteral("تعذرت الطباعة: ") + errorText(e));
    }
    if (self) setPrinting(false);
}

void RoutedPdfPreview::setPrinting(bool printing) {
    m_printing = printing;
    m_printButton->setEnabled(!printing);
    m_printRing->setVisible(printing);
}

bool RoutedPdfPreview::saveCopy(const QString& path) const {
    // QSaveFile writes to a temporary file and replaces the target in commit(). A failed write
    // makes commit() answer false and leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(m_bytes);
    return file.commit();
}

void RoutedPdfPreview::share() {
    // Empty until a first load has delivered bytes, so there is nothing to save yet.
    if (m_bytes.isEmpty()) return;
    const QString suggested = QDir(AppPaths::documentsDir()).filePath(m_fileName);
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("مشاركة"), suggested, QStringLiteral("PDF (*.pdf)"));
    // The dialog answers an empty path when it is cancelled, which calls for no notice.
    if (path.isEmpty()) return;
    if (saveCopy(path))
        TopBarNotice::of(this).showSuccess(QStringLiteral("تم حفظ الملف"));
    else
        TopBarNotice::of(this).showError(QStringLiteral("تعذر حفظ الملف"));
}
