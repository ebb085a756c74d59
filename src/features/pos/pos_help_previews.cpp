/*
 * Opens the home page's sheets with made-up data so that the help can show them. The registered
 * callback receives a section name and hands it to showHomeHelpPreview, which awaits the matching
 * sheet. A section that matches nothing ends the task without opening one.
 */
#include "features/pos/pos_help_previews.h"

#include "features/help/example_repositories.h"
#include "features/help/help_examples.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/sale_action_sheet.h"

namespace {

using HelpExamples::kHelpExampleId;

// The arguments are taken by value so that they live in the coroutine's frame while the sheet is
// awaited. A kind other than "goods" or "pos" gets the wallet name.
QCoro::Task<void> showSaleExample(QWidget* context, QString kind, HelpExitAll onExitAllHelp) {
    SaleActionOptions options;
    options.defaultPriceWholesale = 125;
    options.userId = kHelpExampleId;
    // The example usage leaves 1000 - 200 = 800 of the daily limit and 10000 - 2000 = 8000 of the
    // monthly one.
    options.walletDailyUsage = 200;
    options.walletMonthlyUsage = 2000;
    options.walletMaxDailyLimit = 1000;
    options.walletMaxMonthlyLimit = 10000;
    options.educationalPreview = true;
    options.onExitAllHelp = onExitAllHelp;
    const QString name = kind == QLatin1String("goods") ? QStringLiteral("كابل شحن — مثال تعليمي")
                         : kind == QLatin1String("pos") ? QStringLiteral("ماكينة — مثال تعليمي")
                                                        : QStringLiteral("محفظة — مثال تعليمي");
    const double available = kind == QLatin1String("goods") ? 20 : 1000;
    co_await showSaleActionBottomSheet(context, kind, name, available, 90, 150, options);
}

} // namespace

QCoro::Task<void> showHomeHelpPreview(QWidget* context, QString section, PosServices services,
                                      HelpExitAll onExitAllHelp) {
    if (section == QLatin1String("confirm")) {
        const std::shared_ptr<CustomerRepository> customers = std::make_shared<ExampleCustomers>();
        const ConfirmInvoiceHelp help{.educationalPreview = true, .onExitAllHelp = onExitAllHelp};
        co_await showConfirmInvoiceSheet(context, 300, customers, services, help);
    } else if (isHelpSection(section, {"goods", "pos", "wallets"})) {
        co_await showSaleExample(context, section, onExitAllHelp);
    }
}

void registerHomeHelpPreviews(HelpPreviewRegistry& registry, PosServices services) {
    // The callback holds its own copy of the services and passes it on by value, so the task does
    // not depend on the callback's captures.
    registry.add(QStringLiteral("home"), QString(),
                 [services](QWidget* context, QString section, HelpExitAll onExitAllHelp, QString) {
                     return showHomeHelpPreview(context, std::move(section), services, std::move(onExitAllHelp));
                 });
}
