/*
 * Shows the goods categories as a grid of cards fed by two watches, one for the category list and
 * one for the product totals. The totals watch starts with the first list that holds a named
 * category, and deliveries from either watch then meet in updateCards, which joins them by
 * normalised name and keeps the cards that still fit. The cards hold texts and a cached name wrap,
 * while the surface behind them does the drawing in its own paint event. A tap emits
 * categoryOpened; a long press opens a sheet whose rename and delete go to the repository and
 * leave the grid untouched.
 */
#include "features/inventory/inventory_goods_categories_tab.h"

#include "errors/tavlem_error.h"
#include "features/inventory/warehouses/warehouse_ui.h"
#include "repositories/category_repository.h"
#include "repositories/product_repository.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextLayout>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// paintCard stacks the card's parts from the top with these, while the grid fixes the row height
// at 176. Nothing clips the drawing to the card, so larger values can push the cost tile over the
// bottom edge.
constexpr int kCardMargin = 8;
constexpr int kCardSpacing = 4;
constexpr int kTileGap = 6;
constexpr int kTilePadding = 3;

QFont tileFont() { return TavlemTheme::font(12, QFont::DemiBold); }
QFont nameFont() { return TavlemTheme::font(14, QFont::Bold); }

const QColor kProductsAccent(0x1e, 0x88, 0xe5);
const QColor kQuantityAccent(0x2e, 0x7d, 0x32);
const QColor kCostAccent(0xef, 0x6c, 0x00);

// A figure of a card: its text centred on the accent's tint, in the accent darkened.
void paintTile(QPainter& painter, const QRect& rect, const QColor& accent, const QString& text) {
    painter.setPen(Qt::NoPen);
    // An alpha of 28 out of 255 lets about 11 % of the accent through, which keeps the darkened
    // text of the same accent readable on it.
    painter.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 28));
    painter.drawRoundedRect(rect, 8, 8);
    painter.setPen(accent.darker(130));
    painter.drawText(rect.adjusted(kTilePadding, kTilePadding, -kTilePadding, -kTilePadding), Qt::AlignCenter, text);
}

// The folder glyph, drawn once per pixel ratio: measuring a colour emoji in a
// label decodes its bitmap again for every card of the grid.
QPixmap folderGlyph(qreal pixelRatio) {
    // Keyed by the exact ratio and kept for the life of the process, so a window moved between
    // screens adds one entry per ratio it meets.
    static QHash<qreal, QPixmap> drawn;
    if (const auto it = drawn.constFind(pixelRatio); it != drawn.constEnd()) return *it;
    const QString glyph = QStringLiteral("📁");
    const QFont font = TavlemTheme::font(20);
    const QFontMetrics metrics(font);
    // The size is in logical pixels. The pixmap gets it times the ratio, and setting the ratio
    // before the painter starts lets the drawing stay in logical coordinates: a 30 by 32 glyph at
    // ratio 2 fills 60 by 64 real pixels.
    const QSize size(metrics.horizontalAdvance(glyph), metrics.height());
    QPixmap pixmap(size * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(font);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, glyph);
    // Painting ends before the pixmap goes into the hash, because a pixmap with an active painter
    // cannot simply share its data with a copy.
    painter.end();
    drawn.insert(pixelRatio, pixmap);
    return pixmap;
}

// The name wrapped to the width, at most two lines; a longer name ends the
// second line with an ellipsis instead of being cut off.
QStringList wrappedName(const QString& name, const QFont& font, int width) {
    QTextLayout layout(name, font);
    QTextOption option;
    // Breaks between words where possible and inside a word that is wider than the line on its
    // own, so a long unbroken name still stays within the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    // The width must be set before textLength is read, since it decides how much text the line
    // takes. Trimming drops the space left at a wrap, which would otherwise shift the centred
    // text.
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < 2; line = layout.createLine()) {
        line.setLineWidth(width);
        lines << name.mid(line.textStart(), line.textLength()).trimmed();
        // If the second line does not reach the end of the name, it is built again from its start
        // through the whole rest of the name, so that elidedText sees text too long for the width
        // and puts the ellipsis in.
        if (lines.size() == 2 && line.textStart() + line.textLength() < name.size())
            lines.last() = QFontMetrics(font).elidedText(name.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}
} // namespace

// Sums the totals under the trimmed, lower-cased name: "Drinks" with 3 products and " drinks "
// with 2 become one record of 5 under "drinks". Blank names are skipped. updateCards looks records
// up through CategoryStats::key, which has to produce the same form or the card finds no figures.
QHash<QString, CategoryStats> CategoryStats::of(const QList<ProductCategoryTotals>& totals) {
    QHash<QString, CategoryStats> stats;
    for (const ProductCategoryTotals& stored : totals) {
        const QString name = stored.categoryName.trimmed();
        if (name.isEmpty()) continue;
        CategoryStats& record = stats[name.toLower()];
        record.productCount += stored.productCount;
        record.totalQuantity += stored.totalQuantity;
        record.costValue += stored.costValue;
    }
    return stats;
}

CategoryCardFigures CategoryCardFigures::of(const CategoryStats& stats) {
    // The right is read when the texts are built, so a change of rights reaches a card with its
    // next setStats. The first two texts hold a label and a value on separate lines, which is what
    // paintCard's pair height allows for.
    const QString cost = PermissionAccess::can(QStringLiteral("data.cost.view"))
                             ? WarehouseUi::quantityText(stats.costValue)
                             : QStringLiteral("محجوب");
    return {QStringLiteral("الأصناف\n") + QString::number(stats.productCount),
            QStringLiteral("الكمية\n") + WarehouseUi::quantityText(stats.totalQuantity),
            QStringLiteral("جملة: ") + cost};
}

InventoryCategoryCard::InventoryCategoryCard(const CategoryModel& category, const CategoryStats& stats, QWidget* parent)
    : TavlemPressTile(parent), m_category(category) {
    setObjectName(QStringLiteral("category-card"));
    setAccessibleName(category.name);
    // The first-use coach points at the category the cashier just added.
    PageHelpTarget::attach(this, QStringLiteral("coach.category.") + category.name);
    setStats(stats);
}

void InventoryCategoryCard::setStats(const CategoryStats& stats) {
    CategoryCardFigures figures = CategoryCardFigures::of(stats);
    // updateCards calls this for each kept card on each delivery; equal texts end here and cost no
    // repaint.
    if (figures == m_figures) return;
    m_figures = std::move(figures);
    setAccessibleDescription(m_figures.texts().join(QLatin1Char('\n')));
    update(); // the card is transparent: the surface paints its place again
}

// Wraps the name again only when the width changes, as paintCard asks for the lines on each
// repaint. The returned reference is to the cache, so a later call with another width changes what
// it shows.
const QStringList& InventoryCategoryCard::nameLines(int width) {
    if (width != m_nameWidth) {
        m_nameLines = wrappedName(m_category.name, nameFont(), width);
        m_nameWidth = width;
    }
    return m_nameLines;
}

void InventoryCategorySurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Looks at direct children only, so a card placed deeper would stay unpainted. Cards outside
    // the dirty rectangle are skipped, which limits the work when a single card asks for an
    // update.
    for (QObject* child : children()) {
        auto* card = qobject_cast<InventoryCategoryCard*>(child);
        if (!card || card->isHidden() || !event->rect().intersects(card->geometry())) continue;
        // paintCard draws from (0, 0) and changes pen, brush and font; saving and restoring keeps
        // one card's offset from adding to the next one's.
        painter.save();
        painter.translate(card->pos());
        paintCard(painter, *card);
        painter.restore();
    }
}

void InventoryCategorySurface::paintCard(QPainter& painter, InventoryCategoryCard& card) const {
    // From the top: glyph, name (one or two lines), the two figures side by
    // side (the first at the reading start), the cost across.
    const QRect bounds(QPoint(0, 0), card.size());
    painter.setPen(card.hasFocus() ? QColor(0x1e, 0x63, 0xd6) : QColor(0xd0, 0xdc, 0xf0));
    painter.setBrush(Qt::white);
    // The inset of one pixel keeps the smoothed border inside the card's own area, so it is
    // repainted together with the card.
    painter.drawRoundedRect(QRectF(bounds).adjusted(1, 1, -1, -1), 14, 14);
    const QPixmap glyph = folderGlyph(devicePixelRatioF());
    const QSize glyphSize = glyph.deviceIndependentSize().toSize();
    painter.drawPixmap((bounds.width() - glyphSize.width()) / 2, kCardMargin, glyph);

    // At least 1, so a card narrower than its two margins still gives the name wrap a positive
    // width.
    const int inner = std::max(1, bounds.width() - 2 * kCardMargin);
    const QStringList& lines = card.nameLines(inner);
    painter.setFont(nameFont());
    painter.setPen(palette().color(QPalette::WindowText));
    const int lineHeight = painter.fontMetrics().lineSpacing();
    const int nameTop = kCardMargin + glyphSize.height() + kCardSpacing;
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(kCardMargin, nameTop + i * lineHeight, inner, lineHeight), Qt::AlignCenter, lines.at(i));
    // Room for one line is kept even when the name yields none. A second name line moves the tiles
    // down by one line height.
    int y = nameTop + std::max<int>(1, lines.size()) * lineHeight + kCardSpacing;

    painter.setFont(tileFont());
    const int figureLine = painter.fontMetrics().lineSpacing();
    const int pairHeight = 2 * figureLine + 2 * kTilePadding;
    // A card 150 wide has an inner width of 134 and halves of 64: the left tile covers 8 to 72,
    // the right one starts at 8 + 134 - 64 = 78, which leaves the gap of 6.
    const int half = (inner - kTileGap) / 2;
    const QRect start(kCardMargin + inner - half, y, half, pairHeight);
    const QRect end(kCardMargin, y, half, pairHeight);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const CategoryCardFigures& figures = card.figures();
    // Here "start" is the right-hand rectangle. Right to left puts the products there, left to
    // right swaps the two, so the products come first in reading order either way.
    paintTile(painter, rtl ? start : end, kProductsAccent, figures.products);
    paintTile(painter, rtl ? end : start, kQuantityAccent, figures.quantity);
    y += pairHeight + kCardSpacing;
    paintTile(painter, QRect(kCardMargin, y, inner, figureLine + 2 * kTilePadding), kCostAccent, figures.cost);
}

int GoodsCategoriesTab::columnsFor(int width) {
    const int tile = width < kCompactBelow ? 150 : 220;
    // Each column takes its tile plus a gap of 12, and the last one needs no gap, hence the 12
    // added to the width. With the 150 tile, 360 gives 372 / 162 = 2 columns. The lower bound
    // keeps a very narrow page at one column.
    return std::clamp((width + 12) / (tile + 12), 1, 6);
}

GoodsCategoriesTab::GoodsCategoriesTab(std::shared_ptr<CategoryRepository> categories,
                                       std::shared_ptr<ProductRepository> products, QString scopeId, QWidget* parent)
    : QWidget(parent), m_categories(std::move(categories)), m_products(std::move(products)),
      m_scopeId(std::move(scopeId)) {
    setObjectName(QStringLiteral("inventory-goods"));
    m_states = new QStackedLayout(this);
    m_message = new QLabel(QStringLiteral("…"), this);
    m_message->setObjectName(QStringLiteral("goods-message"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #777;"));
    m_grid = new TavlemCardGrid({.margin = 12,
                                 .gap = 12,
                                 .bottomRoom = 92,
                                 .columns = &GoodsCategoriesTab::columnsFor,
                                 .rowHeight = [](int, int) { return 176; }},
                                this, new InventoryCategorySurface());
    // The first widget added is the current one, so the "…" message stands until a category list
    // arrives.
    m_states->addWidget(m_message);
    m_states->addWidget(m_grid);
    // Registered last, because showCategories uses the message, the grid and the layout, and they
    // must exist even if the first list is delivered during this call.
    m_categories->watchCategoriesForUser(this, [this](const QList<CategoryModel>& list) { showCategories(list); });
}

void GoodsCategoriesTab::showCategories(const QList<CategoryModel>& categories) {
    m_shown.clear();
    for (const CategoryModel& category : categories)
        if (!category.name.isEmpty()) m_shown << category;
    // With no named category the message replaces the grid, whose cards stay in place behind it;
    // the next filled list goes through updateCards and reuses those that match.
    if (m_shown.isEmpty()) {
        m_message->setText(QStringLiteral("لا توجد أقسام بعد.\nاضغط (+) لإضافة قسم جديد."));
        m_states->setCurrentWidget(m_message);
        return;
    }
    if (!m_watchingProducts) {
        // Stays set once the watch is registered, so later lists do not add a second one. Until
        // the first totals come, m_totals is empty and the cards show default figures.
        m_watchingProducts = true;
        m_products->watchCategoryTotalsForUser(this, [this](const QList<ProductCategoryTotals>& totals) {
            m_totals = totals;
            updateCards();
        });
    }
    updateCards();
}

void GoodsCategoriesTab::updateCards() {
    const QHash<QString, CategoryStats> stats = CategoryStats::of(m_totals);
    QHash<QPair<QString, QString>, InventoryCategoryCard*> existing;
    for (QWidget* widget : m_grid->cards()) {
        // The cast is unchecked and holds because updateCards puts nothing but category cards into
        // the grid.
        auto* card = static_cast<InventoryCategoryCard*>(widget);
        existing.insert({card->category().documentId.value_or(QString()), card->category().name}, card);
    }
    QList<QWidget*> cards;
    for (const CategoryModel& category : m_shown) {
        const CategoryStats sums = stats.value(CategoryStats::key(category.name));
        // Id and name must both match, so a renamed category gets a new card with its own name,
        // wrap and handlers. Taking the card out of the hash means two equal entries in the list
        // cannot share one widget.
        if (auto* kept = existing.take({category.documentId.value_or(QString()), category.name})) {
            kept->setStats(sums);
            cards << kept;
            continue;
        }
        auto* card = new InventoryCategoryCard(category, sums);
        // The handlers hold copies, since `category` refers into m_shown, which is rebuilt with
        // each delivered list.
        connect(card, &InventoryCategoryCard::tapped, this,
                [this, name = category.name] { emit categoryOpened(name); });
        connect(card, &InventoryCategoryCard::longPressed, this,
                [this, category] { showInventoryCategoryActions(this, m_categories, category, m_scopeId); });
        cards << card;
    }
    // Compares the widgets and their order. New figures alone leave the list equal and skip the
    // grid's setCards; an added, removed, renamed or moved category does not.
    if (cards != m_grid->cards()) m_grid->setCards(cards);
    // Totals can also arrive while there are no categories; without this test they would bring up
    // an empty grid in place of the message.
    if (!m_shown.isEmpty()) m_states->setCurrentWidget(m_grid);
}

namespace {
// The sheet's content and its two writes.
class CategoryActionsContent : public QWidget {
public:
    CategoryActionsContent(TavlemBottomSheet* sheet, std::shared_ptr<CategoryRepository> repository,
                           CategoryModel category, QString scopeId, bool educationalPreview)
        : QWidget(sheet), m_sheet(sheet), m_repository(std::move(repository)), m_category(std::move(category)),
          m_scopeId(std::move(scopeId)), m_preview(educationalPreview) {
        setObjectName(QStringLiteral("category-actions"));
        setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 16, 20, 16);
        auto* title = new QLabel(QStringLiteral("تعديل القسم"), this);
        title->setFont(TavlemTheme::font(17, QFont::Bold));
        column->addWidget(title);
        column->addWidget(new QLabel(QStringLiteral("اسم القسم"), this));
        m_name = new QLineEdit(m_category.name, this);
        m_name->setObjectName(QStringLiteral("category-name-field"));
        m_name->setPlaceholderText(QStringLiteral("اسم القسم"));
        PageHelpTarget::attach(m_name, QStringLiteral("category.name"));
        column->addWidget(m_name);
        auto* row = new QHBoxLayout();
        auto* save = new QPushButton(QStringLiteral("✏️ حفظ التعديل"), this);
        save->setObjectName(QStringLiteral("category-save"));
        save->setAccessibleName(QStringLiteral("حفظ التعديل"));
        PageHelpTarget::attach(save, QStringLiteral("category.save"));
        auto* remove = new QPushButton(QStringLiteral("🗑 حذف"), this);
        remove->setObjectName(QStringLiteral("category-delete"));
        remove->setAccessibleName(QStringLiteral("حذف"));
        remove->setStyleSheet(QStringLiteral("QPushButton { color: #c62828; }"));
        PageHelpTarget::attach(remove, QStringLiteral("category.delete"));
        row->addWidget(save);
        row->addWidget(remove);
        column->addLayout(row);
        connect(save, &QPushButton::clicked, this, [this] { rename(); });
        connect(remove, &QPushButton::clicked, this, [this] { removeCategory(); });
    }

private:
    QCoro::Task<void> rename() {
        if (inventoryHelpBlocked(this, m_preview)) co_return;
        // A blank name ends the call without a notice and leaves the sheet open.
        const QString name = m_name->text().trimmed();
        if (name.isEmpty()) co_return;
        // A category known only from its products' names is saved as a new one.
        const QString id = m_category.documentId.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The sheet can be closed while the repository works, which destroys this widget. After
        // the await, members are reached only once `self` has been tested.
        QPointer<CategoryActionsContent> self(this);
        // Named: GCC destroys a temporary of an awaited call twice when the call throws.
        const CategoryModel renamed{id, name};
        try {
            co_await m_repository->upsertCategory(renamed, id, m_scopeId);
        } catch (const std::exception& error) {
            // The refusal (a duplicate or empty name, a right, no shop) is told; the sheet stays.
            if (self) TopBarNotice::of(self).showError(errorText(error));
            co_return;
        }
        if (self && m_sheet) m_sheet->finish();
    }

    QCoro::Task<void> removeCategory() {
        if (inventoryHelpBlocked(this, m_preview)) co_return;
        QPointer<CategoryActionsContent> self(this);
        const bool yes = co_await WarehouseUi::ask(this, QStringLiteral("حذف القسم"),
                                                   QStringLiteral("هل أنت متأكد من حذف هذا القسم؟"),
                                                   QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
        if (!yes || !self) co_return;
        try {
            // A category without a document id has no stored record to delete, so the sheet just
            // closes.
            if (m_category.documentId) co_await m_repository->deleteCategory(*m_category.documentId);
        } catch (const std::exception& error) {
            if (!self) co_return;
            const QString text = errorText(error);
            // The refusal for a category that still has products is recognised by its wording
            // alone. If the repository's message changes, this falls back to the general notice
            // with the raw text behind it.
            TopBarNotice::of(self).showError(
                text.contains(QStringLiteral("لا يمكن حذف القسم"))
                    ? QStringLiteral("لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولًا.")
                    : QStringLiteral("تعذر حذف القسم: ") + text);
            co_return;
        }
        if (self && m_sheet) m_sheet->finish();
    }

    // Tested before finish, as the sheet may be gone by the time a write returns.
    QPointer<TavlemBottomSheet> m_sheet;
    std::shared_ptr<CategoryRepository> m_repository;
    CategoryModel m_category;
    QString m_scopeId;
    bool m_preview;
    QLineEdit* m_name;
};
} // namespace

QCoro::Task<void> showInventoryCategoryActions(QWidget* context, std::shared_ptr<CategoryRepository> repository,
                                               CategoryModel category, QString scopeId,
                                               InventoryHelpBody::Config help) {
    TavlemSheetOptions options;
    options.maxWidth = 640;
    // A preview cannot be dragged away or dismissed from outside.
    options.enableDrag = !help.educationalPreview;
    options.isDismissible = !help.educationalPreview;
    // A named builder: a lambda made inside the awaited call is destroyed twice by GCC.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [=](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new CategoryActionsContent(sheet, repository, category, scopeId, help.educationalPreview);
        return new InventoryHelpBody(QStringLiteral("categoryEdit"), content, help);
    };
    // Awaiting keeps this coroutine's frame, and with it the options and the named builder, alive
    // until the sheet call completes.
    co_await showTavlemModalBottomSheet(context, builder, options);
}
