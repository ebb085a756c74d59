/*
 * Builds the Qt widget trees of the statistics sections from a ready StatisticsReport. The
 * builders share one pattern: column() makes a box with a vertical layout, cards, tiles or buttons
 * go into it, and the result is wrapped by statisticsSection() and tagged for page help through
 * targeted(). sales() embeds sources(), and inventory() embeds alerts(). Clicks run closures that
 * carry their own copies of the data and mostly hand over to StatisticsSectionActions; showJobs()
 * is the dialog opened here directly. Figures and permission checks are fixed while building, so a
 * changed report, permission or ranking order shows only after the section is built again.
 */
#include "features/statistics/statistics_sections.h"

#include "features/statistics/statistics_cards.h"
#include "features/statistics/statistics_dashboard.h"
#include "money/money.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace StatisticsSections {
namespace {

// Starts with its own space, so it is appended straight after a formatted amount.
const QString kCurrency = QStringLiteral(" ج.م");
// Limit for the compact sources card before the services exception in sources(), which can add one
// more row.
constexpr int kCompactSources = 5;
// The subtitle of the ranking section spells out the same 30 in its text, so the two have to
// change together.
constexpr int kRankingSize = 30;

QString money(double value) { return statsMoney(value) + kCurrency; }

// Returns the box and hands its layout back through the out parameter, because callers need the
// box as the parent of children and the layout to add them to. The box owns the layout, so the
// pointer stays valid only as long as the box does. The layout argument itself must not be null.
QWidget* column(QWidget* parent, QVBoxLayout** layout) {
    auto* box = new QWidget(parent);
    *layout = new QVBoxLayout(box);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(10);
    return box;
}

// Gives back the widget it was passed, so tagging can be nested inside an addWidget() call or a
// return statement.
QWidget* targeted(QWidget* widget, const QString& id) {
    PageHelpTarget::attach(widget, id);
    return widget;
}

StatisticsValueCard* card(QWidget* parent, StatisticsValueCard::Spec spec) {
    return new StatisticsValueCard(spec, parent);
}

// One tappable row of the alerts card.
QPushButton* alertTile(const QString& title, const QString& subtitle, std::function<void()> onTap, QWidget* parent) {
    // An empty subtitle leaves a single line of text, with no trailing line break.
    auto* tile = new QPushButton(subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle, parent);
    tile->setObjectName(QStringLiteral("statistics-alert"));
    tile->setStyleSheet(
        QStringLiteral("text-align: right; padding: 10px; border: 1px solid #D6E3F3; border-radius: 10px;"));
    // An empty function marks a purely informative row: nothing is connected and the tile is taken
    // out of the keyboard focus order, though it stays enabled. Otherwise the tile is also the
    // context object, so the connection ends when the tile is destroyed.
    if (onTap)
        QObject::connect(tile, &QPushButton::clicked, tile, std::move(onTap));
    else
        tile->setFocusPolicy(Qt::NoFocus);
    return tile;
}

// Adds up the value field of the rows; an empty list gives 0. The stagnant stock amounts in
// alerts() and inventory() both come from here, so they agree for the same report.
double sum(const QList<ProductStat>& rows) {
    double total = 0;
    for (const ProductStat& row : rows) total += row.value;
    return total;
}

// Entries that share one key. The list may be empty: sources() adds such a group for services, and
// value() then gives 0. Groups made by groupBy() hold at least one entry, which is why the ranking
// can call first() without a check.
struct Group {
    QString key;
    QList<StatisticsEntry> entries;
    // Sums one figure over the entries on each call and caches nothing, so a sort comparator that
    // uses it repeats the sum for each comparison.
    double value(double (*measure)(const StatisticsEntry&)) const {
        double total = 0;
        for (const StatisticsEntry& e : entries) total += measure(e);
        return total;
    }
};

// Entries grouped by a key, groups in the order their keys first appear.
template <class KeyOf>
QList<Group> groupBy(const QList<StatisticsEntry>& entries, KeyOf keyOf) {
    QList<Group> groups;
    // Maps a key to its position in groups. Positions are kept rather than pointers because
    // appending can move the list's elements. The hash serves for lookup only, since its own order
    // is unspecified.
    QHash<QString, qsizetype> at;
    for (const StatisticsEntry& entry : entries) {
        const QString key = keyOf(entry);
        auto found = at.constFind(key);
        if (found == at.constEnd()) {
            // The position is stored before the append, while size() still equals the index the
            // new group will get. For the keys a, b, a the hash holds a at 0 and b at 1, and the
            // third entry joins group 0.
            found = at.insert(key, groups.size());
            groups.append({key, {}});
        }
        groups[*found].entries.append(entry);
    }
    return groups;
}

// Plain functions, so that their addresses fit the function pointer parameter of Group::value().
double profitOf(const StatisticsEntry& e) { return e.profit; }
double revenueOf(const StatisticsEntry& e) { return e.revenue; }
double qtyOf(const StatisticsEntry& e) { return e.qty; }

} // namespace

// The low stock and stagnant rows are built even when their count is 0, while the cost warning and
// the pending synchronisation rows need a positive count.
QWidget* alerts(const StatisticsReport& report, const StatisticsSectionActions& actions, QWidget* parent) {
    QVBoxLayout* rows = nullptr;
    QWidget* body = column(parent, &rows);
    const int warnings = report.current.warnings;
    // The closure copies the report, because the reference passed in may no longer be valid when
    // the tile is clicked. The list of flagged entries is filtered out at that moment, not while
    // building.
    if (warnings > 0)
        rows->addWidget(alertTile(
            QString::number(warnings) + QStringLiteral(" بند بتكلفة صفرية أو دون تفاصيل تكلفة"),
            QStringLiteral("الربح يحتاج مراجعة؛ الفواتير دون تفاصيل لا تعتبر أرباحًا كاملة."),
            [report, actions] {
                actions.openEntries(QStringLiteral("مراجعة تكاليف البيع"),
                                    report.where([](const StatisticsEntry& e) { return e.warning; }), {});
            },
            body));
    rows->addWidget(alertTile(
        QString::number(report.stats.lowStock.size()) + QStringLiteral(" صنف عند حد إعادة الطلب"), {},
        [report, actions] { actions.openDetails(QStringLiteral("نواقص"), report.stats.lowStock); }, body));
    rows->addWidget(alertTile(
        QString::number(report.stats.stagnant.size()) + QStringLiteral(" صنف دون حركة منذ ") +
            QString::number(report.stagnantDays) + QStringLiteral(" يومًا"),
        QStringLiteral("قيمة مخزون راكد ") + money(sum(report.stats.stagnant)),
        [report, actions] { actions.openDetails(QStringLiteral("أصناف راكدة"), report.stats.stagnant); }, body));
    // Passes no action, so this row only informs and cannot take keyboard focus.
    if (report.pendingOperations > 0)
        rows->addWidget(
            alertTile(QString::number(report.pendingOperations) + QStringLiteral(" عملية محلية تنتظر المزامنة"),
                      QStringLiteral("قد تختلف النتائج عن بقية أجهزة المحل حتى اكتمال المزامنة."), {}, body));
    return targeted(statisticsSection(QStringLiteral("تنبيهات تحتاج متابعة"), {}, body, parent),
                    QStringLiteral("statistics.alerts"));
}

// Shows one row and one bar for each profit source, highest profit first. With compact set it
// shortens the list and offers a button to the full one; sales() asks for the full form.
QWidget* sources(const StatisticsReport& report, bool compact, const StatisticsSectionActions& actions,
                 QWidget* parent) {
    // Adjustment entries are dropped before grouping, so they count neither in a source's profit
    // nor in the total that the bars are measured against.
    QList<StatisticsEntry> active;
    for (const StatisticsEntry& e : report.entries)
        if (e.kind != QLatin1String("adjustment")) active.append(e);
    QList<Group> groups = groupBy(active, [](const StatisticsEntry& e) { return e.source; });
    const QString services = ProfitSourceFilter::key(QStringLiteral("service"), QStringLiteral("خدمات"));
    // An empty selection means that no source filter is set, so services count as selected then
    // too.
    const bool servicesShown = report.selectedSources.isEmpty() || report.selectedSources.contains(services);
    const bool hasServices =
        std::any_of(groups.cbegin(), groups.cend(), [&](const Group& g) { return g.key == services; });
    // Services keep a row even without a single entry, unless the filter leaves them out. The
    // empty group is added before the sort so that it lands by its profit of 0: with sources at
    // 120 and -30 the order becomes 120, services, -30.
    if (servicesShown && !hasServices) groups.append({services, {}});
    // Descending by profit. The sort is stable, so sources with equal profit stay in the order in
    // which they first appeared.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.value(profitOf) > b.value(profitOf); });
    // Sums absolute profits entry by entry over all groups, not just the shown ones. Losses
    // therefore add to the total instead of cancelling gains, and the bars of the compact card
    // still measure against every source.
    double total = 0;
    for (const Group& g : groups)
        for (const StatisticsEntry& e : g.entries) total += std::abs(e.profit);
    QList<Group> shown = groups;
    if (compact && groups.size() > kCompactSources) {
        shown = groups.mid(0, kCompactSources);
        // Looks for services only past the cut, so the row is never shown twice. With nine groups
        // and services in eighth place, the card shows the first five and then services, six rows
        // in all.
        const auto service = std::find_if(groups.cbegin() + kCompactSources, groups.cend(),
                                          [&](const Group& g) { return g.key == services; });
        if (service != groups.cend()) shown.append(*service);
    }

    QVBoxLayout* rows = nullptr;
    QWidget* body = column(parent, &rows);
    // Reached only when there are no entries to group and the source filter excludes services,
    // since the services group would otherwise fill the list.
    if (groups.isEmpty())
        rows->addWidget(statisticsText(QStringLiteral("لا توجد عمليات في الفترة المختارة"), body, 13));
    for (const Group& group : shown) {
        // Only the added services group can be empty, so the title and kind fall back to those of
        // services. In other groups the first entry speaks for the whole group.
        const QString title = group.entries.isEmpty() ? QStringLiteral("خدمات") : group.entries.first().label;
        const QString kind = group.entries.isEmpty() ? QStringLiteral("service") : group.entries.first().kind;
        const QString caption = kind == QLatin1String("service") ? QStringLiteral("أرباح عمليات زر +")
                                : (kind == QLatin1String("wallet") || kind == QLatin1String("machine"))
                                    ? QStringLiteral("صافي العمولة")
                                    : QStringLiteral("صافي الربح");
        const double profit = group.value(profitOf);
        auto* row = new QPushButton(title + QStringLiteral("    ") + money(profit) + QLatin1Char('\n') + caption, body);
        row->setObjectName(QStringLiteral("statistics-source"));
        row->setProperty("source", group.key);
        row->setToolTip(title);
        row->setFont(TavlemTheme::font(13));
        row->setStyleSheet(QStringLiteral("text-align: right; border: none; padding: 6px;%1")
                               .arg(profit < 0 ? QStringLiteral(" color: #C53F45;") : QString()));
        // The group refers into a local list that is gone after this function returns, so the
        // closure takes its own copy of the entries. QList shares its data implicitly, which keeps
        // the copy cheap.
        QObject::connect(row, &QPushButton::clicked, row,
                         [actions, title, entries = group.entries] { actions.openEntries(title, entries, {}); });
        rows->addWidget(row);
        auto* bar = new QProgressBar(body);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setRange(0, 1000);
        // The bar length is the size of the profit in thousandths of the total, and the colour
        // below tells gain from loss. Entries of 300 and -100 from two sources give a total of 400
        // and bars of 750 and 250. A total of 0 would divide by zero, so the bar stays at 0 then.
        bar->setValue(total > 0 ? int(std::clamp(std::abs(profit) / total, 0.0, 1.0) * 1000) : 0);
        bar->setStyleSheet(
            QStringLiteral(
                "QProgressBar { border: none; background: #EEF2F7; } QProgressBar::chunk { background: %1; }")
                .arg(profit >= 0 ? QStringLiteral("#0D47A1") : QStringLiteral("#C53F45")));
        rows->addWidget(bar);
    }
    // Appears only if a source was really left out. With six groups and services in sixth place
    // all six are shown, so there is no button.
    if (compact && shown.size() < groups.size()) {
        auto* more = new QPushButton(QStringLiteral("عرض كل مصادر الربح ←"), body);
        more->setObjectName(QStringLiteral("statistics-all-sources"));
        QObject::connect(more, &QPushButton::clicked, more, [actions] { actions.selectSection(1); });
        rows->addWidget(more);
    }
    // The same card can stand in two places, so each form gets its own help identifier.
    return targeted(
        statisticsSection(QStringLiteral("مصادر الربح"), QStringLiteral("ربح كل نشاط بعد المرتجعات"), body, parent),
        compact ? QStringLiteral("statistics.sources") : QStringLiteral("statistics.salesSources"));
}

QWidget* quickIndicators(const StatisticsReport& report, QWidget* parent) {
    QVBoxLayout* rows = nullptr;
    QWidget* body = column(parent, &rows);
    rows->addWidget(statisticsText(QStringLiteral("وقت ذروة البيع"), body, 13, QFont::Bold));
    rows->addWidget(statisticsText(report.stats.peakHour, body, 13));
    rows->addWidget(statisticsText(QStringLiteral("أعلى ربح للوحدة"), body, 13, QFont::Bold));
    // A missing product name is replaced by a text saying there is no data, while the peak hour
    // above is shown just as the report holds it.
    rows->addWidget(statisticsText(report.stats.topUnitProfitProduct.isEmpty() ? QStringLiteral("لا توجد بيانات")
                                                                               : report.stats.topUnitProfitProduct,
                                   body, 13));
    return targeted(statisticsSection(QStringLiteral("مؤشرات سريعة"), {}, body, parent),
                    QStringLiteral("statistics.quick"));
}

// rankingSort must not be null and must outlive the returned widget: it is read while building and
// written later, when the user picks another order.
QWidget* sales(const StatisticsReport& report, QString* rankingSort, const std::function<void()>& rebuild,
               const StatisticsSectionActions& actions, QWidget* parent) {
    QVBoxLayout* blocks = nullptr;
    QWidget* box = column(parent, &blocks);
    blocks->addWidget(sources(report, false, actions, box));

    // Limits the tiers, the loss list and the ranking to goods entries. sources() above reads the
    // report itself and is not affected by this.
    const QList<StatisticsEntry> goods =
        report.where([](const StatisticsEntry& e) { return e.kind == QLatin1String("category"); });
    QList<QWidget*> tierCards;
    // The third test is the exact opposite of the first two together, so each goods entry falls
    // into exactly one tier. A missing or unknown tier lands in the last one instead of being
    // lost.
    const struct {
        QString label;
        std::function<bool(const StatisticsEntry&)> test;
    } tiers[] = {
        {QStringLiteral("قطاعي"), [](const StatisticsEntry& e) { return e.tier == QStringLiteral("retail"); }},
        {QStringLiteral("جملة"), [](const StatisticsEntry& e) { return e.tier == QStringLiteral("wholesale"); }},
        {QStringLiteral("نوع السعر غير محدد"),
         [](const StatisticsEntry& e) {
             return e.tier != QStringLiteral("retail") && e.tier != QStringLiteral("wholesale");
         }},
    };
    for (const auto& tier : tiers) {
        QList<StatisticsEntry> rows;
        // Counts invoices, not lines: three retail lines of one invoice count once. An invoice
        // with both retail and wholesale lines counts in both cards, so the card counts can add up
        // to more than the number of invoices.
        QSet<QString> invoices;
        double revenue = 0, profit = 0;
        for (const StatisticsEntry& e : goods)
            if (tier.test(e)) {
                rows.append(e);
                invoices.insert(e.invoiceId);
                revenue += e.revenue;
                profit += e.profit;
            }
        tierCards.append(
            card(box, {tier.label, money(revenue),
                       QString::number(invoices.size()) + QStringLiteral(" فاتورة • ربح ") +
                           PermissionAccess::money(profit, QStringLiteral("data.profit.view")) + kCurrency,
                       [actions, rows] { actions.openEntries(QStringLiteral("تحليل نوع السعر"), rows, {}); }}));
    }
    QVBoxLayout* tierColumn = nullptr;
    QWidget* tierBody = column(box, &tierColumn);
    tierColumn->addWidget(new StatisticsCardGrid(tierCards, 3, 230, tierBody));
    tierColumn->addWidget(new StatisticsInfoPanel(
        QStringLiteral("الفواتير القديمة التي لم يُحفظ فيها نوع السعر تظهر ضمن «غير محدد»."), tierBody));
    blocks->addWidget(targeted(statisticsSection(QStringLiteral("تحليل الجملة والقطاعي"), {}, tierBody, box),
                               QStringLiteral("statistics.tiers")));

    QVBoxLayout* rankColumn = nullptr;
    QWidget* rankBody = column(box, &rankColumn);
    auto* order = new QComboBox(rankBody);
    order->setObjectName(QStringLiteral("statistics-ranking-order"));
    const QList<std::pair<QString, QString>> orders = {
        {QStringLiteral("profit"), QStringLiteral("الأعلى في إجمالي الربح")},
        {QStringLiteral("quantity"), QStringLiteral("الأكثر بيعًا بالكمية")},
        {QStringLiteral("revenue"), QStringLiteral("الأعلى في المبيعات")},
        {QStringLiteral("margin"), QStringLiteral("الأقل في هامش الربح")}};
    // The key travels as item data and the translated label is only shown, so wording can change
    // without touching the sort.
    for (const auto& [key, label] : orders) order->addItem(label, key);
    // findData() gives -1 for an unknown key, which is raised to 0, the profit order. sortValue
    // below also falls back to profit, so the box and the ranking agree in that case.
    order->setCurrentIndex(std::max(0, order->findData(*rankingSort)));
    // The activated signal comes only from a choice by the user, so setting the index from code
    // does not start a rebuild.
    QObject::connect(order, &QComboBox::activated, order, [order, rankingSort, rebuild](int index) {
        const QString chosen = order->itemData(index).toString();
        // Picking the current order again is ignored, which saves a rebuild. Otherwise the new key
        // is stored before rebuild() runs, so that the next build reads it.
        if (chosen.isEmpty() || chosen == *rankingSort) return;
        *rankingSort = chosen;
        rebuild();
    });
    rankColumn->addWidget(order);
    auto* losses = new QPushButton(QStringLiteral("عرض الأصناف التي بيعت بخسارة"), rankBody);
    QObject::connect(losses, &QPushButton::clicked, losses, [actions, goods] {
        QList<StatisticsEntry> rows;
        // Tests single lines, not product totals. A product sold once at a profit of 50 and once
        // at a loss of 20 still earns 30 overall, yet its losing line is listed here.
        for (const StatisticsEntry& e : goods)
            if (e.profit < 0) rows.append(e);
        actions.openEntries(QStringLiteral("بنود بيعت بخسارة"), rows, {});
    });
    rankColumn->addWidget(losses, 0, Qt::AlignLeading);
    // Grouped by the product key and not by name, so entries that share a name but differ in key
    // stay separate.
    QList<Group> products = groupBy(goods, [](const StatisticsEntry& e) { return e.key; });
    const QString sort = *rankingSort;
    // Turns each order into one number where larger comes first, so a single descending sort
    // serves all four.
    const auto sortValue = [sort](const Group& g) {
        if (sort == QLatin1String("quantity")) return g.value(qtyOf);
        if (sort == QLatin1String("revenue")) return g.value(revenueOf);
        if (sort == QLatin1String("margin")) {
            const double r = g.value(revenueOf);
            // The margin is negated to put the lowest first: margins of 0.1 and 0.4 become -0.1
            // and -0.4, so the weaker product leads, and a loss, with its positive result, comes
            // before both. Without positive revenue there is no usable margin, and minus infinity
            // sends the product to the end.
            return r > 0 ? -(g.value(profitOf) / r) : -std::numeric_limits<double>::infinity();
        }
        return g.value(profitOf);
    };
    std::stable_sort(products.begin(), products.end(),
                     [&](const Group& a, const Group& b) { return sortValue(a) > sortValue(b); });
    if (products.isEmpty())
        rankColumn->addWidget(statisticsText(QStringLiteral("لا توجد مبيعات بضاعة في الفترة المحددة"), rankBody, 13));
    // The list is already sorted, so this takes the leading products, or all of them if there are
    // fewer than the limit.
    for (int i = 0; i < std::min<qsizetype>(kRankingSize, products.size()); ++i) {
        const Group& g = products.at(i);
        const QString name = g.entries.first().name;
        const double profit = g.value(profitOf);
        auto* tile = new QPushButton(rankBody);
        tile->setObjectName(QStringLiteral("statistics-rank"));
        tile->setStyleSheet(
            QStringLiteral("text-align: right; padding: 8px; border: 1px solid #D6E3F3; border-radius: 10px;"));
        auto* lines = new QVBoxLayout(tile);
        // The rank is padded to two digits, as in 01. The name is filled in last, so a percent
        // sign followed by a digit inside it is not taken for a placeholder.
        lines->addWidget(statisticsText(QStringLiteral("%1  %2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(name), tile,
                                        14, QFont::Bold));
        auto* figures =
            statisticsText(QStringLiteral("الكمية: ") + Money::groupedText(g.value(qtyOf)) +
                               QStringLiteral(" • المبيعات: ") + Money::groupedText(g.value(revenueOf)) + kCurrency +
                               QStringLiteral(" • الربح: ") + Money::groupedText(profit) + kCurrency,
                           tile, 12);
        figures->setStyleSheet(
            QStringLiteral("color: %1;").arg(profit >= 0 ? QStringLiteral("#238154") : QStringLiteral("#C53F45")));
        lines->addWidget(figures);
        // A push button takes its size hint from its own text and icon and not from a layout
        // inside it. This one has no text of its own, so without a minimum height the two lines
        // could be squeezed.
        tile->setMinimumHeight(60);
        QObject::connect(tile, &QPushButton::clicked, tile,
                         [actions, name, entries = g.entries] { actions.openEntries(name, entries, {}); });
        rankColumn->addWidget(tile);
    }
    blocks->addWidget(
        targeted(statisticsSection(
                     QStringLiteral("ربحية الأصناف"),
                     QStringLiteral("أفضل 30 نتيجة حسب الترتيب المختار بعد المرتجعات؛ الأصناف الخاسرة تظهر بالسالب."),
                     rankBody, box),
                 QStringLiteral("statistics.ranking")));
    return box;
}

QWidget* inventory(const StatisticsReport& report, const StatisticsSectionActions& actions, QWidget* parent) {
    QVBoxLayout* blocks = nullptr;
    QWidget* box = column(parent, &blocks);

    QVBoxLayout* stockColumn = nullptr;
    QWidget* stock = column(box, &stockColumn);
    stockColumn->addWidget(card(stock, {QStringLiteral("قيمة المخزون بسعر الشراء"),
                                        money(report.stats.inventoryValue),
                                        QStringLiteral("كل الأصناف حاليًا، مستقلة عن فلتر الفترة والنشاط"),
                                        {},
                                        true}));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Captures by reference, which holds because it is called only within this function. The run
    // function is moved into the connection and lives on with the button.
    const auto listButton = [&](const QString& text, const QString& name, std::function<void()> run) {
        auto* button = new QPushButton(text, stock);
        button->setObjectName(name);
        QObject::connect(button, &QPushButton::clicked, button, std::move(run));
        buttons->addWidget(button);
    };
    listButton(QStringLiteral("الأكثر مبيعًا بعد المرتجعات"), QStringLiteral("statistics-top-products"),
               [report, actions] { actions.openDetails(QStringLiteral("الأكثر مبيعاً"), report.stats.topProducts); });
    listButton(QStringLiteral("عرض النواقص وطلب البضاعة"), QStringLiteral("statistics-low-stock"),
               [report, actions] { actions.openDetails(QStringLiteral("نواقص"), report.stats.lowStock); });
    // Checked while building: without the permission the button is not created at all, rather than
    // shown disabled.
    if (PermissionAccess::can(QStringLiteral("statistics.reorder")))
        listButton(QStringLiteral("حدود إعادة الطلب لكل صنف"), QStringLiteral("statistics-reorder"),
                   actions.openReorder);
    buttons->addStretch(1);
    stockColumn->addLayout(buttons);
    blocks->addWidget(targeted(statisticsSection(QStringLiteral("المخزون الحالي"), {}, stock, box),
                               QStringLiteral("statistics.inventory")));

    QVBoxLayout* stagnantColumn = nullptr;
    QWidget* stagnant = column(box, &stagnantColumn);
    auto* chips = new QHBoxLayout;
    // The chip that equals the report's period is marked. Any other period leaves all three
    // unmarked. Marking from code does not emit clicked, so building never calls
    // stagnantDaysChanged.
    for (const int days : {30, 60, 90}) {
        auto* chip = new QPushButton(QString::number(days) + QStringLiteral(" يومًا"), stagnant);
        chip->setObjectName(QStringLiteral("statistics-stagnant-%1").arg(days));
        chip->setCheckable(true);
        chip->setChecked(days == report.stagnantDays);
        QObject::connect(chip, &QPushButton::clicked, chip, [actions, days] { actions.stagnantDaysChanged(days); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    stagnantColumn->addLayout(chips);
    // Shared by the card and the button below, so both open the same list under the same title.
    const auto openStagnant = [report, actions] {
        actions.openDetails(QStringLiteral("أصناف راكدة"), report.stats.stagnant);
    };
    stagnantColumn->addWidget(card(
        stagnant,
        {QString::number(report.stats.stagnant.size()) + QStringLiteral(" صنف دون حركة"),
         money(sum(report.stats.stagnant)),
         QStringLiteral("قيمة المخزون الراكد منذ ") + QString::number(report.stagnantDays) + QStringLiteral(" يومًا"),
         openStagnant}));
    // The note appears only when at least one item was counted as uncertain.
    if (report.uncertainInventoryHistory >= 1)
        stagnantColumn->addWidget(
            statisticsText(QStringLiteral("حركة ") + QString::number(report.uncertainInventoryHistory) +
                               QStringLiteral(" صنف قديم غير محسومة لتكرار الأسماء؛ استُبعدت من تصنيف الراكد."),
                           stagnant, 13));
    stagnantColumn->addWidget(new StatisticsInfoPanel(
        QStringLiteral(
            "يعتمد على آخر بيع عبر السجل المتاح، أو تاريخ إضافة الصنف إذا لم يُبع، مع استبعاد الرصيد الصفري."),
        stagnant));
    auto* showStagnant = new QPushButton(QStringLiteral("عرض الأصناف الراكدة"), stagnant);
    QObject::connect(showStagnant, &QPushButton::clicked, showStagnant, openStagnant);
    stagnantColumn->addWidget(showStagnant, 0, Qt::AlignLeading);
    blocks->addWidget(targeted(statisticsSection(QStringLiteral("المخزون الراكد"), {}, stagnant, box),
                               QStringLiteral("statistics.stagnant")));
    blocks->addWidget(alerts(report, actions, box));
    return box;
}

// Reads a date in whichever form statisticsDate() accepts, then tries day first with slashes or
// dashes, such as 05/03/2024 for 5 March, at midnight. Text that fits neither gives an invalid
// result, which callers must test: maintenance() then does not treat the job as overdue.
QDateTime deliveryDate(const QVariant& value) {
    const QDateTime iso = statisticsDate(value);
    if (iso.isValid()) return iso;
    const QString text = value.isNull() ? QString() : value.toString();
    for (const QString& pattern : {QStringLiteral("dd/MM/yyyy"), QStringLiteral("dd-MM-yyyy")}) {
        const QDate date = QDate::fromString(text, pattern);
        if (date.isValid()) return QDateTime(date, QTime(0, 0));
    }
    return {};
}

namespace {

// Blocks in exec() until the dialog is closed. The dialog lives on the stack and owns its
// children, so the list and buttons go away when the function returns.
void showJobs(const QString& title, const QList<QVariantMap>& rows, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(statisticsText(title, &dialog, 16, QFont::Bold));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("statistics-jobs"));
    list->setMinimumSize(650, 400);
    for (const QVariantMap& row : rows) {
        // Shows the stored value as text instead of the result of deliveryDate(), so a date
        // written in a form that cannot be parsed is still visible to the user. A null or absent
        // value reads as not set.
        const QVariant due = row.value(QStringLiteral("delivery_date"));
        list->addItem(QStringLiteral("#") + row.value(QStringLiteral("serial_number")).toString() +
                      QStringLiteral(" • ") + row.value(QStringLiteral("customer_name")).toString() +
                      QLatin1Char('\n') + row.value(QStringLiteral("device_model")).toString() +
                      QStringLiteral(" • موعد التسليم: ") +
                      (due.isNull() || !due.isValid() ? QStringLiteral("غير محدد") : due.toString()));
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    QObject::connect(buttons->addButton(QStringLiteral("إغلاق"), QDialogButtonBox::RejectRole), &QPushButton::clicked,
                     &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

} // namespace

QWidget* maintenance(const StatisticsReport& report, const StatisticsSectionActions& actions, QWidget* parent) {
    // Midnight at the start of the report's day. A job due on that same day is not yet overdue,
    // while one due at any time the day before is.
    const QDateTime today(report.generatedAt.date(), QTime(0, 0));
    QList<QVariantMap> open, overdue, received;
    for (const QVariantMap& job : report.maintenanceJobs) {
        // Open and overdue describe the present state and ignore the period; overdue is a subset
        // of open. The received test stands outside this condition, so a job marked as deleted
        // still counts as received if it was created in the period.
        if (!statisticsDeleted(job)) {
            open.append(job);
            const QDateTime due = deliveryDate(job.value(QStringLiteral("delivery_date")));
            if (due.isValid() && due < today) overdue.append(job);
        }
        if (report.period.current.contains(statisticsDate(job.value(QStringLiteral("created_at")))))
            received.append(job);
    }
    // Uses allEntries, whereas sources() reads entries, so the two need not cover the same set.
    const QList<StatisticsEntry>& pool = report.allEntries;
    QList<StatisticsEntry> delivered;
    for (const StatisticsEntry& e : pool)
        if (e.kind == QLatin1String("maintenance")) delivered.append(e);
    QList<double> hours;
    for (const StatisticsEntry& e : delivered) {
        // The invoice identifier is the job's identifier plus a suffix. Removing it turns
        // job7_maintenance_invoice into job7, which is then compared with both identifiers of each
        // job. Without the suffix the text is compared unchanged.
        QString doc = e.invoice.value(QStringLiteral("firebase_doc_id")).toString();
        const qsizetype cut = doc.indexOf(QStringLiteral("_maintenance_invoice"));
        if (cut >= 0) doc.remove(cut, QStringLiteral("_maintenance_invoice").size());
        const auto job =
            std::find_if(report.maintenanceJobs.cbegin(), report.maintenanceJobs.cend(), [&](const QVariantMap& j) {
                return j.value(QStringLiteral("id")).toString() == doc ||
                       j.value(QStringLiteral("firebase_doc_id")).toString() == doc;
            });
        // An entry without a matching job adds no duration, though it stays in the delivered count
        // and in the money totals.
        if (job == report.maintenanceJobs.cend()) continue;
        const QDateTime created = statisticsDate(job->value(QStringLiteral("created_at")));
        // Both times are needed, and a delivery before the creation time would give a negative
        // duration that pulls the mean down, so such pairs are left out.
        if (!created.isValid() || !e.time.isValid() || e.time < created) continue;
        // The inner division is between integers and drops part minutes: 5430 seconds become 90
        // minutes and then 1.5 hours.
        hours.append(double(created.secsTo(e.time) / 60) / 60.0);
    }

    QVBoxLayout* blocks = nullptr;
    QWidget* box = column(parent, &blocks);
    QWidget* self = box;
    // Returns a closure with its own copies of the title and rows, since the local lists are gone
    // by the time a card is clicked. The section's box becomes the parent of the dialog.
    const auto jobs = [self](const QString& title, const QList<QVariantMap>& rows) {
        return [self, title, rows] { showJobs(title, rows, self); };
    };
    const auto entries = [actions](const QString& title, const QList<StatisticsEntry>& rows) {
        return [actions, title, rows] { actions.openEntries(title, rows, {}); };
    };
    // Only the sum; the card below divides it by the number of durations, so 1.5 and 4.5 hours
    // show as 3.0. With no durations it shows a text instead, which also avoids dividing by zero.
    double meanHours = 0;
    for (const double h : hours) meanHours += h;
    // The first two cards and the mean concern deliveries or receipts, whereas the open and
    // overdue cards count jobs as they stand now, so the numbers are not meant to add up.
    const QList<QWidget*> status = {
        card(box, {QStringLiteral("عمليات مستلمة خلال الفترة"),
                   QString::number(received.size()),
                   {},
                   jobs(QStringLiteral("عمليات مستلمة"), received)}),
        card(box, {QStringLiteral("عمليات مسلمة خلال الفترة"),
                   QString::number(delivered.size()),
                   {},
                   entries(QStringLiteral("الصيانة المسلمة"), delivered)}),
        card(box, {QStringLiteral("أجهزة قيد الصيانة حاليًا"),
                   QString::number(open.size()),
                   {},
                   jobs(QStringLiteral("الصيانة الحالية"), open)}),
        card(box, {QStringLiteral("أجهزة تجاوزت موعد التسليم"),
                   QString::number(overdue.size()),
                   {},
                   jobs(QStringLiteral("الصيانة المتأخرة"), overdue),
                   false,
                   !overdue.isEmpty()}),
        card(box, {QStringLiteral("متوسط مدة الإنجاز"),
                   hours.isEmpty() ? QStringLiteral("غير متاح")
                                   : QString::number(meanHours / hours.size(), 'f', 1) + QStringLiteral(" ساعة"),
                   QStringLiteral("للعمليات المتاح لها تاريخ استلام وتسليم")}),
    };
    blocks->addWidget(targeted(statisticsSection(QStringLiteral("أداء الصيانة"),
                                                 QStringLiteral("الاستلام والتسليم خلال الفترة، وحالة الأجهزة الحالية"),
                                                 new StatisticsCardGrid(status, 3, 140, box), box),
                               QStringLiteral("statistics.maintenance")));
    // Totals come from the same delivered list that the cards open on a click, so the amounts can
    // be traced to the listed entries.
    double revenue = 0, cost = 0, profit = 0;
    for (const StatisticsEntry& e : delivered) {
        revenue += e.revenue;
        cost += e.cost;
        profit += e.profit;
    }
    QVBoxLayout* moneyColumn = nullptr;
    QWidget* moneyBody = column(box, &moneyColumn);
    moneyColumn->addWidget(
        new StatisticsCardGrid({card(moneyBody, {QStringLiteral("إيراد الصيانة المسلمة"),
                                                 money(revenue),
                                                 {},
                                                 entries(QStringLiteral("إيراد الصيانة"), delivered)}),
                                card(moneyBody, {QStringLiteral("تكلفة قطع الغيار المسجلة"),
                                                 money(cost),
                                                 {},
                                                 entries(QStringLiteral("تكلفة الصيانة"), delivered)}),
                                card(moneyBody, {QStringLiteral("ربح الصيانة قبل المصروفات العامة"),
                                                 money(profit),
                                                 {},
                                                 entries(QStringLiteral("ربح الصيانة"), delivered),
                                                 true})},
                               3, 230, moneyBody));
    moneyColumn->addWidget(new StatisticsInfoPanel(
        QStringLiteral("العربون حركة تحصيل مستقلة؛ لا يضاف مرة ثانية إلى إيراد التسليم."), moneyBody));
    blocks->addWidget(targeted(statisticsSection(QStringLiteral("النتائج المالية للصيانة"), {}, moneyBody, box),
                               QStringLiteral("statistics.maintenanceMoney")));
    return box;
}

QWidget* balances(const StatisticsReport& report, const StatisticsSectionActions& actions, QWidget* parent) {
    QVBoxLayout* blocks = nullptr;
    QWidget* box = column(parent, &blocks);
    QVBoxLayout* balanceColumn = nullptr;
    QWidget* balanceBody = column(box, &balanceColumn);
    // Read once for all accounts. Without the permission each account keeps its card and label,
    // and a fixed text takes the place of the amount.
    const bool visible = PermissionAccess::can(QStringLiteral("data.balances.view"));
    QList<QWidget*> cards;
    for (const auto& [label, amount] : report.balances)
        cards.append(
            card(balanceBody, {label, visible ? Money::groupedText(amount) + kCurrency : QStringLiteral("محجوب")}));
    balanceColumn->addWidget(new StatisticsCardGrid(cards, 3, 230, balanceBody));
    // Needs both the permission and a supplied action, since calling an empty std::function would
    // throw.
    if (PermissionAccess::can(QStringLiteral("cash.manage")) && actions.openLiquidity) {
        auto* liquidity = new QPushButton(QStringLiteral("إدارة السيولة والرصيد"), balanceBody);
        liquidity->setObjectName(QStringLiteral("coach.liquidity.open"));
        QObject::connect(liquidity, &QPushButton::clicked, liquidity, actions.openLiquidity);
        balanceColumn->addWidget(targeted(liquidity, QStringLiteral("coach.liquidity.open")), 0, Qt::AlignLeading);
    }
    balanceColumn->addWidget(new StatisticsInfoPanel(
        QStringLiteral("الأرصدة الحالية مستقلة عن الفترة. إدارة الأرصدة تتطلب الصلاحية المخصصة للإجراء المطلوب."),
        balanceBody));
    blocks->addWidget(targeted(statisticsSection(QStringLiteral("الوضع المالي الحالي"),
                                                 QStringLiteral("رصيد كل حساب في بطاقة مستقلة"), balanceBody, box),
                               QStringLiteral("statistics.balances")));
    // The whole services block depends on this permission, separately from the one that reveals
    // the balance amounts above.
    if (PermissionAccess::can(QStringLiteral("statistics.balances"))) {
        const QList<StatisticsEntry> services = report.where([](const StatisticsEntry& e) { return e.service(); });
        // Holds its own copy of the filtered service entries and serves both the profit card and
        // the details button.
        const auto open = [actions, services] {
            actions.openEntries(QStringLiteral("أرباح الخدمات وحركة الأموال"), services, {});
        };
        QVBoxLayout* serviceColumn = nullptr;
        QWidget* serviceBody = column(box, &serviceColumn);
        QList<QWidget*> serviceCards{card(serviceBody, {QStringLiteral("الأموال المتداولة بالمحافظ والماكينات"),
                                                        money(report.current.servicesFlow)})};
        // The profit card is left out without the permission, so the grid then holds just the flow
        // card.
        if (PermissionAccess::can(QStringLiteral("data.profit.view")))
            serviceCards.append(
                card(serviceBody,
                     {QStringLiteral("صافي أرباح الخدمات"), money(report.current.servicesProfit), {}, open, true}));
        serviceColumn->addWidget(new StatisticsCardGrid(serviceCards, 2, 230, serviceBody));
        auto* details = new QPushButton(QStringLiteral("عرض تفاصيل الخدمات"), serviceBody);
        QObject::connect(details, &QPushButton::clicked, details, open);
        serviceColumn->addWidget(details, 0, Qt::AlignLeading);
        serviceColumn->addWidget(new StatisticsInfoPanel(
            QStringLiteral("أصل المبالغ المحولة لا يُعتبر مبيعات بضاعة أو ربحًا للمحل."), serviceBody));
        blocks->addWidget(
            targeted(statisticsSection(QStringLiteral("المحافظ والماكينات خلال الفترة"), {}, serviceBody, box),
                     QStringLiteral("statistics.services")));
    }
    return box;
}

} // namespace StatisticsSections
