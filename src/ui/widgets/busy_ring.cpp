/*
 * Draws a three-quarter arc whose start angle a timer advances; showEvent starts the timer and
 * hideEvent stops it, so a hidden ring causes no ticks or repaints.
 */
#include "ui/widgets/busy_ring.h"

#include <QPainter>

namespace {
constexpr int kStepDegrees = 30;
constexpr int kStepMs = 80;
constexpr int kArcDegrees = 270;
} // namespace

BusyRing::BusyRing(QWidget* parent, int diameter, qreal stroke) : QWidget(parent), m_stroke(stroke) {
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("جارٍ التنفيذ"));
    m_turn.setInterval(kStepMs);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        // Stays within 0 to 330: 330 + 30 wraps to 0, so a turn takes 12 ticks of 80 ms, 960 ms.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void BusyRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The pen is centred on the arc's line, so half of it would be clipped at the widget's edge
    // without this inset.
    const qreal inset = m_stroke / 2;
    // QPainter angles are in sixteenths of a degree, counter-clockwise.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, kArcDegrees * 16);
}

void BusyRing::showEvent(QShowEvent* event) {
    m_turn.start();
    QWidget::showEvent(event);
}

void BusyRing::hideEvent(QHideEvent* event) {
    m_turn.stop();
    QWidget::hideEvent(event);
}
