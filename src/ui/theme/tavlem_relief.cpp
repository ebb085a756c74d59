/*
 * Paints raised and sunken boxes, field outlines and table bands as stacks of fills and strokes,
 * where later passes cover earlier ones, so their order decides the look. A surface goes from the
 * lip and shadows below it, through its fill and border, to the relief on top. The functions in
 * TavlemRelief draw nothing: they fill in a decoration whose paint() does the work later. The
 * public painting functions save and restore the painter, so pens, brushes and clips do not leak
 * to the caller.
 */
#include "ui/theme/tavlem_relief.h"

#include "ui/theme/tavlem_colors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using TavlemColors::argb;

namespace {

QPainterPath roundedPath(const QRectF& rect, qreal radius, bool circle = false) {
    QPainterPath path;
    if (circle)
        path.addEllipse(rect);
    else
        path.addRoundedRect(rect, radius, radius);
    return path;
}

// The gradient runs in the painter's coordinates, not relative to the shape, so it has to be built
// from the rectangle it is meant to span.
QLinearGradient vertical(const QRectF& rect, const QGradientStops& stops) {
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setStops(stops);
    return g;
}

// A blurred shadow approximated by a few widening, fading rounded rectangles.
void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const TavlemBoxShadow& shadow) {
    const QRectF base = rect.translated(0, shadow.offsetY);
    // Without blur the shadow is a sharp copy of the shape; moved down, it shows as a solid lip
    // below the box.
    if (shadow.blur <= 0) {
        painter.fillPath(roundedPath(base, radius), shadow.color);
        return;
    }
    const int steps = 4;
    QColor c = shadow.color;
    c.setAlphaF(shadow.color.alphaF() / steps);
    // Goes from the widest layer to the narrowest, each with a quarter of the alpha, so the
    // overlap is darkest near the box. A blur of 6 grows the shape by 3, 2.25, 1.5 and 0.75; the
    // radius grows along to keep the corners parallel.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = shadow.blur / 2.0 * i / steps;
        painter.fillPath(roundedPath(base.adjusted(-grow, -grow, grow, grow), radius + grow), c);
    }
}

bool anyStop(const QGradientStops& stops, qreal minAlpha) {
    for (const auto& stop : stops)
        if (stop.second.alphaF() > minAlpha) return true;
    return false;
}

bool everyStop(const QGradientStops& stops, qreal minAlpha) {
    for (const auto& stop : stops)
        if (stop.second.alphaF() <= minAlpha) return false;
    // No stops means no fill, which must not count as opaque.
    return !stops.isEmpty();
}

} // namespace

void paintBevel(QPainter& painter, const QRectF& rect, qreal radius, qreal depth) {
    if (rect.width() < 8 || rect.height() < 8) return;
    depth = std::clamp(depth, 0.0, 1.0);
    if (depth <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QBrush(vertical(rect, {{0, argb(0xDFFFFFFF)}, {0.42, argb(0x10FFFFFF)}, {1, argb(0xFFABC3E1)}})),
             2.4 * depth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = rect.adjusted(0.8, 0.8, -0.8, -0.8);
    painter.drawRoundedRect(inner, std::max(0.0, radius - 0.8), std::max(0.0, radius - 0.8));
    painter.restore();
}

void TavlemReliefBorder::paint(QPainter& painter, const QRectF& rect) const {
    if (depth > 0) paintBevel(painter, rect, radius, depth);
    if (side.style() == Qt::NoPen || side.widthF() <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(side);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its line; moving in by half its width keeps it within `rect`.
    const qreal half = side.widthF() / 2;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}

void TavlemReliefBorder::paintInterior(QPainter& painter, const QRectF& rect, const QBrush& fill) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = roundedPath(rect, radius);
    painter.fillPath(path, fill);
    if (depth > 0 && fill.color().alphaF() >= 0.8)
        painter.fillPath(path, vertical(rect, {{0, argb(0x24FFFFFF)}, {0.6, argb(0x00FFFFFF)}, {1, argb(0x1C76A2DD)}}));
    painter.restore();
}

void TavlemInputBorder::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The shadow line: only the lower half of the outline, moved down.
    painter.setClipRect(QRectF(rect.left() - 2, rect.center().y(), rect.width() + 4, rect.height() / 2 + 3));
    painter.setPen(QPen(TavlemColors::lightLip, 2));
    // The 3 units left free at the bottom hold the shadow line: it lies 2 lower and its 2-wide pen
    // adds 1, so it ends exactly on the edge of `rect`.
    const QRectF inner = rect.adjusted(1, 1, -1, -3);
    painter.drawRoundedRect(inner.translated(0, 2), radius, radius);
    painter.setClipping(false);
    painter.setPen(side);
    painter.drawRoundedRect(inner, radius, radius);
    painter.restore();
}

bool TavlemSurfaceDecoration::isOpaque() const {
    if (color) return color->alphaF() > 0.8;
    return everyStop(gradient, 0.8);
}

// Small boxes, square corners, images and circles stay flat: a box 100 wide and 24 high fails on
// its height. A fill with an alpha of 0.04 or less counts as not there.
bool TavlemSurfaceDecoration::takesRelief(const QRectF& rect) const {
    const bool visible = (color && color->alphaF() > 0.04) || anyStop(gradient, 0.04);
    return relief && visible && rect.width() >= 40 && rect.height() >= 28 && radius > 0 && !hasImage && !circle;
}

void TavlemSurfaceDecoration::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool withRelief = takesRelief(rect);
    const QPainterPath shape = roundedPath(rect, radius, circle);
    // The lip is the same shape 3 units lower, so the fill must come after it and leave just the
    // lower strip visible. A translucent fill would let the whole lip show through, hence the
    // opacity test. The strip lies below `rect`, where the caller needs to leave room.
    if (withRelief && isOpaque()) painter.fillPath(roundedPath(rect.translated(0, 3), radius), TavlemColors::lightLip);

    for (const auto& shadow : shadows) paintShadow(painter, rect, radius, shadow);
    if (!gradient.isEmpty())
        painter.fillPath(shape, vertical(rect, gradient));
    else if (color)
        painter.fillPath(shape, *color);

    // Kept as a lambda because the relief passes paint over the first border and it has to be
    // drawn again after them.
    auto paintBorder = [&] {
        if (borderWidth > 0) {
            painter.setPen(QPen(borderColor, borderWidth));
            painter.setBrush(Qt::NoBrush);
            const qreal half = borderWidth / 2;
            if (circle)
                painter.drawEllipse(rect.adjusted(half, half, -half, -half));
            else
                painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
        }
        if (topBorderWidth > 0)
            painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), topBorderWidth), borderColor);
        if (bottomBorderWidth > 0)
            painter.fillRect(QRectF(rect.left(), rect.bottom() - bottomBorderWidth, rect.width(), bottomBorderWidth),
                             bottomBorderColor);
    };
    paintBorder();

    if (withRelief) {
        // A plain colour gets a face gradient here; a decoration with its own gradient keeps it.
        // White cannot be made lighter, so it takes two palette colours instead. In other colours
        // a channel of 0.5 becomes 0.57 at the top and about 0.48 at the bottom.
        if (color && gradient.isEmpty()) {
            const QColor c = *color;
            const bool white = c.rgb() == QColor(Qt::white).rgb();
            const QColor top = white ? TavlemColors::lightFaceTop : TavlemColors::blend(c, Qt::white, 0.14);
            const QColor bottom = white ? TavlemColors::lightFaceBottom : TavlemColors::blend(c, Qt::black, 0.035);
            painter.fillPath(shape, vertical(rect, {{0, top}, {1, bottom}}));
        }
        paintBevel(painter, rect, radius, 1);
        paintBorder();
    }
    painter.restore();
}

namespace TavlemRelief {

// With a radius the box gets an outline all round; without one it is a square bar with a light
// strip on top and a dark one at the bottom.
TavlemSurfaceDecoration blue(std::optional<qreal> radius) {
    TavlemSurfaceDecoration d;
    d.relief = false;
    d.gradient = {{0, argb(0xFF2365BC)}, {1, argb(0xFF0D47A1)}};
    d.shadows = {{argb(0x240D47A1), 3, 6}};
    if (radius) {
        d.radius = *radius;
        d.borderColor = argb(0xFF5286CD);
        d.borderWidth = 1;
    } else {
        d.borderColor = argb(0xFF5286CD);
        d.topBorderWidth = 1;
        d.bottomBorderColor = argb(0xFF073D88);
        d.bottomBorderWidth = 2;
    }
    return d;
}

TavlemSurfaceDecoration light(qreal radius) {
    TavlemSurfaceDecoration d;
    d.relief = false;
    d.gradient = {{0, Qt::white}, {1, argb(0xFFE2EDFC)}};
    d.borderColor = argb(0xFFBDD2ED);
    d.borderWidth = 1;
    d.radius = radius;
    // The first shadow has no blur and forms a solid lip of 2 units; the soft one is painted over
    // it and reaches 5 units below the box.
    d.shadows = {{argb(0xFFADC6E5), 2, 0}, {argb(0x120D47A1), 3, 4}};
    return d;
}

TavlemSurfaceDecoration panel(qreal radius) {
    TavlemSurfaceDecoration d;
    d.relief = false;
    d.color = QColor(Qt::white);
    d.borderColor = TavlemColors::hairline;
    d.borderWidth = 1;
    d.radius = radius;
    d.shadows = {{argb(0xFFB4CCE8), 3, 0}, {argb(0x180D47A1), 5, 10}};
    return d;
}

// Looks sunken because the gradient is darker at the top, the reverse of the raised faces, and the
// sharp shadow leaves a lighter line of 1 unit under the box.
TavlemSurfaceDecoration inset(qreal radius, bool dark) {
    TavlemSurfaceDecoration d;
    d.relief = false;
    d.radius = radius;
    d.borderWidth = 1;
    if (dark) {
        d.gradient = {{0, argb(0xFF0B3E8D)}, {1, argb(0xFF215BB0)}};
        d.borderColor = argb(0xFF174A94);
        d.shadows = {{argb(0xFF4C7FC5), 1, 0}};
    } else {
        d.gradient = {{0, argb(0xFFE7F0FC)}, {1, argb(0xFFF8FBFF)}};
        d.borderColor = argb(0xFFCADCF1);
        d.shadows = {{QColor(Qt::white), 1, 0}};
    }
    return d;
}

} // namespace TavlemRelief

void TavlemTableBorder::paint(QPainter& painter, const QRectF& rect, const QList<qreal>& innerRowBoundaries) {
    // With the two ends added, n inner boundaries make n + 1 bands, and an empty list makes a
    // single header band. A height of 120 with boundaries 40 and 80 gives bands 35 high starting
    // at 2, 42 and 82, with gaps of 5 between them.
    QList<qreal> bounds{0};
    bounds << innerRowBoundaries << rect.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i + 1 < bounds.size(); ++i) {
        const QRectF band(rect.left() + 2, rect.top() + bounds[i] + 2, rect.width() - 4, bounds[i + 1] - bounds[i] - 5);
        // Rows less than 11 high are left out, as the margins take 5. The index still counts them,
        // so a row after a skipped header does not get the header's lip.
        if (band.width() < 6 || band.height() < 6) continue;
        QPainterPath path;
        path.addRoundedRect(band, 8, 8);
        painter.fillPath(path, vertical(band, {{0, argb(0x10FFFFFF)}, {0.5, argb(0x0076A2DD)}, {1, argb(0x1876A2DD)}}));
        painter.setPen(QPen(argb(0x66B8CFEA), 1));
        painter.drawPath(path);
        QPen lip(i == 0 ? TavlemColors::blueLip : TavlemColors::lightLip, 2.5);
        lip.setCapStyle(Qt::RoundCap);
        painter.setPen(lip);
        // Starts and ends 8 units in, the corner radius, to stay on the straight part of the lower
        // edge.
        painter.drawLine(QPointF(band.left() + 8, band.bottom()), QPointF(band.right() - 8, band.bottom()));
    }
    painter.restore();
}
