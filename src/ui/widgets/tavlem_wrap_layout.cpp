/*
 * Lays items out in wrapping rows through one routine, arrange, which runs in two modes:
 * heightForWidth only measures, while setGeometry also places the items. Sharing the routine keeps
 * the promised height equal to the one used. The layout owns its items and deletes them in its
 * destructor.
 */
#include "ui/widgets/tavlem_wrap_layout.h"

#include <QWidget>

#include <algorithm>

TavlemWrapLayout::TavlemWrapLayout(QWidget* parent, int spacing, Columns columns)
    : QLayout(parent), m_gap(spacing), m_columns(std::move(columns)) {
    setContentsMargins(0, 0, 0, 0);
}

TavlemWrapLayout::~TavlemWrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// At least 1, because arrange divides by this number.
int TavlemWrapLayout::columnsFor(int width) const { return m_columns ? std::max(1, m_columns(width)) : 1; }

void TavlemWrapLayout::addItem(QLayoutItem* item) { m_items.append(item); }

// Ownership passes to the caller. Null for an index out of range also ends the destructor's loop.
QLayoutItem* TavlemWrapLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

int TavlemWrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize TavlemWrapLayout::minimumSize() const {
    QSize size;
    // Under a column rule items may shrink to their minimum; otherwise the widest preferred size
    // has to fit.
    for (QLayoutItem* item : m_items) size = size.expandedTo(m_columns ? item->minimumSize() : item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TavlemWrapLayout::sizeHint() const {
    int width = 0;
    for (QLayoutItem* item : m_items) width += item->sizeHint().width() + m_gap;
    // Drops the gap after the last item; the clamp covers an empty layout.
    width = std::max(0, width - m_gap);
    return QSize(width, heightForWidth(width));
}

void TavlemWrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int TavlemWrapLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool mirrored = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    const int columns = columnsFor(area.width());
    // With 324 px, a gap of 12 and 3 columns, each share is (324 - 24) / 3 = 100.
    const int share = (area.width() - (columns * m_gap - m_gap)) / columns;
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty()) shown.append(item);

    int x = 0, y = 0, rowHeight = 0, inRow = 0;
    QList<std::pair<QLayoutItem*, QRect>> row;
    // A row is placed once it is complete, since its items all take the height of the tallest.
    auto place = [&] {
        if (!apply) return;
        for (auto& [item, r] : row) {
            r.setHeight(rowHeight);
            QRect target = r.translated(area.topLeft());
            // Reflects the item within the area: in one spanning 0 to 299, an item at 0 to 99
            // moves to 200 to 299.
            if (mirrored) target.moveLeft(area.left() + area.right() - target.right());
            item->setGeometry(target);
        }
    };
    for (QLayoutItem* item : shown) {
        const int width = m_columns ? share : std::min(item->sizeHint().width(), area.width());
        // Requiring inRow > 0 keeps a wide first item from leaving an empty row.
        const bool wrap = m_columns ? inRow == columns : (inRow > 0 && x + width > area.width());
        if (wrap) {
            place();
            row.clear();
            y += rowHeight + m_gap;
            x = rowHeight = inRow = 0;
        }
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        row.append({item, QRect(x, y, width, height)});
        rowHeight = std::max(rowHeight, height);
        x += width + m_gap;
        ++inRow;
    }
    // No wrap follows the last row, so it is placed here.
    place();
    const QMargins m = contentsMargins();
    return (shown.isEmpty() ? 0 : y + rowHeight) + m.top() + m.bottom();
}
