/*
 * Renders documents into one PDF held in memory. render checks the template, gathers shop name,
 * logo and font in a context, and for each copy builds the content, lays it out and only then
 * paints it. Labels are fitted to one page, roll paper gets a page as tall as its content, and
 * other paper is split into numbered pages. PageSink opens all pages on the shared writer and has
 * to be finished before the bytes are read.
 */
#include "printing/print_document.h"

#include "errors/tavlem_error.h"
#include "printing/print_content.h"
#include "printing/print_template_store.h"
#include "utils/app_preferences.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPdfWriter>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this stays a global static function.
static void initPrintAssets() { Q_INIT_RESOURCE(assets); }

namespace {

const QColor kPageNumberColor(0x61, 0x61, 0x61);
const QColor kLabelFrame(0x9E, 0x9E, 0x9E);

QString shopNameFromPreferences() {
    const AppPreferences& p = AppPreferences::instance();
    // The first key with a non-empty name wins; a placeholder name is printed when both are empty.
    for (const char* key : {"target_shop_name", "shop_name"}) {
        const QString name = p.getString(QLatin1String(key));
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("اسم المحل");
}

// The shop logo, or a null image: a missing or broken file is not reported.
QImage logoFromPreferences() {
    const QString path = AppPreferences::instance().getString(QStringLiteral("logo_path"));
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QImage::fromData(file.readAll());
}

// ExactMatch keeps Qt from snapping to a similar standard size. Margins are zero because render
// applies the template's margins itself.
QPageLayout pageLayout(double widthPt, double heightPt) {
    return QPageLayout(QPageSize(QSizeF(widthPt, heightPt), QPageSize::Point, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point, QMarginsF(0, 0, 0, 0));
}

// Opens pages on the writer, each with its own size.
class PageSink {
public:
    // The writer is held by reference and must outlive the sink.
    explicit PageSink(QPdfWriter& writer) : m_writer(writer) {}
    QPainter& newPage(double widthPt, double heightPt) {
        // Set before the page is opened, since a layout change applies to the next page and not to
        // one already begun.
        m_writer.setPageLayout(pageLayout(widthPt, heightPt));
        // Beginning the painter already opens the first page; calling newPage as well would leave
        // a blank one in front.
        if (m_pages == 0) {
            if (!m_painter.begin(&m_writer)) throw StateError(QStringLiteral("تعذر إنشاء ملف الطباعة"));
            m_painter.setRenderHint(QPainter::Antialiasing);
            m_first = QSizeF(widthPt, heightPt);
        } else {
            m_writer.newPage();
        }
        ++m_pages;
        return m_painter;
    }
    void finish() {
        if (m_painter.isActive()) m_painter.end();
    }
    int pages() const { return m_pages; }
    QSizeF first() const { return m_first; }

private:
    QPdfWriter& m_writer;
    QPainter m_painter;
    int m_pages = 0;
    QSizeF m_first;
};

// Laying out stores each piece's size, which the painting and page breaking below read back.
double layoutAll(QList<PrintFlowItem>& items, double width) {
    double height = 0;
    for (PrintFlowItem& item : items) height += item.piece->layout(width).height();
    return height;
}

} // namespace

QString PrintDocument::fontFamily() {
    // Loaded once per process. A failure is remembered as an empty name, so later calls throw
    // again without another try.
    static const QString family = [] {
        initPrintAssets();
        QString name;
        for (const char* path : {":/fonts/Almarai-Regular.ttf", ":/fonts/Almarai-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QLatin1String(path));
            // Both files must load: one failure gives up the font even if the other was
            // registered. The name is taken from the first file.
            if (id < 0) return QString();
            if (name.isEmpty()) name = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        return name;
    }();
    if (family.isEmpty()) throw StateError(QStringLiteral("تعذر تحميل خط الطباعة"));
    return family;
}

RenderedPrintDocument PrintDocument::render(PrintKind kind, const QList<PrintDocumentData>& documents,
                                            const std::optional<PrintTemplate>& given) {
    const PrintTemplate t = given ? *given : PrintTemplateStore::load(kind);
    // A template that fails its own check stops the run before any output is started.
    const QString invalid = t.validate();
    if (!invalid.isEmpty()) throw BusinessError(invalid);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72); // one device unit is one point
    writer.setCreator(QStringLiteral("Tavlem"));

    RenderedPrintDocument result;
    PrintRenderContext context;
    context.kind = kind;
    context.printTemplate = &t;
    context.shopName = shopNameFromPreferences();
    context.logo = logoFromPreferences();
    context.scale = t.scale / 100;
    context.fonts = PrintFonts{fontFamily(), &writer};
    context.positions = &result.positions;

    const double pageWidth = t.width * kPointsPerMm;
    const double printableWidth = t.printableWidthMm() * kPointsPerMm;
    // The offsets move the printed area without changing its size.
    const double originX = (t.left + t.offsetX) * kPointsPerMm;
    const double originY = (t.top + t.offsetY) * kPointsPerMm;
    const double printableHeight = (t.height - t.top - t.bottom) * kPointsPerMm;
    const bool label = PrintKindInfo::isLabel(kind);

    PageSink sink(writer);
    for (const PrintDocumentData& document : documents) {
        // A count of 0 or less prints nothing for that document. Content is built and laid out
        // anew for each copy.
        for (int copy = 0; copy < document.copies; ++copy) {
            QList<PrintFlowItem> items = printContent(context, document);
            const double contentHeight = layoutAll(items, printableWidth);

            if (label) {
                QPainter& painter = sink.newPage(pageWidth, t.height * kPointsPerMm);
                // An odd number of quarter turns swaps the sides. Content 100 wide and 60 high
                // then needs 60 by 100; in a 100 by 50 area the factor is min(1, 100/60, 50/100) =
                // 0.5.
                const bool quarter = t.rotation % 2 == 1;
                const double boxW = quarter ? contentHeight : printableWidth;
                const double boxH = quarter ? printableWidth : contentHeight;
                // Starting at 1 means a label is shrunk to fit but never enlarged.
                double factor = 1;
                if (boxW > 0) factor = std::min(factor, printableWidth / boxW);
                if (boxH > 0) factor = std::min(factor, printableHeight / boxH);
                painter.save();
                // With the origin at the centre of the printable area, scaling and turning keep
                // the label centred. Painting therefore starts at minus half the width and height.
                painter.translate(originX + printableWidth / 2, originY + printableHeight / 2);
                painter.scale(factor, factor);
                painter.rotate(-90.0 * t.rotation); // counter-clockwise quarter turns
                double y = -contentHeight / 2;
                for (const PrintFlowItem& item : items) {
                    item.piece->paint(painter, QPointF(-printableWidth / 2, y));
                    y += item.piece->size().height();
                }
                painter.restore();
                // Drawn after the restore, so the frame follows the printable area and not the
                // turned, scaled content.
                if (t.borders) {
                    painter.save();
                    painter.setPen(QPen(kLabelFrame, 0.4));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(QRectF(originX, originY, printableWidth, printableHeight));
                    painter.restore();
                }
                continue;
            }

            if (t.height <= 0) {
                // Roll paper: one page as tall as the content and its margins.
                QPainter& painter = sink.newPage(pageWidth, contentHeight + (t.top + t.bottom) * kPointsPerMm);
                double y = originY;
                for (const PrintFlowItem& item : items) {
                    item.piece->paint(painter, QPointF(originX, y));
                    y += item.piece->size().height();
                }
                continue;
            }

            // A section flowing over as many pages as it needs; table rows
            // repeat their header row at the top of a new page.
            const double footerHeight = t.pageNumbers ? TextPiece(context.fonts, QStringLiteral("0 / 0"), 7, false,
                                                                  QStringLiteral("center"), false)
                                                                .layout(printableWidth)
                                                                .height() +
                                                            5
                                                      : 0;
            // The footer's share is the height of a sample number plus 5 points of space, or 0
            // when pages are not numbered.
            const double bodyHeight = printableHeight - footerHeight;
            QList<QList<std::pair<PrintPiecePtr, double>>> pages{{}};
            double y = 0;
            for (const PrintFlowItem& item : items) {
                const double h = item.piece->size().height();
                // The test for y above 0 keeps a piece taller than the body from leaving an empty
                // page before it. With a body of 700, a piece of 20 at 690 moves to the next page.
                if (y > 0 && y + h > bodyHeight) {
                    pages.append(QList<std::pair<PrintPiecePtr, double>>());
                    y = 0;
                    if (item.repeatHeader) {
                        pages.last().append({item.repeatHeader, y});
                        // The header's size is known because it was laid out earlier as a flow
                        // item of its own.
                        y += item.repeatHeader->size().height();
                    }
                }
                pages.last().append({item.piece, y});
                y += h;
            }
            // Painting waits until the whole copy is divided, since each number also shows the
            // page total. Numbering restarts with each copy.
            for (qsizetype p = 0; p < pages.size(); ++p) {
                QPainter& painter = sink.newPage(pageWidth, t.height * kPointsPerMm);
                for (const auto& [piece, top] : pages[p]) piece->paint(painter, QPointF(originX, originY + top));
                if (t.pageNumbers) {
                    TextPiece number(context.fonts, QStringLiteral("%1 / %2").arg(p + 1).arg(pages.size()), 7, false,
                                     QStringLiteral("center"), false, true);
                    number.setColor(kPageNumberColor);
                    // The number needs its layout first; its height then places it on the bottom
                    // edge of the printable area.
                    number.layout(printableWidth);
                    number.paint(painter, QPointF(originX, originY + printableHeight - number.size().height()));
                }
            }
        }
    }
    // Reached when the list is empty or no document asks for a copy.
    if (sink.pages() == 0) throw StateError(QStringLiteral("لا توجد صفحات للطباعة"));
    // Ending the painter completes the PDF, so the buffer may be read only after this.
    sink.finish();
    result.bytes = buffer.data();
    // The first page's size stands for the whole result, though roll pages can differ in height.
    result.pageFormat = sink.first();
    return result;
}

QByteArray PrintDocument::build(PrintKind kind, const QList<PrintDocumentData>& documents,
                                const std::optional<PrintTemplate>& printTemplate) {
    return render(kind, documents, printTemplate).bytes;
}
