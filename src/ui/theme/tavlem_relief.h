#pragma once

#include <QBrush>
#include <QColor>
#include <QGradientStops>
#include <QList>
#include <QPen>
#include <QRectF>
#include <optional>

class QPainter;

// Draws the relief stroke inside a rounded rectangle: a white highlight at the
// top fading into a blue-grey shade at the bottom. `depth` is clamped to 0..1.
void paintBevel(QPainter& painter, const QRectF& rect, qreal radius, qreal depth = 1.0);

// A rounded-rectangle outline with the relief look. Depth 0 turns the relief
// off; values above 1 act as 1.
struct TavlemReliefBorder {
    QPen side = Qt::NoPen;
    qreal radius = 0;
    qreal depth = 1;

    // The bevel (when depth > 0) and then the side.
    void paint(QPainter& painter, const QRectF& rect) const;
    // Fills the shape; an opaque fill under a relief border also gets a gloss.
    void paintInterior(QPainter& painter, const QRectF& rect, const QBrush& fill) const;
};

// The outline of text fields: a soft shadow line along the lower half, then the outline.
struct TavlemInputBorder {
    QPen side{QColor(0xB8, 0xCF, 0xEA), 1};
    qreal radius = 10;

    void paint(QPainter& painter, const QRectF& rect) const;
};

struct TavlemBoxShadow {
    QColor color;
    qreal offsetY = 0;
    qreal blur = 0;
};

// A box decoration that gives any rounded box the application's raised look
// (lip, face gradient and bevel) when it is large, rounded and visible enough.
// With `relief` false it paints as a plain box decoration.
struct TavlemSurfaceDecoration {
    std::optional<QColor> color;
    QGradientStops gradient; // top to bottom; used instead of `color` when not empty
    QColor borderColor = Qt::transparent;
    qreal borderWidth = 0;
    // Border on the top and bottom edges only (width 0: none); used by square blue bars.
    qreal topBorderWidth = 0;
    QColor bottomBorderColor = Qt::transparent;
    qreal bottomBorderWidth = 0;
    qreal radius = 0;
    QList<TavlemBoxShadow> shadows;
    bool circle = false;
    bool hasImage = false;
    bool relief = true;

    bool isOpaque() const;
    bool takesRelief(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

// Ready-made plain decorations of panels and bars.
namespace TavlemRelief {
TavlemSurfaceDecoration blue(std::optional<qreal> radius = std::nullopt);
TavlemSurfaceDecoration light(qreal radius = 10);
TavlemSurfaceDecoration panel(qreal radius = 14);
TavlemSurfaceDecoration inset(qreal radius = 8, bool dark = false);
} // namespace TavlemRelief

// Data tables draw each row as a rounded band, the header band underlined in
// deep blue, the others in the light lip colour; no column lines.
namespace TavlemTableBorder {
// `innerRowBoundaries`: the y of each boundary between rows, in order, relative to rect.
void paint(QPainter& painter, const QRectF& rect, const QList<qreal>& innerRowBoundaries);
} // namespace TavlemTableBorder
