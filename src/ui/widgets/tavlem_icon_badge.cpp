/*
 * Builds a raised surface holding one centred icon label, with a translucent outline in the given
 * colour or brand blue.
 */
#include "ui/widgets/tavlem_icon_badge.h"

#include "ui/theme/tavlem_colors.h"

#include <QHBoxLayout>
#include <QLabel>

TavlemIconBadge::TavlemIconBadge(const QIcon& icon, std::optional<QColor> color, QWidget* parent, int iconSize)
    : TavlemRaisedSurface(parent), m_color(color.value_or(TavlemColors::brandBlue)) {
    setRadius(9);
    setDepth(2);
    setPadding(5);
    setBorderColor(outlineColor());
    auto* layout = new QHBoxLayout(this);
    auto* label = new QLabel(this);
    label->setPixmap(icon.pixmap(iconSize, iconSize));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // Mouse input passes to the widget underneath, so a badge in a list tile does not swallow the
    // tile's taps.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor TavlemIconBadge::outlineColor() const {
    QColor c = m_color;
    c.setAlphaF(0.22);
    return c;
}
