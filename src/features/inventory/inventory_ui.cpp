#include "features/inventory/inventory_ui.h"

#include "services/shop_context.h"
#include "services/supabase_session_service.h"

#include <QMouseEvent>

#include <algorithm>

std::optional<QString> InventoryUi::scopeId() {
    const ShopContext& shop = ShopContext::instance();
    if (!shop.shopId().isEmpty()) return shop.shopId();
    if (!shop.bossUid().isEmpty()) return shop.bossUid();
    const QString user = SupabaseSessionService::instance().signedInUserId();
    if (!user.isEmpty()) return user;
    return std::nullopt;
}

InventoryCardGrid::InventoryCardGrid(Rule rule, QWidget* parent)
    : QScrollArea(parent), m_rule(std::move(rule)), m_canvas(new QWidget) {
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_canvas);
}

void InventoryCardGrid::setCards(const QList<QWidget*>& cards) {
    qDeleteAll(m_cards);
    m_cards = cards;
    for (QWidget* card : m_cards) {
        card->setParent(m_canvas);
        card->show();
    }
    relayout();
}

int InventoryCardGrid::columns() const { return std::max(1, m_rule.columns(viewport()->width())); }

void InventoryCardGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void InventoryCardGrid::relayout() {
    const int width = viewport()->width();
    const int count = columns();
    const int cardWidth = std::max(1, (width - 2 * m_rule.margin - (count - 1) * m_rule.gap) / count);
    const int rowHeight = m_rule.rowHeight(cardWidth, count);
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / count;
        const int col = i % count;
        // Right to left: the first column is at the right edge.
        const int x = width - m_rule.margin - (col + 1) * cardWidth - col * m_rule.gap;
        m_cards[i]->setGeometry(x, m_rule.margin + row * (rowHeight + m_rule.gap), cardWidth, rowHeight);
    }
    const int rows = (static_cast<int>(m_cards.size()) + count - 1) / count;
    m_canvas->resize(width, m_rule.margin + rows * (rowHeight + m_rule.gap) + m_rule.bottomRoom);
}

InventoryPressTile::InventoryPressTile(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    m_hold.setSingleShot(true);
    m_hold.setInterval(500);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        m_heldFired = true;
        emit longPressed();
    });
}

void InventoryPressTile::mousePressEvent(QMouseEvent* event) {
    m_heldFired = false;
    m_hold.start();
    event->accept();
}

void InventoryPressTile::mouseReleaseEvent(QMouseEvent* event) {
    m_hold.stop();
    if (!m_heldFired && rect().contains(event->position().toPoint())) emit tapped();
    event->accept();
}
