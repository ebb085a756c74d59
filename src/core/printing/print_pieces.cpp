/*
 * Measures and draws the boxes a printed page is made of. Work goes in two passes: layout runs
 * from the outer piece to its children, giving each an available width and taking back a size, and
 * paint then walks the same tree and places the children from those stored sizes. So layout has to
 * run before paint, and again whenever the width changes. Text and images shrink to fit a narrow
 * space but are not enlarged.
 */
#include "printing/print_pieces.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextOption>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <numeric>

QFont PrintFonts::font(double size, bool bold) const {
    QFont f;
    // Emoji fall back to a font with outlines: the PDF writer embeds a colour
    // emoji font's glyphs as empty shapes, so printed emoji are monochrome.
    f.setFamilies({family, QStringLiteral("Symbola")});
    // Qt rejects point sizes of zero or less, so a heavily scaled-down size stops at half a point.
    f.setPointSizeF(std::max(size, 0.5));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Without hinting the glyph widths are not fitted to a pixel grid, so text keeps its
    // proportions at any scale.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

// ---- TextPiece

TextPiece::TextPiece(const PrintFonts& fonts, QString text, double size, bool bold, QString align, bool rtl, bool fill,
                     double fixedHeight)
    : m_font(fonts.font(size, bold)), m_fonts(&fonts), m_text(std::move(text)), m_align(std::move(align)), m_rtl(rtl),
      m_fill(fill), m_fixedHeight(fixedHeight) {}

// AlignAbsolute is needed because Qt otherwise swaps left and right in right-to-left text. Any
// word other than "left" or "right" centres.
Qt::Alignment TextPiece::alignment() const {
    Qt::Alignment h = Qt::AlignHCenter;
    if (m_align == QLatin1String("left")) h = Qt::AlignLeft;
    if (m_align == QLatin1String("right")) h = Qt::AlignRight;
    return h | Qt::AlignAbsolute | Qt::AlignVCenter;
}

// Picks the drawing scale, the wrapping and the size for one width. The piece keeps just the
// address of its PrintFonts, which must therefore still exist here. Measuring on that device makes
// the widths match what will be printed.
QSizeF TextPiece::layout(double maxWidth) {
    const QFontMetricsF metrics(m_font, m_fonts->device);
    double natural = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(line));
    // Rounds up to a hundredth and adds another, so 50.123 becomes 50.14. Without this slack a
    // line exactly as wide as its box could wrap through rounding.
    natural = std::ceil(natural * 100) / 100 + 0.01;
    if (m_fixedHeight > 0) {
        // A header caption: one line in a fixed box, shrunk to fit, never enlarged.
        m_drawScale = natural > maxWidth && natural > 0 ? maxWidth / natural : 1;
        // A text 80 wide in a room of 60 gets scale 0.75 and reports a width of 60. The height
        // does not follow the scale, so captions in one row stay equally high.
        return m_size = QSizeF(m_fill ? maxWidth : std::min(natural, maxWidth), m_fixedHeight);
    }
    // A word wider than the room (an amount in a narrow column) is drawn smaller rather than cut off.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Wrapping breaks between words, so the widest single word decides whether shrinking is needed
    // at all.
    double widestWord = 0;
    for (const QString& word : m_text.split(blanks, Qt::SkipEmptyParts))
        widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    m_drawScale = widestWord > maxWidth && maxWidth > 0 ? maxWidth / widestWord : 1;
    // The room is turned into unscaled units, because the metrics know nothing of the scale. A
    // word 50 wide in a width of 40 gives scale 0.8 and a room of 50; the measured height is then
    // multiplied by 0.8.
    const double room = maxWidth / m_drawScale;
    const double width = std::min(natural, room);
    m_wrap = natural > room;
    // The huge height leaves the text free to grow downwards. An empty text still gets the height
    // of one line from the next step.
    const QRectF bound = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | alignment(), m_text);
    const double height = std::max(bound.height(), metrics.height()) * m_drawScale;
    return m_size = QSizeF(m_fill ? maxWidth : width * m_drawScale, height);
}

void TextPiece::paint(QPainter& painter, QPointF origin) const {
    painter.setFont(m_font);
    painter.setPen(m_color);
    QTextOption option(alignment());
    option.setWrapMode(m_wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    option.setTextDirection(m_rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // The painter is scaled instead of the font, so lines break where layout measured them. The
    // rectangle is divided by the scale to come out at m_size on the page: 40 / 0.8 = 50, drawn as
    // 40.
    if (m_drawScale < 1) {
        painter.save();
        painter.translate(origin);
        painter.scale(m_drawScale, m_drawScale);
        painter.drawText(QRectF(0, 0, m_size.width() / m_drawScale, m_size.height() / m_drawScale), m_text, option);
        painter.restore();
        return;
    }
    painter.drawText(QRectF(origin, m_size), m_text, option);
}

// ---- BoxPiece

BoxPiece::BoxPiece(PrintPiecePtr child, double padX, double padY, QColor fill, QColor frame, double frameWidth,
                   double radius, bool fillWidth)
    : m_child(std::move(child)), m_padX(padX), m_padY(padY), m_fill(fill), m_frame(frame), m_frameWidth(frameWidth),
      m_radius(radius), m_fillWidth(fillWidth) {}

// The child gets what the side padding leaves: with a width of 100 and padX 4 it may use 92. The
// box then wraps the child, or takes all 100 when m_fillWidth is set.
QSizeF BoxPiece::layout(double maxWidth) {
    const QSizeF inner = m_child->layout(std::max(0.0, maxWidth - 2 * m_padX));
    const double width = m_fillWidth ? maxWidth : inner.width() + 2 * m_padX;
    return m_size = QSizeF(width, inner.height() + 2 * m_padY);
}

void BoxPiece::paint(QPainter& painter, QPointF origin) const {
    const QRectF rect(origin, m_size);
    painter.save();
    painter.setPen(m_frame.isValid() ? QPen(m_frame, m_frameWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
    // An invalid colour means that part is not wanted; with neither fill nor frame nothing is
    // drawn. The box goes first so that it does not cover the child.
    if (m_fill.isValid() || m_frame.isValid()) {
        if (m_radius > 0)
            painter.drawRoundedRect(rect, m_radius, m_radius);
        else
            painter.drawRect(rect);
    }
    painter.restore();
    // A box of full width can be wider than its padded child, so the child is centred in it.
    const double childX = m_fillWidth ? (m_size.width() - m_child->size().width()) / 2 : m_padX;
    m_child->paint(painter, origin + QPointF(childX, m_padY));
}

// ---- ImagePiece

ImagePiece::ImagePiece(QImage image, double boxWidth, double boxHeight)
    : m_image(std::move(image)), m_boxWidth(boxWidth), m_boxHeight(boxHeight) {}

QSizeF ImagePiece::layout(double maxWidth) {
    // Both sides shrink by the same factor: a box of 60 x 30 in a width of 40 becomes 40 x 20.
    const double factor = m_boxWidth > maxWidth && m_boxWidth > 0 ? maxWidth / m_boxWidth : 1;
    return m_size = QSizeF(m_boxWidth * factor, m_boxHeight * factor);
}

void ImagePiece::paint(QPainter& painter, QPointF origin) const {
    QSizeF fitted = QSizeF(m_image.size()).scaled(m_size, Qt::KeepAspectRatio);
    const QPointF at = origin + QPointF((m_size.width() - fitted.width()) / 2, (m_size.height() - fitted.height()) / 2);
    painter.drawImage(QRectF(at, fitted), m_image);
}

// ---- BarcodePiece

BarcodePiece::BarcodePiece(const QString& value, double width, double height) : m_width(width), m_height(height) {
    try {
        // The writer adds no blank margin, so the bars fill the width they are given. One column
        // per module and a single row are enough, since paint stretches them to size.
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Code128);
        writer.setMargin(0);
        const ZXing::BitMatrix matrix = writer.encode(value.toStdString(), 0, 1);
        m_modules.reserve(matrix.width());
        for (int x = 0; x < matrix.width(); ++x) m_modules.push_back(matrix.get(x, 0));
    } catch (const std::exception&) {
        // Data Code 128 cannot carry (letters beyond Latin-1) leaves the bars out.
        m_modules.clear();
    }
}

// The height is kept even when the value gave no bars, so the blocks below do not move.
QSizeF BarcodePiece::layout(double maxWidth) { return m_size = QSizeF(std::min(m_width, maxWidth), m_height); }

void BarcodePiece::paint(QPainter& painter, QPointF origin) const {
    // This also keeps the division below from running on zero modules.
    if (m_modules.empty()) return;
    const double module = m_size.width() / double(m_modules.size());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Neighbouring dark modules are joined into one rectangle: dark, dark, light, dark gives two
    // rectangles, 2 and 1 modules wide. Drawn singly, they could show hairline gaps inside a bar.
    for (size_t i = 0; i < m_modules.size();) {
        if (!m_modules[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < m_modules.size() && m_modules[end]) ++end;
        painter.drawRect(QRectF(origin.x() + i * module, origin.y(), (end - i) * module, m_size.height()));
        i = end;
    }
    painter.restore();
}

// ---- TableRowPiece

TableRowPiece::TableRowPiece(std::vector<PrintPiecePtr> cells, std::vector<double> weights, double padX, double padY,
                             QColor background)
    : m_cells(std::move(cells)), m_weights(std::move(weights)), m_padX(padX), m_padY(padY), m_background(background) {}

// There must be a weight for each cell. Weights 2.5, 1 and 1 over a width of 90 give cells of 50,
// 20 and 20, and the tallest cell sets the height of the row. The widths are kept for paint.
QSizeF TableRowPiece::layout(double maxWidth) {
    const double total = std::accumulate(m_weights.begin(), m_weights.end(), 0.0);
    m_widths.clear();
    double height = 0;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const double w = total > 0 ? maxWidth * m_weights[i] / total : 0;
        m_widths.push_back(w);
        height = std::max(height, m_cells[i]->layout(std::max(0.0, w - 2 * m_padX)).height());
    }
    return m_size = QSizeF(maxWidth, height + 2 * m_padY);
}

void TableRowPiece::paint(QPainter& painter, QPointF origin) const {
    painter.save();
    // The background is filled first, since it would otherwise hide the lines and the text.
    if (m_background.isValid()) painter.fillRect(QRectF(origin, m_size), m_background);
    painter.setPen(QPen(QColor(0x42, 0x42, 0x42), 0.5));
    painter.setBrush(Qt::NoBrush);
    double x = origin.x();
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const QRectF cell(x, origin.y(), m_widths[i], m_size.height());
        painter.drawRect(cell);
        const QSizeF inner = m_cells[i]->size();
        // The content is centred between the paddings. The limit at zero keeps content that is too
        // wide from starting left of its padding.
        const double cx = x + m_padX + std::max(0.0, (m_widths[i] - 2 * m_padX - inner.width()) / 2);
        const double cy = origin.y() + (m_size.height() - inner.height()) / 2;
        m_cells[i]->paint(painter, QPointF(cx, cy));
        x += m_widths[i];
    }
    painter.restore();
}

// ---- EqualRowPiece

EqualRowPiece::EqualRowPiece(std::vector<PrintPiecePtr> cells, double spacing, double spaceAbove)
    : m_cells(std::move(cells)), m_spacing(spacing), m_spaceAbove(spaceAbove) {}

QSizeF EqualRowPiece::layout(double maxWidth) {
    const double n = double(m_cells.size());
    // Three cells with a spacing of 4 in a width of 100 get (100 - 8) / 3, about 30.7 each.
    const double w = std::max(0.0, (maxWidth - m_spacing * (n - 1)) / n);
    double height = 0;
    for (auto& cell : m_cells) height = std::max(height, cell->layout(w).height());
    return m_size = QSizeF(maxWidth, height + m_spaceAbove);
}

void EqualRowPiece::paint(QPainter& painter, QPointF origin) const {
    double x = origin.x();
    for (const auto& cell : m_cells) {
        cell->paint(painter, QPointF(x, origin.y() + m_spaceAbove));
        // The step uses the laid-out width of the cell, not its share, so cells have to fill their
        // share to stand in equal columns.
        x += cell->size().width() + m_spacing;
    }
}

// ---- ColumnPiece

QSizeF ColumnPiece::layout(double maxWidth) {
    double height = 0;
    for (auto& child : m_children) height += child->layout(maxWidth).height();
    return m_size = QSizeF(maxWidth, height);
}

void ColumnPiece::paint(QPainter& painter, QPointF origin) const {
    double y = origin.y();
    for (const auto& child : m_children) {
        // Centring relies on m_size being the full width given to layout, while a child may be
        // narrower.
        child->paint(painter, QPointF(origin.x() + (m_size.width() - child->size().width()) / 2, y));
        y += child->size().height();
    }
}
