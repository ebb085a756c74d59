/*
 * Builds the modal sheets behind the statistics filters and reorder limits: choosing a period,
 * ticking activities, and editing a stock level per product. The show functions are coroutines
 * that hand a builder to the shared bottom sheet, and the builder wraps its content in a help
 * surface. The two filter sheets pass their choice through the sheet's finish value, which the
 * show function turns into a typed result, or nullopt if the sheet closes without one. The reorder
 * sheet returns nothing: it saves each level as it is edited and updates its own copy. Help
 * previews reuse the same content, with actions checked against inventoryHelpBlocked.
 */
#include "features/statistics/statistics_sheets.h"
#include "features/statistics/statistics_cards.h"

#include "errors/tavlem_error.h"
#include "features/help/help_examples.h"
#include "features/statistics/statistics_dashboard.h"
#include "repositories/statistics_data_source.h"
#include "services/supabase_session_service.h"
#include "statistics/statistics_row.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_date_time_pickers.h"
#include "ui/widgets/top_bar_notice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// The first string of each pair is the key kept in m_period and handed back to the caller; it also
// ends the radio button's object name. "custom" is compared as a literal in refresh() and apply(),
// so renaming it here alone would leave the date fields hidden. The list is a function static, so
// references taken while looping over it stay valid.
const QList<std::pair<QString, QString>>& periodChoices() {
    static const QList<std::pair<QString, QString>> choices = {
        {QStringLiteral("today"), QStringLiteral("اليوم")},
        {QStringLiteral("yesterday"), QStringLiteral("أمس")},
        {QStringLiteral("this_week"), QStringLiteral("هذا الأسبوع (من السبت)")},
        {QStringLiteral("this_month"), QStringLiteral("هذا الشهر")},
        {QStringLiteral("week"), QStringLiteral("آخر 7 أيام")},
        {QStringLiteral("month"), QStringLiteral("آخر 30 يومًا")},
        {QStringLiteral("all"), QStringLiteral("الكل")},
        {QStringLiteral("custom"), QStringLiteral("مخصص")},
    };
    return choices;
}

// A date or time written left to right inside the right-to-left text.
QString leftToRight(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

} // namespace

// A periodKey that matches none of the choices leaves every button unchecked but is still kept in
// m_period, so apply() would return it as it came. The sheet pointer is stored for finish() and
// has to stay valid as long as this content can be clicked.
StatisticsFilterSheet::StatisticsFilterSheet(const QString& periodKey, const QDateTime& from, const QDateTime& to,
                                             TavlemBottomSheet* sheet, bool educationalPreview)
    : m_sheet(sheet), m_period(periodKey), m_educational(educationalPreview) {
    setObjectName(QStringLiteral("statistics-period-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->addWidget(statisticsText(QStringLiteral("تصفية الإحصاءات"), this, 18, QFont::Bold));
    m_choices = new QButtonGroup(this);
    auto* choices = new QWidget(this);
    auto* choiceColumn = new QVBoxLayout(choices);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    PageHelpTarget::attach(choices, QStringLiteral("detail.choices"));
    column->addWidget(choices);
    for (const auto& [key, label] : periodChoices()) {
        auto* choice = new QRadioButton(label, choices);
        choice->setObjectName(QStringLiteral("statistics-period-") + key);
        // The check is set before toggled is connected. Otherwise the preselected button would
        // call choose() and then refresh() while m_dates has not been created yet.
        choice->setChecked(key == m_period);
        // toggled fires for the button losing its check as well as for the one gaining it; acting
        // only on `on` gives one choose() per switch. The key is copied into the lambda because
        // the loop binding ends with its iteration.
        connect(choice, &QRadioButton::toggled, this, [this, key = key](bool on) {
            if (on) choose(key);
        });
        m_choices->addButton(choice);
        choiceColumn->addWidget(choice);
    }
    m_dates = new QWidget(this);
    auto* dates = new QVBoxLayout(m_dates);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->addWidget(statisticsText(QStringLiteral("حدد بداية ونهاية الفترة بالتوقيت المحلي (24 ساعة)"), m_dates, 12));
    auto* bounds = new QWidget(m_dates);
    auto* row = new QHBoxLayout(bounds);
    row->setContentsMargins(0, 0, 0, 0);
    PageHelpTarget::attach(bounds, QStringLiteral("detail.dates"));
    // Bounds are converted to local time so that the button text and the pickers show wall-clock
    // values. An invalid bound stays an empty QDateTime, which showBound() displays as the caption
    // alone and apply() refuses for a custom period.
    m_from = {.value = from.isValid() ? from.toLocalTime() : QDateTime(),
              .caption = QStringLiteral("من تاريخ ووقت"),
              .dateTitle = QStringLiteral("تاريخ بداية الفترة"),
              .timeTitle = QStringLiteral("وقت بداية الفترة")};
    m_to = {.value = to.isValid() ? to.toLocalTime() : QDateTime(),
            .caption = QStringLiteral("إلى تاريخ ووقت"),
            .dateTitle = QStringLiteral("تاريخ نهاية الفترة"),
            .timeTitle = QStringLiteral("وقت نهاية الفترة")};
    // The loop works on pointers to the two members, so the button is stored in m_from or m_to
    // itself and the click handler can keep the pointer after the loop's temporary pairs are gone.
    for (auto [bound, name] : {std::pair{&m_from, QStringLiteral("statistics-custom-from")},
                               std::pair{&m_to, QStringLiteral("statistics-custom-to")}}) {
        bound->button = new QPushButton(bounds);
        bound->button->setObjectName(name);
        // Two equal buttons, tall enough for the caption, date and time a set value shows.
        bound->button->setMinimumHeight(3 * bound->button->fontMetrics().lineSpacing() + 16);
        connect(bound->button, &QPushButton::clicked, this, [this, bound = bound] { pickDateTime(bound); });
        showBound(*bound);
        row->addWidget(bound->button, 1);
    }
    dates->addWidget(bounds);
    column->addWidget(m_dates);
    auto* apply = new QPushButton(QStringLiteral("تطبيق"), this);
    apply->setObjectName(QStringLiteral("statistics-period-apply"));
    apply->setMinimumHeight(48);
    PageHelpTarget::attach(apply, QStringLiteral("detail.apply"));
    connect(apply, &QPushButton::clicked, this, &StatisticsFilterSheet::apply);
    column->addWidget(apply);
    // Runs last because it needs m_dates; it hides the date block unless the sheet opens on
    // "custom".
    refresh();
}

void StatisticsFilterSheet::choose(const QString& key) {
    m_period = key.isEmpty() ? QStringLiteral("today") : key;
    refresh();
}

// A set bound takes three lines: caption, date, time, for example 2025/03/10 over 14:30. Date and
// time are wrapped as separate left-to-right runs so their digits and separators keep their order
// in Arabic text.
void StatisticsFilterSheet::showBound(const Bound& bound) {
    QString text = bound.caption;
    if (bound.value.isValid())
        text += u'\n' + leftToRight(bound.value.toString(QStringLiteral("yyyy/MM/dd"))) + u'\n' +
                leftToRight(bound.value.toString(QStringLiteral("HH:mm")));
    bound.button->setText(text);
}

// Asks for the day and then the time, and writes the bound only when both were given. Cancelling
// either picker therefore keeps the earlier value whole, never a new date with an old time.
QCoro::Task<void> StatisticsFilterSheet::pickDateTime(Bound* bound) {
    if (inventoryHelpBlocked(this, m_educational)) co_return;
    QPointer<StatisticsFilterSheet> self(this);
    const QDateTime now = QDateTime::currentDateTime();
    // The pickers open on the value already set. Without one, the start opens at midnight today
    // and the end at the current moment: at 14:30 on 10 March that is 00:00 and 14:30 of that day.
    const QDateTime initial = bound->value.isValid() ? bound->value
                              : bound == &m_from     ? QDateTime(now.date(), QTime(0, 0))
                                                     : now;
    const TavlemDatePick datePick{bound->dateTitle, QDate(2020, 1, 1), QDate(now.date().year() + 1, 1, 1),
                                  initial.date(), QStringLiteral("statistics-date")};
    const std::optional<QDate> day = co_await pickTavlemDate(this, datePick);
    // The sheet may have been destroyed or hidden while the picker was open. `self` has to be
    // tested first, since isVisible() and everything after it, including `bound`, belong to the
    // sheet.
    if (!self || !isVisible() || !day) co_return;
    const TavlemTimePick timePick{bound->timeTitle, initial.time(), QStringLiteral("statistics-time")};
    const std::optional<QTime> time = co_await pickTavlemTime(this, timePick);
    if (!self || !isVisible() || !time) co_return;
    // Rebuilt from hour and minute only, so seconds are dropped and the stored value matches the
    // HH:mm on the button.
    bound->value = QDateTime(*day, QTime(time->hour(), time->minute()));
    showBound(*bound);
}

// Only visibility changes; the bounds keep their values, so switching to another period and back
// to "custom" brings the picked dates back.
void StatisticsFilterSheet::refresh() { m_dates->setVisible(m_period == QLatin1String("custom")); }

// Only "custom" needs valid bounds. For the other periods the dates are passed on unchecked and
// may be invalid, so the key decides the range there.
void StatisticsFilterSheet::apply() {
    if (inventoryHelpBlocked(this, m_educational)) return;
    const QDateTime& from = m_from.value;
    const QDateTime& to = m_to.value;
    // The end must be strictly later than the start: 10:00 to 10:00 is refused, 10:00 to 10:01 is
    // accepted. A refusal shows the notice and leaves the sheet open with its values.
    if (m_period == QLatin1String("custom") && (!from.isValid() || !to.isValid() || !(to > from))) {
        TopBarNotice::of(this).showError(
            QStringLiteral("اختر تاريخ ووقت البداية والنهاية، ويجب أن تكون النهاية بعد البداية"));
        return;
    }
    // The order key, start, end is a contract with showStatisticsFilterSheet(), which reads the
    // list back by index.
    m_sheet->finish(QVariant::fromValue(QVariantList{m_period, from, to}));
}

// The arguments are taken by value because the coroutine suspends while the sheet is open, when
// references to the caller's temporaries could already dangle. `context` is a plain pointer and
// gets no such protection.
QCoro::Task<std::optional<StatisticsFilterResult>> showStatisticsFilterSheet(QWidget* context, QDateTime from,
                                                                             QString periodKey, QDateTime to,
                                                                             StatisticsHelpOptions help) {
    TavlemSheetOptions options;
    options.showDragHandle = !help.educationalPreview;
    options.enableDrag = !help.educationalPreview;
    options.isDismissible = !help.educationalPreview;
    std::function<QWidget*(TavlemBottomSheet*)> build = [periodKey, from, to,
                                                         help](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new StatisticsFilterSheet(periodKey, from, to, sheet, help.educationalPreview);
        return new StatisticsHelpSurface(content, {.section = QStringLiteral("period"), .help = help});
    };
    const QVariant result = co_await showTavlemModalBottomSheet(context, std::move(build), options);
    // Only apply() finishes with a variant list, so any other type means no choice was made.
    // Testing the type first also keeps the at() calls below within bounds.
    if (result.typeId() != QMetaType::QVariantList) co_return std::nullopt;
    const QVariantList values = result.toList();
    co_return StatisticsFilterResult{values.at(0).toString(), values.at(1).toDateTime(), values.at(2).toDateTime()};
}

// Lists the known categories, wallets and machines first, then the two fixed activities, then
// whatever else the period's entries contain. That order matters: period entries are added only if
// their source key is not already offered.
QList<StatisticsActivityOption> buildStatisticsActivityOptions(const QStringList& categories,
                                                               const QStringList& wallets, const QStringList& machines,
                                                               const QList<StatisticsEntry>& periodEntries) {
    QList<StatisticsActivityOption> options;
    // Names are trimmed before the key is built, so " A " and "A" give the same key, and blank
    // names are skipped.
    const auto add = [&](const QStringList& names, const QString& kind, const QString& subtitle, const QString& group) {
        for (const QString& name : names) {
            const QString label = name.trimmed();
            if (!label.isEmpty()) options.append({ProfitSourceFilter::key(kind, label), label, subtitle, group});
        }
    };
    add(categories, QStringLiteral("category"), QStringLiteral("قسم بضاعة"), QStringLiteral("أقسام البضاعة"));
    add(wallets, QStringLiteral("wallet"), QStringLiteral("محفظة"), QStringLiteral("المحافظ"));
    add(machines, QStringLiteral("machine"), QStringLiteral("ماكينة رصيد"), QStringLiteral("الماكينات"));
    // Services and maintenance are added whatever the input, so the result is never empty even
    // when all the lists are.
    options.append({ProfitSourceFilter::key(QStringLiteral("service"), QStringLiteral("خدمات")),
                    QStringLiteral("خدمات"), QStringLiteral("أرباح بنود بيع الخدمة"), QStringLiteral("الخدمات")});
    options.append({ProfitSourceFilter::key(QStringLiteral("maintenance"), QStringLiteral("الصيانة")),
                    QStringLiteral("الصيانة"), QStringLiteral("عمليات الصيانة المسلمة"), QStringLiteral("الصيانة")});
    QSet<QString> known;
    for (const StatisticsActivityOption& option : options) known.insert(option.key);
    for (const StatisticsEntry& entry : periodEntries) {
        // Adjustments are not offered as an activity. Inserting each new source into `known` gives
        // one option per source, labelled by the first entry that carries it.
        if (entry.kind == QLatin1String("adjustment") || known.contains(entry.source)) continue;
        known.insert(entry.source);
        options.append(
            {entry.source, entry.label, QStringLiteral("نشاط مسجل في الفترة"), QStringLiteral("أنشطة الفترة")});
    }
    return options;
}

// Names are taken in option order, not selection order, and at most two are spelled out: four
// selected activities A, B, C and D read "A، B +2". The count covers only selected keys found
// among the options; if none is found, a generic custom-filter text is used.
QString statisticsActivityLabel(const QList<StatisticsActivityOption>& options, const QSet<QString>& selected) {
    if (selected.isEmpty()) return QStringLiteral("كل الأنشطة");
    QStringList labels;
    for (const StatisticsActivityOption& option : options)
        if (selected.contains(option.key)) labels.append(option.label);
    if (labels.isEmpty()) return QStringLiteral("فلتر مخصص");
    if (labels.size() <= 2) return labels.join(QStringLiteral("، "));
    return labels.mid(0, 2).join(QStringLiteral("، ")) + QStringLiteral(" +") + QString::number(labels.size() - 2);
}

// Returns nullopt when the sheet is closed without a choice, and an empty set when the filter is
// cleared or applied with nothing ticked. Callers need to keep the two apart:
// statisticsActivityLabel() reads an empty set as all activities.
QCoro::Task<std::optional<QSet<QString>>> showStatisticsActivitySheet(QWidget* context,
                                                                      QList<StatisticsActivityOption> options,
                                                                      QSet<QString> selected,
                                                                      StatisticsHelpOptions help) {
    TavlemSheetOptions sheetOptions;
    sheetOptions.showDragHandle = !help.educationalPreview;
    sheetOptions.enableDrag = !help.educationalPreview;
    sheetOptions.isDismissible = !help.educationalPreview;
    sheetOptions.backgroundColor = QColor(0xE3, 0xF2, 0xFD);
    sheetOptions.heightFactor = 0.78;
    std::function<QWidget*(TavlemBottomSheet*)> build = [options, selected,
                                                         help](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("statistics-activity-sheet"));
        content->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(content);
        column->addWidget(statisticsText(QStringLiteral("فلترة الأنشطة"), content, 18, QFont::Bold));
        column->addWidget(statisticsText(
            QStringLiteral("اختر الأنشطة لمؤشرات الأداء والمبيعات؛ الأرصدة وحالة المخزون والصيانة شاملة."), content,
            12));
        if (options.isEmpty()) column->addWidget(statisticsText(QStringLiteral("لا توجد بنود متاحة للفلترة"), content));
        // Groups are collected in order of first appearance, so the headings follow the order of
        // the options and a group whose options are scattered still gets a single heading.
        QStringList groups;
        for (const StatisticsActivityOption& option : options)
            if (!groups.contains(option.group)) groups.append(option.group);
        // Shared ownership lets the apply handler use the list after this builder has returned.
        // The check boxes themselves belong to the `list` widget.
        auto boxes = std::make_shared<QList<std::pair<QString, QCheckBox*>>>();
        auto* list = new QWidget(content);
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        if (!options.isEmpty()) PageHelpTarget::attach(list, QStringLiteral("detail.choices"));
        column->addWidget(list);
        for (const QString& group : groups) {
            listColumn->addWidget(statisticsText(group, list, 14, QFont::Bold));
            for (const StatisticsActivityOption& option : options) {
                if (option.group != group) continue;
                auto* box = new QCheckBox(option.label + QStringLiteral(" — ") + option.subtitle, list);
                box->setChecked(selected.contains(option.key));
                // A preview or a running tour leaves the ticks as they were.
                QObject::connect(box, &QCheckBox::clicked, box, [box, preview = help.educationalPreview](bool ticked) {
                    // clicked arrives after the box has already flipped, hence the reversal.
                    // setChecked() does not emit clicked, so undoing the tick cannot re-enter this
                    // handler.
                    if (inventoryHelpBlocked(box, preview)) box->setChecked(!ticked);
                });
                boxes->append({option.key, box});
                listColumn->addWidget(box);
            }
        }
        auto* buttons = sheet->pinActions(QBoxLayout::RightToLeft, QMargins(16, 8, 16, 12));
        PageHelpTarget::attach(sheet->actions(), QStringLiteral("detail.apply"));
        auto* clear = new QPushButton(QStringLiteral("مسح الفلتر"));
        auto* apply = new QPushButton(QStringLiteral("تطبيق"));
        apply->setObjectName(QStringLiteral("statistics-activity-apply"));
        buttons->addWidget(clear, 1);
        buttons->addWidget(apply, 1);
        const bool preview = help.educationalPreview;
        QObject::connect(clear, &QPushButton::clicked, sheet, [sheet, clear, preview] {
            if (!inventoryHelpBlocked(clear, preview)) sheet->finish(QStringList());
        });
        QObject::connect(apply, &QPushButton::clicked, sheet, [sheet, boxes, apply, preview] {
            if (inventoryHelpBlocked(apply, preview)) return;
            // The result is built from the boxes alone, so a key selected earlier that has no
            // matching option drops out on apply.
            QStringList keys;
            for (const auto& [key, box] : *boxes)
                if (box->isChecked()) keys.append(key);
            sheet->finish(keys);
        });
        return new StatisticsHelpSurface(content, {.section = QStringLiteral("activities"), .help = help});
    };
    const QVariant result = co_await showTavlemModalBottomSheet(context, std::move(build), sheetOptions);
    // Both buttons finish with a string list, so even an empty one passes this test; only a sheet
    // closed some other way gives nullopt.
    if (result.typeId() != QMetaType::QStringList) co_return std::nullopt;
    const QStringList keys = result.toStringList();
    co_return QSet<QString>(keys.cbegin(), keys.cend());
}

// Takes its own copies of the products and levels. Later edits change m_levels here and reach the
// rest of the program through the save call, not through the caller's hash.
StatisticsReorderSheet::StatisticsReorderSheet(QList<QVariantMap> products, QHash<QString, double> levels,
                                               bool educationalPreview, QWidget* parent)
    : QWidget(parent), m_products(std::move(products)), m_levels(std::move(levels)), m_educational(educationalPreview) {
    setObjectName(QStringLiteral("statistics-reorder-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->addWidget(statisticsText(QStringLiteral("حدود إعادة الطلب لكل صنف"), this, 18, QFont::Bold));
    column->addWidget(
        statisticsText(QStringLiteral("الافتراضي 1. تُحفظ الحدود للمحل وتظهر على بقية الأجهزة بعد التحديث."), this, 12));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("statistics-reorder-search"));
    m_search->setPlaceholderText(QStringLiteral("بحث عن صنف"));
    PageHelpTarget::attach(m_search, QStringLiteral("detail.search"));
    connect(m_search, &QLineEdit::textChanged, this, &StatisticsReorderSheet::refresh);
    column->addWidget(m_search);
    m_busyBar = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage, as the save
    // reports no progress.
    m_busyBar->setRange(0, 0);
    m_busyBar->setFixedHeight(3);
    m_busyBar->setTextVisible(false);
    m_busyBar->hide();
    column->addWidget(m_busyBar);
    m_rows = new QListWidget(this);
    m_rows->setObjectName(QStringLiteral("statistics-reorder-rows"));
    m_rows->setMinimumHeight(280);
    PageHelpTarget::attach(m_rows, QStringLiteral("detail.rows"));
    // Only the row number is passed on; edit() maps it back to a product through
    // visibleProducts(). This holds because the list is refilled from that same function whenever
    // the search text changes.
    connect(m_rows, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { edit(m_rows->row(item)); });
    column->addWidget(m_rows, 1);
    refresh();
}

// The single source of both the displayed rows and the row lookup in edit(), so any change to the
// filter or order applies to both. An empty search matches every product that is not in the two
// excluded categories; the match ignores case.
QList<QVariantMap> StatisticsReorderSheet::visibleProducts() const {
    const QString query = m_search->text().toLower();
    QList<QVariantMap> visible;
    for (const QVariantMap& product : m_products) {
        const QString category = product.value(QStringLiteral("category_name")).toString();
        if (category == QLatin1String("wallets") || category == QLatin1String("pos")) continue;
        if (product.value(QStringLiteral("name")).toString().toLower().contains(query)) visible.append(product);
    }
    return visible;
}

// A product without a stored level shows the default one, the same fallback edit() uses to fill
// its field.
QString StatisticsReorderSheet::levelText(const QVariantMap& product) const {
    return QStringLiteral("الحد: ") +
           statsMoney(m_levels.value(statisticsProductKey(product), StatisticsCalculator::kDefaultReorderLevel));
}

void StatisticsReorderSheet::refresh() {
    // Read before clear(), which discards the current row.
    const int current = m_rows->currentRow();
    m_rows->clear();
    for (const QVariantMap& product : visibleProducts())
        m_rows->addItem(product.value(QStringLiteral("name")).toString() + QStringLiteral("\nالرصيد الحالي: ") +
                        product.value(QStringLiteral("count")).toString() + QStringLiteral("    ") +
                        levelText(product));
    m_rows->setCurrentRow(std::clamp(current, 0, m_rows->count() - 1));
    // Applied on each refill, so typing in the search field during a save does not make the rows
    // active again.
    m_rows->setEnabled(!m_busy);
}

std::optional<double> StatisticsReorderSheet::parseLevel(const QString& text) {
    bool ok = false;
    const double level = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(level) || level < 0) return std::nullopt;
    return level;
}

// Asks for a new level in a dialog, saves it, then updates the row. A call is ignored while
// another save runs, while help blocks actions, or when the row is outside the filtered list.
QCoro::Task<void> StatisticsReorderSheet::edit(int row) {
    const QList<QVariantMap> visible = visibleProducts();
    if (m_busy || inventoryHelpBlocked(this, m_educational) || row < 0 || row >= visible.size()) co_return;
    // Product and key are copied up front, so changing the search during the save cannot redirect
    // the level to another product.
    const QVariantMap product = visible.at(row);
    const QString key = statisticsProductKey(product);
    const double current = m_levels.value(key, StatisticsCalculator::kDefaultReorderLevel);

    QDialog dialog(this);
    dialog.setObjectName(u"statistics-reorder-dialog"_s);
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setWindowTitle(u"حد إعادة الطلب: "_s + product.value(u"name"_s).toString());
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        statisticsText(u"حد إعادة الطلب: "_s + product.value(u"name"_s).toString(), &dialog, 16, QFont::Bold));
    layout->addWidget(statisticsText(u"الكمية التي عندها يظهر تنبيه نقص"_s, &dialog, 13));
    // Whole levels are shown with one decimal, so 3 appears as "3.0", while 2.5 stays "2.5".
    auto* field = new QLineEdit(
        current == std::floor(current) ? QString::number(current, 'f', 1) : QString::number(current), &dialog);
    field->setObjectName(u"statistics-reorder-level"_s);
    NumberField::attach(field);
    field->selectAll();
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    // The button box's accepted signal is left unconnected, so the click handler below, which
    // checks the value, is the route to Accepted. Pressing Enter triggers this default button and
    // passes the same check.
    QPushButton* save = buttons->addButton(u"حفظ"_s, QDialogButtonBox::AcceptRole);
    buttons->addButton(u"إلغاء"_s, QDialogButtonBox::RejectRole);
    save->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A value that is not a level keeps the dialog open.
    QObject::connect(save, &QPushButton::clicked, &dialog, [&dialog, field] {
        if (parseLevel(field->text())) dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted) co_return;
    // Dereferencing is valid because the dialog was accepted only after the same text parsed. The
    // dialog is still in scope here, so its field can be read.
    const double level = *parseLevel(field->text());

    QPointer<StatisticsReorderSheet> self(this);
    // Set before refresh(), which uses it to disable the rows for the length of the save.
    m_busy = true;
    m_busyBar->show();
    // around() may find no surface, hence the null checks. It is looked up again after the await
    // instead of reusing a pointer from before the suspension.
    StatisticsHelpSurface* surface = StatisticsHelpSurface::around(this);
    if (surface) surface->setCanStart(false);
    refresh();
    try {
        // The local level changes only after the save succeeds; if it throws, m_levels keeps the
        // old value and the final refresh shows that.
        co_await StatisticsDataSource::saveLevel(key, level);
        if (self) self->m_levels.insert(key, level);
    } catch (const std::exception& e) {
        TopBarNotice::of(self).showError(u"تعذر حفظ الحد؛ يتطلب اتصالًا وصلاحية المخزون: "_s + errorText(e));
    }
    // The sheet can be closed during the save, in which case no member may be touched. Otherwise
    // the busy state is undone on success and failure alike.
    if (!self) co_return;
    m_busy = false;
    m_busyBar->hide();
    if ((surface = StatisticsHelpSurface::around(this))) surface->setCanStart(true);
    refresh();
}

namespace {
// Shared by the real sheet and the help preview, which differ only in the data and help options
// they pass in.
QCoro::Task<void> openReorderSheet(QWidget* context, QList<QVariantMap> products, QHash<QString, double> levels,
                                   StatisticsHelpOptions help) {
    TavlemSheetOptions options;
    options.showDragHandle = !help.educationalPreview;
    options.enableDrag = !help.educationalPreview;
    options.isDismissible = !help.educationalPreview;
    options.heightFactor = 0.85;
    std::function<QWidget*(TavlemBottomSheet*)> build = [products, levels, help](TavlemBottomSheet*) -> QWidget* {
        auto* content = new StatisticsReorderSheet(products, levels, help.educationalPreview);
        return new StatisticsHelpSurface(content, {.section = QStringLiteral("reorder"), .help = help});
    };
    co_await showTavlemModalBottomSheet(context, std::move(build), options);
}
} // namespace

// Loads the saved shop's products and then opens the sheet. `context` is watched because it can be
// destroyed during either wait, and a blank shop id ends the call without a message.
QCoro::Task<void> showStatisticsReorderSheet(QWidget* context, SupabaseSessionService& session) {
    QPointer<QWidget> guard(context);
    const QString shopId = (co_await session.getSavedShopId()).trimmed();
    if (shopId.isEmpty() || !guard) co_return;
    QList<QVariantMap> products;
    try {
        products = co_await StatisticsDataSource::reorderProducts(shopId);
    } catch (const std::exception& e) {
        TopBarNotice::of(guard).showError(u"تعذر تحميل الإحصاءات: "_s + errorText(e));
        co_return;
    }
    // Levels are read only after the products have loaded and the context is known to be alive. A
    // failed load returns earlier, so the sheet is not opened with an empty list in its place.
    if (guard) co_await openReorderSheet(context, products, StatisticsDataSource::levels(shopId), {});
}

// Opens the real activity sheet on two made-up options with nothing ticked, and discards its
// result, so no filter changes.
QCoro::Task<void> showStatisticsActivityHelpPreview(QWidget* context, HelpExitAll onExitAllHelp, QString parentTitle) {
    const QList<StatisticsActivityOption> examples{{QStringLiteral("goods:شواحن"), QStringLiteral("شواحن تجريبية"),
                                                    QStringLiteral("قسم بضاعة"), QStringLiteral("أقسام البضاعة")},
                                                   {QStringLiteral("service:خدمات"), QStringLiteral("خدمات تجريبية"),
                                                    QStringLiteral("خدمات"), QStringLiteral("الخدمات")}};
    const StatisticsHelpOptions help{
        .educationalPreview = true, .onExitAllHelp = std::move(onExitAllHelp), .parentTitle = std::move(parentTitle)};
    co_await showStatisticsActivitySheet(context, examples, {}, help);
}

QCoro::Task<void> showStatisticsReorderHelpPreview(QWidget* context, HelpExitAll onExitAllHelp, QString parentTitle) {
    // Nothing is loaded: every example row shows the default level.
    const QHash<QString, double> levels;
    const StatisticsHelpOptions help{
        .educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
    co_await openReorderSheet(context, HelpExamples::statisticsProductRows(), levels, help);
}
