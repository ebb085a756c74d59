/*
 * Runs the product page of one inventory category, the sheets opened over it and the product form.
 * The controller's watch delivers products to showProducts, which fills the model, while m_filter
 * is the one state that the search box, mode buttons and chips change before refresh applies it.
 * The sheets are coroutines that wait for an answer and then call the controller, with a QPointer
 * to the page held across the waits because the page may be closed meanwhile. The form only emits
 * signals, and the page reads its fields and saves. In an educational preview, answers from the
 * number sheets and the form are not stored.
 */
#include "features/inventory/inventory_category_products_screen.h"

#include "errors/tavlem_error.h"
#include "features/help/page_tour_surface.h"
#include "features/inventory/inventory_field_text.h"
#include "features/inventory/inventory_help_previews.h"
#include "features/inventory/inventory_products_controller.h"
#include "features/inventory/inventory_suggestion_boxes.h"
#include "features/inventory/warehouses/warehouse_product_sheets.h"
#include "repositories/warehouse_repository.h"
#include "services/barcode_print_service.h"
#include "services/guided_task_events.h"
#include "services/product_pricing_preference.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/window_services.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Keyboard groups: the category's rows, and the app bar's back button.
const QString kBackGroup = QStringLiteral("inventory-products-back");
// The category is part of the name, so focus requests address the rows of this category's page and
// not those of another one.
QString rowsGroup(const QString& category) { return QStringLiteral("inventory-products:") + category; }

// An absent value and one made of spaces both come out as the empty string, so callers need a
// single isEmpty test for "not set".
QString clean(const std::optional<QString>& value) { return value.value_or(QString()).trimmed(); }

using InventoryFieldText::cleanOptional;
using InventoryFieldText::fieldNumber;

// Text that cannot be read as a number counts as 0, so a blank quantity or price on the form is
// saved as 0 and does not stop the save.
double numberOrZero(const QString& text) { return WarehouseUi::readNumber(text).value_or(0.0); }

// A small sheet with one number: "count" (a stocktaking) or "print" (labels).
// None when cancelled; the confirm stays until the number is acceptable.
QCoro::Task<std::optional<double>> askNumber(QWidget* context, bool print, QString initial, QString title,
                                             InventoryHelpBody::Config help) {
    const bool educationalPreview = help.educationalPreview;
    // Prefix for the help targets and the name of the help body: a label sheet gets "print.value"
    // and "print.confirm", a stocktaking "count.value" and "count.confirm". The tour steps find
    // their widgets by these names, so both sides have to change together.
    const QString kind = print ? QStringLiteral("print") : QStringLiteral("count");
    TavlemSheetOptions options;
    options.maxWidth = 480;
    // A preview sheet cannot be dismissed or dragged away, which leaves closing it to the help
    // around it.
    options.isDismissible = !educationalPreview;
    options.enableDrag = !educationalPreview;
    // A named builder: a lambda made inside the awaited call is destroyed twice by GCC.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [=](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setObjectName(print ? QStringLiteral("print-count-dialog") : QStringLiteral("count-dialog"));
        content->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(20, 16, 20, 16);
        auto* heading = new QLabel(title, content);
        heading->setFont(TavlemTheme::font(16, QFont::Bold));
        heading->setTextFormat(Qt::PlainText);
        column->addWidget(heading);
        const QString label = print ? QStringLiteral("عدد الملصقات") : QStringLiteral("الكمية الجديدة");
        column->addWidget(new QLabel(label, content));
        auto* field = new QLineEdit(initial, content);
        field->setObjectName(QStringLiteral("number-field"));
        field->setAccessibleName(label);
        NumberField::attach(field);
        PageHelpTarget::attach(field, kind + QStringLiteral(".value"));
        column->addWidget(field);
        auto* buttons = new QWidget(content);
        PageHelpTarget::attach(buttons, kind + QStringLiteral(".confirm"));
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        auto* cancel = new QPushButton(QStringLiteral("إلغاء"), buttons);
        auto* confirm = new QPushButton(print ? QStringLiteral("طباعة") : QStringLiteral("تطبيق"), buttons);
        confirm->setObjectName(QStringLiteral("number-confirm"));
        confirm->setProperty(TavlemTheme::kSolidProperty, true);
        row->addWidget(cancel);
        row->addWidget(confirm);
        column->addWidget(buttons);
        // Finishing without a value is what marks a cancel. The answer is then an invalid
        // QVariant, which becomes nullopt below.
        QObject::connect(cancel, &QPushButton::clicked, sheet, [sheet, content, educationalPreview] {
            if (!inventoryHelpBlocked(content, educationalPreview)) sheet->finish();
        });
        // Shared by the button and the Enter key, so both apply the same checks. A refused value
        // just returns and leaves the sheet open for correction. For a stocktaking "0" and "2.5"
        // both pass; for labels both are refused, since copies must be a whole number above zero.
        const auto submit = [sheet, content, field, print, educationalPreview] {
            if (inventoryHelpBlocked(content, educationalPreview)) return;
            bool ok = false;
            const double value = field->text().trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(value) || value < 0) return;
            if (print && (value <= 0 || value != std::floor(value))) return;
            sheet->finish(value);
        };
        QObject::connect(confirm, &QPushButton::clicked, sheet, submit);
        QObject::connect(field, &QLineEdit::returnPressed, sheet, submit);
        return new InventoryHelpBody(kind, content, help);
    };
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, options);
    if (!answer.isValid() || answer.isNull()) co_return std::nullopt;
    co_return answer.toDouble();
}
} // namespace

// The base class is initialised before the members, so options.categoryName is read before options
// is moved into m_options. From there on the body has to use m_options, as the parameter has been
// moved from.
InventoryCategoryProductsScreen::InventoryCategoryProductsScreen(
    std::shared_ptr<InventoryProductsController> controller, std::shared_ptr<WarehouseRepository> warehouses,
    Options options, QWidget* parent)
    : WarehousePage(options.categoryName, parent), m_controller(std::move(controller)),
      m_warehouses(std::move(warehouses)), m_options(std::move(options)) {
    setObjectName(QStringLiteral("category-products-page"));
    m_filter.category = m_options.categoryName;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("products-search"));
    m_search->setPlaceholderText(QStringLiteral("🔍 بحث..."));
    m_search->setAccessibleName(QStringLiteral("بحث..."));
    PageHelpTarget::attach(m_search, QStringLiteral("products.search"));
    body()->addWidget(m_search);

    auto* modes = new QWidget(this);
    PageHelpTarget::attach(modes, QStringLiteral("products.mode"));
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    m_allMode = new QPushButton(QStringLiteral("كل المنتجات"), modes);
    m_classMode = new QPushButton(QStringLiteral("التصنيفات"), modes);
    for (QPushButton* mode : {m_allMode, m_classMode}) {
        mode->setCheckable(true);
        // Auto-exclusive buttons with the same parent uncheck each other, so exactly one mode
        // stays checked without a button group.
        mode->setAutoExclusive(true);
        mode->setStyleSheet(
            QStringLiteral("QPushButton { padding: 8px; border: 1px solid #cfd8e6; background: white; }"
                           "QPushButton:checked { background: #1e63d6; color: white; }"));
        modeRow->addWidget(mode, 1);
    }
    m_allMode->setObjectName(QStringLiteral("mode-all"));
    m_classMode->setObjectName(QStringLiteral("mode-classifications"));
    m_allMode->setChecked(true);
    // Going back to all products drops the classification and the group as well. Otherwise a
    // choice made on bars that are no longer shown would stay in the filter.
    connect(m_allMode, &QPushButton::clicked, this, [this] {
        m_filter.byClassification = false;
        m_filter.classification.reset();
        m_filter.group.reset();
        rebuildBars();
        refresh();
    });
    // A checked button still emits clicked, so pressing this mode again while it is active removes
    // the group but keeps the chosen classification.
    connect(m_classMode, &QPushButton::clicked, this, [this] {
        m_filter.byClassification = true;
        m_filter.group.reset();
        rebuildBars();
        refresh();
    });
    body()->addWidget(modes);
    m_bars = new QWidget(this);
    // Given the widget as its parent, the layout installs itself on it. That is the layout
    // rebuildBars later fetches through m_bars->layout() to fill and empty.
    new QVBoxLayout(m_bars);
    m_bars->layout()->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(m_bars);

    m_model = new InventoryProductListModel(this);
    m_model->setFilter(m_filter);
    m_list = new InventoryProductRows(m_model, 80, this);
    m_list->setObjectName(QStringLiteral("products-list"));
    // The handler starts a coroutine and does not wait for it. Its product parameter is taken by
    // value and kept in the coroutine frame, so a list delivered while the sheet is open does not
    // change the product the sheet works on.
    connect(m_list, &InventoryProductRows::rowTapped, this,
            [this](int row) { showAddOrEditProductDialog(m_model->productAt(row)); });
    connect(m_list, &InventoryProductRows::rowHeld, this,
            [this](int row) { openProductOptions(m_model->productAt(row)); });
    PageHelpTarget::attach(m_list, QStringLiteral("products.list"));
    // The rows are reused tiles inside the list: they carry its group wherever they scroll to.
    KeyboardNavigationGroup::mark(m_list, rowsGroup(m_options.categoryName));
    KeyboardNavigationGroup::mark(backButton(), kBackGroup);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("products-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #777;"));
    // The list and the label have the same stretch and refresh shows one of them at a time, so
    // whichever is visible fills the space above the add button.
    body()->addWidget(m_list, 1);
    body()->addWidget(m_empty, 1);
    m_empty->hide();

    m_add = new QPushButton(QStringLiteral("+"), this);
    m_add->setObjectName(QStringLiteral("products-add"));
    m_add->setAccessibleName(QStringLiteral("إضافة منتج"));
    m_add->setToolTip(QStringLiteral("إضافة منتج"));
    m_add->setFont(TavlemTheme::font(22, QFont::Bold));
    m_add->setProperty(TavlemTheme::kSolidProperty, true);
    PageHelpTarget::attach(m_add, QStringLiteral("products.add"));
    connect(m_add, &QPushButton::clicked, this, [this] {
        // No product means adding: the form then opens empty, without its print and delete
        // buttons.
        if (!inventoryHelpBlocked(this, m_options.educationalPreview)) showAddOrEditProductDialog(std::nullopt);
    });
    auto* addRow = new QHBoxLayout();
    addRow->addStretch();
    addRow->addWidget(m_add);
    body()->addLayout(addRow);

    // The query is trimmed and lowercased here once, so a search for "  Tea " reaches the filter
    // as "tea".
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter.query = text.trimmed().toLower();
        refresh();
    });
    rebuildBars();
    refresh(); // the waiting state until the first list arrives
    // The page's own tour runs over everything above; a preview of one of its
    // sheets leaves the page as it is.
    const bool pageTour = m_options.educationalPreview && m_options.initialPreviewAction.isEmpty();
    setBody(new PageTourSurface(body()->parentWidget(),
                                {.steps = inventoryDetailHelpSteps(QStringLiteral("products")),
                                 .controllerTitle = QStringLiteral("دليل منتجات القسم"),
                                 .launcher = &showInventoryHelpPreview,
                                 .name = QStringLiteral("products"),
                                 .educationalPreview = pageTour,
                                 .onExitAllHelp = m_options.onExitAllHelp,
                                 .parentTitle = m_options.parentTitle,
                                 .canStart = true,
                                 .onController = {},
                                 .previewSubtitle = QStringLiteral("معاينة تعليمية • منتجات القسم")},
                                this));
    // Registered after the widgets are built, because showProducts touches the model, the bars,
    // the list and the empty label. The page is passed along with the callback, which captures
    // this and must not run after the page is gone.
    m_controller->watchCategoryProducts(this, m_options.categoryName,
                                        [this](const QList<ProductModel>& products) { showProducts(products); });
    // After the first frame, once the page is on its stack: the arrow keys start in the list.
    if (!m_options.educationalPreview)
        QTimer::singleShot(0, this, [this] {
            KeyboardNavigationHost::focusGroup(this, rowsGroup(m_options.categoryName));
            leaveEmptyList();
        });
}

// Takes in each delivered list. The order matters: the model is filled first because rebuildBars
// counts from it, and m_delivered is set before refresh so that an empty list shows its message
// and not the waiting sign.
void InventoryCategoryProductsScreen::showProducts(const QList<ProductModel>& products) {
    m_model->setProducts(products);
    // The page's preview shows the view by classification with the first one
    // chosen, so that its tour reaches the classification and group bars.
    if (!m_delivered && m_options.educationalPreview && m_options.initialPreviewAction.isEmpty()) {
        QList<std::optional<QString>> classifications;
        for (const ProductModel& product : m_model->products()) classifications << product.classificationName;
        const QStringList values = InventoryProductFilter::distinctCleanValues(classifications);
        // With no classification among the products the preview stays on all products, and no
        // classification is chosen.
        m_filter.byClassification = !values.isEmpty();
        if (!values.isEmpty()) m_filter.classification = values.first();
    }
    m_delivered = true;
    rebuildBars();
    refresh();
    runInitialPreviewWhenReady();
}

// A preview needs both the first delivery and a visible page, and either can come last. Both
// places therefore call runInitialPreviewWhenReady, which returns until the two conditions hold.
void InventoryCategoryProductsScreen::showEvent(QShowEvent* event) {
    WarehousePage::showEvent(event);
    runInitialPreviewWhenReady();
}

// Gives the sheets the same help settings as the page, so a sheet opened from a preview is a
// preview too and its exit callback leads to the same place.
InventoryHelpBody::Config InventoryCategoryProductsScreen::sheetHelp() const {
    return {.educationalPreview = m_options.educationalPreview,
            .onExitAllHelp = m_options.onExitAllHelp,
            .parentTitle = m_options.parentTitle,
            .onDispose = {}};
}

void InventoryCategoryProductsScreen::runInitialPreviewWhenReady() {
    if (m_options.initialPreviewAction.isEmpty() || !m_delivered || !isVisible()) return;
    // Emptying the option makes the preview run once, although showEvent and showProducts can both
    // call again. It happens only after m_delivered is set, so showProducts cannot take the
    // emptied option for the page's own tour, which it sets up on the first delivery only.
    const QString action = std::exchange(m_options.initialPreviewAction, {});
    // After the frame: the page is on its stack before a sheet opens over it.
    QTimer::singleShot(0, this, [self = QPointer<InventoryCategoryProductsScreen>(this), action] {
        // The page was visible when the timer was set, but it can be hidden or closed before the
        // timer fires.
        if (!self || !self->isVisible()) return;
        // The coroutine lambda captures nothing and gets its state as parameters. Parameters are
        // copied into the coroutine frame, while captures would live in the temporary lambda
        // object, which is destroyed at the end of this statement, long before the sheet is
        // answered.
        [](QPointer<InventoryCategoryProductsScreen> page, QString section) -> QCoro::Task<void> {
            const QList<ProductModel>& known = page->m_model->products();
            // Copied out of the list because a new delivery can replace the model's products while
            // a sheet is open. In an empty category there is no first product, so only
            // "productAdd" opens a sheet and any other action goes straight on to leaving the
            // page.
            const std::optional<ProductModel> first =
                known.isEmpty() ? std::nullopt : std::optional<ProductModel>(known.first());
            if (section == u"productAdd")
                co_await page->showAddOrEditProductDialog(std::nullopt);
            else if (first && section == u"productEdit")
                co_await page->showAddOrEditProductDialog(first);
            else if (first && section == u"productMenu")
                co_await page->openProductOptions(*first);
            else if (first && section == u"count")
                co_await page->showJardDialog(*first);
            else if (first && section == u"print")
                co_await page->showPrintCountDialog(first->barcode.value_or(QString()), *first);
            // The page was opened only to show this one sheet, so it goes back by itself
            // afterwards, unless it has already been closed or hidden.
            if (page && page->isVisible()) page->requestBack();
        }(self, action);
    });
}

// Applies m_filter and picks one of three states: before the first delivery the label shows the
// waiting sign, with no rows left it shows the empty message, and otherwise the list is shown. A
// query that matches none of 12 products gives rowCount 0 and so counts as empty too.
void InventoryCategoryProductsScreen::refresh() {
    m_model->setFilter(m_filter);
    const bool empty = m_delivered && m_model->rowCount() == 0;
    m_empty->setText(m_delivered ? QStringLiteral("لا توجد منتجات في هذا القسم") : QStringLiteral("…"));
    m_list->setVisible(!empty && m_delivered);
    m_empty->setVisible(empty || !m_delivered);
    leaveEmptyList();
}

// A list without rows has nothing for the arrow keys to land on, so the focus goes to the back
// button. Nothing happens before the first delivery, when an empty model only means that the
// products are still to come.
void InventoryCategoryProductsScreen::leaveEmptyList() {
    if (m_delivered && m_model->rowCount() == 0)
        KeyboardNavigationHost::focusGroup(this, kBackGroup, rowsGroup(m_options.categoryName));
}

// Builds one scrolling row of chips, where nullopt stands for all values. With the values A and B
// and B chosen, the chips are the all label, A and B, with B checked; with nothing chosen, nullopt
// equals nullopt and the first chip is checked. The choose callback gets the option of the clicked
// chip.
QWidget* InventoryCategoryProductsScreen::chipRow(const QString& allLabel, const QStringList& values,
                                                  const std::optional<QString>& chosen,
                                                  std::function<void(std::optional<QString>)> choose) {
    auto* scroll = new QScrollArea(m_bars);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(48);
    // Created without a parent, since setWidget below hands it to the scroll area, which then owns
    // it.
    auto* canvas = new QWidget();
    // Laid out from the left edge, the chip for all values first.
    canvas->setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(0, 4, 0, 4);
    // A button group is exclusive by default, so checking one chip unchecks the others in this row
    // only. The classification and group rows do not affect each other.
    auto* chips = new QButtonGroup(canvas);
    QList<std::optional<QString>> options{std::nullopt};
    for (const QString& value : values) options << value;
    for (const std::optional<QString>& option : options) {
        auto* chip = new QPushButton(option.value_or(allLabel), canvas);
        chip->setObjectName(QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setChecked(option == chosen);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid #cfd8e6; border-radius: 14px; "
                           "padding: 4px 12px; background: white; }"
                           "QPushButton:checked { background: #dbe8fd; font-weight: bold; }"));
        chips->addButton(chip);
        // Both captures are copies, because the click comes long after chipRow has returned and
        // its parameters and loop variable are gone.
        connect(chip, &QPushButton::clicked, this, [choose, option] { choose(option); });
        row->addWidget(chip);
    }
    row->addStretch();
    scroll->setWidget(canvas);
    return scroll;
}

// Brings the mode buttons and chip bars in line with m_filter and the current products. Callers
// change m_filter first, then call this, then refresh. The bars are built anew on each call, so no
// pointer to a bar or chip may be kept between calls.
void InventoryCategoryProductsScreen::rebuildBars() {
    const QList<ProductModel>& products = m_model->products();
    QList<std::optional<QString>> classifications;
    for (const ProductModel& product : products) classifications << product.classificationName;
    // Counts products that have a classification, not the classifications themselves: three
    // products in A, one in B and two without any give 4.
    const int classified = static_cast<int>(std::count_if(products.begin(), products.end(), [](const ProductModel& p) {
        return !clean(p.classificationName).isEmpty();
    }));
    m_classMode->setText(classified > 0 ? QStringLiteral("التصنيفات (%1)").arg(classified)
                                        : QStringLiteral("التصنيفات"));
    // The filter can change without a click, as in the page's preview, so the buttons follow it
    // here. setChecked does not emit clicked, so the mode handlers are not entered again.
    m_allMode->setChecked(!m_filter.byClassification);
    m_classMode->setChecked(m_filter.byClassification);
    QLayout* bars = m_bars->layout();
    // takeAt hands the layout item to the caller, who has to delete it. The widget itself goes
    // through deleteLater because this often runs inside the clicked signal of a chip on the very
    // bar being removed, and deleting that chip at once would destroy the sender while it is still
    // emitting.
    while (QLayoutItem* item = bars->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (!m_filter.byClassification) return;
    const QStringList values = InventoryProductFilter::distinctCleanValues(classifications);
    if (values.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("لا توجد تصنيفات داخل هذا القسم"), m_bars);
        none->setObjectName(QStringLiteral("no-classifications"));
        bars->addWidget(none);
        return;
    }
    auto* classBar =
        chipRow(QStringLiteral("كل التصنيفات"), values, m_filter.classification, [this](std::optional<QString> value) {
            m_filter.classification = value;
            // A group is offered within one classification, so a group chosen under the previous
            // one would filter the new one by a name its bar may not even show.
            m_filter.group.reset();
            rebuildBars();
            refresh();
        });
    classBar->setObjectName(QStringLiteral("classification-bar"));
    PageHelpTarget::attach(classBar, QStringLiteral("products.classifications"));
    bars->addWidget(classBar);
    // Groups are listed for a chosen classification only; with the all chip checked there is no
    // second bar.
    if (!m_filter.classification) return;
    QList<std::optional<QString>> groups;
    // Names are trimmed before the comparison, so a product stored with " A " still adds its group
    // to the bar of classification A.
    for (const ProductModel& product : products)
        if (clean(product.classificationName) == *m_filter.classification) groups << product.groupName;
    const QStringList groupValues = InventoryProductFilter::distinctCleanValues(groups);
    if (groupValues.isEmpty()) return;
    auto* groupBar =
        chipRow(QStringLiteral("كل المجموعات"), groupValues, m_filter.group, [this](std::optional<QString> value) {
            m_filter.group = value;
            rebuildBars();
            refresh();
        });
    groupBar->setObjectName(QStringLiteral("group-bar"));
    PageHelpTarget::attach(groupBar, QStringLiteral("products.groups"));
    bars->addWidget(groupBar);
}

// Shows the actions for one product and starts the chosen one. The sheet answers with the target
// name of the pressed button, and the next sheet opens only after this one has been answered, so
// the two are not stacked on each other.
QCoro::Task<void> InventoryCategoryProductsScreen::openProductOptions(ProductModel product) {
    TavlemSheetOptions options;
    options.isDismissible = !m_options.educationalPreview;
    options.enableDrag = !m_options.educationalPreview;
    const bool preview = m_options.educationalPreview;
    const InventoryHelpBody::Config help = sheetHelp();
    QPointer<InventoryCategoryProductsScreen> self(this);
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [preview, help](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setObjectName(QStringLiteral("product-options"));
        content->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(16, 12, 16, 12);
        // The second string serves as object name, help target and answer of the sheet at once.
        // The comparisons after the wait have to use the same strings, or the button closes the
        // sheet without any action.
        const QList<std::pair<QString, QString>> entries{
            {QStringLiteral("جرد (تعديل الكمية)"), QStringLiteral("productMenu.count")},
            {QStringLiteral("تعديل المنتج"), QStringLiteral("productMenu.edit")},
            {QStringLiteral("طباعة الباركود"), QStringLiteral("productMenu.print")},
            {QStringLiteral("حذف المنتج"), QStringLiteral("productMenu.delete")}};
        for (const auto& [text, target] : entries) {
            auto* option = new QPushButton(text, content);
            option->setObjectName(target);
            if (target.endsWith(QStringLiteral("delete"))) option->setStyleSheet(QStringLiteral("color: #c62828;"));
            PageHelpTarget::attach(option, target);
            QObject::connect(option, &QPushButton::clicked, sheet, [sheet, content, target, preview] {
                if (!inventoryHelpBlocked(content, preview)) sheet->finish(target);
            });
            column->addWidget(option);
        }
        return new InventoryHelpBody(QStringLiteral("productMenu"), content, help);
    };
    const QVariant choice = co_await showTavlemModalBottomSheet(this, builder, options);
    // The page may have been destroyed while the sheet was open, so no member is touched before
    // this check.
    if (!self) co_return;
    // A sheet closed without a choice gives an empty string, which matches none of the targets,
    // and the coroutine ends.
    const QString target = choice.toString();
    if (target == QLatin1String("productMenu.count"))
        co_await showJardDialog(product);
    else if (target == QLatin1String("productMenu.edit"))
        co_await showAddOrEditProductDialog(product);
    else if (target == QLatin1String("productMenu.print"))
        co_await printFromOptions(product);
    else if (target == QLatin1String("productMenu.delete"))
        co_await confirmDelete(product);
}

// Stocktaking for one product. The field starts with the present quantity and the answer replaces
// it: with 10 stored, entering 7 passes 7 to updateCount and not a difference of -3.
QCoro::Task<void> InventoryCategoryProductsScreen::showJardDialog(ProductModel product) {
    QPointer<InventoryCategoryProductsScreen> self(this);
    const QString initial = fieldNumber(product.count);
    const QString title = QStringLiteral("جرد: ") + product.name;
    const std::optional<double> counted = co_await askNumber(this, false, initial, title, sheetHelp());
    if (!self || !counted || m_options.educationalPreview) co_return;
    try {
        co_await m_controller->updateCount(product, *counted);
    } catch (const std::exception& error) {
        // The page is checked again here because it can also disappear during updateCount. The
        // error then has no bar to be shown in and is dropped.
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر تطبيق الجرد: ") + errorText(error));
    }
}

// The barcode comes as its own parameter because the product can still be the copy from before a
// barcode was generated, with none of its own.
QCoro::Task<void> InventoryCategoryProductsScreen::showPrintCountDialog(QString barcode, ProductModel product) {
    QPointer<InventoryCategoryProductsScreen> self(this);
    const QString title = QStringLiteral("طباعة ملصقات: ") + product.name;
    const std::optional<double> copies = co_await askNumber(this, true, QStringLiteral("1"), title, sheetHelp());
    if (!self || !copies || m_options.educationalPreview || *copies <= 0) co_return;
    try {
        // The number sheet accepts only whole numbers for labels, so the conversion to int has no
        // fraction to cut off.
        const QList<BarcodePrintItem> items{{product.name, barcode, product.priceSell, static_cast<int>(*copies)}};
        BarcodePrintService labels(*m_options.printRouter);
        co_await labels.printBarcodes(items);
    } catch (const std::exception& error) {
        TopBarNotice::of(self).showError(QStringLiteral("تعذرت الطباعة: ") + errorText(error));
    }
}

// Prints from the options sheet, first giving the product a barcode if it has none. The new
// barcode is saved before the label count is asked for, so labels are not printed for a barcode
// that could not be stored; refusing it or a failure ends the whole action.
QCoro::Task<void> InventoryCategoryProductsScreen::printFromOptions(ProductModel product) {
    QPointer<InventoryCategoryProductsScreen> self(this);
    QString barcode = product.barcode.value_or(QString());
    if (barcode.isEmpty()) {
        const bool generate = co_await WarehouseUi::ask(
            this, QStringLiteral("توليد باركود"),
            QStringLiteral("هذا المنتج ليس له باركود. هل تريد توليد باركود تلقائي (8 أرقام) له الآن؟"),
            QStringLiteral("إلغاء"), QStringLiteral("توليد وطباعة"));
        if (!generate || !self) co_return;
        try {
            barcode = co_await m_warehouses->freeGeneratedBarcode();
            // The save takes a complete product, so the barcode is set on a copy of it and the
            // other values go back as they were.
            ProductModel copy = product;
            copy.barcode = barcode;
            co_await m_controller->saveProduct(product.documentId, copy);
        } catch (const std::exception& error) {
            if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر حفظ الباركود: ") + errorText(error));
            co_return;
        }
        if (!self) co_return;
        TopBarNotice::of(self).showSuccess(QStringLiteral("تم توليد الباركود بنجاح ✅"));
    }
    co_await showPrintCountDialog(barcode, product);
}

// Stores a freshly generated barcode for the print button of the form. The result is true only
// after a successful save, and the caller prints on true alone; the other outcomes have already
// shown their own message.
QCoro::Task<bool> InventoryCategoryProductsScreen::saveGeneratedBarcode(QString barcode, ProductModel product) {
    if (product.documentId.value_or(QString()).isEmpty()) {
        TopBarNotice::of(this).showError(QStringLiteral("تعذر حفظ الباركود: المنتج غير محفوظ بعد"));
        co_return false;
    }
    // The copy starts from the product as it was when the form opened, so other edits typed into
    // the form since then are not saved along with the barcode.
    ProductModel copy = product;
    copy.barcode = barcode;
    const QPointer<InventoryCategoryProductsScreen> self(this);
    try {
        co_await m_controller->saveProduct(product.documentId, copy);
    } catch (const std::exception& error) {
        TopBarNotice::of(self).showError(QStringLiteral("تعذر حفظ الباركود: ") + errorText(error));
        co_return false;
    }
    TopBarNotice::of(self).showSuccess(QStringLiteral("تم توليد وحفظ الباركود بنجاح"));
    co_return true;
}

// Asks first and then deletes. It returns nothing, so a caller cannot tell a refusal or a failure
// from a deletion. The row is not removed here either: the list changes when the controller's
// watch delivers products again.
QCoro::Task<void> InventoryCategoryProductsScreen::confirmDelete(ProductModel product) {
    QPointer<InventoryCategoryProductsScreen> self(this);
    const bool yes =
        co_await WarehouseUi::ask(this, QStringLiteral("تأكيد الحذف"),
                                  QStringLiteral("هل تريد حذف المنتج: \"") + product.name + QStringLiteral("\" ؟"),
                                  QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    if (!yes || !self) co_return;
    const QString id = product.documentId.value_or(QString());
    if (id.isEmpty()) {
        TopBarNotice::of(self).showError(QStringLiteral("لا يمكن حذف منتج بدون رقم تعريف"));
        co_return;
    }
    try {
        co_await m_controller->deleteProduct(id);
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر الحذف: ") + errorText(error));
    }
}

// Opens the form for adding (no product) or editing and saves once it closes with true. The form
// stays passive: this coroutine reads its fields after the sheet has been answered, builds the
// product and passes it to the controller.
QCoro::Task<void> InventoryCategoryProductsScreen::showAddOrEditProductDialog(std::optional<ProductModel> editProduct) {
    QPointer<InventoryCategoryProductsScreen> self(this);
    // Looked up before the first wait, while the page is certainly there. The event after the save
    // can then be sent even if the page has been closed by that time.
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    const bool preview = m_options.educationalPreview;
    // A preview always includes the wholesale field and does not wait for the stored preference.
    const bool wholesale = preview ? true : co_await ProductPricingPreference::load();
    if (!self) co_return;
    TavlemSheetOptions options;
    options.maxWidth = 640;
    options.isDismissible = !preview;
    options.enableDrag = !preview;
    // Declared outside the builder, which captures it by reference and fills it in, because the
    // fields are read after the wait. The reference stays valid since this coroutine's frame lives
    // on while the sheet is open.
    QPointer<InventoryProductForm> form;
    const InventoryHelpBody::Config help = sheetHelp();
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [&, editProduct,
                                                                 help](TavlemBottomSheet* sheet) -> QWidget* {
        form = new InventoryProductForm(m_warehouses, editProduct, wholesale, preview, sheet);
        connect(form, &InventoryProductForm::closeRequested, sheet, [sheet](bool save) { sheet->finish(save); });
        // The form creates its delete and print buttons only when editing, so these two signals
        // arrive only when editProduct holds a value and may be dereferenced.
        connect(form, &InventoryProductForm::deleteRequested, sheet, [self, sheet, editProduct]() -> void {
            [](QPointer<InventoryCategoryProductsScreen> page, QPointer<TavlemBottomSheet> open,
               ProductModel product) -> QCoro::Task<void> {
                if (page) co_await page->confirmDelete(product);
                // The form closes after the question whatever the answer was, and false means that
                // nothing typed into it is saved.
                if (open) open->finish(false);
            }(self, sheet, *editProduct);
        });
        // The form pointer is captured by copy, which works only because it was assigned above; a
        // copy made earlier would be null.
        connect(form, &InventoryProductForm::printRequested, sheet, [self, editProduct, form]() -> void {
            [](QPointer<InventoryCategoryProductsScreen> page, QPointer<InventoryProductForm> typed,
               ProductModel product) -> QCoro::Task<void> {
                if (!page || !typed) co_return;
                // The barcode now in the field is the one printed, even if it has not been saved
                // yet. The name and price on the label come from the product as it was when the
                // form opened.
                QString barcode = typed->barcodeField()->text().trimmed();
                if (barcode.isEmpty()) {
                    const bool generate = co_await WarehouseUi::ask(
                        typed, QStringLiteral("توليد باركود"),
                        QStringLiteral("هذا المنتج ليس له باركود. هل تريد توليد باركود تلقائي (8 أرقام) له الآن؟"),
                        QStringLiteral("إلغاء"), QStringLiteral("توليد وطباعة"));
                    if (!generate || !page) co_return;
                    try {
                        barcode = co_await page->m_warehouses->freeGeneratedBarcode();
                    } catch (const std::exception& error) {
                        TopBarNotice::of(typed).showError(QStringLiteral("تعذر حفظ الباركود: ") + errorText(error));
                        co_return;
                    }
                    // The field has to show the new barcode because a later save of the form reads
                    // it from there. Left blank, that save would write the product back without
                    // the barcode stored just below.
                    if (typed) typed->barcodeField()->setText(barcode);
                    if (!page || !co_await page->saveGeneratedBarcode(barcode, product)) co_return;
                }
                if (page) co_await page->showPrintCountDialog(barcode, product);
            }(self, form, *editProduct);
        });
        return new InventoryHelpBody(editProduct ? QStringLiteral("productEdit") : QStringLiteral("productAdd"), form,
                                     help);
    };
    const QVariant result = co_await showTavlemModalBottomSheet(this, builder, options);
    // Closing the sheet in any way other than the save button gives false or an invalid value, and
    // both end here. The form pointer is tested too, as its fields are read next.
    if (!self || preview || !result.toBool() || !form) co_return;

    const QString name = form->nameField()->text().trimmed();
    if (name.isEmpty()) co_return;
    try {
        ProductModel product;
        product.userId = m_options.scopeId;
        product.name = name;
        product.categoryName = m_options.categoryName;
        product.classificationName = cleanOptional(form->classificationField()->text());
        // A group exists only inside a classification: with the classification left blank, a group
        // typed as "X" is dropped and not saved.
        product.groupName = product.classificationName ? cleanOptional(form->groupField()->text()) : std::nullopt;
        product.barcode = cleanOptional(form->barcodeField()->text());
        product.count = numberOrZero(form->countField()->text());
        product.priceBuy = numberOrZero(form->buyField()->text());
        product.priceSell = numberOrZero(form->sellField()->text());
        if (wholesale) {
            // A blank wholesale price stays absent, unlike the other prices, which become 0. Text
            // that is not a number throws into the catch below, so nothing of the product is
            // saved.
            const QString text = form->wholesaleField()->text().trimmed();
            if (!text.isEmpty()) {
                bool ok = false;
                product.priceWholesale = text.toDouble(&ok);
                if (!ok) throw InvalidArgumentError(QStringLiteral("سعر الجملة يجب أن يكون رقمًا لا يقل عن صفر"));
            }
        } else {
            // Without wholesale pricing the form has no such field, so a price already known is
            // carried over from the edited product or the chosen suggestion. Otherwise each save
            // in this mode would erase it.
            product.priceWholesale = editProduct      ? editProduct->priceWholesale
                                     : form->chosen() ? form->chosen()->priceWholesale
                                                      : std::nullopt;
        }
        // The id is settled in three steps: the edited product's own, then that of the chosen
        // catalogue suggestion, then a new UUID. Adding by way of a suggestion that has an id
        // therefore saves under that id and does not create a second one.
        QString id = editProduct ? editProduct->documentId.value_or(QString()) : QString();
        if (id.isEmpty() && form->chosen()) id = form->chosen()->documentId.value_or(QString());
        if (id.isEmpty()) id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The controller returns the id the product was really stored under, which can differ from
        // the one passed in. The event below reports the returned id, and a difference after
        // adding is announced as a restored product.
        const QString stored = co_await m_controller->saveProduct(id, product);
        if (!editProduct) {
            if (events)
                events->emitEvent(GuidedTaskEventType::productCreated,
                                  {{QStringLiteral("id"), stored},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("category"), m_options.categoryName}});
            if (stored != id && self)
                TopBarNotice::of(self).showSuccess(QStringLiteral("تمت استعادة المنتج المحذوف وتحديث بياناته"));
        }
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر الحفظ: ") + errorText(error));
    }
}

// Builds the fields from the edited product, or from a default one when adding. Nothing is saved
// here: the buttons only emit signals, and each click first passes the help check so that a
// running tour cannot trigger them.
InventoryProductForm::InventoryProductForm(std::shared_ptr<WarehouseRepository> warehouses,
                                           std::optional<ProductModel> editProduct, bool wholesalePricing,
                                           bool educationalPreview, QWidget* parent)
    : QWidget(parent), m_preview(educationalPreview) {
    setObjectName(QStringLiteral("product-form"));
    setLayoutDirection(Qt::RightToLeft);
    const bool editing = editProduct.has_value();
    const ProductModel product = editProduct.value_or(ProductModel{});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 12);
    auto* header = new QWidget(this);
    PageHelpTarget::attach(header, QStringLiteral("product.actions"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* close = new QPushButton(QStringLiteral("✕"), header);
    close->setToolTip(QStringLiteral("إغلاق"));
    close->setAccessibleName(QStringLiteral("إغلاق"));
    close->setFocusPolicy(Qt::NoFocus); // the form opens in the name field; Escape closes it
    headerRow->addWidget(close);
    auto* title = new QLabel(editing ? QStringLiteral("تعديل المنتج") : QStringLiteral("إضافة منتج"), header);
    title->setFont(TavlemTheme::font(17, QFont::Bold));
    headerRow->addWidget(title, 1);
    if (editing) {
        auto* print = new QPushButton(QStringLiteral("🖨"), header);
        print->setObjectName(QStringLiteral("form-print"));
        print->setToolTip(QStringLiteral("طباعة الباركود"));
        print->setAccessibleName(QStringLiteral("طباعة الباركود"));
        auto* remove = new QPushButton(QStringLiteral("🗑"), header);
        remove->setObjectName(QStringLiteral("form-delete"));
        remove->setToolTip(QStringLiteral("حذف المنتج"));
        remove->setAccessibleName(QStringLiteral("حذف المنتج"));
        remove->setStyleSheet(QStringLiteral("color: #c62828;"));
        headerRow->addWidget(print);
        headerRow->addWidget(remove);
        connect(print, &QPushButton::clicked, this, [this] {
            if (!inventoryHelpBlocked(this, m_preview)) emit printRequested();
        });
        connect(remove, &QPushButton::clicked, this, [this] {
            if (!inventoryHelpBlocked(this, m_preview)) emit deleteRequested();
        });
    }
    column->addWidget(header);

    // Adds a label and its line edit to the end of the column, so the order of the calls below is
    // the order of the fields on the form.
    const auto field = [&](const QString& label, const QString& text, const QString& target, const QString& hint = {}) {
        column->addWidget(new QLabel(label, this));
        auto* edit = new QLineEdit(text, this);
        edit->setAccessibleName(label);
        edit->setPlaceholderText(hint);
        PageHelpTarget::attach(edit, target);
        column->addWidget(edit);
        return edit;
    };
    m_name = field(QStringLiteral("اسم المنتج"), product.name, QStringLiteral("product.name"));
    m_name->setObjectName(QStringLiteral("form-name"));
    // Remembers the place right after the name field for the suggestion box, which can be created
    // only later because it also needs the barcode field. The header, the name label and the name
    // edit make 3 items, so the box goes in at index 3, ahead of the classification label.
    const int catalogueAt = column->count();
    m_classification = field(QStringLiteral("التصنيف (اختياري)"), product.classificationName.value_or(QString()),
                             QStringLiteral("product.classification"));
    m_group = field(QStringLiteral("المجموعة (اختيارية)"), product.groupName.value_or(QString()),
                    QStringLiteral("product.group"));
    m_barcode = new WarehouseBarcodeField(this);
    // A scan would fill the field without any button being clicked, so the barcode field gets the
    // same help check as the buttons.
    m_barcode->setScanBlocked([this] { return inventoryHelpBlocked(this, m_preview); });
    m_barcode->field()->setText(product.barcode.value_or(QString()));
    PageHelpTarget::attach(m_barcode, QStringLiteral("product.barcode"));
    column->addWidget(m_barcode);
    m_count = field(QStringLiteral("الكمية"), fieldNumber(product.count), QStringLiteral("product.count"),
                    QStringLiteral("مثال: 10"));
    m_count->setObjectName(QStringLiteral("form-count"));
    NumberField::attach(m_count);
    m_buy = NumberField::attach(field(QStringLiteral("سعر الشراء"), fieldNumber(product.priceBuy),
                                      QStringLiteral("product.buy"), QStringLiteral("مثال: 9.50")));
    // The field exists only with wholesale pricing, so code that uses m_wholesale has to allow for
    // its absence, as choose does.
    if (wholesalePricing)
        m_wholesale =
            NumberField::attach(field(QStringLiteral("سعر البيع جملة (اختياري)"),
                                      product.priceWholesale ? fieldNumber(*product.priceWholesale) : QString(),
                                      QStringLiteral("product.wholesale")));
    m_sell = field(wholesalePricing ? QStringLiteral("سعر البيع قطاعي") : QStringLiteral("سعر البيع"),
                   fieldNumber(product.priceSell), QStringLiteral("product.sell"), QStringLiteral("مثال: 12.00"));
    m_sell->setObjectName(QStringLiteral("form-sell"));
    NumberField::attach(m_sell);

    auto* buttons = new QWidget(this);
    PageHelpTarget::attach(buttons, QStringLiteral("product.save"));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), buttons);
    auto* save = new QPushButton(QStringLiteral("حفظ"), buttons);
    save->setObjectName(QStringLiteral("form-save"));
    save->setProperty(TavlemTheme::kSolidProperty, true);
    row->addWidget(cancel);
    row->addWidget(save);
    column->addWidget(buttons);
    connect(close, &QPushButton::clicked, this, [this] {
        if (!inventoryHelpBlocked(this, m_preview)) emit closeRequested(false);
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (!inventoryHelpBlocked(this, m_preview)) emit closeRequested(false);
    });
    connect(save, &QPushButton::clicked, this, [this] {
        if (!inventoryHelpBlocked(this, m_preview)) emit closeRequested(true);
    });
    // Suggestions are for new products only. When editing, choosing one would overwrite the fields
    // of the open product with those of another.
    if (!editing && !m_preview) {
        m_catalogue = new InventoryProductCatalogSuggestionBox(
            m_name, m_barcode->field(), {nullptr, std::move(warehouses)}, 2,
            [this](const ProductModel& chosen) { choose(chosen); }, this);
        column->insertWidget(catalogueAt, m_catalogue);
    }
}

QLineEdit* InventoryProductForm::barcodeField() const { return m_barcode->field(); }

// Fills the form from a catalogue suggestion. The whole product is kept in m_chosen because the
// save needs what the fields do not show: its id and, without wholesale pricing, its wholesale
// price. The quantity field is left alone, so a count already typed stays.
void InventoryProductForm::choose(const ProductModel& product) {
    m_chosen = product;
    m_name->setText(product.name);
    m_classification->setText(clean(product.classificationName));
    m_group->setText(clean(product.groupName));
    m_barcode->field()->setText(product.barcode.value_or(QString()));
    m_buy->setText(WarehouseUi::quantityText(product.priceBuy));
    m_sell->setText(WarehouseUi::quantityText(product.priceSell));
    if (m_wholesale) m_wholesale->setText(product.priceWholesale ? fieldNumber(*product.priceWholesale) : QString());
}
