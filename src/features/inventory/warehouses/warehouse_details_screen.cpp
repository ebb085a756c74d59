/*
 * Builds three pages: a warehouse's categories, the products in one category, and the warehouse's
 * stock movements. Each page subscribes to a repository list through a context object, m_watch,
 * and replaces that object to subscribe again. A delivery goes to show, which skips a list equal
 * to m_shown, rebuilds the cards or rows and picks the empty or filled state of a stacked layout;
 * a failure shows the error state. Edits run as coroutines started by taps, and the category page
 * signals the warehouse page to reload after a change.
 */
#include "features/inventory/warehouses/warehouse_details_screen.h"

#include "errors/tavlem_error.h"
#include "features/inventory/warehouses/warehouse_product_sheets.h"
#include "repositories/warehouse_repository.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/top_bar_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// This name stands for products without a category; it is turned into an empty text before it
// reaches a name field or a product sheet.
const QString kNoCategory = WarehouseCategorySummaryModel::kNoCategory;

// With an empty range the bar runs continuously, as a read reports no progress.
QProgressBar* busyBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    return bar;
}

// A failed read of a page's live list: the error takes the list's place, and
// the next delivery shows its list even when it equals the last one shown.
template <class T>
std::function<void(const QString&)> showFailure(std::optional<QList<T>>& shown, WarehouseLoadError* error,
                                                QStackedLayout* states) {
    // `shown` is captured by reference, so it must live as long as the subscription; the pages
    // pass their own m_shown member.
    return [&shown, error, states](const QString& message) {
        shown.reset();
        error->showIn(states, message);
    };
}

// A sheet with a title, one name field and its buttons; answers the button's key (null when dismissed).
QCoro::Task<std::pair<QString, QString>> nameSheet(QWidget* context, QString title, QString label, QString text,
                                                   QList<std::pair<QString, QString>> buttons) {
    // Shared between this coroutine and the buttons' handlers, so the text can still be read after
    // the sheet and its field are gone.
    auto typed = std::make_shared<QString>();
    // Built outside the awaited expression (GCC 12 frees a lambda's captures twice otherwise).
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [typed, title, label, text,
                                                                 buttons](TavlemBottomSheet* sheet) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* heading = new QLabel(title, content);
        heading->setFont(TavlemTheme::font(18, QFont::Bold));
        auto* edit = new QLineEdit(text, content);
        edit->setObjectName(QStringLiteral("category-name"));
        edit->setPlaceholderText(label);
        edit->setAccessibleName(label);
        column->addWidget(heading);
        column->addWidget(edit);
        auto* row = new QHBoxLayout();
        for (const auto& [key, caption] : buttons) {
            auto* button = new QPushButton(caption, content);
            if (key == QLatin1String("delete")) button->setStyleSheet(QStringLiteral("color: #c62828;"));
            // The text is copied out before the sheet finishes, because the field belongs to the
            // sheet's content. Every button does this, cancel included, so callers must judge by
            // the key and not by whether there is a text.
            QObject::connect(button, &QPushButton::clicked, sheet, [sheet, edit, typed, key] {
                *typed = edit->text();
                sheet->finish(key);
            });
            row->addWidget(button);
        }
        column->addLayout(row);
        return content;
    };
    const TavlemSheetOptions options;
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, options);
    // A dismissed sheet gives an empty key and, as no button ran, an empty text.
    co_return {answer.toString(), *typed};
}
} // namespace

WarehouseCategoryCard::WarehouseCategoryCard(const WarehouseCategorySummaryModel& summary, QWidget* parent)
    : TavlemPressTile(parent), m_name(summary.name) {
    setObjectName(QStringLiteral("category-card"));
    setAccessibleName(summary.name);
    auto* column = new QVBoxLayout(this);
    // This stretch and the one after the labels share the spare height, which keeps the texts in
    // the middle of the card.
    column->addStretch();
    // The order matters: position 1 is the name, which is wrapped, set in bold and limited in
    // height by that index.
    for (const QString& text : {QStringLiteral("📦"), summary.name, QStringLiteral("%1 منتج").arg(summary.productsCount),
                                QStringLiteral("الكمية: ") + WarehouseUi::quantityText(summary.totalQuantity)}) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        // The labels cover much of the card; letting the mouse through keeps taps and long presses
        // on the card itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
        m_texts.append(label);
    }
    column->addStretch();
    m_texts[1]->setWordWrap(true);
}

void WarehouseCategoryCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A short card draws its icon, texts and gaps smaller.
    const bool compact = isCompact();
    // One size for each label, in the order the constructor made them; a fifth label would need a
    // fifth size. A compact card draws its name at 13 where a normal one uses 15.
    const int sizes[] = {compact ? 22 : 30, compact ? 13 : 15, compact ? 11 : 13, compact ? 11 : 13};
    for (int i = 0; i < m_texts.size(); ++i)
        m_texts[i]->setFont(TavlemTheme::font(sizes[i], i == 1 ? QFont::Bold : QFont::Normal));
    // The name takes at most two lines.
    m_texts[1]->setMaximumHeight(m_texts[1]->fontMetrics().lineSpacing() * 2 + 2);
    layout()->setSpacing(compact ? 1 : 4);
    layout()->setContentsMargins(4, compact ? 2 : 8, 4, compact ? 2 : 8);
}

void WarehouseCategoryCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xd0, 0xdc, 0xf0));
    painter.setBrush(QColor(0xf5, 0xf8, 0xff));
    // Drawn one pixel inside the card, so the smoothed outline isn't cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

// The base class is initialised before the members, so warehouse.name is read before the warehouse
// is moved into m_warehouse. The print router is only passed on to the category page.
WarehouseDetailsScreen::WarehouseDetailsScreen(std::shared_ptr<WarehouseRepository> repository,
                                               WarehouseModel warehouse, PdfPrintRouter& printRouter, QWidget* parent)
    : WarehousePage(warehouse.name, parent), m_repository(std::move(repository)), m_warehouse(std::move(warehouse)),
      m_printRouter(printRouter) {
    setObjectName(QStringLiteral("warehouse-details-page"));
    addAction(QStringLiteral("سجل الحركات"), [this] { openMovements(); });
    addAction(QStringLiteral("تحديث"), [this] { reload(); });
    auto* holder = new QWidget(this);
    m_states = new QStackedLayout(holder);
    m_loading = busyBar(holder);
    m_empty = new QWidget(holder);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addWidget(
        WarehouseUi::messageState(QStringLiteral("🏬"), QStringLiteral("لا توجد أقسام داخل هذا المخزن بعد"), m_empty));
    // The empty state has its own button beside the message; it opens the same sheet as the one at
    // the foot of the page.
    auto* emptyAdd = new QPushButton(QStringLiteral("إضافة قسم"), m_empty);
    emptyAdd->setObjectName(QStringLiteral("empty-add-category"));
    connect(emptyAdd, &QPushButton::clicked, this, [this] { openAddCategorySheet(); });
    emptyColumn->addWidget(emptyAdd, 0, Qt::AlignCenter);
    m_grid =
        new TavlemCardGrid(WarehouseUi::cardGridRule(4, 3, [](int, bool wide) { return wide ? 150 : 132; }), holder);
    m_error = new WarehouseLoadError(QStringLiteral("تعذر تحميل المخزن"), holder);
    // A stacked layout shows the first widget it is given, so the busy bar must be added first to
    // be visible until the first answer.
    m_states->addWidget(m_loading);
    m_states->addWidget(m_empty);
    m_states->addWidget(m_grid);
    m_states->addWidget(m_error);
    body()->addWidget(holder, 1);
    auto* add = new QPushButton(QStringLiteral("إضافة قسم"), this);
    add->setObjectName(QStringLiteral("add-category"));
    add->setProperty(TavlemTheme::kSolidProperty, true);
    connect(add, &QPushButton::clicked, this, [this] { openAddCategorySheet(); });
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(add);
    body()->addLayout(row);
    // Last in the constructor, because the callbacks it registers use the states, the grid and the
    // error widget.
    reload();
}

void WarehouseDetailsScreen::reload() {
    // A new subscription; the last list stays on screen until it answers.
    delete m_watch;
    // The context is a child of the page, so it goes when the page goes. Replacing it on each
    // reload keeps the page at one subscription.
    m_watch = new QObject(this);
    m_repository->watchWarehouseCategorySummaries(
        m_warehouse.id, m_watch, [this](const QList<WarehouseCategorySummaryModel>& summaries) { show(summaries); },
        showFailure(m_shown, m_error, m_states));
}

// m_shown is an optional: before the first answer and after a failure it holds no list and equals
// none, so even an empty delivery gets through and replaces the busy bar or the error.
void WarehouseDetailsScreen::show(const QList<WarehouseCategorySummaryModel>& summaries) {
    // An unchanged list keeps its cards (and the keyboard's place on them).
    if (m_shown == summaries) return;
    m_shown = summaries;
    QList<QWidget*> cards;
    for (const WarehouseCategorySummaryModel& summary : summaries) {
        auto* card = new WarehouseCategoryCard(summary);
        // Copied for the handlers below, which run long after `summaries` has gone out of scope.
        const QString name = summary.name;
        connect(card, &WarehouseCategoryCard::tapped, this, [this, name] { openCategoryProducts(name); });
        connect(card, &WarehouseCategoryCard::longPressed, this, [this, name] { showEditCategorySheet(name); });
        cards.append(card);
    }
    m_grid->setCards(cards);
    // This also leaves the busy or error state, whichever was showing.
    m_states->setCurrentWidget(summaries.isEmpty() ? m_empty : m_grid);
}

// Started from a click with nobody awaiting the task, so a failure has to be caught and reported
// in here.
QCoro::Task<void> WarehouseDetailsScreen::openAddCategorySheet() {
    // The page may be closed while the sheet is open or the write is running, so it is checked
    // again after each await.
    QPointer<WarehouseDetailsScreen> self(this);
    const QList<std::pair<QString, QString>> buttons{{QStringLiteral("cancel"), QStringLiteral("إلغاء")},
                                                     {QStringLiteral("save"), QStringLiteral("حفظ")}};
    const auto reply = co_await nameSheet(this, QStringLiteral("إضافة قسم داخل المخزن"), QStringLiteral("اسم القسم"),
                                          QString(), buttons);
    // These references point into `reply`, which stays in the coroutine's frame until it ends, so
    // they remain valid across the next await.
    const QString& answer = reply.first;
    const QString& text = reply.second;
    const QString name = text.trimmed();
    // Cancel, dismissal and a name of blanks all end here without a message.
    if (!self || answer != QLatin1String("save") || name.isEmpty()) co_return;
    try {
        co_await m_repository->addWarehouseCategory(name, m_warehouse.id);
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر إضافة القسم: ") + errorText(e));
        co_return;
    }
    if (!self) co_return;
    // Only a successful add reaches this point; after a failure the list on screen stays as it is.
    reload();
    TopBarNotice::of(self).showSuccess(QStringLiteral("تم إضافة القسم"));
}

// The name is taken by value because a delivery during the sheet can replace the card, and with it
// the handler that holds the original.
QCoro::Task<void> WarehouseDetailsScreen::showEditCategorySheet(QString name) {
    QPointer<WarehouseDetailsScreen> self(this);
    const QList<std::pair<QString, QString>> buttons{{QStringLiteral("save"), QStringLiteral("حفظ التعديل")},
                                                     {QStringLiteral("delete"), QStringLiteral("حذف")},
                                                     {QStringLiteral("cancel"), QStringLiteral("إلغاء")}};
    // The placeholder for "no category" isn't a real name, so the field starts empty for it.
    const auto reply = co_await nameSheet(this, QStringLiteral("تعديل القسم"), QStringLiteral("اسم القسم داخل المخزن"),
                                          name == kNoCategory ? QString() : name, buttons);
    const QString& answer = reply.first;
    const QString& text = reply.second;
    if (!self) co_return;
    try {
        if (answer == QLatin1String("save")) {
            // A blank name ends the edit without a message and without a call to the repository.
            const QString newName = text.trimmed();
            if (newName.isEmpty()) co_return;
            // The new name comes first and the current one second; both are strings, so swapping
            // them would still compile.
            co_await m_repository->renameWarehouseCategory(newName, name, m_warehouse.id);
        } else if (answer == QLatin1String("delete")) {
            // Deleting asks a second time. The await gives the page another chance to close, so
            // `self` is checked again before m_repository is used.
            const bool yes =
                co_await WarehouseUi::ask(this, QStringLiteral("حذف القسم"),
                                          QStringLiteral("سيتم حذف القسم إذا كان فارغًا فقط. هل تريد المتابعة؟"),
                                          QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
            if (!yes || !self) co_return;
            co_await m_repository->deleteEmptyWarehouseCategory(name, m_warehouse.id);
        } else {
            // Cancel and dismissal leave without a reload, as nothing has changed.
            co_return;
        }
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر تنفيذ العملية: ") + errorText(e));
        co_return;
    }
    // Reached after a rename or a delete that didn't throw; the refreshed cards are the only
    // confirmation.
    if (self) reload();
}

void WarehouseDetailsScreen::openCategoryProducts(const QString& name) {
    auto* page = new WarehouseCategoryProductsScreen(m_repository, m_warehouse, name, m_printRouter);
    // Two signals lead to a reload: the first as soon as a sheet on that page reports a change,
    // the second when the page closes, so the totals on the cards follow what was done there.
    connect(page, &WarehouseCategoryProductsScreen::reloadRequested, this, &WarehouseDetailsScreen::reload);
    connect(page, &WarehousePage::closed, this, &WarehouseDetailsScreen::reload);
    push(this, page);
}

// Nothing is connected to this page, since it lists movements and offers no edits that could
// change the categories.
void WarehouseDetailsScreen::openMovements() { push(this, new WarehouseMovementsScreen(m_repository, m_warehouse)); }

// The title is passed to the base class before categoryName is moved into m_category, as base
// classes are initialised first.
WarehouseCategoryProductsScreen::WarehouseCategoryProductsScreen(std::shared_ptr<WarehouseRepository> repository,
                                                                 WarehouseModel warehouse, QString categoryName,
                                                                 PdfPrintRouter& printRouter, QWidget* parent)
    : WarehousePage(categoryName, parent), m_repository(std::move(repository)), m_warehouse(std::move(warehouse)),
      m_category(std::move(categoryName)), m_printRouter(printRouter) {
    setObjectName(QStringLiteral("warehouse-category-page"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("category-search"));
    m_search->setPlaceholderText(QStringLiteral("بحث بالاسم أو الباركود..."));
    m_search->setAccessibleName(QStringLiteral("بحث بالاسم أو الباركود..."));
    body()->addWidget(m_search);
    auto* holder = new QWidget(this);
    m_states = new QStackedLayout(holder);
    // Added first so that it is the state shown until the products arrive.
    m_states->addWidget(busyBar(holder));
    m_empty = WarehouseUi::messageState(QStringLiteral("📦"), QStringLiteral("لا توجد منتجات في هذا القسم"), holder);
    m_states->addWidget(m_empty);
    m_list = new WarehouseRowList(WarehouseUi::kFloatingRoom, holder);
    m_states->addWidget(m_list);
    m_error = new WarehouseLoadError(QStringLiteral("تعذر تحميل منتجات القسم"), holder);
    m_states->addWidget(m_error);
    body()->addWidget(holder, 1);
    auto* add = new QPushButton(QStringLiteral("+"), this);
    add->setObjectName(QStringLiteral("add-product"));
    add->setAccessibleName(QStringLiteral("إضافة منتج"));
    add->setProperty(TavlemTheme::kSolidProperty, true);
    connect(add, &QPushButton::clicked, this, [this] { openAddProduct(); });
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(add);
    body()->addLayout(row);

    // A single shot restarted on each keystroke: the search runs once typing has stopped for the
    // whole delay.
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDelayMs);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] {
        // The text is normalised before it is compared, so changing "milk" to "Milk " starts no
        // new subscription. Nor does a letter typed and removed again within the delay.
        const QString query = m_search->text().trimmed().toLower();
        if (query == m_query) return;
        m_query = query;
        watchProducts();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] { scheduleSearch(); });
    // The first subscription runs with an empty query and comes after the widgets its callbacks
    // use.
    watchProducts();
}

// The sheets get an empty category for products without one, so the placeholder isn't passed to
// them as a category name.
QString WarehouseCategoryProductsScreen::sheetCategory() const {
    return m_category == kNoCategory ? QString() : m_category;
}

void WarehouseCategoryProductsScreen::scheduleSearch() { m_searchTimer.start(); }

// The query is handed over when subscribing, so a changed m_query has no effect until this runs
// again. The previous rows stay visible until the new subscription answers.
void WarehouseCategoryProductsScreen::watchProducts() {
    delete m_watch;
    m_watch = new QObject(this);
    m_repository->watchWarehouseProductsInCategory(
        m_warehouse.id, m_category, m_query, m_watch, [this](const QList<WarehouseProductStockModel>& s) { show(s); },
        showFailure(m_shown, m_error, m_states));
}

// A new search that gives the same products keeps the existing rows.
void WarehouseCategoryProductsScreen::show(const QList<WarehouseProductStockModel>& stocks) {
    if (m_shown == stocks) return;
    m_shown = stocks;
    QList<QWidget*> tiles;
    for (const WarehouseProductStockModel& stock : stocks) {
        auto* tile = new TavlemListTile(stock.name);
        tile->setObjectName(QStringLiteral("stock-row"));
        tile->setAccessibleName(stock.name);
        // Product names are shown as stored, even when they contain characters that look like
        // markup.
        tile->titleLabel()->setTextFormat(Qt::PlainText);
        const QString barcode = stock.barcode.value_or(QString()).trimmed();
        const QString quantity = QStringLiteral("الكمية: ") + WarehouseUi::quantityText(stock.quantity);
        // The barcode part and its separator are left out together when the barcode is missing or
        // blank.
        tile->setSubtitle(
            barcode.isEmpty() ? quantity : QStringLiteral("باركود: ") + barcode + QStringLiteral("  |  ") + quantity);
        // This label does use markup, for the bold price above the small caption; only a formatted
        // number is inserted into it.
        auto* end = new QLabel(QStringLiteral("<b>%1</b><br/><small>تعديل / تحويل</small>")
                                   .arg(WarehouseUi::quantityText(stock.priceSell)));
        end->setAlignment(Qt::AlignCenter);
        tile->setTrailing(end);
        // The handler keeps its own copy of the stock, so the sheet opens with the values this row
        // shows.
        connect(tile, &TavlemListTile::tapped, this, [this, stock] { openProductActions(stock); });
        tiles.append(tile);
    }
    m_list->setRows(tiles);
    m_states->setCurrentWidget(stocks.isEmpty() ? m_empty : m_list);
}

// `stock` is a value because the row and its handler may be replaced by a new delivery while the
// sheet is open.
QCoro::Task<void> WarehouseCategoryProductsScreen::openProductActions(WarehouseProductStockModel stock) {
    QPointer<WarehouseCategoryProductsScreen> self(this);
    const bool changed = co_await WarehouseProductSheets::openActions(this, m_repository, m_warehouse, stock,
                                                                      sheetCategory(), m_printRouter);
    // Emitted only when the sheet reports a change and the page still exists; the warehouse page
    // answers it by reloading its categories.
    if (self && changed) emit reloadRequested();
}

QCoro::Task<void> WarehouseCategoryProductsScreen::openAddProduct() {
    QPointer<WarehouseCategoryProductsScreen> self(this);
    // The same exchange as for a row's actions, but without a stock, since the product is yet to
    // be chosen.
    const bool changed =
        co_await WarehouseProductSheets::openAdd(this, m_repository, m_warehouse, sheetCategory(), m_printRouter);
    if (self && changed) emit reloadRequested();
}

WarehouseMovementsScreen::WarehouseMovementsScreen(std::shared_ptr<WarehouseRepository> repository,
                                                   WarehouseModel warehouse, QWidget* parent)
    : WarehousePage(QStringLiteral("سجل ") + warehouse.name, parent), m_repository(std::move(repository)),
      m_warehouse(std::move(warehouse)) {
    setObjectName(QStringLiteral("warehouse-movements-page"));
    // The button shows only a symbol, so it gets a spoken name for screen readers.
    addAction(QStringLiteral("⟳"), [this] { reload(); })->setAccessibleName(QStringLiteral("تحديث"));
    auto* holder = new QWidget(this);
    m_states = new QStackedLayout(holder);
    m_states->addWidget(busyBar(holder));
    m_empty = WarehouseUi::messageState(QStringLiteral("🕘"), QStringLiteral("لا توجد حركات بعد"), holder);
    m_states->addWidget(m_empty);
    m_list = new WarehouseRowList(0, holder);
    m_states->addWidget(m_list);
    m_error = new WarehouseLoadError(QStringLiteral("تعذر تحميل السجل"), holder);
    m_states->addWidget(m_error);
    body()->addWidget(holder, 1);
    // Subscribes once the states and the list exist, as a delivery or a failure switches between
    // them.
    reload();
}

QString WarehouseMovementsScreen::typeLabel(const QString& movementType) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("main_to_warehouse"), QStringLiteral("سحب من الرئيسي")},
        {QStringLiteral("warehouse_to_main"), QStringLiteral("إرجاع للرئيسي")},
        {QStringLiteral("warehouse_to_warehouse"), QStringLiteral("تحويل بين مخازن")},
        {QStringLiteral("warehouse_add"), QStringLiteral("إضافة للمخزن")},
        {QStringLiteral("warehouse_delete"), QStringLiteral("حذف من المخزن")},
        {QStringLiteral("adjustment"), QStringLiteral("تسوية كمية")}};
    // An unknown type is shown by its stored code, so a new kind of movement still gets a title.
    return labels.value(movementType, movementType);
}

// Works on the text alone, with no time zone conversion: "0987-03-05T14:07:33" gives "987-03-05
// 14:07". Seconds and anything after them are dropped, and a text that doesn't begin with this
// pattern gives an empty result.
QString WarehouseMovementsScreen::dateText(const QString& createdAt) {
    static const QRegularExpression stamp(QStringLiteral("^(\\d{1,6})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})"));
    const QRegularExpressionMatch m = stamp.match(createdAt.trimmed());
    if (!m.hasMatch()) return {};
    // The year goes through an integer to lose its leading zeros, while the other parts keep their
    // two digits.
    return QStringLiteral("%1-%2-%3  %4:%5")
        .arg(m.captured(1).toInt())
        .arg(m.captured(2), m.captured(3), m.captured(4), m.captured(5));
}

// Like the reload of the warehouse page: the old context goes first, and the list on screen stays
// until the new subscription answers.
void WarehouseMovementsScreen::reload() {
    delete m_watch;
    m_watch = new QObject(this);
    m_repository->watchWarehouseMovements(
        m_warehouse.id, m_watch, [this](const QList<StockMovementModel>& movements) { show(movements); },
        showFailure(m_shown, m_error, m_states));
}

void WarehouseMovementsScreen::show(const QList<StockMovementModel>& movements) {
    if (m_shown == movements) return;
    m_shown = movements;
    QList<QWidget*> cards;
    // Types without an entry here, such as "warehouse_add" and "adjustment", get the box icon used
    // as the default below.
    static const QHash<QString, QString> icons{{QStringLiteral("main_to_warehouse"), QStringLiteral("↙")},
                                               {QStringLiteral("warehouse_to_main"), QStringLiteral("↗")},
                                               {QStringLiteral("warehouse_to_warehouse"), QStringLiteral("⇄")},
                                               {QStringLiteral("warehouse_delete"), QStringLiteral("🗑")}};
    for (const StockMovementModel& movement : movements) {
        auto* tile = new TavlemListTile(typeLabel(movement.movementType));
        tile->setObjectName(QStringLiteral("movement-card"));
        tile->titleLabel()->setTextFormat(Qt::PlainText);
        QStringList parts;
        // The name comes from the movement's own snapshot; when that is missing or blank, a text
        // for a deleted product takes its place, so the line always has a first part.
        const QString product = movement.productNameSnapshot.value_or(QString()).trimmed();
        parts << (product.isEmpty() ? QStringLiteral("منتج محذوف") : product);
        // Barcode, note and date follow in this order. Blank ones are skipped before joining, so
        // no separator stands next to an empty part; an unreadable date disappears the same way.
        for (const QString& part : {movement.barcodeSnapshot.value_or(QString()).trimmed(),
                                    movement.note.value_or(QString()).trimmed(), dateText(movement.createdAtText)})
            if (!part.isEmpty()) parts << part;
        tile->setSubtitle(parts.join(QStringLiteral(" - ")));
        auto* icon = new QLabel(icons.value(movement.movementType, QStringLiteral("📦")));
        icon->setFont(TavlemTheme::font(20));
        tile->setLeading(icon);
        auto* quantity = new QLabel(WarehouseUi::quantityText(movement.quantity));
        quantity->setFont(TavlemTheme::font(16, QFont::Bold));
        tile->setTrailing(quantity);
        cards.append(tile);
    }
    m_list->setRows(cards);
    // The choice is made on every changed delivery, so the page can go from empty to filled, or
    // recover from an error, without being reopened.
    m_states->setCurrentWidget(movements.isEmpty() ? m_empty : m_list);
}
