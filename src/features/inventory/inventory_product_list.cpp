/*
 * Narrows a category's products by a filter and shows them in a scrolling column that keeps
 * widgets only for the rows near the view. The model holds the full list and the positions that
 * pass the filter, and rebuilds those positions inside a model reset. The reset makes the column
 * size its canvas, bind its kept rows again and place them, while scrolling and resizing only
 * place rows. Widgets that leave the view wait in a spare list for reuse, and each copies its
 * texts when bound, so painting never goes back to the model.
 */
#include "features/inventory/inventory_product_list.h"

#include "features/inventory/warehouses/warehouse_ui.h"
#include "ui/theme/tavlem_theme.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {
QString clean(const std::optional<QString>& value) { return value.value_or(QString()).trimmed(); }
} // namespace

// With byClassification set and no classification chosen, any product that has one passes. A
// chosen classification must match, and then a chosen group decides alone; without a group the
// query test at the end still applies.
bool InventoryProductFilter::shows(const ProductModel& product) const {
    // Compared without trimming, so the filter must hold the category exactly as the products do.
    if (product.categoryName != category) return false;
    const QString productClass = clean(product.classificationName);
    if (byClassification) {
        if (!classification) return !productClass.isEmpty();
        // Only the product's side is trimmed, so the filter needs an already trimmed value, such
        // as distinctCleanValues() returns.
        if (productClass != *classification) return false;
        const QString chosenGroup = clean(group);
        if (!chosenGroup.isEmpty()) return clean(product.groupName) == chosenGroup;
    }
    // Only the product's texts are lower-cased here; a capital letter in the query would match
    // nothing.
    if (query.isEmpty()) return true;
    return product.name.toLower().contains(query) || product.barcode.value_or(QString()).toLower().contains(query);
}

// The values " B", "A", "B " and an absent one give "A", "B".
QStringList InventoryProductFilter::distinctCleanValues(const QList<std::optional<QString>>& values) {
    QStringList taken;
    for (const std::optional<QString>& value : values) {
        const QString text = clean(value);
        if (!text.isEmpty() && !taken.contains(text)) taken << text;
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

void InventoryProductListModel::setProducts(QList<ProductModel> products) {
    beginResetModel();
    m_products = std::move(products);
    // Positions in the old list mean nothing in the new one, so they are rebuilt before
    // endResetModel() lets views read again.
    reselect();
    endResetModel();
}

void InventoryProductListModel::setFilter(InventoryProductFilter filter) {
    if (filter == m_filter) return;
    beginResetModel();
    m_filter = std::move(filter);
    reselect();
    endResetModel();
}

// Must run inside a model reset, as it changes the row count. If only positions 1 and 3 of four
// products pass, m_shown is {1, 3} and row 1 shows the product at position 3.
void InventoryProductListModel::reselect() {
    m_shown.clear();
    for (qsizetype i = 0; i < m_products.size(); ++i)
        if (m_filter.shows(m_products.at(i))) m_shown << i;
}

// A flat list: a valid parent is a row, and rows have no children.
int InventoryProductListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant InventoryProductListModel::data(const QModelIndex& index, int role) const {
    // productAt() does not check its row, so foreign and out-of-range indexes are stopped here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const ProductModel& product = productAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return product.name;
    case SubtitleRole: {
        const QString barcode = product.barcode.value_or(QString());
        const QString count = WarehouseUi::quantityText(product.count);
        return barcode.isEmpty() ? QStringLiteral("الكمية: ") + count
                                 : QStringLiteral("باركود: ") + barcode + QStringLiteral("  |  الكمية: ") + count;
    }
    case PriceRole:
        return WarehouseUi::quantityText(product.priceSell);
    default:
        return {};
    }
}

InventoryProductRow::InventoryProductRow(QWidget* parent) : TavlemPressTile(parent) {
    setObjectName(QStringLiteral("product-row"));
}

// The texts are copies, so a change in the model shows only after the next bind.
void InventoryProductRow::bind(const QModelIndex& index) {
    m_row = index.row();
    m_name = index.data(Qt::DisplayRole).toString();
    m_subtitle = index.data(InventoryProductListModel::SubtitleRole).toString();
    m_price = index.data(InventoryProductListModel::PriceRole).toString();
    // The texts are painted rather than held in child labels, so they are handed to accessibility
    // tools explicitly.
    setAccessibleName(m_name);
    setAccessibleDescription(m_subtitle);
    update();
}

void InventoryProductRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);

    // Laid out left to right, then mirrored for a right-to-left page: the texts
    // at the start, the price at the end.
    const QRect inner = rect().adjusted(12, 8, -12, -8);
    const QFont priceFont = TavlemTheme::font(16, QFont::Bold);
    // Rounded up: a width rounded down to whole pixels elides the price it was measured for.
    const int priceWidth = int(std::ceil(QFontMetricsF(priceFont).horizontalAdvance(m_price)));
    // QRect::right() is the last pixel inside, hence the + 1. In a row 300 wide, inner covers 12
    // to 287, so a price 40 wide starts at 248 and the texts get 276 - 40 - 12 = 224.
    const QRect priceRect(inner.right() + 1 - priceWidth, inner.top(), priceWidth, inner.height());
    const QRect texts(inner.left(), inner.top(), std::max(0, inner.width() - priceWidth - 12), inner.height());
    // The name sits at the bottom of the upper half and the subtitle at the top of the lower, so
    // they meet in the middle; an odd pixel goes to the subtitle.
    const QRect nameRect(texts.left(), texts.top(), texts.width(), texts.height() / 2);
    const QRect subtitleRect(texts.left(), nameRect.bottom() + 1, texts.width(), texts.height() - nameRect.height());
    const Qt::LayoutDirection direction = layoutDirection();
    const auto draw = [&](const QRect& area, const QFont& font, const QColor& colour, const QString& text,
                          Qt::Alignment vertical) {
        painter.setFont(font);
        painter.setPen(colour);
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width());
        // Mirrored within inner: on a right-to-left page a price at 248 to 287 moves to 12 to 51.
        painter.drawText(QStyle::visualRect(direction, inner, area),
                         QStyle::visualAlignment(direction, Qt::AlignLeft) | vertical, shown);
    };
    draw(nameRect, TavlemTheme::font(15, QFont::Bold), palette().color(QPalette::WindowText), m_name, Qt::AlignBottom);
    draw(subtitleRect, font(), QColor(0x55, 0x55, 0x55), m_subtitle, Qt::AlignTop);
    draw(priceRect, priceFont, QColor(0x1e, 0x63, 0xd6), m_price, Qt::AlignVCenter);
}

InventoryProductRows::InventoryProductRows(QAbstractItemModel* model, int bottomRoom, QWidget* parent)
    : QScrollArea(parent), m_model(model), m_bottomRoom(bottomRoom), m_canvas(new QWidget) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the canvas, which in turn owns the rows.
    setWidget(m_canvas);
    // Only resets are followed; a model that announced inserted rows or changed data instead would
    // leave the column stale.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { rebind(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
    // The model may already hold rows, for which no reset would come.
    rebind();
}

void InventoryProductRows::resizeEvent(QResizeEvent* event) {
    // The base class goes first because it updates the scroll bar that placeRows() reads.
    QScrollArea::resizeEvent(event);
    placeRows();
}

void InventoryProductRows::rebind() {
    const int count = m_model->rowCount();
    // The last row has no gap after it: 10 rows with a bottom room of 80 need 10 * 70 - 6 + 80 =
    // 774.
    const int height = count > 0 ? count * (kRowHeight + kGap) - kGap + m_bottomRoom : 0;
    m_canvas->setMinimumHeight(height);
    // At once, not at the next layout pass: the scroll range must fit the rows placed below.
    m_canvas->resize(viewport()->width(), std::max(height, viewport()->height()));
    // Kept rows past the new end have no data to bind; placeRows() puts them aside.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (it.key() < count) it.value()->bind(m_model->index(it.key(), 0));
    placeRows();
}

void InventoryProductRows::placeRows() {
    const int count = m_model->rowCount();
    const int pitch = kRowHeight + kGap;
    const int top = verticalScrollBar()->value();
    // Scrolled to 700 in a view 600 high, the pitch of 70 gives rows 10 to 18, widened to 8 to 20.
    // An empty model gives a last of -1, so every widget is put aside and none is placed.
    const int first = std::max(0, top / pitch - kRowsAround);
    const int last = std::min(count - 1, (top + viewport()->height()) / pitch + kRowsAround);
    // Rows out of range are released before new ones are placed, so the loop below can reuse them.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it.key() >= first && it.key() <= last) {
            ++it;
            continue;
        }
        it.value()->hide();
        m_spare << it.value();
        it = m_rows.erase(it);
    }
    const int width = viewport()->width();
    for (int row = first; row <= last; ++row) {
        // A missing key is inserted as null, and the reference then stores the new widget in the
        // map. Rows already there are not bound again, since their data changes only with a reset.
        InventoryProductRow*& shown = m_rows[row];
        if (!shown) {
            shown = spareRow();
            shown->bind(m_model->index(row, 0));
        }
        // Positions are on the canvas, so scrolling does not alter them, but the width may have
        // changed since the last call.
        shown->setGeometry(0, row * pitch, width, kRowHeight);
        shown->show();
    }
}

// A reused widget still carries its old row and texts, so the caller must bind it before showing
// it.
InventoryProductRow* InventoryProductRows::spareRow() {
    if (!m_spare.isEmpty()) return m_spare.takeLast();
    auto* made = new InventoryProductRow(m_canvas);
    // Connected once, when the widget is made, so reuse never doubles a signal. The row number is
    // read at the moment of the tap, since the widget may have been bound to another row by then.
    connect(made, &TavlemPressTile::tapped, this, [this, made] { emit rowTapped(made->row()); });
    connect(made, &TavlemPressTile::longPressed, this, [this, made] { emit rowHeld(made->row()); });
    return made;
}
