#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

// A flowing right-to-left report laid out on equal pages: lines of text, gaps
// and tables whose rows never split, with "page / pages" at the left edge of
// every footer. Cells hold one line each, cut with an ellipsis.
class ReportPdf {
public:
    struct TableStyle {
        double headerSize = 9;
        double cellSize = 8;
        QColor headerBand;
        QColor headerText = Qt::black;
        QColor stripe; // every other row; invalid: none
    };

    ReportPdf(QSizeF pagePoints, double marginPoints);

    void text(const QString& line, double size, bool bold = false);
    void gap(double points);
    // Columns from right to left, with relative widths.
    void table(const QStringList& columns, const QList<double>& widths, const QList<QStringList>& rows,
               const TableStyle& style);

    QByteArray build() const;

private:
    struct Block {
        enum class Kind { Text, Gap, Table } kind;
        QString text;
        double size = 0;
        bool bold = false;
        QStringList columns;
        QList<double> widths;
        QList<QStringList> rows;
        TableStyle style;
    };
    QSizeF m_page;
    double m_margin;
    std::vector<Block> m_blocks;
};
