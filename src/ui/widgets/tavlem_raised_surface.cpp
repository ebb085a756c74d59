/*
 * Draws the raised face and turns mouse input on it into tap and long-press signals. The setters
 * write to m_look or the padding and repaint, and updateMargins derives the content margins from
 * depth, padding and the pressed flag, so laid-out children move with the face. A left press
 * starts a single-shot timer: if it runs out, longPressed is sent, and the release that follows
 * sends no tap.
 */
#include "ui/widgets/tavlem_raised_surface.h"

#include "ui/theme/tavlem_colors.h"

#include <QEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using TavlemColors::argb;

// Picks the lip colour: a primary face or a colour with luminance under 0.25 gets the blue lip.
bool RaisedLook::isDark() const { return primary || (color && TavlemColors::luminance(*color) < 0.25); }

void paintRaisedSurface(QPainter& painter, const QRectF& rect, const RaisedLook& look) {
    using namespace TavlemColors;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel centres the 1 px outline on whole pixels. A 100 by 40 rect with depth 3 gives
    // a face of 99 by 34.
    QRectF face = rect.adjusted(0.5, 0.5, -0.5, -0.5 - look.bottomSpace());
    if (look.enabled && look.pressed) face.translate(0, 2);
    QPainterPath shape;
    shape.addRoundedRect(face, look.radius, look.radius);

    if (look.enabled) {
        // Soft shadow, then the hard lip straight below the face.
        QPainterPath soft;
        soft.addRoundedRect(face.translated(0, 4).adjusted(-1, 0, 1, 1), look.radius + 1, look.radius + 1);
        painter.fillPath(soft, argb(0x140D47A1));
        QPainterPath lip;
        // At depth 3 the lip stays 3 px below the resting face in both states, 0 + 3 at rest and 2
        // + 1 pressed, so the face seems to sink onto it.
        lip.addRoundedRect(face.translated(0, look.pressed ? 1 : look.depth), look.radius, look.radius);
        painter.fillPath(lip, look.isDark() ? blueLip : lightLip);
    }

    QColor top, bottom;
    // Alpha is compared too, so a translucent white counts as a custom colour. A custom colour
    // also replaces the primary gradient.
    const bool plain = !look.color || look.color->rgba() == QColor(Qt::white).rgba();
    if (!look.enabled) {
        top = argb(0xFFE8EFF8);
        bottom = argb(0xFFDCE6F3);
    } else if (plain) {
        top = look.primary ? blueFaceTop : lightFaceTop;
        bottom = look.primary ? blueFaceBottom : lightFaceBottom;
    } else {
        top = blend(*look.color, Qt::white, 0.10);
        bottom = blend(*look.color, Qt::black, 0.035);
    }
    QLinearGradient gradient(face.topLeft(), face.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillPath(shape, gradient);
    painter.setPen(QPen(!look.enabled ? argb(0xFFD6E2F0) : look.borderColor.value_or(hairline), 1));
    painter.drawPath(shape);
    painter.restore();
}

TavlemRaisedSurface::TavlemRaisedSurface(QWidget* parent) : QWidget(parent) {
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(500);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Set before the signal, so the release that ends this press sends no tap.
        m_longPressFired = true;
        emit longPressed();
    });
    updateMargins();
}

bool TavlemRaisedSurface::isTappable() const {
    static const QMetaMethod tap = QMetaMethod::fromSignal(&TavlemRaisedSurface::tapped);
    static const QMetaMethod press = QMetaMethod::fromSignal(&TavlemRaisedSurface::longPressed);
    return isSignalConnected(tap) || isSignalConnected(press);
}

// The enabled flag is read from the widget on each call, as m_look is not kept in step with it.
RaisedLook TavlemRaisedSurface::look() const {
    RaisedLook look = m_look;
    look.enabled = isEnabled();
    return look;
}

void TavlemRaisedSurface::setPrimary(bool primary) {
    m_look.primary = primary;
    update();
}
void TavlemRaisedSurface::setColor(std::optional<QColor> color) {
    m_look.color = color;
    update();
}
void TavlemRaisedSurface::setBorderColor(std::optional<QColor> color) {
    m_look.borderColor = color;
    update();
}
void TavlemRaisedSurface::setRadius(qreal radius) {
    m_look.radius = radius;
    update();
}
void TavlemRaisedSurface::setDepth(qreal depth) {
    m_look.depth = depth;
    updateMargins();
}
void TavlemRaisedSurface::setPadding(int padding) {
    m_padding = padding;
    updateMargins();
}

void TavlemRaisedSurface::updateMargins() {
    // The content moves down with the face while pressed.
    const int shift = m_look.pressed ? 2 : 0;
    // Top and bottom keep the same sum, so pressing moves the content without resizing it. With
    // padding 5 and depth 2 they are 6 and 10 at rest, 8 and 8 pressed.
    setContentsMargins(m_padding + 1, m_padding + 1 + shift, m_padding + 1,
                       m_padding + 1 + m_look.bottomSpace() - shift);
    update();
}

void TavlemRaisedSurface::setPressed(bool pressed) {
    if (m_look.pressed == pressed) return;
    m_look.pressed = pressed;
    updateMargins();
}

void TavlemRaisedSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRaisedSurface(painter, rect(), look());
}

void TavlemRaisedSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setPressed(true);
    m_longPressFired = false;
    m_longPress.start();
    event->accept();
}

void TavlemRaisedSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_longPress.stop();
    // Read before setPressed clears it. It is false when the surface was disabled during the
    // press, and then no tap follows.
    const bool wasPressed = m_look.pressed;
    setPressed(false);
    if (wasPressed && !m_longPressFired && rect().contains(event->position().toPoint())) emit tapped();
    event->accept();
}

// A disabled widget gets no mouse release, so a press under way is ended here; otherwise the face
// would stay down and the timer could still send longPressed.
void TavlemRaisedSurface::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        m_longPress.stop();
        setPressed(false);
        update();
    }
    QWidget::changeEvent(event);
}
