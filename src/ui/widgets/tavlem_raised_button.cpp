/*
 * Paints a button's text and optional icon on the face drawn by paintRaisedSurface. buttonLook
 * turns the button state into a RaisedLook, which paintEvent draws and sizeHint uses to reserve
 * room for the lip. Both use the same padding and 6 px icon gap, so these must change together.
 */
#include "ui/widgets/tavlem_raised_button.h"

#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_raised_surface.h"

#include <QPainter>

namespace {
RaisedLook buttonLook(bool primary, bool enabled, bool pressed) {
    RaisedLook look;
    look.primary = primary;
    look.enabled = enabled;
    look.pressed = pressed;
    look.radius = 11;
    look.depth = 3;
    return look;
}
} // namespace

TavlemRaisedButton::TavlemRaisedButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(TavlemTheme::font(13, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TavlemRaisedButton::setPrimary(bool primary) {
    m_primary = primary;
    update();
}

void TavlemRaisedButton::setPadding(int padding) {
    m_padding = padding;
    updateGeometry();
}

QColor TavlemRaisedButton::contentColor() const {
    if (!isEnabled()) return TavlemColors::argb(0xFF8295AC);
    return m_primary ? QColor(Qt::white) : TavlemColors::brandBlue;
}

// With padding 10 and depth 3, pad is 11 and bottomSpace is 5, so a button without an icon is 27
// px higher than its text. The extra pixel in pad leaves room for the outline.
QSize TavlemRaisedButton::sizeHint() const {
    const QFontMetrics fm(font());
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + 6;
    const RaisedLook look = buttonLook(m_primary, true, false);
    const int pad = m_padding + 1;
    return {fm.horizontalAdvance(text()) + iconWidth + 2 * pad + 8,
            std::max(fm.height(), icon().isNull() ? 0 : iconSize().height()) + 2 * pad + look.bottomSpace()};
}

void TavlemRaisedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const RaisedLook look = buttonLook(m_primary, isEnabled(), isDown());
    paintRaisedSurface(painter, rect(), look);
    // The lip's space comes off the bottom, so the text is centred on the face and not on the
    // whole widget.
    QRect content = rect().adjusted(m_padding + 1, m_padding + 1, -m_padding - 1, -m_padding - 1 - look.bottomSpace());
    // Follows the 2 px by which the pressed face moves; a disabled face stays put.
    if (look.enabled && look.pressed) content.translate(0, 2);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TavlemColors::deepBlue, 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5 - look.bottomSpace()), 10, 10);
    }
    painter.setPen(contentColor());
    painter.setFont(font());
    if (!icon().isNull()) {
        const QPixmap pm = icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // Icon, gap and text are centred as one block. With a 16 px icon, 50 px of text and the
        // centre at 100, total is 72 and right is 136; the icon starts at 120 and the text runs
        // from 64 to 114.
        const int total = iconSize().width() + 6 + painter.fontMetrics().horizontalAdvance(text());
        // Right to left: the icon stands before the text, at the right.
        const int right = content.center().x() + total / 2;
        painter.drawPixmap(right - iconSize().width(), content.center().y() - iconSize().height() / 2, pm);
        content.setRight(right - iconSize().width() - 6);
        content.setLeft(content.right() - painter.fontMetrics().horizontalAdvance(text()));
    }
    painter.drawText(content, Qt::AlignCenter, text());
}
