/*
 * Draws the pulsing outline and curved arrow that lead from a card to a target, and a small icon
 * button. A `State` is the whole input of the arrow: setState stores it and invalidates the old
 * and new areas, then paintEvent derives the drawing from it. Both dirtyRect and paintEvent get
 * the geometry from shapeFor, so the invalidated area and the painted one agree. CoachPopupArrow
 * keeps a second CoachArrow as a child of a pop-up window and feeds it the same state shifted into
 * that window's coordinates. CoachWindowButton stands apart: an animated sink value moves its face
 * when it is pressed.
 */
#include "features/training/coach_arrow.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {
const QColor kAmber(0xFF, 0xC9, 0x28);
const QColor kCream(0xFF, 0xF8, 0xE1);

double lengthOf(QPointF v) { return std::hypot(v.x(), v.y()); }

// Distance from the centre of a w×h box to its edge along the unit vector u.
double edgeDistance(QPointF u, double w, double h) {
    // A component near zero would make the quotient explode, so that axis counts as infinitely far
    // and the other one decides. For a 340×272 box and u = (0.6, 0.8) the distances are 283.3 and
    // 170, so the line leaves through the bottom edge at 170.
    const double alongX = std::abs(u.x()) < 0.001 ? INFINITY : (w / 2) / std::abs(u.x());
    const double alongY = std::abs(u.y()) < 0.001 ? INFINITY : (h / 2) / std::abs(u.y());
    return std::min(alongX, alongY);
}

// A soft stroke: wider, fainter passes under the line stand in for a blur of about `sigma`.
void softStroke(QPainter& painter, const QPainterPath& path, QColor color, double width, double sigma) {
    // Each pass gets a third of the alpha; the soft rim comes from their overlap, as just the core
    // lies under all three. Width 8 with sigma 3 gives strokes of 14, 11 and 8.
    const double alpha = color.alphaF();
    for (const double spread : {2.0, 1.0, 0.0}) {
        color.setAlphaF(alpha / 3);
        painter.strokePath(path, QPen(color, width + spread * sigma, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

QLinearGradient amberGradient(const QRectF& box) {
    QLinearGradient gradient(box.left(), 0, box.right(), 0);
    gradient.setColorAt(0, QColor(0xFF, 0xDC, 0x60));
    gradient.setColorAt(0.5, QColor(0xFF, 0xBF, 0x14));
    gradient.setColorAt(1, QColor(0xE8, 0xA9, 0x00));
    return gradient;
}
} // namespace

CoachArrow::CoachArrow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("real-coach-arrow"));
    // The widget covers its whole parent, so without this it would swallow the clicks meant for
    // the controls below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

std::optional<CoachArrow::Shape> CoachArrow::shapeFor(const State& state) {
    const QPointF cardCentre = QRectF(state.card).center();
    const QPointF targetCentre = QRectF(state.target).center();
    const QPointF apart = targetCentre - cardCentre;
    // Coinciding centres give no direction, and the division below would be by zero.
    if (lengthOf(apart) < 1) return std::nullopt;
    const QPointF u = apart / lengthOf(apart);
    // One full sine wave per progress cycle: the values at 0 and 1 are equal, so the looping pulse
    // has no jump.
    const double s = std::sin(2 * std::numbers::pi * state.progress);
    Shape shape;
    shape.start = cardCentre + u * (edgeDistance(u, state.card.width(), state.card.height()) + 9);
    // The tip swings between 2 and 12 px from the target's centre as s goes from -1 to 1.
    shape.end = targetCentre - u * (7 + 5 * s);
    const double span = lengthOf(shape.end - shape.start);
    if (span < 2) return std::nullopt;
    // Bends the arrow sideways by moving the control point off the midpoint by a fifth of the
    // span, capped at 32 from a span of 160 on. The curve itself goes half as far: a span of 100
    // puts the control point 20 px off and the curve 10.
    shape.control = (shape.start + shape.end) / 2 + QPointF(-u.y(), u.x()) * std::min(0.2 * span, 32.0);
    shape.shaft.moveTo(shape.start);
    shape.shaft.quadTo(shape.control, shape.end);
    // A quadratic curve arrives at its end along the line from the control point, so the head
    // follows that direction instead of the straight line u.
    const QPointF toEnd = shape.end - shape.control;
    const QPointF d = lengthOf(toEnd) > 0 ? toEnd / lengthOf(toEnd) : u;
    const QPointF m(-d.y(), d.x());
    // Tip, one barb, the notch, the other barb: the barbs lie 20 px back and 9 px to the sides,
    // the notch 15 px back.
    shape.head << shape.end << shape.end - 20 * d + 9 * m << shape.end - 15 * d << shape.end - 20 * d - 9 * m;
    return shape;
}

QRect CoachArrow::dirtyRect(const State& state) const {
    // The margin must cover what paintEvent draws around the target: 3 px of outline offset plus
    // half of the widest glow stroke (10 + 2 * 5 = 20) make 13, within 16. Widen it along with the
    // strokes, or stale pixels remain.
    QRectF area = QRectF(state.target).adjusted(-16, -16, 16, 16);
    if (const auto shape = shapeFor(state))
        area |= (shape->shaft.boundingRect() | shape->head.boundingRect()).adjusted(-16, -16, 16, 16);
    return area.toAlignedRect();
}

void CoachArrow::setState(std::optional<State> state) {
    if (state == m_state) return;
    QRect dirty;
    // The old area is needed too, to wipe the previous drawing, and must be taken before m_state
    // is replaced.
    if (m_state) dirty = dirtyRect(*m_state);
    if (state) dirty |= dirtyRect(*state);
    m_state = state;
    update(dirty);
}

void CoachArrow::paintEvent(QPaintEvent*) {
    if (!m_state) return;
    const double t = m_state->progress;
    // Maps the same sine to 0..1, so the glow is strongest at t = 0.25, when the tip is farthest
    // from the centre.
    const double b = (std::sin(2 * std::numbers::pi * t) + 1) / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath outline;
    outline.addRoundedRect(QRectF(m_state->target).adjusted(-3, -3, 3, 3), 9, 9);
    QColor glow = kAmber;
    glow.setAlphaF(0.12 + 0.12 * b);
    softStroke(painter, outline, glow, 7 + 3 * b, 5);
    painter.strokePath(outline, QPen(kAmber, 2.5));

    const auto shape = shapeFor(*m_state);
    if (!shape) return;
    // The padding keeps a nearly vertical arrow, whose box is very narrow, from squeezing the
    // whole gradient into a few pixels.
    const QLinearGradient gradient = amberGradient(shape->shaft.boundingRect().adjusted(-24, -24, 24, 24));
    softStroke(painter, shape->shaft.translated(0, 2), QColor(0x4A, 0x2C, 0x00, 90), 8, 3);
    painter.strokePath(shape->shaft, QPen(kCream, 7, Qt::SolidLine, Qt::RoundCap));
    painter.strokePath(shape->shaft, QPen(QBrush(gradient), 4.8, Qt::SolidLine, Qt::RoundCap));

    QPainterPath head;
    head.addPolygon(shape->head);
    head.closeSubpath();
    painter.fillPath(head.translated(0, 2), QColor(0x4A, 0x2C, 0x00, 70));
    painter.strokePath(head, QPen(kCream, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(head, QBrush(gradient));

    const qreal length = shape->shaft.length();
    // Measuring by length keeps the dot's speed even along the curve; it runs from 15% to 77% of
    // the shaft.
    const QPointF dot = shape->shaft.pointAtPercent(shape->shaft.percentAtLength(length * (0.15 + 0.62 * t)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 191));
    painter.drawEllipse(dot, 2, 2);
}

// The arrow is a child of the pop-up and may have died with it; the QPointer is then null and the
// delete does nothing.
CoachPopupArrow::~CoachPopupArrow() { delete m_arrow.data(); }

void CoachPopupArrow::follow(const QWidget* target, const QWidget* layer,
                             const std::optional<CoachArrow::State>& state) {
    QWidget* popup = target ? target->window() : nullptr;
    if (!state || !popup || popup == layer->window() || popup->windowType() != Qt::Popup || !popup->isVisible())
        return hide();
    if (!m_arrow || m_arrow->parentWidget() != popup) {
        delete m_arrow.data();
        m_arrow = new CoachArrow(popup);
    }
    // Moves layer coordinates into the pop-up's. With the layer at global (100, 50) and the pop-up
    // at (400, 300) the shift is (-300, -250), so a target at (320, 270) lands on (20, 20).
    const QPoint shift = layer->mapToGlobal(QPoint(0, 0)) - popup->mapToGlobal(QPoint(0, 0));
    if (m_arrow->geometry() != popup->rect()) m_arrow->setGeometry(popup->rect());
    m_arrow->setState(
        CoachArrow::State{state->target.translated(shift), state->card.translated(shift), state->progress});
    m_arrow->raise();
    m_arrow->show();
}

void CoachPopupArrow::hide() {
    if (!m_arrow) return;
    m_arrow->setState(std::nullopt);
    m_arrow->hide();
}

CoachWindowButton::CoachWindowButton(const QString& label, Icon icon, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_press(new QVariantAnimation(this)) {
    setAccessibleName(label);
    setToolTip(label);
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    m_press->setDuration(110);
    connect(m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_sink = value.toDouble();
        update();
    });
    // Starts from the present m_sink, so a release halfway through the press turns back without a
    // jump. The connections below copy this lambda, because the local one ends with the
    // constructor.
    auto sinkTo = [this](double to) {
        m_press->stop();
        m_press->setStartValue(m_sink);
        m_press->setEndValue(to);
        m_press->start();
    };
    connect(this, &QAbstractButton::pressed, this, [sinkTo] { sinkTo(1); });
    connect(this, &QAbstractButton::released, this, [sinkTo] { sinkTo(0); });
}

void CoachWindowButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CoachWindowButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CoachWindowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Face and shadow offsets cancel out: the shadow's top stays at 3 while the face's goes from 1
    // to 3, so the key sinks onto its shadow.
    const double shadow = 2 * (1 - m_sink);
    const QRectF face = QRectF(1, 1 + 2 * m_sink, width() - 2, height() - 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x6B, 0x4A, 0x00, 60));
    painter.drawRoundedRect(face.translated(0, shadow), 9, 9);
    painter.setBrush(m_hovered ? QColor(0xFF, 0xE7, 0xA3) : QColor(0xFF, 0xF6, 0xD8));
    painter.setPen(QPen(m_hovered ? QColor(0xD9, 0x9A, 0x00) : QColor(0xE8, 0xBE, 0x4A), 1.5));
    painter.drawRoundedRect(face, 9, 9);

    const QRectF icon(face.center().x() - 10, face.center().y() - 10, 20, 20);
    painter.setPen(QPen(QColor(0x44, 0x33, 0x00), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = icon.adjusted(4, 4, -4, -4);
    switch (m_icon) {
    case Icon::Minimize:
        painter.drawLine(QPointF(inner.left(), inner.center().y() + 3), QPointF(inner.right(), inner.center().y() + 3));
        break;
    case Icon::Expand:
        painter.drawLine(inner.topRight(), inner.bottomLeft());
        painter.drawPolyline(
            QPolygonF{inner.topRight() + QPointF(-6, 0), inner.topRight(), inner.topRight() + QPointF(0, 6)});
        painter.drawPolyline(
            QPolygonF{inner.bottomLeft() + QPointF(6, 0), inner.bottomLeft(), inner.bottomLeft() + QPointF(0, -6)});
        break;
    case Icon::Exit:
        painter.drawLine(inner.topLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomLeft());
        break;
    }
}
