/*
 * Lays out the statistics figures as cards, in a form chosen when the block is built. Without the
 * profit figures the cards flow at a fixed width; with them a narrow window gets a set phone order
 * and a wide one two column grids. Every card is made through card(), which picks the phone or
 * wide look and attaches the name the tour looks for. A tap on a card leads back to the
 * openDetails callback of the block's spec, if one is set.
 */
#include "features/statistics/statistics_metrics.h"

#include "features/statistics/statistics_cards.h"
#include "features/statistics/statistics_phone_metric.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_raised_surface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

const QString kRedBack = QStringLiteral("#FDECEE");
const QString kGreenBack = QStringLiteral("#E9F7EF");
constexpr int kGap = 12;

// Cards flowing in rows from the reading start: either a fixed width each, or as
// many equal columns as the width asks for (4 from 1000 px, else 2).
class MetricFlow : public QWidget {
public:
    MetricFlow(QList<QWidget*> cards, int fixedWidth, QWidget* parent)
        : QWidget(parent), m_cards(std::move(cards)), m_fixedWidth(fixedWidth) {
        // Reparenting makes the flow the owner of the cards. No layout manages them, so arrange()
        // alone sets their geometry.
        for (QWidget* card : m_cards) card->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int height = arrange(event->size().width());
        // The height depends on the width alone, so the resize caused by this call yields the same
        // value and the sequence stops there.
        if (height != minimumHeight()) setMinimumHeight(height);
    }

private:
    // Places the cards for the given width and returns the height they need.
    int arrange(int width) {
        int columns = 0;
        int tile = 0;
        if (m_fixedWidth > 0) {
            tile = std::min(m_fixedWidth, std::max(1, width));
            // One gap is added to the width because n cards need only n - 1 gaps. With cards of
            // 230, a width of 472 gives 484 / 242 = 2 columns, while 471 gives 1. A width of 100
            // shrinks the card to 100 and leaves one column.
            columns = std::max(1, (width + kGap) / (tile + kGap));
        } else {
            columns = width >= 1000 ? 4 : 2;
            // The gaps are taken off before dividing: 1000 px gives (1000 - 36) / 4 = 241 per
            // card, 999 px gives (999 - 12) / 2 = 493, rounded down.
            tile = std::max(1, (width - kGap * (columns - 1)) / columns);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        int y = 0;
        for (int first = 0; first < m_cards.size(); first += columns) {
            const int last = std::min<int>(first + columns, m_cards.size());
            int rowHeight = 0;
            // The row is measured completely before anything is placed, since all its cards get
            // the height of the tallest. Cards with wrapping text are asked for their height at
            // the final card width.
            for (int i = first; i < last; ++i) {
                QWidget* card = m_cards.at(i);
                rowHeight = std::max(
                    rowHeight, card->hasHeightForWidth() ? card->heightForWidth(tile) : card->sizeHint().height());
            }
            for (int i = first; i < last; ++i) {
                const int offset = (i - first) * (tile + kGap);
                // Right to left, the offset counts from the right edge: with width 500 and cards
                // of 230, the first card starts at 500 - 0 - 230 = 270 and the second at 500 - 242
                // - 230 = 28.
                const int x = rtl ? width - offset - tile : offset;
                m_cards.at(i)->setGeometry(x, y, tile, rowHeight);
            }
            y += rowHeight + kGap;
        }
        // Removes the gap added after the last row; without cards y is 0 and the result is held at
        // 0 instead of -12.
        return std::max(0, y - kGap);
    }

    QList<QWidget*> m_cards;
    int m_fixedWidth;
};

// A headline figure of a wide window: raised, tappable, its icon badge left out
// when the card is narrower than 170 px.
class WideMetricCard : public TavlemRaisedSurface {
public:
    explicit WideMetricCard(QWidget* parent) : TavlemRaisedSurface(parent) {}
    QLabel* badge = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        TavlemRaisedSurface::resizeEvent(event);
        // The badge is assigned after construction, so a resize before that finds it null.
        if (badge) badge->setVisible(event->size().width() >= 170);
    }
};

QLabel* cardText(const QString& text, QWidget* parent, int size, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(size, weight));
    return label;
}

} // namespace

QString statisticsChangeText(std::optional<double> change) {
    if (!change) return QStringLiteral("لا تتوفر بيانات مقارنة");
    return (*change >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(std::abs(*change), 'f', 1) +
           QStringLiteral("% عن الفترة السابقة");
}

// The width class is read from the parent once, and nothing in the code here updates it, so the
// block keeps its form when the window is resized later.
StatisticsMetricBlock::StatisticsMetricBlock(Spec spec, QWidget* parent)
    : QWidget(parent), m_spec(std::move(spec)), m_narrow(statisticsNarrow(parent)) {
    setObjectName(QStringLiteral("statistics-metrics"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    if (!m_spec.profit) {
        QList<QWidget*> cards;
        for (const StatisticsMetric& metric : m_spec.metrics) cards.append(card(metric));
        column->addWidget(new MetricFlow(cards, m_narrow ? 150 : 230, this));
    } else if (m_narrow) {
        layOutPhone();
    } else {
        static const QStringList first{QStringLiteral("sales"), QStringLiteral("gross"), QStringLiteral("expenses"),
                                       QStringLiteral("net")};
        QList<QWidget*> leading;
        QList<QWidget*> details;
        // The list only decides which group a metric joins; within each group the order is that of
        // the spec. The width 0 passed below selects equal columns instead of fixed cards.
        for (const StatisticsMetric& metric : m_spec.metrics)
            (first.contains(metric.id) ? leading : details).append(card(metric));
        column->addWidget(new MetricFlow(leading, 0, this));
        column->addWidget(new MetricFlow(details, 0, this));
    }
}

QWidget* StatisticsMetricBlock::card(const StatisticsMetric& metric) {
    QWidget* shown = m_narrow ? phoneCard(metric) : wideCard(metric);
    shown->setObjectName(QStringLiteral("statistics-metric-") + metric.id);
    PageHelpTarget::attach(shown, QStringLiteral("statistics.") + metric.id);
    return shown;
}

// Builds a new card on each call, so asking twice for an id would put two cards on the block.
// Returns null if the spec has no such metric.
QWidget* StatisticsMetricBlock::byId(const QString& id) {
    for (const StatisticsMetric& metric : m_spec.metrics)
        if (metric.id == id) return card(metric);
    return nullptr;
}

void StatisticsMetricBlock::layOutPhone() {
    // The cast relies on the constructor having installed a QVBoxLayout before calling this.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(10);
    // Cards side by side share the row and take the taller one's height.
    const auto pair = [&](const QString& first, const QString& second) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // A missing metric is skipped, and the remaining card then fills the whole row.
        for (QWidget* shown : {byId(first), byId(second)})
            if (shown) row->addWidget(shown, 1);
        column->addLayout(row);
    };
    column->addWidget(byId(QStringLiteral("net")));
    pair(QStringLiteral("sales"), QStringLiteral("gross"));
    column->addWidget(byId(QStringLiteral("expenses")));
    auto* heading = cardText(QStringLiteral("تفاصيل الأداء"), this, 15, QFont::Bold);
    heading->setObjectName(QStringLiteral("statistics-metrics-details-heading"));
    column->addWidget(heading);
    pair(QStringLiteral("count"), QStringLiteral("average"));
    pair(QStringLiteral("returns"), QStringLiteral("margin"));
}

// The change text stays empty unless a comparison is on and this metric has a change; a missing
// change counts as positive. The tap handler copies the metric because it runs long after this
// reference is gone.
QWidget* StatisticsMetricBlock::phoneCard(const StatisticsMetric& metric) {
    StatisticsPhoneMetric::Spec spec{
        .label = metric.label,
        .value = metric.value,
        .help = metric.help,
        .changeText = m_spec.comparing && metric.change ? statisticsChangeText(metric.change) : QString(),
        .icon = metric.icon,
        .onTap =
            [this, metric] {
                if (m_spec.openDetails) m_spec.openDetails(metric);
            },
        .featured = metric.featured,
        .compact = metric.compact,
        .positive = !metric.change || metric.good(),
        .phoneInline = metric.phoneInline,
    };
    return new StatisticsPhoneMetric(spec, this);
}

QWidget* StatisticsMetricBlock::wideCard(const StatisticsMetric& metric) {
    auto* card = new WideMetricCard(this);
    card->setAccessibleName(metric.label);
    card->setPadding(12);
    card->setRadius(14);
    if (metric.featured) card->setColor(TavlemColors::argb(0xFF0D47A1));
    card->setCursor(Qt::PointingHandCursor);
    connect(card, &TavlemRaisedSurface::tapped, this, [this, metric] {
        if (m_spec.openDetails) m_spec.openDetails(metric);
    });
    const QString ink = metric.featured ? QStringLiteral("white") : StatisticsColours::ink;
    // Sets the default colour for all labels in the card. The value and the chip override it below
    // with style sheets of their own, which take precedence over an ancestor's.
    card->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(ink));
    auto* column = new QVBoxLayout(card);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    // Stored on the card so that its resizeEvent() can hide it when space is short.
    card->badge = statisticsIconBox(metric.icon, metric.featured, 30, card);
    card->badge->setObjectName(QStringLiteral("statistics-metric-badge"));
    top->addWidget(card->badge, 0, Qt::AlignTop);
    auto* label = cardText(metric.label, card, 13);
    // At most four lines of label.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 4 + 2);
    top->addWidget(label, 1);
    if (!metric.help.isEmpty()) {
        auto* info = cardText(QStringLiteral("ⓘ"), card, 15);
        info->setObjectName(QStringLiteral("statistics-metric-help"));
        info->setToolTip(metric.help);
        top->addWidget(info, 0, Qt::AlignTop);
    }
    column->addLayout(top);
    auto* shown = cardText(metric.value, card, 22, QFont::Bold);
    shown->setObjectName(QStringLiteral("statistics-metric-value"));
    shown->setWordWrap(false);
    // Left to right keeps the sign and digits of the value in reading order. It also makes
    // AlignRight mean the physical right side, as Qt mirrors that alignment in a right-to-left
    // widget.
    shown->setLayoutDirection(Qt::LeftToRight);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (statisticsValueIsRed(metric.value, metric.featured))
        shown->setStyleSheet(QStringLiteral("color: %1;").arg(StatisticsColours::red));
    column->addWidget(shown);
    if (!metric.compact) {
        auto* line = new QHBoxLayout;
        // Unlike the phone card, a comparison without a change still shows text here: the sentence
        // saying that no comparison data is available.
        auto* chip =
            cardText(m_spec.comparing ? statisticsChangeText(metric.change) : QStringLiteral("عرض التفاصيل"), card, 12);
        chip->setObjectName(QStringLiteral("statistics-change-chip"));
        chip->setWordWrap(false);
        if (m_spec.comparing) {
            const bool good = metric.good();
            QString colours;
            // The order matters: a featured card keeps white on dark blue whatever its change,
            // then a missing change turns grey, and only the rest are coloured green or red.
            if (metric.featured)
                colours = QStringLiteral("color: white; background: #0A3A85;");
            else if (!metric.change)
                colours = QStringLiteral("color: #5F6B7A; background: #EEF2F7;");
            else if (good)
                colours = QStringLiteral("color: %1; background: %2;").arg(StatisticsColours::green, kGreenBack);
            else
                colours = QStringLiteral("color: %1; background: %2;").arg(StatisticsColours::red, kRedBack);
            chip->setStyleSheet(colours + QStringLiteral(" border-radius: 8px; padding: 2px 6px;"));
            // Holds the metric's own verdict even where the colour doesn't show it, as on a
            // featured or grey chip.
            chip->setProperty("good", good);
        }
        line->addWidget(chip);
        line->addStretch(1);
        line->addWidget(cardText(QStringLiteral("←"), card, 14));
        column->addLayout(line);
    }
    return card;
}
