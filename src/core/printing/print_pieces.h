#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

// Points per millimetre: the PDF is measured in points.
inline constexpr double kPointsPerMm = 72.0 / 25.4;

// The two faces of the print font and the device they are measured on.
struct PrintFonts {
    QString family;
    QPaintDevice* device = nullptr;
    QFont font(double size, bool bold) const;
};

// A laid-out box of the printed page: `layout` fixes its size for an
// available width, `paint` draws it with its top-left corner at `origin`.
class PrintPiece {
public:
    virtual ~PrintPiece() = default;
    virtual QSizeF layout(double maxWidth) = 0;
    virtual void paint(QPainter& painter, QPointF origin) const = 0;
    QSizeF size() const { return m_size; }

protected:
    QSizeF m_size;
};
using PrintPiecePtr = std::shared_ptr<PrintPiece>;

// Text of one element, right to left when it holds Arabic letters. With
// `fill` set it takes the whole width it is given and aligns inside it.
class TextPiece : public PrintPiece {
public:
    TextPiece(const PrintFonts& fonts, QString text, double size, bool bold, QString align, bool rtl, bool fill = false,
              double fixedHeight = 0);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF origin) const override;
    void setColor(QColor color) { m_color = color; }

private:
    Qt::Alignment alignment() const;
    QColor m_color = Qt::black;
    QFont m_font;
    const PrintFonts* m_fonts;
    QString m_text;
    QString m_align;
    bool m_rtl;
    bool m_fill;
    double m_fixedHeight; // > 0: one line shrunk to fit, never enlarged
    double m_drawScale = 1;
    bool m_wrap = false; // the text needs more than one line at its width
};

// A piece inside a padded, optionally filled and framed box.
class BoxPiece : public PrintPiece {
public:
    BoxPiece(PrintPiecePtr child, double padX, double padY, QColor fill, QColor frame, double frameWidth, double radius,
             bool fillWidth = false);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF origin) const override;

private:
    PrintPiecePtr m_child;
    double m_padX, m_padY;
    QColor m_fill, m_frame;
    double m_frameWidth, m_radius;
    bool m_fillWidth;
};

// An image fitted inside a box, keeping its proportions, centred.
class ImagePiece : public PrintPiece {
public:
    ImagePiece(QImage image, double boxWidth, double boxHeight);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF origin) const override;

private:
    QImage m_image;
    double m_boxWidth, m_boxHeight;
};

// Code 128 bars of a value, black, no human-readable text.
class BarcodePiece : public PrintPiece {
public:
    BarcodePiece(const QString& value, double width, double height);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF origin) const override;

private:
    std::vector<bool> m_modules;
    double m_width, m_height;
};

// Empty vertical space.
class SpacerPiece : public PrintPiece {
public:
    explicit SpacerPiece(double height) : m_height(height) {}
    QSizeF layout(double maxWidth) override { return m_size = QSizeF(maxWidth, m_height); }
    void paint(QPainter&, QPointF) const override {}

private:
    double m_height;
};

// One row of a table: cells of relative widths, left to right, with lines
// around and between them and an optional background.
class TableRowPiece : public PrintPiece {
public:
    TableRowPiece(std::vector<PrintPiecePtr> cells, std::vector<double> weights, double padX, double padY,
                  QColor background);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF origin) const override;

private:
    std::vector<PrintPiecePtr> m_cells;
    std::vector<double> m_weights;
    std::vector<double> m_widths;
    double m_padX, m_padY;
    QColor m_background;
};

// Pieces side by side in equal shares, left to right, with a fixed space
// between them and above them.
class EqualRowPiece : public PrintPiece {
public:
    EqualRowPiece(std::vector<PrintPiecePtr> cells, double spacing, double spaceAbove);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF origin) const override;

private:
    std::vector<PrintPiecePtr> m_cells;
    double m_spacing, m_spaceAbove;
};

// Pieces stacked, each centred horizontally.
class ColumnPiece : public PrintPiece {
public:
    explicit ColumnPiece(std::vector<PrintPiecePtr> children) : m_children(std::move(children)) {}
    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF origin) const override;

private:
    std::vector<PrintPiecePtr> m_children;
};
