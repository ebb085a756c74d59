/*
 * Opens the history sheets on made-up operations so that help steps can show them without real
 * records. showHistoryHelpPreview maps a section name to a sheet: "details" first asks for a kind
 * and then continues as if that kind had been requested, "filter" needs no operation, and the rest
 * get one from historyExample. The sheets are opened with educationalPreview set, and what they
 * return is dropped, so a choice made in a preview does not reach the caller.
 */
#include "features/history/history_help_previews.h"

#include "features/history/history_filter_sheet.h"
#include "features/history/invoice_details_sheet.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// The one table of kinds: its order is the order of the chooser's tiles, and its keys serve as the
// chooser's answer, as section names in isKind and as the invoice type in historyExample. A kind
// added here is therefore offered and accepted at once, and needs example data that suits it.
const QList<std::pair<QString, QString>>& exampleKinds() {
    static const QList<std::pair<QString, QString>> kinds{
        {QStringLiteral("SALE"), QStringLiteral("فاتورة بيع")},
        {QStringLiteral("PURCHASE"), QStringLiteral("فاتورة شراء")},
        {QStringLiteral("TRANSACTION"), QStringLiteral("معاملة مالية")},
        {QStringLiteral("MAINTENANCE"), QStringLiteral("عملية صيانة")},
        {QStringLiteral("EXPENSE"), QStringLiteral("مصروف")},
        {QStringLiteral("CASH_AUDIT"), QStringLiteral("تقرير جرد")},
        {QStringLiteral("RETURN_SALE"), QStringLiteral("مرتجع بيع")},
        {QStringLiteral("RETURN_PURCHASE"), QStringLiteral("مرتجع شراء")},
        {QStringLiteral("RETURN_EXPENSE"), QStringLiteral("مرتجع مصروف")}};
    return kinds;
}

// An exact, case-sensitive match, so "filter", "returnSelection" and an empty section are not
// kinds.
bool isKind(const QString& section) {
    for (const auto& [key, title] : exampleKinds())
        if (key == section) return true;
    return false;
}

// Gives the key of the tapped tile. Closing the sheet without a tap leaves a QVariant with no
// text, so the result is an empty string, which the caller takes as cancelled.
QCoro::Task<QString> chooseExample(QWidget* context) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setObjectName(QStringLiteral("history-example-chooser"));
        content->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(content);
        auto* heading = new QLabel(QStringLiteral("اختر مثالًا لشرح تفاصيله"), content);
        heading->setFont(TavlemTheme::font(17, QFont::Bold));
        column->addWidget(heading);
        column->addWidget(new QLabel(QStringLiteral("أمثلة تعليمية مستقلة عن سجلك الحقيقي"), content));
        for (const auto& [key, title] : exampleKinds()) {
            auto* tile = new TavlemListTile(title, content);
            tile->setObjectName(QStringLiteral("example-") + key);
            tile->setTrailing(new QLabel(QStringLiteral("‹"), tile));
            column->addWidget(tile);
            // A plain copy for the lambda to capture, since key is a structured binding.
            const QString chosen = key;
            QObject::connect(tile, &TavlemListTile::tapped, sheet, [sheet, chosen] { sheet->finish(chosen); });
        }
        return content;
    };
    const QVariant chosen = co_await showTavlemModalBottomSheet(context, builder, {});
    co_return chosen.toString();
}
} // namespace

// Only "CASH_AUDIT" has its own shape; any other kind, even an unknown one, gets the invoice built
// at the end, with kind written into it unchecked.
InvoiceLite historyExample(const QString& kind) {
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    if (kind == QLatin1String("CASH_AUDIT")) {
        const auto entry = [](const QString& name) {
            return QVariantMap{{"name", name}, {"system", 500}, {"actual", 500}, {"difference", 0}};
        };
        // The parts add up to the totals below: 1000 + 500 + 500 = 2000 recorded and 1020 + 500 +
        // 500 = 2020 counted, a difference of 20 that comes from the cashier alone. Change one
        // figure and the totals must follow.
        const QVariantMap details{
            {"cashier",
             QVariantMap{{"system", 1000}, {"actual", 1020}, {"difference", 20}, {"parts", QVariantList{1000, 20}}}},
            {"machines", QVariantList{entry(QStringLiteral("ماكينة تجريبية"))}},
            {"wallets", QVariantList{entry(QStringLiteral("محفظة تجريبية"))}}};
        return InvoiceLite::fromCashAudit({{"id", "example-audit"},
                                           {"shop_id", "example"},
                                           {"invoice_number", "J-1"},
                                           {"created_at", now},
                                           {"total_system", 2000},
                                           {"total_actual", 2020},
                                           {"total_difference", 20},
                                           {"cashier_system_amount", 1000},
                                           {"cashier_actual_amount", 1020},
                                           {"cashier_difference", 20},
                                           {"note", QStringLiteral("جرد تعليمي")},
                                           {"details", details}});
    }
    const bool purchase = kind == QLatin1String("PURCHASE") || kind == QLatin1String("RETURN_PURCHASE");
    // Matches the single line of two pieces: 2 x 90 = 180 at the buying price for a purchase or
    // its return, 2 x 150 = 300 at the selling price otherwise. With 100 paid, the debt below
    // becomes 80 or 200.
    const double total = purchase ? 180 : 300;
    const QVariantMap line{{"product_id", "example-product"},
                           {"product_name", QStringLiteral("كابل شحن تجريبي")},
                           {"category_name", QStringLiteral("إكسسوارات")},
                           {"quantity", 2},
                           {"price_sell", 150},
                           {"price_buy", 90},
                           {"subtotal", total}};
    return InvoiceLite::fromSupabase({{"id", QStringLiteral("example-") + kind},
                                      {"shop_id", "example"},
                                      {"invoice_number", "S-101"},
                                      {"invoice_type", kind},
                                      {"customer_name", QStringLiteral("عميل تجريبي")},
                                      {"supplier_name", QStringLiteral("مورد تجريبي")},
                                      {"customer_phone", "01000000000"},
                                      {"note", QStringLiteral("بيانات تعليمية مستقلة")},
                                      {"device_model", QStringLiteral("جهاز تجريبي")},
                                      {"device_password", QStringLiteral("مثال")},
                                      {"fault", QStringLiteral("عطل تجريبي")},
                                      {"created_at", now},
                                      {"total_amount", total},
                                      {"paid_amount", 100},
                                      {"debt_amount", total - 100}},
                                     {line});
}

// The strings and the callback are taken by value because the coroutine still needs them after it
// has been suspended. The section may be replaced on the way, so the order of the checks matters.
QCoro::Task<void> showHistoryHelpPreview(QWidget* context, QString section, QString invoiceType, QString parentTitle,
                                         std::function<void()> onExitAllHelp) {
    const QPointer<QWidget> guard(context);
    if (section == QLatin1String("details")) {
        section = co_await chooseExample(context);
        // The context may be destroyed while the chooser is open. Otherwise section now holds a
        // kind key, which passes by the "filter" and "returnConfirm" branches and reaches the
        // details sheet.
        if (!guard || section.isEmpty()) co_return;
    }
    if (section == QLatin1String("filter")) {
        const HistoryFilterSheetOptions filter{.initialRange = std::nullopt,
                                               .educationalPreview = true,
                                               .onExitAllHelp = onExitAllHelp,
                                               .parentTitle = parentTitle};
        co_await showHistoryFilterSheet(context, filter);
        co_return;
    }
    // A kind key chooses its own example, while the two return sections take invoiceType:
    // "returnSelection" with "PURCHASE" shows the 180 purchase, and "RETURN_SALE" ignores
    // invoiceType altogether.
    const InvoiceLite example = historyExample(isKind(section) ? section : invoiceType);
    InvoiceDetailsOptions options;
    options.educationalPreview = true;
    options.parentTitle = parentTitle;
    options.onExitAllHelp = onExitAllHelp;
    if (section == QLatin1String("returnConfirm")) {
        // The rows are shared so that they live as long as the builder or the sheet needs them.
        // Each is marked selected because this preview skips the step where the user would tick
        // them.
        auto rows = std::make_shared<QList<ReturnItemRow>>(ReturnItemRow::forInvoice(example));
        for (ReturnItemRow& row : *rows) row.selected = true;
        const std::function<QWidget*(TavlemBottomSheet*)> builder = [rows, example,
                                                                     options](TavlemBottomSheet* sheet) -> QWidget* {
            return framedReturnConfirmSheet(rows, example, options, sheet);
        };
        TavlemSheetOptions sheetOptions;
        sheetOptions.isDismissible = false;
        sheetOptions.enableDrag = false;
        sheetOptions.maxWidth = 640;
        co_await showTavlemModalBottomSheet(context, builder, sheetOptions);
        co_return;
    }
    // Unknown sections end here and open nothing. It must stay after the "returnConfirm" branch,
    // which this test would also reject.
    if (section != QLatin1String("returnSelection") && !isKind(section)) co_return;
    // Only "returnSelection" opens the sheet already choosing items; a kind key opens the plain
    // details.
    options.initialReturnMode = section == QLatin1String("returnSelection");
    co_await showInvoiceDetailsSheet(context, example, options);
}
