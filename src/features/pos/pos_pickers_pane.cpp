/*
 * Offers goods by category, balance machines and wallets as tiles to tap, in titled cards whose
 * body is either a text or a scrolled grid. Repository watches deliver lists to the panes, which
 * turn them into tiles, and a tap hands a SuggestionItem to the pick callback given at
 * construction. The goods pane holds the most state: the open category decides which delivery is
 * drawn, and hashes of tiles by name or id let a delivery change the current grid instead of
 * building a new one. Those hashes must be emptied when the grid that owns their tiles is
 * replaced.
 */
#include "features/pos/pos_pickers_pane.h"
#include "ui/help/page_help.h"

#include "features/pos/pos_raised_button.h"
#include "models/category_model.h"
#include "money/money.h"
#include "repositories/category_repository.h"
#include "repositories/product_repository.h"
#include "repositories/resource_repository.h"
#include "services/permission_access.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/line_limited_label.h"
#include "ui/widgets/tavlem_raised_surface.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kLoading = QStringLiteral("جاري التحميل...");
// The object name ties goodsTile, which sets it, to showProducts, which finds the stock label by
// it.
const QString kTileSecondLine = QStringLiteral("goodsTileSecondLine");

// The glyph is smaller than the square so that the tinted ground shows around it: a 16 pixel icon
// in a 28 pixel square leaves 6 on each side.
QLabel* iconSquare(const QString& symbol, int square, int icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(square, square);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(GlyphIcons::glyph(symbol, TavlemColors::brandBlue, icon).pixmap(icon, icon));
    label->setStyleSheet(QStringLiteral("background: #E3F2FD; border-radius: 6px;"));
    return label;
}

// A goods tile: the icon beside the name (whole, wrapped over up to
// `titleLines` lines) and an optional second line; a tap runs the action. The
// icon sits at the side so that two lines of name and the second line fit the
// tile's height.
TavlemRaisedSurface* goodsTile(const QString& symbol, const QString& title, int titleLines, const QString& second,
                               std::function<void()> action, QWidget* parent) {
    auto* tile = new TavlemRaisedSurface(parent);
    tile->setPadding(6);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setToolTip(title);
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0); // the surface's padding is the margin
    layout->setSpacing(6);
    auto* icon = new QLabel(tile);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(GlyphIcons::glyph(symbol, TavlemColors::brandBlue, 20).pixmap(20, 20));
    layout->addWidget(icon);
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    // This stretch and the one at the end keep the text block centred vertically, whether the name
    // takes one line or several.
    text->addStretch();
    auto* name = new LineLimitedLabel(title, titleLines, tile);
    name->setAlignment(Qt::AlignCenter);
    name->setFont(TavlemTheme::font(13, QFont::Bold));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(TavlemColors::brandBlue.name()));
    text->addWidget(name);
    // Category tiles pass an empty second line and get no label for it, so looking the label up by
    // name gives null there.
    if (!second.isEmpty()) {
        auto* line = new QLabel(second, tile);
        line->setObjectName(kTileSecondLine);
        line->setAlignment(Qt::AlignCenter);
        line->setFont(TavlemTheme::font(11));
        line->setStyleSheet(QStringLiteral("color: #5A6F8A;"));
        text->addWidget(line);
    }
    text->addStretch();
    layout->addLayout(text, 1);
    // The tile is both sender and context, so the connection and the action it holds go away with
    // the tile.
    QObject::connect(tile, &TavlemRaisedSurface::tapped, tile, std::move(action));
    return tile;
}

// Rounding up keeps a tile at most 180 wide with gaps of 10: a width of 370 gives 380 / 190 = 2
// columns of 180, while 371 gives 3 columns of 117. The 10 added here has to match the spacing
// passed to showGrid. At least one column is returned because the grid divides by this number, and
// a grid narrower than its margins passes a negative width.
std::pair<int, int> goodsShape(int width) {
    const int columns = std::max(1, int(std::ceil((width + 10) / 190.0)));
    return {columns, 86};
}

QString stockText(const ProductModel& product) {
    return QStringLiteral("المخزون: ") + Money::compactText(product.count);
}

} // namespace

HomeBalanceAmount::HomeBalanceAmount(double amount, bool compact, QWidget* parent) : QLabel(parent) {
    setText(PermissionAccess::money(amount, QStringLiteral("data.balances.view")));
    setFont(TavlemTheme::font(compact ? 11 : 13, QFont::Bold));
    // A fixed left to right direction keeps a minus sign and the digits in order on a right to
    // left page. It also stops Qt from mirroring AlignRight to the left side.
    setLayoutDirection(Qt::LeftToRight);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setStyleSheet(
        QStringLiteral("color: %1;").arg(amount >= 0 ? QStringLiteral("#0D47A1") : QStringLiteral("#C62828")));
}

PosTileGrid::PosTileGrid(Shape shape, int spacing, QWidget* parent)
    : QWidget(parent), m_shape(std::move(shape)), m_spacing(spacing) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // sizePolicy() returns a copy, so the height-for-width flag takes effect only once the changed
    // policy is set back.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The tiles left out are deleted at once, so a caller must drop its own pointers to them. Tiles
// that stay are kept as the same widgets and only move to their new positions.
void PosTileGrid::setTiles(const QList<QWidget*>& tiles) {
    const QSet<QWidget*> kept(tiles.cbegin(), tiles.cend());
    for (QWidget* old : std::as_const(m_tiles))
        if (!kept.contains(old)) delete old;
    m_tiles = tiles;
    for (QWidget* tile : m_tiles) {
        // A widget is hidden when it gets a new parent, so a new tile has to be shown explicitly.
        // Tiles already in the grid need neither step.
        if (tile->parentWidget() == this) continue;
        tile->setParent(this);
        tile->show();
    }
    updateGeometry();
    place();
}

// The number of rows is rounded up, and the spacing is used both between rows and as the outer
// margin. With 7 tiles in 3 columns of height 86 and a spacing of 10, there are (7 + 2) / 3 = 3
// rows and a height of 258 + 20 + 20 = 298. An empty grid takes no height.
int PosTileGrid::heightForWidth(int width) const {
    if (m_tiles.isEmpty()) return 0;
    const auto [columns, tileHeight] = m_shape(width - 2 * m_spacing);
    const int rows = (int(m_tiles.size()) + columns - 1) / columns;
    return rows * tileHeight + (rows - 1) * m_spacing + 2 * m_spacing;
}

QSize PosTileGrid::sizeHint() const { return {200, heightForWidth(200)}; }

void PosTileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Positions follow from the index and the current width alone, so calling this again is harmless.
// With goodsShape, a width of 400 and a spacing of 10, the inner width is 380, which gives 3
// columns of (380 - 20) / 3 = 120. Their left edges are then 270, 140 and 10, in the order of the
// tiles.
void PosTileGrid::place() {
    const int inner = width() - 2 * m_spacing;
    const auto [columns, tileHeight] = m_shape(inner);
    const int tileWidth = (inner - (columns - 1) * m_spacing) / columns;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // Right to left: the first column is at the right.
        const int x = width() - m_spacing - (column + 1) * tileWidth - column * m_spacing;
        m_tiles[i]->setGeometry(x, m_spacing + row * (tileHeight + m_spacing), tileWidth, tileHeight);
    }
    // The scroll area resizes its widget to the viewport but respects the minimum height, so this
    // is what makes a long grid scroll rather than get cut off. The value depends only on the
    // width, so the resize it may cause settles.
    setMinimumHeight(heightForWidth(width()));
}

PaneCard::PaneCard(const QString& title, QWidget* parent) : PosReliefPanel(TavlemRelief::panel(14), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(0);
    m_header = new PosReliefPanel(TavlemRelief::blue(14), this);
    m_header->setFixedHeight(46);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(12, 0, 8, 0);
    m_title = new QLabel(title, m_header);
    m_title->setFont(TavlemTheme::font(15, QFont::Bold));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    header->addWidget(m_title);
    // The stretch after the title pushes a trailing control, added later, to the far end of the
    // header.
    header->addStretch(1);
    layout->addWidget(m_header);

    auto* bodyHost = new QWidget(this);
    // The stacked layout shows one page at a time. The text page is added first and so is the
    // current one, which means a new card reads as loading until its owner says otherwise.
    m_body = new QStackedLayout(bodyHost);
    m_text = new QLabel(kLoading, bodyHost);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_scroll = new QScrollArea(bodyHost);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is transparent so that the panel's painted surface shows through behind the
    // tiles.
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_body->addWidget(m_text);
    m_body->addWidget(m_scroll);
    layout->addWidget(bodyHost, 1);
}

void PaneCard::setTitle(const QString& title) { m_title->setText(title); }

// The header's layout takes the new control as a child, so callers may create it without a parent;
// null just removes the old one. Removal is deferred because the old control may be the back
// button whose click is still being handled, through closeCategory and showCategories.
void PaneCard::setTrailing(QWidget* trailing) {
    if (m_trailing) m_trailing->deleteLater();
    m_trailing = trailing;
    if (trailing) static_cast<QHBoxLayout*>(m_header->layout())->addWidget(trailing);
}

// The grid is only covered, not destroyed: grid() still returns it while showsGrid() turns false.
// Callers that want to reuse tiles have to check both.
void PaneCard::showText(const QString& text, bool bold) {
    m_text->setText(text);
    m_text->setFont(TavlemTheme::font(14, bold ? QFont::Bold : QFont::Normal));
    m_body->setCurrentWidget(m_text);
}

void PaneCard::showGrid(const QList<QWidget*>& tiles, PosTileGrid::Shape shape, int spacing) {
    // A new grid each time: a tile may be the sender of the tap that rebuilt it.
    auto* grid = new PosTileGrid(std::move(shape), spacing);
    // The tiles move into the new grid before the old one goes, and the old grid takes its
    // remaining tiles with it when the event loop deletes it.
    grid->setTiles(tiles);
    // takeWidget hands ownership back to this code. Calling setWidget directly would delete the
    // old grid at once, along with a tile that may still be sending its tap.
    QWidget* old = m_scroll->takeWidget();
    if (old) old->deleteLater();
    m_scroll->setWidget(grid);
    m_grid = grid;
    m_body->setCurrentWidget(m_scroll);
}

bool PaneCard::showsGrid() const { return m_grid && m_body->currentWidget() == m_scroll; }

GoodsPickerPane::GoodsPickerPane(PosPaneSources sources, QString userId, PosPickAction pick, QWidget* parent)
    : PaneCard(QStringLiteral("بضاعة"), parent), m_sources(std::move(sources)), m_userId(std::move(userId)),
      m_pick(std::move(pick)) {
    setObjectName(QStringLiteral("home.goods"));
    PageHelpTarget::attach(this, QStringLiteral("home.goods"));
    watchCategories();
    showCategories();
}

// An unset list of names means that nothing has been delivered yet and shows the loading text,
// while an empty list means there are no categories. The watch gets an object of its own as its
// context, so it can be replaced without touching the pane.
void GoodsPickerPane::watchCategories() {
    delete m_categoriesWatch;
    m_categoryNames.reset();
    m_categoriesWatch = new QObject(this);
    if (!m_sources.categories) return;
    m_sources.categories->watchCategoriesForUser(m_categoriesWatch, [this](const QList<CategoryModel>& categories) {
        QStringList names;
        // Blank names are skipped, but the others are kept untrimmed because listed() compares
        // them exactly with the product's category name.
        for (const CategoryModel& category : categories)
            if (!category.name.trimmed().isEmpty()) names << category.name;
        m_categoryNames = names;
        // While a category is open the new names are only stored; closeCategory draws them later.
        if (!m_category) showCategories();
    });
}

void GoodsPickerPane::setUserId(const QString& userId) {
    if (userId == m_userId) return;
    m_userId = userId;
    closeCategory();
}

// Draws the category level from the names last delivered. If the grid on screen holds category
// tiles, they are reused by name: going from A and B to A and C keeps the tile of A, makes one for
// C, and setTiles deletes the one of B. Otherwise a new grid is built.
void GoodsPickerPane::showCategories() {
    setTitle(QStringLiteral("بضاعة"));
    setTrailing(nullptr);
    if (m_userId.trimmed().isEmpty()) return showText(QStringLiteral("قم بتسجيل الدخول"));
    if (!m_categoryNames) return showText(kLoading);
    if (m_categoryNames->isEmpty()) return showText(QStringLiteral("لا توجد بيانات"), true);
    // The categories' grid shown stays; only the tiles of new names are made.
    const bool inPlace = showsGrid() && grid() == m_tilesGrid && !m_categoryTiles.isEmpty();
    // The hash is emptied and refilled in the loop, so names that are gone do not linger in it
    // with pointers to deleted tiles.
    QHash<QString, QWidget*> shown = std::exchange(m_categoryTiles, {});
    // These tiles belong to a grid that is about to be replaced and would be deleted with it, so
    // they cannot be reused.
    if (!inPlace) shown.clear();
    QList<QWidget*> tiles;
    for (const QString& name : std::as_const(*m_categoryNames)) {
        // take() hands out a tile once, so a name that occurs twice gets a second tile rather than
        // the same widget in two places.
        QWidget* tile = shown.take(name);
        if (!tile) {
            tile = goodsTile(
                QStringLiteral("▰"), name, 4, {}, [this, name] { openCategory(name); }, nullptr);
            tile->setObjectName(QStringLiteral("coach.home.category.") + name);
        }
        m_categoryTiles.insert(name, tile);
        tiles << tile;
    }
    if (inPlace) return grid()->setTiles(tiles);
    m_productTiles.clear();
    showGrid(tiles, goodsShape, 10);
    m_tilesGrid = grid();
}

namespace {
// Keyboard groups: the open category's products, and the back button.
const QString kGoodsBackGroup = QStringLiteral("home-goods-back");
QString productsGroup(const QString& category) { return QStringLiteral("home-products:") + category; }
} // namespace

// The category is stored first because listed() and showProducts read it when products arrive. The
// old watch and tiles are dropped before the new watch starts, so the first delivery for this
// category builds its grid from scratch. With a blank user id no watch is started.
void GoodsPickerPane::openCategory(const QString& name) {
    m_category = name;
    // The keyboard selection lands on the first product once the grid shows.
    KeyboardNavigationHost::focusGroup(this, productsGroup(name));
    setTitle(QStringLiteral("بضاعة: ") + name);
    auto* back = new PosRaisedButton(QStringLiteral("→ رجوع"));
    back->setObjectName(QStringLiteral("home-goods-back"));
    back->setAccessibleName(QStringLiteral("رجوع"));
    KeyboardNavigationGroup::mark(back, kGoodsBackGroup);
    back->setPadding(4);
    connect(back, &QAbstractButton::clicked, this, &GoodsPickerPane::closeCategory);
    setTrailing(back);
    delete m_productsWatch;
    m_productsWatch = new QObject(this);
    m_productsRead = false;
    m_productTiles.clear();
    if (m_userId.trimmed().isEmpty()) return showText(QStringLiteral("قم بتسجيل الدخول"));
    showText(kLoading);
    if (m_sources.products)
        m_sources.products->watchProductRowsForUser(
            m_productsWatch,
            [this](const QList<ProductModel>& products, const LiveListPatch& patch) { onProducts(products, patch); });
}

// Also runs when no category is open, as on a change of user; the guarded watch pointer is then
// null and deleting it does nothing. The category is reset before the categories are shown, so
// that later deliveries of names are drawn again.
void GoodsPickerPane::closeCategory() {
    // The products are followed only while a category is open.
    delete m_productsWatch;
    m_productsRead = false;
    m_productTiles.clear();
    m_category.reset();
    showCategories();
}

bool GoodsPickerPane::listed(const ProductModel& product) const {
    return m_category && product.categoryName == *m_category && !product.name.trimmed().isEmpty();
}

// The product is looked up at the time of the tap, not captured when the tile was made, so the
// item carries the values of the latest patch. An id that no longer has a tile picks nothing.
void GoodsPickerPane::pickProduct(const QString& id) const {
    const auto at = m_productTiles.constFind(id);
    if (!m_pick || at == m_productTiles.cend()) return;
    m_pick(SuggestionItem{QStringLiteral("goods"), id, at->product.name, at->product.toMap()});
}

// Patching in place needs a delivery that lists its changes, an earlier full drawing and a product
// grid on screen. The first delivery, a whole list, or a change while the empty text is shown goes
// to showProducts instead.
void GoodsPickerPane::onProducts(const QList<ProductModel>& products, const LiveListPatch& patch) {
    if (!m_category) return;
    const bool inPlace = !patch.whole && m_productsRead && showsGrid() && grid() == m_tilesGrid;
    if (inPlace && patchProducts(products, patch)) return;
    m_productsRead = true;
    showProducts(products);
}

// Handles changes that leave the set of tiles and their names as they are, such as a count going
// from 5 to 4. Rows of other categories are skipped. Stopping halfway with false is harmless
// although some stored products are already replaced, because onProducts then rebuilds the hash
// from the full list.
bool GoodsPickerPane::patchProducts(const QList<ProductModel>& products, const LiveListPatch& patch) {
    for (const QString& key : patch.removed)
        if (m_productTiles.contains(key)) return false;
    QList<ProductTile*> moved;
    for (const qsizetype row : patch.updated) {
        const ProductModel& product = products.at(row);
        const auto at = m_productTiles.find(product.documentId.value_or(QString()));
        if (at == m_productTiles.end()) {
            // The product has no tile but now belongs to the open category, so the grid needs a
            // new one.
            if (listed(product)) return false;
            continue;
        }
        // The product left the category, lost its name or was renamed, and only a rebuild changes
        // that on screen.
        if (!listed(product) || product.name != at->product.name) return false;
        at->product = product;
        // The pointer into the hash stays valid because nothing is inserted or removed before the
        // labels are updated.
        moved << &*at;
    }
    for (ProductTile* tile : std::as_const(moved))
        if (tile->stock) tile->stock->setText(stockText(tile->product));
    return true;
}

// Builds the product level anew from the full list, filtered to the open category. Both hashes are
// emptied first, since the grid that holds their tiles is about to be replaced or covered by the
// text.
void GoodsPickerPane::showProducts(const QList<ProductModel>& products) {
    m_productTiles.clear();
    m_categoryTiles.clear();
    QList<QWidget*> tiles;
    for (const ProductModel& product : products) {
        if (!listed(product)) continue;
        const QString id = product.documentId.value_or(QString());
        QWidget* tile = goodsTile(
            QStringLiteral("▣"), product.name, 2, stockText(product), [this, id] { pickProduct(id); }, nullptr);
        tile->setObjectName(QStringLiteral("coach.home.product.") + id);
        m_productTiles.insert(id, ProductTile{tile, tile->findChild<QLabel*>(kTileSecondLine), product});
        tiles << tile;
    }
    if (tiles.isEmpty()) {
        // No grid will carry the products group here, so the keyboard selection asked for in
        // openCategory is directed to the back button.
        KeyboardNavigationHost::focusGroup(this, kGoodsBackGroup, productsGroup(*m_category));
        return showText(QStringLiteral("هذا القسم فارغ"), true);
    }
    showGrid(tiles, goodsShape, 10);
    m_tilesGrid = grid();
    // The mark sits on the grid itself, so it has to be set again for each new grid.
    KeyboardNavigationGroup::mark(grid(), productsGroup(*m_category));
}

// The type "pos" selects the title, object name and source of machines; any other value is treated
// as wallets. Without a source the loading text stays.
BalancePickerPane::BalancePickerPane(const QString& type, PosPaneSources sources, QString userId, PosPickAction pick,
                                     QWidget* parent)
    : PaneCard(type == QLatin1String("pos") ? QStringLiteral("ماكينات") : QStringLiteral("محافظ"), parent),
      m_type(type), m_userId(std::move(userId)), m_pick(std::move(pick)) {
    setObjectName(type == QLatin1String("pos") ? QStringLiteral("home.machines") : QStringLiteral("home.wallets"));
    PageHelpTarget::attach(this, objectName());
    showText(kLoading);
    if (type == QLatin1String("pos")) {
        if (sources.machines)
            sources.machines->watch(this, [this](const QList<POSMachineModel>& machines) {
                QList<SuggestionItem> items;
                // The balance goes under the key "currentBalance", as it does for wallets, because
                // showItems reads that key for both kinds.
                for (const POSMachineModel& m : machines)
                    items << SuggestionItem{m_type,
                                            m.documentId,
                                            m.name,
                                            {{QStringLiteral("userId"), m_userId},
                                             {QStringLiteral("name"), m.name},
                                             {QStringLiteral("currentBalance"), m.balance}}};
                showItems(items);
            });
    } else if (sources.wallets) {
        sources.wallets->watch(this, [this](const QList<WalletModel>& wallets) {
            QList<SuggestionItem> items;
            for (const WalletModel& w : wallets)
                items << SuggestionItem{m_type,
                                        w.documentId,
                                        w.name,
                                        {{QStringLiteral("userId"), m_userId},
                                         {QStringLiteral("name"), w.name},
                                         {QStringLiteral("currentBalance"), w.currentBalance},
                                         {QStringLiteral("dailyUsage"), w.dailyUsage},
                                         {QStringLiteral("monthlyUsage"), w.monthlyUsage},
                                         {QStringLiteral("maxDailyLimit"), w.maxDailyLimit},
                                         {QStringLiteral("maxMonthlyLimit"), w.maxMonthlyLimit},
                                         {QStringLiteral("lastUpdateDay"), w.lastUpdateDay.value_or(QString())},
                                         {QStringLiteral("lastUpdateMonth"), w.lastUpdateMonth.value_or(QString())}}};
            showItems(items);
        });
    }
}

// Each delivery makes all cards anew. They are created without a parent and are adopted by the
// grid in showGrid.
void BalancePickerPane::showItems(const QList<SuggestionItem>& items) {
    if (items.isEmpty()) return showText(QStringLiteral("لا توجد بيانات"));
    const QString symbol = m_type == QLatin1String("pos") ? QStringLiteral("▤") : QStringLiteral("◫");
    QList<QWidget*> tiles;
    for (const SuggestionItem& item : items) {
        auto* card = new TavlemRaisedSurface();
        card->setObjectName(QStringLiteral("coach.home.balance.") + item.id);
        card->setRadius(12);
        card->setPadding(6);
        card->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(card);
        row->setSpacing(6);
        row->addWidget(iconSquare(symbol, 28, 16, card), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* name = new QLabel(item.name, card);
        name->setWordWrap(true);
        name->setFont(TavlemTheme::font(13, QFont::Bold));
        // The limit of two lines is measured with the name's own font, so the font must be set
        // first.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2);
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        texts->addWidget(name);
        texts->addWidget(
            new HomeBalanceAmount(item.data.value(QStringLiteral("currentBalance")).toDouble(), false, card));
        row->addLayout(texts, 1);
        // The item is captured by value because the list it comes from lives only as long as the
        // delivery.
        connect(card, &TavlemRaisedSurface::tapped, this, [this, item] {
            if (m_pick) m_pick(item);
        });
        tiles << card;
    }
    showGrid(
        tiles,
        [](int width) {
            // The width received is already without the two margins of 8, so 264 here means a grid
            // 280 wide. That grid gets 2 columns of (264 - 8) / 2 = 128 with a height of 128 /
            // 1.85 = 69. One pixel less gives a single column of 263 with a height of 95. The 8
            // must equal the spacing passed below.
            const int columns = width >= 280 - 16 ? 2 : 1;
            const int tileWidth = (width - (columns - 1) * 8) / columns;
            return std::pair<int, int>{columns, int(tileWidth / (columns == 2 ? 1.85 : 2.75))};
        },
        8);
}

// The three panes get copies of the same sources and pick callback. Stretch factors give the goods
// twice the width of the balance column: of 1200 pixels, 12 go to the gap, 396 to the column and
// 792 to the goods.
DesktopPickersPane::DesktopPickersPane(PosPaneSources sources, const QString& userId, PosPickAction pick,
                                       QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* column = new QVBoxLayout();
    column->setSpacing(12);
    m_machines = new BalancePickerPane(QStringLiteral("pos"), sources, userId, pick, this);
    m_wallets = new BalancePickerPane(QStringLiteral("wallets"), sources, userId, pick, this);
    column->addWidget(m_machines, 1);
    column->addWidget(m_wallets, 1);
    m_goods = new GoodsPickerPane(sources, userId, pick, this);
    layout->addLayout(column, 1);
    layout->addWidget(m_goods, 2);
}
