/*
 * Assembles a list row on a raised surface: an optional leading widget, title above subtitle, and
 * an optional trailing widget. The surface handles the mouse, and its signals are passed on as the
 * tile's own. Selection and tile colour are stored apart and merged in updateFace, so neither
 * setter overwrites the other.
 */
#include "ui/widgets/tavlem_list_tile.h"

#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_icon_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TavlemListTile::TavlemListTile(const QString& title, QWidget* parent)
    : QWidget(parent), m_surface(new TavlemRaisedSurface(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 5, 4, 5);
    outer->addWidget(m_surface);
    m_surface->setRadius(11);
    m_surface->setDepth(3);

    m_row = new QHBoxLayout(m_surface);
    m_row->setContentsMargins(12, 6, 12, 6);
    m_row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = new QLabel(title, m_surface);
    m_title->setFont(TavlemTheme::font(14, QFont::Bold));
    m_title->setStyleSheet(QStringLiteral("color: #0D47A1; background: transparent;"));
    m_subtitle = new QLabel(m_surface);
    m_subtitle->setFont(TavlemTheme::font(12));
    m_subtitle->setStyleSheet(QStringLiteral("color: #455A64; background: transparent;"));
    m_subtitle->hide();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // Stretch 1 gives spare width to the texts; the leading and trailing widgets are added with 0.
    m_row->addLayout(texts, 1);

    connect(m_surface, &TavlemRaisedSurface::tapped, this, &TavlemListTile::tapped);
    connect(m_surface, &TavlemRaisedSurface::longPressed, this, &TavlemListTile::longPressed);
}

void TavlemListTile::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

// The old widget is deleted at once, which also removes it from the row, so the widget already in
// place must not be passed in again. Null empties the slot.
void TavlemListTile::setLeading(QWidget* leading) {
    delete m_leading;
    m_leading = leading;
    if (leading) m_row->insertWidget(0, leading, 0, Qt::AlignVCenter);
}

void TavlemListTile::setLeadingIcon(const QIcon& icon, std::optional<QColor> color) {
    setLeading(new TavlemIconBadge(icon, color, m_surface));
}

void TavlemListTile::setTrailing(QWidget* trailing) {
    delete m_trailing;
    m_trailing = trailing;
    if (trailing) m_row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void TavlemListTile::setSelected(bool selected) {
    m_selected = selected;
    updateFace();
}

void TavlemListTile::setTileColor(std::optional<QColor> color) {
    m_tileColor = color;
    updateFace();
}

void TavlemListTile::updateFace() {
    // Selection wins over the tile colour, which returns once the row is deselected.
    m_surface->setColor(m_selected ? std::optional<QColor>(TavlemColors::lightFaceBottom) : m_tileColor);
}
