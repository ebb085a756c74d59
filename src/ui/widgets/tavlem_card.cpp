/*
 * Nests two layouts: the outer one holds the raised surface and its margins are the card's margin,
 * while the inner one, on the surface, stacks the content.
 */
#include "ui/widgets/tavlem_card.h"

#include "ui/widgets/tavlem_raised_surface.h"

#include <QVBoxLayout>

TavlemCard::TavlemCard(QWidget* parent) : QWidget(parent), m_surface(new TavlemRaisedSurface(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(m_surface);
    m_surface->setRadius(14);
    m_surface->setDepth(3);
    m_surface->setAccessibleName(QString());
    auto* inner = new QVBoxLayout(m_surface);
    inner->setSpacing(0);
}

// Adds without replacing: a second call puts its widget below the first one.
void TavlemCard::setContent(QWidget* content) { m_surface->layout()->addWidget(content); }
void TavlemCard::setMargin(int margin) { layout()->setContentsMargins(margin, margin, margin, margin); }
void TavlemCard::setColor(std::optional<QColor> color) { m_surface->setColor(color); }
void TavlemCard::setOutlineColor(std::optional<QColor> color) { m_surface->setBorderColor(color); }
void TavlemCard::setRadius(qreal radius) { m_surface->setRadius(radius); }
