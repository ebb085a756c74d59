#pragma once

#include "features/help/help_previews.h"
#include "features/inventory/inventory_screen.h"

// The inventory's help previews over the examples: "category", "purchase",
// "purchaseReview", "wallet", "walletCharge", "machine", "machineCharge",
// "categoryEdit", "report", "products", "productMenu", "productEdit",
// "productAdd", "count", "print".
QCoro::Task<void> showInventoryHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                           QString parentTitle = QStringLiteral("المخزون"));
// Registers them under "inventory".
void registerInventoryHelpPreviews(HelpPreviewRegistry& registry);

// The inventory pages' dependencies over the examples: products, categories,
// wallets, machines and purchases, with a products controller of their own
// and the example customers for the supplier field. No warehouses.
InventoryDependencies inventoryExampleDependencies();
