/*
 * Builds the body of one document as a flat list of flow items, top to bottom. printContent merges
 * the document's values with the shop and template texts, then walks the template's rows;
 * blockPieces makes the pieces of each block, and item blocks expand into tables whose rows carry
 * their header. Blocks in an ordinary row are joined in a PositionedPrintRow. Building measures
 * nothing: a piece must be laid out before it is painted, and laying out the rows is also what
 * fills the shared positions map.
 */
#include "printing/print_content.h"

#include "utils/invoice_text_sanitizer.h"

#include <numeric>

namespace {

const QColor kHeaderFill(0xEE, 0xEE, 0xEE);
const QColor kShadedFill(0xF5, 0xF5, 0xF5);
const QColor kBlockFrame(0x9E, 0x9E, 0x9E);
const QColor kLineColor(0x42, 0x42, 0x42);
constexpr double kMaxRowSpacing = 2 * kPointsPerMm;

// One character between U+0600 and U+06FF is enough to make the whole text run right to left.
bool hasArabic(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

// The text of an element: repaired, right to left when the stored text holds Arabic.
PrintPiecePtr elementText(const PrintRenderContext& c, const QString& value, const PrintField& style, bool heading,
                          bool fill = false, double fixedHeight = 0) {
    return std::make_shared<TextPiece>(c.fonts, InvoiceTextSanitizer::repairKnownMojibake(value), style.size * c.scale,
                                       heading || style.bold, style.align, hasArabic(value), fill, fixedHeight);
}

// The style of invoice table cells and money boxes, which have no field of their own in the
// template. The static object lives on, so the reference stays valid.
const PrintField& fixedStyle() {
    static const PrintField style(QStringLiteral("fixed"), QString(), 7);
    return style;
}

// The value shown in a money box: "<key>Value", else the value without its caption.
QString amountOf(const QMap<QString, QString>& values, const QString& key) {
    // A "Value" entry wins even when it is empty; the caption is cut off only if the key is
    // absent.
    const auto plain = values.constFind(key + QStringLiteral("Value"));
    if (plain != values.constEnd()) return *plain;
    QString text = values.value(key);
    // Only the first colon, ASCII or full-width, ends the caption: "Paid: 12.50" gives "12.50",
    // and "At: 10:30" keeps "10:30". Text without a colon is returned whole.
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char(':') || text[i] == QChar(0xFF1A)) {
            colon = i;
            break;
        }
    if (colon < 0) return text;
    qsizetype start = colon + 1;
    while (start < text.size() && text[start].isSpace()) ++start;
    return text.mid(start);
}

// Three framed boxes, each with its caption above its amount. The second string of a pair is the
// values key that amountOf looks up.
PrintPiecePtr moneyBoxes(const PrintRenderContext& c, const QMap<QString, QString>& values) {
    // On a repair receipt the paid amount is a deposit, so its box is captioned that way.
    const QString paidCaption =
        c.kind == PrintKind::maintenanceReceipt ? QStringLiteral("عربون") : QStringLiteral("مدفوع");
    const QList<QPair<QString, QString>> boxes{
        {QStringLiteral("متبقي"), QStringLiteral("debt")},
        {paidCaption, QStringLiteral("paid")},
        {QStringLiteral("إجمالي"), QStringLiteral("total")},
    };
    std::vector<PrintPiecePtr> cells;
    for (const auto& [caption, key] : boxes) {
        auto column = std::make_shared<ColumnPiece>(std::vector<PrintPiecePtr>{
            elementText(c, caption, fixedStyle(), false), elementText(c, amountOf(values, key), fixedStyle(), false)});
        cells.push_back(
            std::make_shared<BoxPiece>(column, 2 * c.scale, 4 * c.scale, QColor(), kLineColor, 0.5, 0, true));
    }
    return std::make_shared<EqualRowPiece>(cells, 1.5 * kPointsPerMm, 2.5 * kPointsPerMm);
}

void addItemTable(const PrintRenderContext& c, const PrintDocumentData& doc, QList<PrintFlowItem>& out) {
    // Keys, weights and the header captions below are parallel lists: a column added or moved in
    // one must change in all three. The name comes last so that it stands at the right.
    const QStringList keys{QStringLiteral("total"), QStringLiteral("price"), QStringLiteral("qty"),
                           QStringLiteral("name")};
    const std::vector<double> weights{1, 1, 0.8, 2};
    auto row = [&](const QStringList& texts, bool heading, QColor background) {
        std::vector<PrintPiecePtr> cells;
        for (const QString& text : texts) cells.push_back(elementText(c, text, fixedStyle(), heading));
        return std::make_shared<TableRowPiece>(cells, weights, 2 * c.scale, 3 * c.scale, background);
    };
    auto header = row({QStringLiteral("إجمالي"), QStringLiteral("سعر"), QStringLiteral("عدد"), QStringLiteral("الصنف")},
                      true, kHeaderFill);
    // The header is an item of its own, which gets it laid out, and each row then refers to the
    // same piece. The page breaker relies on this when it reads the header's size for a repeat.
    out.append({header, {}});
    for (const PrintTableData& table : doc.tables)
        for (const auto& values : table.rows) {
            QStringList texts;
            // A key missing from the row gives an empty cell, so the number of cells still matches
            // the weights.
            for (const QString& key : keys) texts.append(values.value(key));
            out.append({row(texts, false, QColor()), header});
        }
}

void addReportTables(const PrintRenderContext& c, const PrintDocumentData& doc, QList<PrintFlowItem>& out) {
    // Columns and the style of titles and summary lines come from the kind's defaults, not from
    // the template in the context.
    const PrintTemplate defaults = PrintTemplate::defaults(c.kind);
    const PrintField& itemsStyle = defaults.field(QStringLiteral("items"));
    for (const PrintTableData& table : doc.tables) {
        QList<const PrintField*> columns;
        // A hidden column stays out even when the table asks for it by key. Order follows the
        // defaults, not the table's own list.
        for (const PrintField* column : defaults.columns())
            if (column->visible && (table.columns.isEmpty() || table.columns.contains(column->columnKey())))
                columns.prepend(column); // the first column stands at the right
        // With no column left the table is skipped together with its title.
        if (columns.isEmpty()) continue;
        if (!table.title.isEmpty()) {
            auto title = elementText(c, table.title, itemsStyle, true, true);
            out.append({std::make_shared<BoxPiece>(title, 0, 4 * c.scale, QColor(), QColor(), 0, 0, true), {}});
        }
        std::vector<double> weights;
        std::vector<PrintPiecePtr> headerCells;
        for (const PrintField* column : columns) {
            weights.push_back(column->weight);
            // The header cell's fixed height is one and a half times its scaled text size: size 8
            // at scale 1 gives 12 points.
            headerCells.push_back(elementText(c, column->label, *column, true, true, column->size * c.scale * 1.5));
        }
        auto header = std::make_shared<TableRowPiece>(headerCells, weights, 2 * c.scale, 4 * c.scale, kHeaderFill);
        out.append({header, {}});
        for (const auto& values : table.rows) {
            std::vector<PrintPiecePtr> cells;
            // Cells follow the same column list as the header and weights, so they stay aligned; a
            // missing key leaves a blank cell.
            for (const PrintField* column : columns)
                cells.push_back(elementText(c, values.value(column->columnKey()), *column, false, true));
            out.append({std::make_shared<TableRowPiece>(cells, weights, 2 * c.scale, 4 * c.scale, QColor()), header});
        }
        out.append({std::make_shared<SpacerPiece>(4 * c.scale), {}});
    }
    // Each line of the summary becomes its own framed box after the last table. A document without
    // a summary yields one empty line here, which is skipped.
    for (const QString& line : doc.values.value(QStringLiteral("summary")).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) continue;
        auto text = elementText(c, line, itemsStyle, true, true);
        out.append(
            {std::make_shared<BoxPiece>(text, 4 * c.scale, 4 * c.scale, QColor(), kLineColor, 0.5, 0, true), {}});
    }
}

// The pieces one block produces; empty when it prints nothing.
QList<PrintFlowItem> blockPieces(const PrintRenderContext& c, const PrintDocumentData& doc,
                                 const QMap<QString, QString>& values, const PrintField& block) {
    // The context must carry a template; the pointer is used without a check.
    const PrintTemplate& t = *c.printTemplate;
    if (block.id == QLatin1String("logo")) {
        if (c.logo.isNull()) return {};
        return {{std::make_shared<ImagePiece>(c.logo, t.logoWidth * kPointsPerMm * c.scale,
                                              t.logoHeight * kPointsPerMm * c.scale),
                 {}}};
    }
    if (block.id == QLatin1String("barcode")) {
        const QString value = values.value(QStringLiteral("barcode"));
        if (value.isEmpty()) return {};
        // The width is a percentage of the printable width and ignores the template scale, which
        // acts on the height only: 80 on a 50 mm printable width gives 40 mm.
        return {{std::make_shared<BarcodePiece>(value, t.printableWidthMm() * kPointsPerMm * t.barcodeWidth / 100,
                                                t.barcodeHeight * kPointsPerMm * c.scale),
                 {}}};
    }
    if (block.id == QLatin1String("amounts")) return {{moneyBoxes(c, values), {}}};
    if (block.id == QLatin1String("items")) {
        QList<PrintFlowItem> out;
        // An invoice has a fixed four-column table closed by the money boxes; other kinds get
        // their report tables and summary.
        if (c.kind == PrintKind::invoice) {
            addItemTable(c, doc, out);
            out.append({moneyBoxes(c, values), {}});
        } else {
            addReportTables(c, doc, out);
        }
        return out;
    }
    // Any other block prints the value stored under its own id, so a new text needs just a
    // matching key in the document's values.
    const QString value = values.value(block.id);
    if (value.trimmed().isEmpty()) return {};
    auto text = elementText(c, value, block, false);
    // A block with neither frame nor shading goes out as bare text. Otherwise one box serves both,
    // and gets an empty colour for the part not wanted.
    if (!block.boxed && !block.shaded) return {{text, {}}};
    return {{std::make_shared<BoxPiece>(text, 4 * c.scale, 4 * c.scale, block.shaded ? kShadedFill : QColor(),
                                        block.boxed ? kBlockFrame : QColor(), 0.4, 3),
             {}}};
}

} // namespace

QList<PrintFlowItem> printContent(const PrintRenderContext& c, const PrintDocumentData& doc) {
    const PrintTemplate& t = *c.printTemplate;
    QMap<QString, QString> values;
    // Insertion order decides who wins on equal keys: a document may replace the shop name, but
    // the template's header and footer replace whatever the document holds under those keys.
    values.insert(QStringLiteral("shop"), c.shopName);
    for (auto it = doc.values.constBegin(); it != doc.values.constEnd(); ++it) values.insert(it.key(), it.value());
    values.insert(QStringLiteral("header"), t.header);
    values.insert(QStringLiteral("footer"), t.footer);

    QList<PrintFlowItem> out;
    for (const QList<const PrintField*>& row : t.rows()) {
        QList<const PrintField*> blocks;
        QList<QList<PrintFlowItem>> pieces;
        for (const PrintField* block : row) {
            // Fixed blocks ignore the visible flag here; they drop out only when they produce no
            // pieces.
            if (!block->visible && !PrintTemplate::isFixedBlock(*block)) continue;
            QList<PrintFlowItem> produced = blockPieces(c, doc, values, *block);
            if (produced.isEmpty()) continue;
            // Both lists grow together, so an index means the same block in each.
            blocks.append(block);
            pieces.append(produced);
        }
        if (blocks.isEmpty()) continue;
        // A fixed block alone in its row keeps its full list of flow items, which lets a long
        // table break between rows.
        if (blocks.size() == 1 && PrintTemplate::isFixedBlock(*blocks.first())) {
            out.append(pieces.first());
            out.append({std::make_shared<SpacerPiece>(2 * c.scale), {}});
            continue;
        }
        std::vector<PrintPiecePtr> rowPieces;
        double gap = 0;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            // A shared row is a single flow item, so it takes one piece per block and cannot be
            // split over pages.
            rowPieces.push_back(pieces[i].first().piece);
            // The widest gap asked for by a block of the row separates it from the next one.
            gap = std::max(gap, blocks[i]->gap);
        }
        out.append({std::make_shared<PositionedPrintRow>(blocks, rowPieces, c.positions), {}});
        out.append({std::make_shared<SpacerPiece>(gap * c.scale), {}});
    }
    return out;
}

// Blocks and pieces must match in length and order. The blocks are raw pointers and must outlive
// the row; the positions map may be null.
PositionedPrintRow::PositionedPrintRow(QList<const PrintField*> blocks, std::vector<PrintPiecePtr> pieces,
                                       QMap<QString, PrintFieldPosition>* positions)
    : m_blocks(std::move(blocks)), m_pieces(std::move(pieces)), m_positions(positions) {}

// Finds each block's distance from the right edge. For centred blocks of 20 and 30 mm in 70 mm, 20
// mm is free: 2 go between them and 18 are slack, so they start at 9 and at 20 + 2 + 9 = 31 mm,
// leaving 9 at the left.
QSizeF PositionedPrintRow::layout(double available) {
    const size_t n = m_pieces.size();
    std::vector<double> widths(n);
    for (size_t i = 0; i < n; ++i) widths[i] = m_pieces[i]->layout(available).width();
    const double natural = std::accumulate(widths.begin(), widths.end(), 0.0);
    // Pieces are laid out again at their reduced share: 150 of a natural 300 becomes 100 when 200
    // is available. The returned width is kept, as it may differ from the share.
    if (natural > available) {
        // Too wide together: every block gets its proportional share.
        for (size_t i = 0; i < n; ++i) widths[i] = m_pieces[i]->layout(widths[i] * available / natural).width();
    }
    const double used = std::accumulate(widths.begin(), widths.end(), 0.0);
    // If the pieces are still too wide after the second pass, free space is 0 rather than
    // negative.
    const double free = std::clamp(available - used, 0.0, available);
    const double spacing = n > 1 ? std::clamp(free / double(n - 1), 0.0, kMaxRowSpacing) : 0.0;
    double height = 0;
    for (const auto& piece : m_pieces) height = std::max(height, piece->size().height());

    m_places.assign(n, 0);
    double before = 0;
    for (size_t i = 0; i < n; ++i) {
        // A block may start no earlier than the end of the one before it, and no later than leaves
        // room for itself and those after it. In the example above the first block ranges from 0
        // to 70 - 50 = 20 mm.
        const double lo = i == 0 ? 0 : m_places[i - 1] + widths[i - 1];
        const double rest = std::accumulate(widths.begin() + i, widths.end(), 0.0);
        const double hi = std::min(std::max(available - rest, lo), available);
        const double slack = free - double(n - 1) * spacing;
        double shift = slack / 2;
        // Places count from the right edge, so "right" needs no shift and "left" takes all the
        // slack; other values centre the block.
        if (m_blocks[i]->align == QLatin1String("right")) shift = 0;
        if (m_blocks[i]->align == QLatin1String("left")) shift = slack;
        const double naturalPlace = before + double(i) * spacing + shift;
        // A fixed position replaces the automatic place but is still clamped: 40 mm for the first
        // block of the example becomes 20.
        const double wanted = m_blocks[i]->positionMm ? *m_blocks[i]->positionMm * kPointsPerMm : naturalPlace;
        m_places[i] = std::clamp(wanted, lo, std::max(lo, hi));
        // Reports place and allowed range in millimetres. Entries are keyed by block id, so a
        // later document or copy overwrites an earlier one.
        if (m_positions)
            m_positions->insert(m_blocks[i]->id, PrintFieldPosition{m_places[i] / kPointsPerMm, lo / kPointsPerMm,
                                                                    hi / kPointsPerMm, widths[i] / kPointsPerMm});
        // Sums widths, not places, so moving one block by a fixed position does not shift the
        // automatic places of the others; only the lower limit can push them.
        before += widths[i];
    }
    // The row claims the full width, which paint needs to turn distances from the right into left
    // coordinates.
    return m_size = QSizeF(available, height);
}

// Depends on the places and size stored by layout, which must have run first.
void PositionedPrintRow::paint(QPainter& painter, QPointF origin) const {
    painter.save();
    // Content wider than the row is cut at its edges; intersecting keeps a clip that is already
    // set.
    painter.setClipRect(QRectF(origin, m_size), Qt::IntersectClip);
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        const QSizeF s = m_pieces[i]->size();
        // Mirrors the place: in a 70 mm row, a 20 mm block placed at 9 has its left edge at 70 - 9
        // - 20 = 41 mm. Lower pieces are centred in the row's height.
        const double left = m_size.width() - m_places[i] - s.width();
        m_pieces[i]->paint(painter, origin + QPointF(left, (m_size.height() - s.height()) / 2));
    }
    painter.restore();
}
