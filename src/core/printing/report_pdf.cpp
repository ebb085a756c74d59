/*
 * Collects text lines, gaps and tables as blocks in reading order and turns them into a paged PDF
 * held in memory. Building takes two passes: the first measures every piece and gives it a page
 * and a position, the second paints the pieces in that same order. The split makes the page total
 * known before the first footer is drawn. Both passes must use the same fonts and output device,
 * or the text would not match the heights reserved for it.
 */
#include "printing/report_pdf.h"

#include "errors/tavlem_error.h"
#include "printing/print_document.h"
#include "printing/print_pieces.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <numeric>

namespace {

// Where one piece of a block lands.
struct Placed {
    // Counted from 0; the footer prints it plus one.
    int page = 0;
    double y = 0;
    double height = 0;
    // Index into m_blocks, which must not change between layout and painting.
    int block = 0;
    int row = -1; // -1: the text line or the table's header
};

// Remembers how each distinct text of a table's columns is cut to fit, for one
// font: a long table repeats its dashes, accounts and amounts row after row,
// and shaping a text to elide it costs about as much as drawing it.
class ElidedColumns {
public:
    // The cache is keyed by column and text only, so one instance must always be given the same
    // font and the same width per column. The returned reference is good until the next call,
    // since an insertion may move the stored entries.
    const QString& elided(const QFontMetricsF& metrics, int column, double width, const QString& text) {
        if (int(texts_.size()) <= column) texts_.resize(size_t(column) + 1);
        QHash<QString, QString>& known = texts_[size_t(column)];
        auto it = known.constFind(text);
        if (it == known.cend()) it = known.insert(text, metrics.elidedText(text, Qt::ElideRight, width));
        return *it;
    }

private:
    std::vector<QHash<QString, QString>> texts_;
};

} // namespace

ReportPdf::ReportPdf(QSizeF pagePoints, double marginPoints) : m_page(pagePoints), m_margin(marginPoints) {}

void ReportPdf::text(const QString& line, double size, bool bold) {
    Block block{Block::Kind::Text};
    block.text = line;
    block.size = size;
    block.bold = bold;
    m_blocks.push_back(std::move(block));
}

void ReportPdf::gap(double points) {
    Block block{Block::Kind::Gap};
    block.size = points;
    m_blocks.push_back(std::move(block));
}

void ReportPdf::table(const QStringList& columns, const QList<double>& widths, const QList<QStringList>& rows,
                      const TableStyle& style) {
    Block block{Block::Kind::Table};
    block.columns = columns;
    block.widths = widths;
    block.rows = rows;
    block.style = style;
    m_blocks.push_back(std::move(block));
}

QByteArray ReportPdf::build() const {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one device unit is one point, so page size, margins and font metrics
    // share the same coordinates.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Tavlem"));
    // ExactMatch keeps a custom page size from snapping to a similar standard one. The layout
    // margins are zero because m_margin is applied by hand below.
    writer.setPageLayout(QPageLayout(QPageSize(m_page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    const PrintFonts fonts{PrintDocument::fontFamily(), &writer};
    const double width = m_page.width() - 2 * m_margin;
    const double footer = 14;
    // Content must end above the footer strip: a page 842 high with margin 20 gives 842 - 20 - 14
    // = 808.
    const double bottom = m_page.height() - m_margin - footer;

    auto lineHeight = [&](double size, bool bold) {
        return QFontMetricsF(fonts.font(size, bold), &writer).lineSpacing();
    };
    auto textHeight = [&](const Block& block) {
        const QFontMetricsF metrics(fonts.font(block.size, block.bold), &writer);
        // The huge height leaves only the width to limit the text, so the result is the full
        // wrapped height.
        return metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, block.text).height();
    };

    std::vector<Placed> placed;
    int page = 0;
    double y = m_margin;
    auto place = [&](double height, int block, int row) {
        // The second condition stops a piece taller than a page from breaking pages forever: at
        // the top of a page it is placed anyway.
        if (y + height > bottom && y > m_margin) {
            ++page;
            y = m_margin;
            // Nothing is placed on a break, so the caller must ask again; this lets a table put
            // its header first.
            return false;
        }
        placed.push_back({page, y, height, block, row});
        y += height;
        return true;
    };
    for (int b = 0; b < int(m_blocks.size()); ++b) {
        const Block& block = m_blocks[size_t(b)];
        if (block.kind == Block::Kind::Gap) {
            // A gap only moves the position. If it runs past the bottom, the next piece starts at
            // the top of a new page and the rest of the gap is lost.
            y += block.size;
        } else if (block.kind == Block::Kind::Text) {
            const double height = textHeight(block);
            if (!place(height, b, -1)) place(height, b, -1);
        } else {
            const double headerHeight = lineHeight(block.style.headerSize, true) + 6;
            // Rows have a fixed height of one text line plus padding, which is why cells are
            // elided instead of wrapped.
            const double rowHeight = lineHeight(block.style.cellSize, false) + 4;
            if (!place(headerHeight, b, -1)) place(headerHeight, b, -1);
            for (int r = 0; r < block.rows.size(); ++r)
                if (!place(rowHeight, b, r)) { // a new page repeats the header
                    // With bottom 808 and rows 16 high, a row at 800 would end at 816, so it
                    // breaks; with margin 20 and a header 20 high, the header goes to 20 and the
                    // row to 40.
                    place(headerHeight, b, -1);
                    place(rowHeight, b, r);
                }
        }
    }
    const int pages = page + 1;

    std::vector<std::array<ElidedColumns, 2>> elided(m_blocks.size()); // a table's rows and its header
    QPainter painter;
    if (!painter.begin(&writer)) throw StateError(QStringLiteral("تعذر إنشاء ملف الطباعة"));
    painter.setLayoutDirection(Qt::RightToLeft);
    int current = 0;
    auto drawFooter = [&](int number) {
        painter.setFont(fonts.font(8, false));
        painter.setPen(QColor(0x61, 0x61, 0x61));
        painter.drawText(QRectF(m_margin, m_page.height() - m_margin - footer + 2, width, footer),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1 / %2").arg(number).arg(pages));
    };
    for (const Placed& item : placed) {
        // A finished page cannot be returned to, so its footer is drawn just before moving on.
        // This relies on the pieces being in page order.
        while (current < item.page) {
            drawFooter(current + 1);
            writer.newPage();
            ++current;
        }
        const Block& block = m_blocks[size_t(item.block)];
        if (block.kind == Block::Kind::Text) {
            painter.setFont(fonts.font(block.size, block.bold));
            painter.setPen(Qt::black);
            painter.drawText(QRectF(m_margin, item.y, width, item.height), Qt::AlignRight | Qt::TextWordWrap,
                             block.text);
            continue;
        }
        const bool header = item.row < 0;
        const double total = std::accumulate(block.widths.begin(), block.widths.end(), 0.0);
        const QRectF band(m_margin, item.y, width, item.height);
        if (header)
            painter.fillRect(band, block.style.headerBand);
        else if (block.style.stripe.isValid() && item.row % 2 == 1)
            painter.fillRect(band, block.style.stripe);
        painter.setFont(fonts.font(header ? block.style.headerSize : block.style.cellSize, header));
        painter.setPen(header ? block.style.headerText : QColor(Qt::black));
        const QFontMetricsF metrics(painter.font(), &writer);
        // Header and rows use different fonts, so each needs its own cache.
        ElidedColumns& columns = elided[size_t(item.block)][header ? 1 : 0];
        double right = m_margin + width;
        const QStringList& cells = header ? block.columns : block.rows[item.row];
        // Columns run from the right edge leftwards, sharing the width by weight: 500 points with
        // weights 1, 3, 1 give 100, 300 and 100. Each cell loses 2 points on both sides, and a row
        // with too few cells leaves the rest blank.
        for (int c = 0; c < block.columns.size(); ++c) {
            const double w = width * block.widths.value(c, 1) / total;
            const QRectF cell(right - w + 2, item.y, w - 4, item.height);
            painter.drawText(cell, Qt::AlignRight | Qt::AlignVCenter,
                             columns.elided(metrics, c, cell.width(), cells.value(c)));
            right -= w;
        }
    }
    drawFooter(current + 1);
    while (current + 1 < pages) { // trailing pages that only a gap reached
        writer.newPage();
        ++current;
        drawFooter(current + 1);
    }
    // Ending the painter completes the PDF, so the buffer may be read only after this.
    painter.end();
    return buffer.data();
}
