#include "features/help/help_previews.h"

#include "features/help/example_repositories.h"
#include "features/help/help_examples.h"
#include "features/inventory/inventory_add_bottom_sheet.h"
#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/inventory_goods_categories_tab.h"
#include "features/inventory/inventory_pdf_export.h"
#include "features/liquidity/liquidity_balance_sheet.h"
#include "features/maintenance/maintenance_form_sheet.h"
#include "features/maintenance/maintenance_job_sheets.h"
#include "features/maintenance/maintenance_parts_sheets.h"
#include "features/maintenance/maintenance_pdf_preview.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/sale_action_sheet.h"
#include "features/statistics/statistics_details_screen.h"
#include "features/statistics/statistics_entries_screen.h"
#include "features/statistics/statistics_sheets.h"
#include "features/transactions/customer_details_screen.h"
#include "features/transactions/customer_form_sheet.h"
#include "features/transactions/debt_entry_sheet.h"
#include "features/transactions/statement_sheets.h"
#include "features/transactions/transactions_screen.h"
#include "statistics/statistics_period.h"
#include "statistics/statistics_report.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroSignal>
#include <QPointer>

namespace {

using HelpExamples::kHelpExampleId;

// Shows `page` above the shell of `context` until it leaves its stack.
QCoro::Task<void> showPreviewPage(QWidget* context, TavlemPage* page) {
    TavlemPageStack* stack = TavlemPageStack::of(context);
    if (!stack) {
        delete page;
        co_return;
    }
    const QPointer<TavlemPage> shown(page);
    stack->push(page);
    if (shown) co_await qCoro(page, &TavlemPage::closed);
}

bool isOneOf(const QString& section, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (section == QLatin1String(key)) return true;
    return false;
}

QCoro::Task<void> showSaleExample(QWidget* context, QString kind, HelpExitAll onExitAllHelp) {
    SaleActionOptions options;
    options.defaultPriceWholesale = 125;
    options.userId = kHelpExampleId;
    options.walletDailyUsage = 200;
    options.walletMonthlyUsage = 2000;
    options.walletMaxDailyLimit = 1000;
    options.walletMaxMonthlyLimit = 10000;
    options.educationalPreview = true;
    options.onExitAllHelp = onExitAllHelp;
    const QString name = kind == QLatin1String("goods")  ? QStringLiteral("كابل شحن — مثال تعليمي")
                         : kind == QLatin1String("pos") ? QStringLiteral("ماكينة — مثال تعليمي")
                                                         : QStringLiteral("محفظة — مثال تعليمي");
    const double available = kind == QLatin1String("goods") ? 20 : 1000;
    co_await showSaleActionBottomSheet(context, kind, name, available, 90, 150, options);
}

QList<StatisticsEntry> statisticsExampleEntries() {
    return StatisticsReportCalculator::entries({HelpExamples::statisticsInvoice()},
                                               StatisticsProductIndex(HelpExamples::statisticsProductRows()), {});
}

QString statisticsExamplePeriodLabel() {
    return StatisticsPeriod::resolve(QStringLiteral("today"), {}, {}, QDateTime(QDate(2026, 10, 24), QTime(12, 0))).label;
}

} // namespace

QCoro::Task<void> showHomeHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp) {
    if (section == QLatin1String("confirm")) {
        const std::shared_ptr<CustomerRepository> customers = std::make_shared<ExampleCustomers>();
        const ConfirmInvoiceHelp help{.educationalPreview = true, .onExitAllHelp = onExitAllHelp};
        co_await showConfirmInvoiceSheet(context, 300, customers, help);
    } else if (isOneOf(section, {"goods", "pos", "wallets"})) {
        co_await showSaleExample(context, section, onExitAllHelp);
    }
}

QCoro::Task<void> showTransactionsHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp, QString parentTitle) {
    const TransactionsHelpBody::Config help{.educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
    const auto repository = std::make_shared<ExampleTransactions>();
    const QList<CustomerModel>& customers = HelpExamples::customers();
    const CustomerModel& first = customers.first();
    const TransactionModel& firstRow = HelpExamples::transactions().first();
    if (section == QLatin1String("transaction")) {
        DebtEntryRequest request{customers, repository, kHelpExampleId, first, std::nullopt, help};
        co_await showAddTransactionSheet(context, std::move(request));
    } else if (section == QLatin1String("editTransaction")) {
        co_await showEditTransactionSheet(context, customers, first, firstRow, repository, kHelpExampleId, help);
    } else if (isOneOf(section, {"customer", "editCustomer"})) {
        std::optional<CustomerModel> edited;
        if (section == QLatin1String("editCustomer")) edited = first;
        const std::shared_ptr<CustomerRepository> accounts = std::make_shared<ExampleCustomers>();
        co_await showAddCustomerSheet(context, accounts, kHelpExampleId, edited, help);
    } else if (section == QLatin1String("deleteTransaction")) {
        const std::function<void()> onDeleted;
        co_await showTransactionActionsSheet(context, onDeleted, firstRow, help);
    } else if (section == QLatin1String("invoice")) {
        const QString invoice = QStringLiteral("T-125");
        co_await showInvoiceDetailsSheet(context, invoice, help);
    } else if (isOneOf(section, {"filter", "summaryPdf", "customerOptions"})) {
        // The accounts page opens the section's sheet over itself and closes with it.
        auto* page = new TavlemPage(parentTitle);
        page->setObjectName(QStringLiteral("transactions-help-preview"));
        page->setBody(new TransactionsScreen({std::make_shared<ExampleCustomers>(), repository}, {help, section}));
        co_await showPreviewPage(context, page);
    } else if (isOneOf(section, {"statement", "archived", "archive", "statementPdf"})) {
        // "archive" and "statementPdf" open their sheet over the example statement and close with it.
        const StatementPerson person{first.id, first.name};
        // The example's add control opens the example entry sheet (the preview itself presses nothing).
        StatementEntrySheets::Add add = [repository, help](QWidget* on, const QList<CustomerModel>& known,
                                                           const std::optional<CustomerModel>& customer) {
            auto task = showAddTransactionSheet(on, {known, repository, kHelpExampleId, customer, std::nullopt, help});
            Q_UNUSED(task);
        };
        CustomerStatementDependencies dependencies{.transactions = repository,
                                                   .customers = std::make_shared<ExampleCustomers>(),
                                                   .entrySheets = {.add = std::move(add), .edit = {}}};
        const QString helpSection = isOneOf(section, {"archive", "statementPdf"}) ? section : QString();
        auto* page = new CustomerDetailsScreen(person, std::move(dependencies), section == QLatin1String("archived"), help,
                                               helpSection);
        co_await showPreviewPage(context, page);
    }
}

QCoro::Task<void> showInventoryHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp, QString parentTitle) {
    const InventoryDependencies examples = inventoryExampleDependencies();
    if (isOneOf(section, {"category", "purchase", "wallet", "walletCharge", "machine", "machineCharge"})) {
        const int tab = section.startsWith(QLatin1String("wallet"))    ? InventoryScreen::Wallets
                        : section.startsWith(QLatin1String("machine")) ? InventoryScreen::Machines
                                                                       : InventoryScreen::Goods;
        const InventoryAddHelp help{.educationalPreview = true, .initialHelpSection = section, .onExitAllHelp = onExitAllHelp,
                                    .parentTitle = parentTitle};
        co_await showInventoryAddBottomSheet(context, examples, tab, kHelpExampleId, help);
    } else if (section == QLatin1String("purchaseReview")) {
        co_await showInventoryPurchaseHelpPreview(context, onExitAllHelp, parentTitle);
    } else if (section == QLatin1String("categoryEdit")) {
        const InventoryHelpBody::Config help{.educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
        co_await showInventoryCategoryActions(context, examples.categories, HelpExamples::category(), kHelpExampleId, help);
    } else if (section == QLatin1String("report")) {
        const InventoryPdfSnapshot snapshot{{HelpExamples::product()}, {HelpExamples::category()}, {},
                                            {HelpExamples::wallet()}, {HelpExamples::machine()}};
        const InventoryPdfOptions options{.educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
        co_await showInventoryPdfOptions(context, snapshot, options);
    } else if (isOneOf(section, {"products", "productMenu", "productEdit", "productAdd", "count", "print"})) {
        const InventoryCategoryProductsScreen::Options options{
            .categoryName = HelpExamples::category().name,
            .scopeId = kHelpExampleId,
            .educationalPreview = true,
            .initialPreviewAction = section == QLatin1String("products") ? QString() : section,
            .onExitAllHelp = onExitAllHelp,
            .parentTitle = parentTitle};
        auto* page = new InventoryCategoryProductsScreen(examples.productsController, examples.warehouses, options);
        co_await showPreviewPage(context, page);
    }
}

QCoro::Task<void> showMaintenanceHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                             QString parentTitle) {
    const MaintenanceModel job = HelpExamples::maintenanceJob(section == QLatin1String("ready"));
    const MaintenanceFormSheet::SaveRoute noRoute;
    const std::optional<MaintenanceModel> newJob;
    const MaintenanceHelpOptions help{.educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
    if (section == QLatin1String("add")) {
        co_await showAddEditMaintenanceSheet(context, newJob, nullptr, noRoute, help);
    } else if (section == QLatin1String("edit")) {
        const std::optional<MaintenanceModel> edited = job;
        co_await showAddEditMaintenanceSheet(context, edited, nullptr, noRoute, help);
    } else if (isOneOf(section, {"menu", "ready"})) {
        co_await showMaintenanceMenuSheet(context, job, help);
    } else if (section == QLatin1String("details")) {
        co_await showMaintenanceDetailsSheet(context, job, help);
    } else if (section == QLatin1String("addPart")) {
        co_await addPartFromInventorySheet(context, kHelpExampleId, nullptr, help);
    } else if (section == QLatin1String("parts")) {
        co_await showUsedPartsSheet(context, kHelpExampleId, job.usedParts, nullptr, help);
    } else if (section == QLatin1String("pattern")) {
        const QString emptyPattern;
        co_await showMaintenancePatternSheet(context, emptyPattern, help);
    } else if (section == QLatin1String("report")) {
        co_await showMaintenanceReportPicker(context, nullptr, help);
    }
}

QCoro::Task<void> showStatisticsHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                            QString parentTitle) {
    const StatisticsHelpOptions help{.educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
    if (section == QLatin1String("period")) {
        const QDateTime from(QDate(2026, 10, 1), QTime(0, 0));
        const QDateTime to(QDate(2026, 10, 24), QTime(12, 0));
        const QString custom = QStringLiteral("custom");
        co_await showStatisticsFilterSheet(context, from, custom, to, help);
    } else if (section == QLatin1String("activities")) {
        co_await showStatisticsActivityHelpPreview(context, onExitAllHelp, parentTitle);
    } else if (section == QLatin1String("entries")) {
        auto* page = new StatisticsEntriesScreen(QStringLiteral("تفاصيل عمليات تجريبية"), statisticsExampleEntries(),
                                                 statisticsExamplePeriodLabel(),
                                                 QStringLiteral("أرقام تجريبية لتوضيح القراءة فقط"), help);
        co_await showPreviewPage(context, page);
    } else if (isOneOf(section, {"inventory", "stockFilter"})) {
        const QString helpSection = section == QLatin1String("stockFilter") ? section : QString();
        auto* page = new StatisticsDetailsScreen(StatisticsDetailsScreen::kLowStockTitle, HelpExamples::statisticsProducts(),
                                                 help, helpSection);
        co_await showPreviewPage(context, page);
    } else if (section == QLatin1String("invoice")) {
        const QList<StatisticsEntry> entries = statisticsExampleEntries();
        if (!entries.isEmpty()) showStatisticsInvoiceDetails(context, entries.first(), help);
    } else if (section == QLatin1String("request")) {
        co_await showStatisticsRequestHelpPreview(context, onExitAllHelp, parentTitle);
    } else if (section == QLatin1String("reorder")) {
        co_await showStatisticsReorderHelpPreview(context, onExitAllHelp, parentTitle);
    } else if (section == QLatin1String("liquidity")) {
        const LiquiditySheetOptions options{.educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
        co_await showLiquidityBalanceSheet(context, options);
    }
}

QCoro::Task<void> showHelpPreview(QWidget* context, HelpPreviewRequest request) {
    const QString& feature = request.feature;
    const QString section = request.section;
    const HelpExitAll exitAll = request.onExitAllHelp;
    const auto title = [&request](const char* fallback) {
        return request.parentTitle.value_or(QString::fromUtf8(fallback));
    };
    if (feature == QLatin1String("home")) {
        co_await showHomeHelpPreview(context, section, exitAll);
    } else if (feature == QLatin1String("transactions")) {
        const QString parentTitle = title("المعاملات");
        co_await showTransactionsHelpPreview(context, section, exitAll, parentTitle);
    } else if (feature == QLatin1String("inventory")) {
        const QString parentTitle = title("المخزون");
        co_await showInventoryHelpPreview(context, section, exitAll, parentTitle);
    } else if (feature == QLatin1String("maintenance")) {
        const QString parentTitle = title("الصيانة");
        co_await showMaintenanceHelpPreview(context, section, exitAll, parentTitle);
    } else if (feature == QLatin1String("statistics")) {
        const QString parentTitle = title("الإحصاء");
        co_await showStatisticsHelpPreview(context, section, exitAll, parentTitle);
    }
}

namespace {
// Clears the gate's flag however the preview ends.
struct GateHold {
    std::shared_ptr<bool> open;
    ~GateHold() { *open = false; }
};

QCoro::Task<void> runGated(std::shared_ptr<bool> open, QWidget* context, HelpPreviewRequest request) {
    const GateHold hold{std::move(open)};
    co_await showHelpPreview(context, std::move(request));
}
} // namespace

QCoro::Task<bool> HelpPreviewGate::open(QWidget* context, HelpPreviewRequest request) {
    const std::shared_ptr<bool> flag = m_open;
    if (*flag) co_return false;
    *flag = true;
    co_await runGated(flag, context, std::move(request));
    co_return true;
}
