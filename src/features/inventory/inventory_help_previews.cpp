/*
 * Opens the inventory's real sheets and pages over example data, so that help can show them
 * working without the user's own records. showInventoryHelpPreview builds a set of example
 * dependencies, picks the sheet or page by section name and waits for it. Each branch passes on
 * the exit callback and the parent title, so leaving all help works from inside a preview.
 * registerInventoryHelpPreviews makes the same function reachable through the shared registry.
 */
#include "features/inventory/inventory_help_previews.h"

#include "features/help/example_repositories.h"
#include "features/help/help_examples.h"
#include "features/inventory/add_sheets/inventory_add_sheet.h"
#include "features/inventory/add_sheets/purchase_review_sheet.h"
#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/inventory_goods_categories_tab.h"
#include "features/inventory/inventory_pdf_export.h"
#include "features/inventory/inventory_products_controller.h"
#include "ui/widgets/tavlem_page_stack.h"

using HelpExamples::kHelpExampleId;

// The strings and the callback are taken by value because the coroutine suspends while a sheet is
// open, and references could dangle by then. A section that no branch knows ends the task without
// opening anything.
QCoro::Task<void> showInventoryHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                           QString parentTitle) {
    const InventoryDependencies examples = inventoryExampleDependencies();
    if (isHelpSection(section, {"category", "purchase", "wallet", "walletCharge", "machine", "machineCharge"})) {
        // The prefix covers both tasks of a kind: "wallet" and "walletCharge" open the wallets
        // tab, while "category" and "purchase" fall through to the goods.
        const int tab = section.startsWith(QLatin1String("wallet"))    ? InventoryScreen::Wallets
                        : section.startsWith(QLatin1String("machine")) ? InventoryScreen::Machines
                                                                       : InventoryScreen::Goods;
        const InventoryAddHelp help{.educationalPreview = true,
                                    .initialHelpSection = section,
                                    .onExitAllHelp = onExitAllHelp,
                                    .parentTitle = parentTitle};
        co_await showInventoryAddBottomSheet(context, examples, tab, kHelpExampleId, help);
    } else if (section == QLatin1String("purchaseReview")) {
        co_await showInventoryPurchaseHelpPreview(context, onExitAllHelp, parentTitle);
    } else if (section == QLatin1String("categoryEdit")) {
        const InventoryHelpBody::Config help{
            .educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
        co_await showInventoryCategoryActions(context, examples.categories, HelpExamples::category(), kHelpExampleId,
                                              help);
    } else if (section == QLatin1String("report")) {
        // Filled by position; the empty third list is the warehouses, so their tile counts 0 and
        // 0. loadInventoryPdfSnapshot cannot supply this snapshot, as it calls through
        // `warehouses`, which is null in the examples.
        const InventoryPdfSnapshot snapshot{{HelpExamples::product()},
                                            {HelpExamples::category()},
                                            {},
                                            {HelpExamples::wallet()},
                                            {HelpExamples::machine()}};
        const InventoryPdfOptions options{
            .educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
        // The chosen sections are dropped, so finishing this sheet creates no report.
        co_await showInventoryPdfOptions(context, snapshot, options);
    } else if (isHelpSection(section, {"products", "productMenu", "productEdit", "productAdd", "count", "print"})) {
        // "products" shows the plain page; the other five names are handed to the page as its
        // initial action.
        const InventoryCategoryProductsScreen::Options options{
            .categoryName = HelpExamples::category().name,
            .scopeId = kHelpExampleId,
            .educationalPreview = true,
            .initialPreviewAction = section == QLatin1String("products") ? QString() : section,
            .onExitAllHelp = onExitAllHelp,
            .parentTitle = parentTitle};
        auto* page = new InventoryCategoryProductsScreen(examples.productsController, examples.warehouses, options);
        co_await showHelpPreviewPage(context, page);
    }
}

void registerInventoryHelpPreviews(HelpPreviewRegistry& registry) {
    registry.add(QStringLiteral("inventory"), QStringLiteral("المخزون"), showInventoryHelpPreview);
}

// The controller gets the same product repository as `.products`, so both work on one set of
// examples. Two separate instances could drift apart after an edit.
InventoryDependencies inventoryExampleDependencies() {
    auto products = std::make_shared<ExampleProducts>();
    return {.products = products,
            .categories = std::make_shared<ExampleCategories>(),
            .wallets = std::make_shared<ExampleWallets>(),
            .machines = std::make_shared<ExampleMachines>(),
            .warehouses = nullptr,
            .purchases = std::make_shared<ExamplePurchases>(),
            .productsController = std::make_shared<InventoryProductsController>(products),
            .customers = std::make_shared<ExampleCustomers>()};
}
