/*
 * Shows a three-column grid of tiles for picking a product, a machine or a wallet, and hands the
 * picked one back to the awaiting caller as a SuggestionItem. A tab choice or an opened category
 * starts a load: the old lists are cleared, the grid gives way to a progress bar, and the answer
 * fills the labels and records before the tiles are built anew. A request counter ties an answer
 * to the load that asked for it, so late answers are dropped. Goods take two steps, category then
 * product, while machines and wallets are picked directly.
 */
#include "features/pos/categories_pick_bottom_sheet.h"

#include "errors/tavlem_error.h"
#include "repositories/category_repository.h"
#include "repositories/product_repository.h"
#include "repositories/resource_repository.h"
#include "services/shop_scope.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

// Lets a SuggestionItem travel inside a QVariant, which is how the sheet passes its result from
// pickTile to showCategoriesPickBottomSheet.
Q_DECLARE_METATYPE(SuggestionItem)

namespace {

// These three strings are both the tab ids and the type written into the returned item, so
// changing one also changes what the caller receives.
const QString kGoods = QStringLiteral("goods");
const QString kPos = QStringLiteral("pos");
const QString kWallets = QStringLiteral("wallets");
constexpr int kColumns = 3;
// Used for the grid layout's gaps and again in resizeTiles; the two must agree or the computed
// tile width no longer matches the laid-out one.
constexpr int kSpacing = 10;
// Width divided by height.
constexpr double kTileAspect = 2.2;

// Callers name Item explicitly, as in readFirst<ProductModel>, because a lambda is not a
// std::function and the type could not be deduced from it.
template <class Item>
using Sink = std::function<void(const QList<Item>&)>;
using ErrorSink = std::function<void(const QString&)>;

// Starts a watch stream under a context that lives until its first value and
// hands only that value on: the sheet reads each list once.
template <class Item>
void readFirst(QObject* owner, const std::function<void(QObject*, Sink<Item>)>& watch, Sink<Item> onValue,
               const ErrorSink& onError) {
    // Being a child of the owner, the context also goes away with the sheet if no value ever
    // arrives.
    auto* context = new QObject(owner);
    QPointer<QObject> guard(context);
    // deleteLater only takes effect back in the event loop, so another value may still come in
    // before the context is gone. The shared flag makes that second value a no-op.
    auto taken = std::make_shared<bool>(false);
    try {
        watch(context, [guard, taken, onValue](const QList<Item>& items) {
            if (*taken) return;
            *taken = true;
            if (guard) guard->deleteLater();
            onValue(items);
        });
    } catch (const std::exception& e) {
        // Reached when starting the watch throws; without this the unused context would stay until
        // the sheet itself is destroyed.
        context->deleteLater();
        onError(errorText(e));
    }
}

// One read of the saved shop's machines or wallets; nothing without a shop.
// Unlike a watch stream, it reports a failed read.
template <class Item, class Fetch>
QCoro::Task<void> readShopList(QPointer<QObject> owner, Fetch fetch, Sink<Item> onValue, ErrorSink onError) {
    // Stays empty when no shop is saved, so that case ends in onValue with an empty list and shows
    // as no data, not as an error.
    QList<Item> items;
    try {
        const QString shopId = co_await ShopScope::shopIdOrEmpty();
        // The sheet may have been closed during the wait, so the owner is checked before the fetch
        // and again before either callback.
        if (!owner) co_return;
        if (!shopId.isEmpty()) items = fetch(shopId);
    } catch (const std::exception& e) {
        if (owner) onError(errorText(e));
        co_return;
    }
    if (owner) onValue(items);
}

TavlemRaisedButton* squareButton(const QString& text, const QString& tooltip, QWidget* parent) {
    auto* button = new TavlemRaisedButton(text, parent);
    button->setFixedSize(42, 42);
    button->setPadding(0);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setFont(TavlemTheme::font(18, QFont::Bold));
    return button;
}

} // namespace

// Builds the fixed widgets once. Later loads change only their texts and visibility, and replace
// the tiles.
CategoriesPickBottomSheet::CategoriesPickBottomSheet(TavlemBottomSheet* sheet, QString userId,
                                                     const HomePosDependencies& dependencies)
    : m_sheet(sheet), m_userId(std::move(userId)), m_categories(dependencies.categories),
      m_products(dependencies.products), m_machines(dependencies.machines), m_wallets(dependencies.wallets) {
    setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 20);
    layout->setSpacing(10);

    auto* closeRow = new QHBoxLayout();
    closeRow->addStretch(1);
    m_close = squareButton(QStringLiteral("✕"), QStringLiteral("إغلاق"), this);
    m_close->setObjectName(QStringLiteral("coach.back"));
    closeRow->addWidget(m_close);
    layout->addLayout(closeRow);
    // Closes without an item, which the caller sees as nullopt.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_sheet->finish(); });

    auto* tabsRow = new QHBoxLayout();
    tabsRow->setSpacing(8);
    // The arrow points to the right: back in a right-to-left page.
    m_back = squareButton(QStringLiteral("→"), QStringLiteral("رجوع"), this);
    tabsRow->addWidget(m_back);
    // Going back is a fresh load of the goods tab, so the categories are read again and not
    // restored from memory.
    connect(m_back, &QAbstractButton::clicked, this, [this] { loadTab(kGoods); });
    const std::pair<QString, QString> chips[] = {
        {kGoods, QStringLiteral("المخزون")}, {kPos, QStringLiteral("مكن رصيد")}, {kWallets, QStringLiteral("محافظ")}};
    for (const auto& [tab, text] : chips) {
        auto* chip = new TavlemRaisedButton(text, this);
        // tabChip and rebuild recognise a chip by this property, not by its position or its text.
        chip->setProperty("tab", tab);
        chip->setMinimumHeight(42);
        chip->setFont(TavlemTheme::font(14, QFont::Bold));
        tabsRow->addWidget(chip, 1);
        m_chips << chip;
        // The id is copied into the lambda: the chips array is local to the constructor and is
        // gone by the time a click arrives.
        connect(chip, &QAbstractButton::clicked, this, [this, tab = tab] { loadTab(tab); });
    }
    layout->addLayout(tabsRow);

    m_categoryTitle = new QLabel(this);
    m_categoryTitle->setFont(TavlemTheme::font(16, QFont::Bold));
    // Category names are data, so plain text keeps Qt from reading markup in them.
    m_categoryTitle->setTextFormat(Qt::PlainText);
    layout->addWidget(m_categoryTitle);

    m_progress = new QProgressBar(this);
    // An equal minimum and maximum of zero puts a QProgressBar in its busy state, as the length of
    // a load is not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    layout->addWidget(m_progress);

    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setMinimumHeight(80);
    layout->addWidget(m_message);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new QWidget(m_scroll);
    // Tiles stay at the top however few rows there are.
    auto* gridColumn = new QVBoxLayout(m_grid);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_gridLayout = new QGridLayout();
    m_gridLayout->setSpacing(kSpacing);
    gridColumn->addLayout(m_gridLayout);
    gridColumn->addStretch(1);
    // Equal stretch shares the width evenly among the columns, also when the last row is not full.
    for (int column = 0; column < kColumns; ++column) m_gridLayout->setColumnStretch(column, 1);
    // Reports the grid's width changes to eventFilter, which then recomputes the tile heights.
    m_grid->installEventFilter(this);
    m_scroll->setWidget(m_grid);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_grid->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    for (QAbstractButton* button :
         QList<QAbstractButton*>{m_close, m_back} + QList<QAbstractButton*>(m_chips.begin(), m_chips.end()))
        button->installEventFilter(this);

    // Must come last, since the load's rebuild touches the chips, labels, scroll area and grid
    // made above.
    loadTab(kGoods);
}

// Returns null when no chip carries the given id.
TavlemRaisedButton* CategoriesPickBottomSheet::tabChip(const QString& tab) const {
    for (TavlemRaisedButton* chip : m_chips)
        if (chip->property("tab").toString() == tab) return chip;
    return nullptr;
}

// Common start of a load. Callers set the tab or category state and call rebuild afterwards, which
// removes the old tiles whose lists are emptied here.
void CategoriesPickBottomSheet::beginLoad() {
    ++m_request;
    QWidget* focus = QApplication::focusWidget();
    // Read before rebuild hides the widget that has the focus. If that was a tile or the back
    // button, endLoad moves the focus to the first new tile; a focused chip keeps it.
    m_focusTilesAfterLoad = focus && (m_grid->isAncestorOf(focus) || focus == m_back);
    m_loading = true;
    m_error.reset();
    m_labels.clear();
    m_productRecords.clear();
    m_machineRecords.clear();
    m_walletRecords.clear();
}

// Common end of a load, failed or not. The loading flag and the error are set before rebuild
// because they decide what it shows, and loaded is emitted last, when the new tiles exist.
void CategoriesPickBottomSheet::endLoad(const std::optional<QString>& error) {
    m_loading = false;
    m_error = error;
    rebuild();
    if (m_focusTilesAfterLoad && !m_tiles.isEmpty()) m_tiles.first()->setFocus(Qt::OtherFocusReason);
    emit loaded();
}

void CategoriesPickBottomSheet::loadTab(const QString& tab) {
    m_tab = tab;
    beginLoad();
    // Cleared before rebuild so that the back button and the category title disappear at once,
    // while the list is still loading.
    m_inCategory = false;
    m_currentCategory.reset();
    rebuild();

    // The number this load's callbacks compare with. If goods started as request 1 and the user
    // then taps another tab, m_request becomes 2, and the goods answer carrying 1 is ignored.
    const quint64 request = m_request;
    QPointer<CategoriesPickBottomSheet> self(this);
    const ErrorSink onError = [self, request](const QString& error) {
        if (self && request == self->m_request) self->endLoad(error);
    };
    if (tab == kGoods) {
        readFirst<CategoryModel>(
            this,
            [this](QObject* context, Sink<CategoryModel> sink) { m_categories->watchCategoriesForUser(context, sink); },
            [self, request](const QList<CategoryModel>& categories) {
                if (!self || request != self->m_request) return;
                // Only the test is trimmed; the label keeps the name as stored, because
                // openCategory compares it exactly with each product's categoryName.
                for (const CategoryModel& category : categories)
                    if (!category.name.trimmed().isEmpty()) self->m_labels << category.name;
                self->endLoad();
            },
            onError);
    } else if (tab == kPos) {
        auto task = readShopList<POSMachineModel>(
            QPointer<QObject>(this), [machines = m_machines](const QString& shopId) { return machines->fetch(shopId); },
            [self, request](const QList<POSMachineModel>& machines) {
                if (!self || request != self->m_request) return;
                for (const POSMachineModel& machine : machines) {
                    if (machine.name.trimmed().isEmpty()) continue;
                    // The record and its label are added together, so both lists keep the same
                    // order and length.
                    self->m_machineRecords << machine;
                    self->m_labels << machine.name;
                }
                self->endLoad();
            },
            onError);
        // The task can be dropped: a QCoro coroutine starts at once and runs on without its Task
        // object. Its results come through the two callbacks.
        Q_UNUSED(task);
    } else {
        auto task = readShopList<WalletModel>(
            QPointer<QObject>(this), [wallets = m_wallets](const QString& shopId) { return wallets->fetch(shopId); },
            [self, request](const QList<WalletModel>& wallets) {
                if (!self || request != self->m_request) return;
                for (const WalletModel& wallet : wallets) {
                    if (wallet.name.trimmed().isEmpty()) continue;
                    self->m_walletRecords << wallet;
                    self->m_labels << wallet.name;
                }
                self->endLoad();
            },
            onError);
        Q_UNUSED(task);
    }
}

// m_tab stays on goods, so the goods chip remains highlighted while m_inCategory tells that the
// tiles are now products.
void CategoriesPickBottomSheet::openCategory(const QString& label) {
    beginLoad();
    m_inCategory = true;
    m_currentCategory = label;
    rebuild();

    const quint64 request = m_request;
    QPointer<CategoriesPickBottomSheet> self(this);
    readFirst<ProductModel>(
        this, [this](QObject* context, Sink<ProductModel> sink) { m_products->watchProductsForUser(context, sink); },
        [self, request, label](const QList<ProductModel>& products) {
            if (!self || request != self->m_request) return;
            for (const ProductModel& product : products) {
                // The stream brings the user's products from all categories, so the filtering
                // happens here.
                if (product.categoryName != label || product.name.trimmed().isEmpty()) continue;
                self->m_productRecords << product;
                self->m_labels << product.name;
            }
            self->endLoad();
            if (self->m_labels.isEmpty()) TopBarNotice::of(self).showInfo(QStringLiteral("هذا القسم فارغ"));
        },
        [self, request](const QString& error) {
            if (self && request == self->m_request) self->endLoad(error);
        });
}

void CategoriesPickBottomSheet::pickTile(int index) {
    // The index refers to m_labels as it was when the tiles were built; during a load that list is
    // empty or being replaced, so clicks are ignored.
    if (m_loading || index < 0 || index >= m_labels.size()) return;
    const QString label = m_labels.at(index);
    // A goods tile outside a category is itself a category: it opens the second step and the sheet
    // stays open.
    if (m_tab == kGoods && !m_inCategory) {
        openCategory(label);
        return;
    }
    SuggestionItem item;
    item.name = label;
    if (m_inCategory) {
        // Products with one name share a tile text: the first of them is meant.
        const auto product = std::find_if(m_productRecords.cbegin(), m_productRecords.cend(),
                                          [&](const ProductModel& p) { return p.name == label; });
        if (product == m_productRecords.cend()) return;
        item.type = kGoods;
        // A product without a document id is still returned, with an empty id.
        item.id = product->documentId.value_or(QString());
        item.data = product->toMap();
    } else if (m_tab == kPos) {
        const auto machine = std::find_if(m_machineRecords.cbegin(), m_machineRecords.cend(),
                                          [&](const POSMachineModel& m) { return m.name == label; });
        if (machine == m_machineRecords.cend()) return;
        item.type = kPos;
        item.id = machine->documentId;
        // Machines and wallets both give their balance under currentBalance, although the
        // machine's own field is called balance.
        item.data = {{QStringLiteral("userId"), m_userId},
                     {QStringLiteral("name"), machine->name},
                     {QStringLiteral("currentBalance"), machine->balance}};
    } else {
        const auto wallet = std::find_if(m_walletRecords.cbegin(), m_walletRecords.cend(),
                                         [&](const WalletModel& w) { return w.name == label; });
        if (wallet == m_walletRecords.cend()) return;
        // An unset value becomes an invalid QVariant, so the key stays in the map and the reader
        // can tell unset from an empty text.
        const auto optional = [](const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); };
        item.type = kWallets;
        item.id = wallet->documentId;
        item.data = {{QStringLiteral("userId"), m_userId},
                     {QStringLiteral("name"), wallet->name},
                     {QStringLiteral("currentBalance"), wallet->currentBalance},
                     {QStringLiteral("dailyUsage"), wallet->dailyUsage},
                     {QStringLiteral("monthlyUsage"), wallet->monthlyUsage},
                     {QStringLiteral("maxDailyLimit"), wallet->maxDailyLimit},
                     {QStringLiteral("maxMonthlyLimit"), wallet->maxMonthlyLimit},
                     {QStringLiteral("lastUpdateDay"), optional(wallet->lastUpdateDay)},
                     {QStringLiteral("lastUpdateMonth"), optional(wallet->lastUpdateMonth)}};
    }
    m_sheet->finish(QVariant::fromValue(item));
}

// Brings the widgets in line with the current state. Exactly one of the progress bar, the message
// and the grid is shown. It runs twice per load: first to clear the tiles and show progress, then
// to show the outcome.
void CategoriesPickBottomSheet::rebuild() {
    for (TavlemRaisedButton* chip : m_chips) {
        const bool current = chip->property("tab").toString() == m_tab;
        chip->setPrimary(current);
        chip->setAccessibleDescription(current ? QStringLiteral("محدد") : QString());
    }
    m_back->setVisible(m_inCategory);
    const QString title = m_currentCategory.value_or(QString()).trimmed();
    m_categoryTitle->setText(title.isEmpty() ? QStringLiteral("غير محدد") : title);
    m_categoryTitle->setVisible(m_inCategory);

    // A tile may be the sender of the click that got here: let it finish first.
    for (TavlemRaisedButton* tile : std::as_const(m_tiles)) {
        // Taken out of the layout and hidden now, so a tile waiting for deletion neither holds a
        // cell nor shows beside the new ones.
        m_gridLayout->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
    }
    // The old pointers must not stay in the list, or resizeTiles would touch tiles that have since
    // been deleted.
    m_tiles.clear();
    const bool showGrid = !m_loading && !m_error && !m_labels.isEmpty();
    m_progress->setVisible(m_loading);
    m_scroll->setVisible(showGrid);
    m_message->setVisible(!m_loading && !showGrid);
    if (m_error)
        m_message->setText(QStringLiteral("خطأ: ") + *m_error);
    else
        m_message->setText(m_inCategory ? QStringLiteral("هذا القسم فارغ") : QStringLiteral("لا توجد بيانات"));
    if (!showGrid) return;

    const bool products = m_inCategory;
    for (int i = 0; i < m_labels.size(); ++i) {
        auto* tile = new TavlemRaisedButton(m_labels.at(i), m_grid);
        tile->setFont(TavlemTheme::font(14, QFont::Bold));
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Reads the product record by the label's index, which relies on openCategory having
        // filled both lists in step.
        tile->setObjectName(products ? QStringLiteral("coach.home.product.") +
                                           m_productRecords.at(i).documentId.value_or(QString())
                                     : QStringLiteral("coach.home.category.") + m_labels.at(i));
        tile->installEventFilter(this);
        // Fills row by row: index 4 lands in row 1, column 1. The right-to-left direction puts
        // column 0 on the right.
        m_gridLayout->addWidget(tile, i / kColumns, i % kColumns);
        tile->show(); // now, so that it can take the focus at once
        connect(tile, &QAbstractButton::clicked, this, [this, i] { pickTile(i); });
        m_tiles << tile;
    }
    // New tiles do not by themselves make the grid change size, so their height is set here and
    // not left to the resize event.
    resizeTiles();
}

void CategoriesPickBottomSheet::resizeTiles() {
    // Takes the two gaps off before dividing. A grid 320 wide gives (320 - 20) / 3 = 100 per tile
    // and a height of 45; one 290 wide gives 90, whose 40 is raised to the minimum of 44.
    const int width = (m_grid->width() - kSpacing * (kColumns - 1)) / kColumns;
    const int height = std::max(44, int(width / kTileAspect));
    for (TavlemRaisedButton* tile : m_tiles) tile->setFixedHeight(height);
}

bool CategoriesPickBottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid) {
        // The heights depend on the grid's width alone, so a resize that they cause in its height
        // gives the same result and settles.
        if (event->type() == QEvent::Resize) resizeTiles();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* button = qobject_cast<TavlemRaisedButton*>(watched);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Enter and Return act as a click on the close, back, tab and tile buttons; returning true
        // then keeps the key from being handled a second time.
        button->click();
        return true;
    }
    // The arrows are the keyboard host's, which moves over the tiles as they are seen.
    return false;
}

// The arguments are taken by value because the coroutine uses them after the caller's own
// expression may have ended.
QCoro::Task<std::optional<SuggestionItem>> showCategoriesPickBottomSheet(QWidget* context, QString userId,
                                                                         HomePosDependencies dependencies) {
    // Checked before the sheet opens, since its loads call the repositories without testing them.
    // As this is a coroutine, the error reaches the caller when it awaits the task.
    if (!dependencies.categories || !dependencies.products || !dependencies.machines || !dependencies.wallets)
        throw StateError(QStringLiteral("The catalogue repositories are not published"));
    TavlemSheetOptions options;
    options.showDragHandle = true;
    auto builder = [userId, dependencies](TavlemBottomSheet* sheet) -> QWidget* {
        return new CategoriesPickBottomSheet(sheet, userId, dependencies);
    };
    const QVariant result = co_await showTavlemModalBottomSheet(context, builder, options);
    // A sheet closed without a pick leaves no item in the result, and that becomes nullopt.
    if (result.isNull() || !result.canConvert<SuggestionItem>()) co_return std::nullopt;
    co_return result.value<SuggestionItem>();
}
