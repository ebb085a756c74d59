/*
 * Collects the inventory's data for a PDF report, lets the user choose which parts go in, and
 * shows the finished bytes. loadInventoryPdfSnapshot gathers the lists, showInventoryPdfOptions
 * opens a sheet over such a snapshot and returns the chosen sections, and
 * InventoryPdfPreviewScreen displays a document it is given. Inside the sheet m_chosen is the one
 * record of the selection: clicks change it, and refresh() then derives the boxes and the button
 * from it.
 */
#include "features/inventory/inventory_pdf_export.h"

#include "features/inventory/inventory_help.h"
#include "features/inventory/inventory_ui.h"
#include "repositories/category_repository.h"
#include "repositories/product_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/warehouse_repository.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/routed_pdf_preview.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

// `dependencies` is taken by value so that the repositories stay alive in the coroutine frame
// across the awaits. `warehouses` has to be set, since it is called without a check. An exception
// from a load passes on to the caller, who then gets no partial snapshot.
QCoro::Task<InventoryPdfSnapshot> loadInventoryPdfSnapshot(InventoryDependencies dependencies) {
    using InventoryUi::firstList;
    // QCoro tasks start running when they are called, so the five loads are under way before the
    // first await and can overlap. Awaiting each one at its call would run them one after another.
    auto products = dependencies.products->productsForUser();
    auto categories = firstList(dependencies.categories, &CategoryRepository::watchCategoriesForUser);
    auto wallets = firstList(dependencies.wallets, &WalletRepository::watch);
    auto machines = firstList(dependencies.machines, &POSMachineRepository::watch);
    auto warehouseList = dependencies.warehouses->fetchWarehouses();
    InventoryPdfSnapshot snapshot;
    snapshot.products = co_await std::move(products);
    snapshot.categories = co_await std::move(categories);
    snapshot.wallets = co_await std::move(wallets);
    snapshot.machines = co_await std::move(machines);
    const QList<WarehouseModel> warehouses = co_await std::move(warehouseList);
    // A std::vector, because the tasks can be moved but not copied.
    std::vector<QCoro::Task<QList<WarehouseProductStockModel>>> stocks;
    stocks.reserve(warehouses.size());
    // Starts the stock loads of the warehouses before the next loop awaits the first of them. Task
    // i belongs to warehouse i, and the next loop relies on that index to pair them.
    for (const WarehouseModel& warehouse : warehouses)
        stocks.push_back(dependencies.warehouses->fetchWarehouseProducts(warehouse.id));
    for (qsizetype i = 0; i < warehouses.size(); ++i) {
        // Awaited into a local of its own: GCC destroys a co_await result made
        // inside a braced initializer twice.
        QList<WarehouseProductStockModel> stock = co_await std::move(stocks[i]);
        snapshot.warehouses.append({warehouses.at(i), std::move(stock)});
    }
    co_return snapshot;
}

namespace {
// Gives the second line of a section's tile. Stock rows are added up over the warehouses without
// merging products: two warehouses with 3 and 5 rows show 2 and 8, even if some products are in
// both.
QString subtitle(InventoryPdfSection section, const InventoryPdfSnapshot& snapshot) {
    switch (section) {
    case InventoryPdfSection::mainStock:
        return QStringLiteral("%1 منتج").arg(snapshot.products.size());
    case InventoryPdfSection::warehouses: {
        qsizetype rows = 0;
        for (const InventoryWarehousePdfSnapshot& warehouse : snapshot.warehouses) rows += warehouse.stocks.size();
        return QStringLiteral("%1 مخزن • %2 منتج").arg(snapshot.warehouses.size()).arg(rows);
    }
    case InventoryPdfSection::wallets:
        return QStringLiteral("%1 محفظة").arg(snapshot.wallets.size());
    case InventoryPdfSection::machines:
        return QStringLiteral("%1 ماكينة").arg(snapshot.machines.size());
    }
    return {};
}

// `target` is both the object name and the help target, and has to equal the id of the step in the
// "report" tour.
QCheckBox* tile(const QString& text, const QString& target, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(target);
    // Only the first line is read out as the name, so a section's tile is announced without its
    // counts; a text without a line break is used whole.
    box->setAccessibleName(text.section(QLatin1Char('\n'), 0, 0));
    box->setFont(TavlemTheme::font(14, QFont::Bold));
    box->setMinimumHeight(44);
    PageHelpTarget::attach(box, target);
    return box;
}
} // namespace

// Starts with every section chosen. The boxes are created unticked, so the refresh() at the end is
// what first shows that state.
InventoryPdfOptionsSheet::InventoryPdfOptionsSheet(const InventoryPdfSnapshot& snapshot, bool educationalPreview,
                                                   TavlemBottomSheet* sheet)
    : QWidget(sheet), m_preview(educationalPreview), m_chosen(InventoryPdfSections::all()) {
    setObjectName(QStringLiteral("inventory-pdf-options"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 20, 8);
    auto* title = new QLabel(QStringLiteral("📄 اختر بيانات التقرير"), this);
    title->setFont(TavlemTheme::font(17, QFont::Bold));
    column->addWidget(title);
    auto* hint = new QLabel(QStringLiteral("يمكنك اختيار قسم واحد أو أكثر لتصديره."), this);
    hint->setStyleSheet(QStringLiteral("color: #5b6b82;"));
    column->addWidget(hint);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #d6e2f5;"));
    column->addWidget(divider);
    m_all = tile(QStringLiteral("تحديد الكل"), QStringLiteral("report.all"), this);
    m_all->setTristate(true);
    // `clicked` is emitted for a click but not for setChecked or setCheckState, so refresh() can
    // set the boxes without calling the toggles again.
    connect(m_all, &QCheckBox::clicked, this, [this] { toggleAll(); });
    column->addWidget(m_all);
    // m_tiles is filled in the order of InventoryPdfSections::all(); sectionTile() and refresh()
    // find a box by that index.
    for (InventoryPdfSection section : InventoryPdfSections::all()) {
        auto* box = tile(InventoryPdfSections::icon(section) + QLatin1Char(' ') + InventoryPdfSections::label(section) +
                             QLatin1Char('\n') + subtitle(section, snapshot),
                         QStringLiteral("report.") + InventoryPdfSections::valueName(section), this);
        connect(box, &QCheckBox::clicked, this, [this, section] { toggle(section); });
        m_tiles << box;
        column->addWidget(box);
    }
    // Either permission is enough. Without both, the sheet has no create button and the selection
    // cannot be submitted.
    if (PermissionAccess::any({QStringLiteral("maintenance.print"), QStringLiteral("inventory.export")})) {
        m_create = new QPushButton(this);
        m_create->setObjectName(QStringLiteral("report.create"));
        m_create->setMinimumHeight(46);
        m_create->setProperty(TavlemTheme::kSolidProperty, true);
        PageHelpTarget::attach(m_create, QStringLiteral("report.create"));
        connect(m_create, &QPushButton::clicked, this, [this, sheet] {
            // The selection is checked here as well as through the button's enabled state, so
            // finish() never receives an empty list. The sections travel as ints in a
            // QVariantList, and showInventoryPdfOptions casts them back.
            if (!inventoryHelpBlocked(this, m_preview) && !m_chosen.isEmpty()) {
                QVariantList chosen;
                for (InventoryPdfSection section : m_chosen) chosen << static_cast<int>(section);
                sheet->finish(chosen);
            }
        });
        sheet->pinActions(QBoxLayout::TopToBottom, QMargins(20, 4, 20, 16))->addWidget(m_create);
    }
    refresh();
}

// Returns null for a section that is not in all(): indexOf gives -1, and QList::value answers an
// index out of range with a default value.
QCheckBox* InventoryPdfOptionsSheet::sectionTile(InventoryPdfSection section) const {
    return m_tiles.value(InventoryPdfSections::all().indexOf(section));
}

// Clears the selection only when it is complete; otherwise it selects everything. With four
// sections, 0 or 2 chosen become 4, and 4 become 0.
void InventoryPdfOptionsSheet::toggleAll() {
    if (!inventoryHelpBlocked(this, m_preview)) {
        const bool allChosen = m_chosen.size() == InventoryPdfSections::all().size();
        m_chosen = allChosen ? QList<InventoryPdfSection>{} : InventoryPdfSections::all();
    }
    // Runs even when help blocks the change: the click has already altered the box itself, and
    // this sets it back to match m_chosen.
    refresh();
}

void InventoryPdfOptionsSheet::toggle(InventoryPdfSection section) {
    if (!inventoryHelpBlocked(this, m_preview)) {
        // A ticked section goes to the end of the selection line.
        if (!m_chosen.removeOne(section)) m_chosen.append(section);
    }
    refresh();
}

void InventoryPdfOptionsSheet::refresh() {
    const qsizetype count = m_chosen.size();
    // The middle state stands for a partial selection, such as 1 to 3 of four.
    m_all->setCheckState(count == 0                                    ? Qt::Unchecked
                         : count == InventoryPdfSections::all().size() ? Qt::Checked
                                                                       : Qt::PartiallyChecked);
    for (qsizetype i = 0; i < m_tiles.size(); ++i)
        m_tiles.at(i)->setChecked(m_chosen.contains(InventoryPdfSections::all().at(i)));
    if (!m_create) return;
    m_create->setEnabled(count > 0);
    m_create->setText(count == 0 ? QStringLiteral("📄 اختر بيانات التقرير")
                                 : QStringLiteral("📄 إنشاء ملف PDF (%1)").arg(count));
}

// The parameters are copied into the coroutine and the builder, which stay in use while the sheet
// is open. The result is nullopt when no selection came back, and otherwise the sections in the
// order they were chosen.
QCoro::Task<std::optional<QList<InventoryPdfSection>>> showInventoryPdfOptions(QWidget* context,
                                                                               InventoryPdfSnapshot snapshot,
                                                                               InventoryPdfOptions options) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [snapshot,
                                                                 options](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new InventoryPdfOptionsSheet(snapshot, options.educationalPreview, sheet);
        return new InventoryHelpBody(QStringLiteral("report"), content,
                                     {options.educationalPreview, options.onExitAllHelp, options.parentTitle, {}});
    };
    TavlemSheetOptions sheetOptions{.maxWidth = 640};
    // A preview can be neither dragged nor dismissed like an ordinary sheet.
    sheetOptions.enableDrag = !options.educationalPreview;
    sheetOptions.isDismissible = !options.educationalPreview;
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, sheetOptions);
    if (answer.isNull()) co_return std::nullopt;
    QList<InventoryPdfSection> chosen;
    for (const QVariant& value : answer.toList()) chosen << static_cast<InventoryPdfSection>(value.toInt());
    co_return chosen;
}

InventoryPdfPreviewScreen::InventoryPdfPreviewScreen(const QByteArray& bytes, const QString& fileName,
                                                     PdfPrintRouter& printRouter, QWidget* parent)
    : TavlemPage(QStringLiteral("معاينة تقرير المخزون"), parent), m_fileName(fileName) {
    setObjectName(QStringLiteral("inventory-pdf-preview"));
    setLayoutDirection(Qt::RightToLeft);
    // The page format only changes how the same bytes are shown and printed.
    m_preview = new RoutedPdfPreview([bytes](PdfPageFormat) -> QCoro::Task<QByteArray> { co_return bytes; }, fileName,
                                     PdfPageFormat::a4(), RoutedPdfPreview::routedPrinter(printRouter), this);
    setBody(m_preview);
}
