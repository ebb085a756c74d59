/*
 * Builds a new registry on each call by handing it to the five features' register functions in
 * turn; only the sales previews take services, which posServices assembles from `pos` and the
 * process-wide instances.
 */
#include "app/feature_help_previews.h"

#include "app/feature_dependencies.h"
#include "features/inventory/inventory_help_previews.h"
#include "features/maintenance/maintenance_help_previews.h"
#include "features/pos/pos_help_previews.h"
#include "features/statistics/statistics_help_previews.h"
#include "features/transactions/transactions_help_previews.h"

HelpPreviewRegistry featureHelpPreviews(const PosRootServices& pos) {
    HelpPreviewRegistry registry;
    registerHomeHelpPreviews(registry, posServices(pos));
    registerTransactionsHelpPreviews(registry);
    registerInventoryHelpPreviews(registry);
    registerMaintenanceHelpPreviews(registry);
    registerStatisticsHelpPreviews(registry);
    return registry;
}
