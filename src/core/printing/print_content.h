#pragma once

#include "printing/print_data.h"
#include "printing/print_pieces.h"
#include "printing/print_template.h"

#include <QImage>
#include <QMap>

#include <vector>

// What one render call shares with the content of each of its documents.
struct PrintRenderContext {
    PrintKind kind = PrintKind::invoice;
    const PrintTemplate* printTemplate = nullptr;
    QString shopName;
    QImage logo;
    double scale = 1; // template scale / 100
    PrintFonts fonts;
    QMap<QString, PrintFieldPosition>* positions = nullptr; // filled while rows are laid out
};

// One piece of the page body; `repeatHeader` is drawn again at the top of a
// new page when the flow breaks before this piece (table rows).
struct PrintFlowItem {
    PrintPiecePtr piece;
    PrintPiecePtr repeatHeader;
};

// The body of one document, top to bottom.
QList<PrintFlowItem> printContent(const PrintRenderContext& context, const PrintDocumentData& document);

// A row of blocks laid out right to left: each block is placed from the
// right edge at its automatic or fixed place, kept between where the block
// before it ends and the room the blocks after it need.
class PositionedPrintRow : public PrintPiece {
public:
    PositionedPrintRow(QList<const PrintField*> blocks, std::vector<PrintPiecePtr> pieces,
                       QMap<QString, PrintFieldPosition>* positions);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF origin) const override;

private:
    QList<const PrintField*> m_blocks;
    std::vector<PrintPiecePtr> m_pieces;
    QMap<QString, PrintFieldPosition>* m_positions;
    std::vector<double> m_places;
};
