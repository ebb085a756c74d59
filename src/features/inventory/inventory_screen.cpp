/*
 * Builds the inventory page: a tools bar, a body with the three groups, and a bottom bar for
 * adding and switching. The bars are made once in the constructor, while rebuild() replaces the
 * whole body when the shop or boss id changes and ends in applyLayout(). That method alone decides
 * what is visible, from the window's width, the current tab and whether there is a scope. Without
 * a scope the body is a signed-out message and m_grid is null. The PDF export is a coroutine that
 * may outlive the page, so it checks for that after its awaits.
 */
#include "features/inventory/inventory_screen.h"

#include "errors/tavlem_error.h"
#include "features/inventory/add_sheets/inventory_add_sheet.h"
#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/inventory_goods_categories_tab.h"
#include "features/inventory/inventory_pdf_export.h"
#include "features/inventory/inventory_resource_tabs.h"
#include "features/inventory/inventory_ui.h"
#include "features/inventory/warehouses/warehouses_screen.h"
#include "services/shop_context.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/log.h"

#include <QButtonGroup>
#include <QCoroSignal>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
// A group in a card under its title strip.
QWidget* pane(const QString& title, QWidget* group, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("inventory-pane"));
    card->setAccessibleName(title);
    card->setStyleSheet(
        QStringLiteral("#inventory-pane { background: white; border: 1px solid #d6e2f5; "
                       "border-radius: 14px; }"));
    auto* column = new QVBoxLayout(card);
    // One pixel is left free so the card's border stays visible; the strip's 13 px corners fit
    // inside the card's 14 px ones for the same reason.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* strip = new QLabel(title, card);
    strip->setObjectName(QStringLiteral("pane-title"));
    strip->setFont(TavlemTheme::font(15, QFont::Bold));
    strip->setStyleSheet(
        QStringLiteral("QLabel { background: #e8f0fc; color: #1e3a6e; padding: 8px 14px; "
                       "border-top-left-radius: 13px; border-top-right-radius: 13px; }"));
    column->addWidget(strip);
    // Adding the group to this layout makes it a child of the card, so it is deleted with the
    // card.
    column->addWidget(group, 1);
    return card;
}
} // namespace

InventoryScreen::InventoryScreen(InventoryDependencies dependencies, InventoryShop shop, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)), m_shop(shop) {
    setObjectName(QStringLiteral("inventory-page"));
    setLayoutDirection(Qt::RightToLeft);
    // Without this Qt would not paint a child widget's Window colour, and the palette set below
    // would not show.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xf1, 0xf6, 0xfd));
    setPalette(background);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 8, 12, 8);

    m_tools = new QWidget(this);
    m_tools->setObjectName(QStringLiteral("inventory-tools"));
    auto* tools = new QHBoxLayout(m_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    m_warehousesTool = new QPushButton(QStringLiteral("🏬 المخازن"), m_tools);
    m_warehousesTool->setObjectName(QStringLiteral("inventory-warehouses-tool"));
    m_warehousesTool->setAccessibleName(QStringLiteral("المخازن"));
    PageHelpTarget::attach(m_warehousesTool, QStringLiteral("inventory.warehouses"));
    connect(m_warehousesTool, &QPushButton::clicked, this, &InventoryScreen::openWarehouses);
    tools->addWidget(m_warehousesTool);
    m_reportTool = new QPushButton(m_tools);
    m_reportTool->setObjectName(QStringLiteral("inventory-report-tool"));
    m_reportTool->setAccessibleName(QStringLiteral("تقرير PDF"));
    PageHelpTarget::attach(m_reportTool, QStringLiteral("inventory.export"));
    // The task is dropped on purpose of the click: a QCoro task starts at once and runs on without
    // being awaited, and the method reports its own errors.
    connect(m_reportTool, &QPushButton::clicked, this, [this] { exportInventoryPdf(); });
    tools->addWidget(m_reportTool);
    // Also gives the button its first text, which is set nowhere else.
    setExportBusy(false);
    tools->addStretch();
    m_column->addWidget(m_tools);

    // The bottom bar, laid out left to right whatever the page's direction.
    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("inventory-bottom"));
    m_bottom->setLayoutDirection(Qt::LeftToRight);
    auto* bottom = new QHBoxLayout(m_bottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    m_add = new QPushButton(QStringLiteral("+"), m_bottom);
    m_add->setObjectName(QStringLiteral("inventory-add"));
    m_add->setToolTip(QStringLiteral("إضافة عنصر"));
    m_add->setAccessibleName(QStringLiteral("إضافة عنصر"));
    m_add->setFont(TavlemTheme::font(22, QFont::Bold));
    m_add->setFixedSize(52, 52);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: #1e63d6; color: white; border-radius: 26px; }"));
    PageHelpTarget::attach(m_add, QStringLiteral("inventory.add"));
    connect(m_add, &QPushButton::clicked, this, &InventoryScreen::openAddSheet);
    bottom->addWidget(m_add);
    m_wideAdd = new QPushButton(QStringLiteral("إضافة عنصر"), m_bottom);
    m_wideAdd->setObjectName(QStringLiteral("inventory-add-wide"));
    m_wideAdd->setMinimumHeight(48);
    m_wideAdd->setProperty(TavlemTheme::kSolidProperty, true);
    connect(m_wideAdd, &QPushButton::clicked, this, &InventoryScreen::openAddSheet);
    bottom->addWidget(m_wideAdd, 1);
    m_switch = new QWidget(m_bottom);
    m_switch->setObjectName(QStringLiteral("inventory-tabs"));
    PageHelpTarget::attach(m_switch, QStringLiteral("inventory.tabs"));
    auto* segments = new QHBoxLayout(m_switch);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // The group is exclusive by default, so checking one segment unchecks the other.
    m_segments = new QButtonGroup(this);
    const QStringList labels{QStringLiteral("محافظ"), QStringLiteral("ماكينات"), QStringLiteral("بضاعة")};
    // The index serves as the button's id and as the Tab value, so the labels must stay in the
    // order of the enum.
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new QPushButton(labels[i], m_switch);
        segment->setObjectName(QStringLiteral("inventory-tab-%1").arg(i));
        segment->setCheckable(true);
        segment->setMinimumHeight(44);
        segment->setStyleSheet(
            QStringLiteral("QPushButton { background: #1e3a6e; color: #a9c4f0; border: none; padding: 6px 18px; }"
                           "QPushButton:checked { color: white; font-weight: bold; background: #1e63d6; }"));
        m_segments->addButton(segment, i);
        if (i == Goods) PageHelpTarget::attach(segment, QStringLiteral("coach.inventory.goods"));
        segments->addWidget(segment);
    }
    // idClicked comes from user clicks only, so the setChecked() in applyLayout() does not lead
    // back here.
    connect(m_segments, &QButtonGroup::idClicked, this, &InventoryScreen::setCurrentTab);
    bottom->addWidget(m_switch, 1);
    // rebuild() inserts the body at index 1, between the tools and this stretch. The body's
    // stretch factor of 1 then takes the spare height.
    m_column->addStretch();
    m_column->addWidget(m_bottom);

    connect(&m_shop.shop, &ShopContext::shopIdChanged, this, &InventoryScreen::rebuild);
    connect(&m_shop.shop, &ShopContext::bossUidChanged, this, &InventoryScreen::rebuild);
    // Comes last, since applyLayout() touches the switch, both add buttons' bar and the segments.
    rebuild();
}

// Starts the body afresh and leaves m_tab alone, so the chosen group survives a change of shop.
void InventoryScreen::rebuild() {
    m_scope = InventoryUi::scopeId(m_shop);
    // The grid, the panes and the tabs are children of the body and go with it. The pointers to
    // them are stale from here, so each is cleared or set again before applyLayout() reads it.
    delete m_body;
    m_goods = nullptr;
    m_panes.clear();
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("inventory-body"));
    m_column->insertWidget(1, m_body, 1);
    m_tools->setVisible(m_scope.has_value());
    if (!m_scope) {
        auto* column = new QVBoxLayout(m_body);
        auto* signedOut = new QLabel(QStringLiteral("لم يتم تسجيل الدخول بعد"), m_body);
        signedOut->setAlignment(Qt::AlignCenter);
        signedOut->setStyleSheet(QStringLiteral("color: #777;"));
        column->addWidget(signedOut);
        // Tells applyLayout() to stop after the bars, as there are no panes to arrange.
        m_grid = nullptr;
        applyLayout();
        return;
    }
    m_grid = new QGridLayout(m_body);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    // The tabs start without a parent; pane() puts them in their cards below.
    auto* wallets = new WalletsTab(m_dependencies.wallets);
    PageHelpTarget::attach(wallets, QStringLiteral("inventory.wallets"));
    auto* machines = new PosMachinesTab(m_dependencies.machines);
    PageHelpTarget::attach(machines, QStringLiteral("inventory.machines"));
    m_goods = new GoodsCategoriesTab(m_dependencies.categories, m_dependencies.products, *m_scope);
    PageHelpTarget::attach(m_goods, QStringLiteral("inventory.goods"));
    connect(m_goods, &GoodsCategoriesTab::categoryOpened, this, &InventoryScreen::openCategory);
    // Indexed by Tab here and in applyLayout(), so the order must match the enum.
    m_panes = {pane(QStringLiteral("محافظ"), wallets, m_body), pane(QStringLiteral("ماكينات"), machines, m_body),
               pane(QStringLiteral("بضاعة"), m_goods, m_body)};
    m_grid->addWidget(m_panes[Wallets], 0, 0);
    m_grid->addWidget(m_panes[Machines], 1, 0);
    // Goods fills the second column across both rows, beside wallets above machines.
    m_grid->addWidget(m_panes[Goods], 0, 1, 2, 1);
    applyLayout();
}

void InventoryScreen::setCurrentTab(int tab) {
    // Keeps the value a valid index into m_panes: 5 becomes 2, the goods.
    m_tab = std::clamp(tab, 0, 2);
    applyLayout();
}

// Safe to repeat, as it works everything out from current state. Callers run it after changing the
// tab, the body or the width class.
void InventoryScreen::applyLayout() {
    // The window's width decides, not the room the page is given.
    m_wide = window()->width() >= kWideFrom;
    m_switch->setVisible(!m_wide);
    m_wideAdd->setVisible(m_wide);
    // Without a scope nothing can be added or switched, so the whole bar is disabled at once.
    m_bottom->setEnabled(m_scope.has_value());
    // Needed for tabs set from code, where no click has checked the segment.
    if (QAbstractButton* segment = m_segments->button(m_tab)) segment->setChecked(true);
    if (!m_grid) return;
    for (int i = 0; i < m_panes.size(); ++i) m_panes[i]->setVisible(m_wide || i == m_tab);
    const bool goodsColumn = !m_wide && m_tab == Goods;
    const bool resourceColumn = !m_wide && m_tab != Goods;
    // An empty grid column or row with a stretch factor still claims space, so those of hidden
    // panes get 0. A narrow page on machines has columns 1 and 0 and rows 0 and 1; on goods it has
    // columns 0 and 1 and both rows 0, as that pane spans the two.
    m_grid->setColumnStretch(0, goodsColumn ? 0 : 1);
    m_grid->setColumnStretch(1, resourceColumn ? 0 : 1);
    m_grid->setRowStretch(0, m_wide || m_tab == Wallets ? 1 : 0);
    m_grid->setRowStretch(1, m_wide || m_tab == Machines ? 1 : 0);
}

void InventoryScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only crossing the threshold needs work: 999 to 1000 px lays out again, 1000 to 1400 px does
    // not.
    if ((window()->width() >= kWideFrom) != m_wide) applyLayout();
}

void InventoryScreen::openWarehouses() {
    WarehousePage::push(this, new WarehousesScreen(m_dependencies.warehouses, *m_dependencies.printRouter));
}

void InventoryScreen::openAddSheet() {
    if (!m_scope) return;
    // The wide layout opens on the goods, the narrow one on the shown group.
    showInventoryAddBottomSheet(this, m_dependencies, m_wide ? Goods : m_tab, *m_scope);
}

void InventoryScreen::openCategory(const QString& name) {
    // The scope is read through the optional below, which is undefined when it is empty.
    if (!m_scope) return;
    WarehousePage::push(this,
                        new InventoryCategoryProductsScreen(
                            m_dependencies.productsController, m_dependencies.warehouses,
                            {.categoryName = name, .scopeId = *m_scope, .printRouter = m_dependencies.printRouter}));
}

// Keeps the flag, the button's enabled state and its text in step, so the flag should not be set
// directly.
void InventoryScreen::setExportBusy(bool busy) {
    m_exportBusy = busy;
    m_reportTool->setEnabled(!busy);
    // A running export shows an hourglass where the PDF icon was.
    m_reportTool->setText((busy ? QStringLiteral("⏳ ") : QStringLiteral("📄 ")) + QStringLiteral("تقرير PDF"));
}

QCoro::Task<void> InventoryScreen::exportInventoryPdf() {
    // Asks for the scope afresh instead of using m_scope, and a call made while an export is busy
    // ends here without a message.
    if (!InventoryUi::scopeId(m_shop) || m_exportBusy) co_return;
    // The page can be deleted while the coroutine is suspended; this pointer then turns null, and
    // members must not be touched.
    const QPointer<InventoryScreen> self(this);
    setExportBusy(true);
    try {
        const InventoryPdfSnapshot snapshot = co_await loadInventoryPdfSnapshot(m_dependencies);
        if (!self) co_return;
        // The data is in, so the button is released while the user chooses the sections.
        setExportBusy(false);
        const auto sections = co_await showInventoryPdfOptions(this, snapshot);
        // A dismissed choice and an empty one both skip the report and end quietly.
        if (self && sections && !sections->isEmpty()) {
            setExportBusy(true);
            const QByteArray bytes = InventoryPdfReport::build(*sections, snapshot);
            // The stamp goes down to the minute, so two reports within the same minute get the
            // same name.
            const QString fileName = QStringLiteral("inventory-report-") +
                                     QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")) +
                                     QStringLiteral(".pdf");
            TavlemPageStack* stack = TavlemPageStack::of(this);
            // Caught below like any other failure, so the user sees the general notice and this
            // text goes to the log.
            if (!stack) throw StateError(QStringLiteral("تعذر فتح المعاينة"));
            auto* preview = new InventoryPdfPreviewScreen(bytes, fileName, *m_dependencies.printRouter);
            stack->push(preview);
            // Suspends until the preview closes, which is what keeps the export marked busy while
            // it is open.
            co_await qCoro(preview, &TavlemPage::closed);
        }
    } catch (const std::exception& e) {
        // The log line needs no page and is written even when the page is gone; the notice needs
        // one.
        tlog::line(QStringLiteral("Inventory PDF export failed: ") + errorText(e));
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر إنشاء تقرير المخزون. حاول مرة أخرى."));
    }
    // Shared end for a closed preview, skipped sections and a failure. The null check comes first
    // because m_exportBusy belongs to the page.
    if (self && m_exportBusy) setExportBusy(false);
}
