/*
 * Places cards in equal columns on a scrolling canvas, and tells a tap from a long press on a
 * tile. New cards and resizes both lead to relayout, which asks the rule for columns and row
 * height, then sizes the cards and the canvas, since the scroll area leaves the canvas size alone.
 */
#include "ui/widgets/tavlem_card_grid.h"

#include <QMouseEvent>

#include <algorithm>

TavlemCardGrid::TavlemCardGrid(Rule rule, QWidget* parent, QWidget* canvas)
    : QScrollArea(parent), m_rule(std::move(rule)), m_canvas(canvas ? canvas : new QWidget) {
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_canvas);
}

void TavlemCardGrid::setCards(const QList<QWidget*>& cards) {
    // Must run before m_cards is overwritten, while the dropped cards are still known.
    for (QWidget* card : std::as_const(m_cards))
        if (!cards.contains(card)) delete card;
    m_cards = cards;
    for (QWidget* card : m_cards) card->setParent(m_canvas);
    // Placed before shown: a card shown without a size measures its contents to find one.
    relayout();
    for (QWidget* card : m_cards) card->show();
}

int TavlemCardGrid::columns() const { return std::max(1, m_rule.columns(viewport()->width())); }

void TavlemCardGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void TavlemCardGrid::relayout() {
    const int width = viewport()->width();
    const int count = columns();
    // At width 400 with margins and gaps of 12, three columns give (400 - 24 - 24) / 3 = 117, and
    // the first card starts at 400 - 12 - 117 = 271.
    const int cardWidth = std::max(1, (width - 2 * m_rule.margin - (count - 1) * m_rule.gap) / count);
    const int rowHeight = m_rule.rowHeight(cardWidth, count);
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / count;
        const int col = i % count;
        // Right to left: the first column is at the right edge.
        const int x = width - m_rule.margin - (col + 1) * cardWidth - col * m_rule.gap;
        m_cards[i]->setGeometry(x, m_rule.margin + row * (rowHeight + m_rule.gap), cardWidth, rowHeight);
    }
    // Rounds up: 7 cards in 3 columns make (7 + 2) / 3 = 3 rows.
    const int rows = (static_cast<int>(m_cards.size()) + count - 1) / count;
    m_canvas->resize(width, m_rule.margin + rows * (rowHeight + m_rule.gap) + m_rule.bottomRoom);
}

TavlemPressTile::TavlemPressTile(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMs);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        m_heldFired = true;
        emit longPressed();
    });
}

void TavlemPressTile::mousePressEvent(QMouseEvent* event) {
    m_heldFired = false;
    m_hold.start();
    event->accept();
}

void TavlemPressTile::mouseReleaseEvent(QMouseEvent* event) {
    m_hold.stop();
    // After a hold has emitted longPressed, the release must not count as a tap too.
    if (!m_heldFired && rect().contains(event->position().toPoint())) emit tapped();
    event->accept();
}
