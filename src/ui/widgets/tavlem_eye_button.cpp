/*
 * Paints a round 48 px button with an eye, struck through while the guarded text is shown. The
 * widget stores that state and draws it, nothing more: a click does not flip it here, so the owner
 * has to call setGuardedVisible afterwards.
 */
#include "ui/widgets/tavlem_eye_button.h"

#include "ui/theme/tavlem_colors.h"

#include <QPainter>
#include <QPainterPath>

TavlemEyeButton::TavlemEyeButton(bool visible, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), m_visible(visible) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(48, 48);
    setCursor(Qt::PointingHandCursor);
    // Has Qt repaint on pointer enter and leave, which the hover disc in paintEvent relies on.
    setAttribute(Qt::WA_Hover);
}

void TavlemEyeButton::setGuardedVisible(bool visible) {
    m_visible = visible;
    update();
}

void TavlemEyeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(4, 4, 40, 40);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(TavlemColors::argb(0x180D47A1));
        p.drawEllipse(circle);
    }
    const QColor color = isEnabled() ? TavlemColors::brandBlue : TavlemColors::argb(0xFF8295AC);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = circle.center();
    QPainterPath eye;
    eye.moveTo(c.x() - 10, c.y());
    // The control point is 9 px off the centre line, so the lid peaks at half that, 4.5 px.
    eye.quadTo(c.x(), c.y() - 9, c.x() + 10, c.y());
    eye.quadTo(c.x(), c.y() + 9, c.x() - 10, c.y());
    p.drawPath(eye);
    p.drawEllipse(c, 3, 3);
    if (m_visible) p.drawLine(QPointF(c.x() - 9, c.y() - 8), QPointF(c.x() + 9, c.y() + 8));
}
