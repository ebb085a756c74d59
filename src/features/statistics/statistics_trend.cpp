/*
 * Sums a report's entries into time buckets and shows revenue and profit as a line chart with one
 * bucket selected. StatisticsTrendSeries::of chooses the bucket size and fills the sums; setReport
 * stores that series, and the plot reads it together with the selection each time it paints. Mouse
 * moves, clicks and arrow keys all end in select, which rewrites the texts and queues a repaint.
 * setReport has to run before the first paint or selection, because a fresh series has a count of
 * 1 but empty value lists.
 */
#include "features/statistics/statistics_trend.h"

#include "features/statistics/statistics_dashboard.h"
#include "ui/theme/tavlem_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kRevenueColour(0x0D, 0x47, 0xA1);
const QColor kProfitColour(0x24, 0x98, 0x79);
const QColor kPreviousColour(0xA5, 0xB4, 0xC5);
constexpr int kPlotHeight = 190;

// Whole days between the calendar dates of two local times (not 24-hour steps).
qint64 calendarDays(const QDateTime& from, const QDateTime& to) { return from.date().daysTo(to.date()); }

// Service entries enter the revenue line with their profit, not their revenue: one with revenue
// 1000 and profit 15 adds 15.
double measure(const StatisticsEntry& entry) { return entry.service() ? entry.profit : entry.revenue; }

// Paints the series; owned by the trend, reads its state.
class TrendPlot : public QWidget {
public:
    // The series is held by reference, so data assigned by setReport shows at the next paint. The
    // selection is a callback because it may be a picked bucket or a computed default.
    TrendPlot(const StatisticsTrendSeries& series, std::function<int()> selected, QWidget* parent)
        : QWidget(parent), m_series(series), m_selected(std::move(selected)) {
        setFixedHeight(kPlotHeight);
        // Moves are reported without a pressed button, so hovering alone selects a bucket.
        setMouseTracking(true);
        setLayoutDirection(Qt::LeftToRight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double h = kPlotHeight;
        const int n = m_series.count;
        // Both limits start at 0, so the zero line lies inside the plot even when the values are
        // all positive or all negative.
        double lo = 0, hi = 0;
        for (const QList<double>* s : {&m_series.revenue, &m_series.profit, &m_series.previous})
            for (const double v : *s) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // At least 1, so a series of zeros does not divide by zero below.
        const double span = std::max(1.0, hi - lo);
        // Leaves 12 pixels free at the top and bottom. With height 190 and values from 0 to 100, 0
        // lands at 178, 50 at 95 and 100 at 12.
        const auto y = [&](double v) { return h - 12 - (v - lo) / span * (h - 24); };
        // A single bucket sits in the middle, since n - 1 would be a zero divisor.
        const auto x = [&](int i) { return n == 1 ? w / 2 : i * w / (n - 1); };
        painter.setPen(QPen(QColor(0xE3, 0xEB, 0xF5), 1));
        for (int g = 0; g <= 4; ++g) painter.drawLine(QPointF(0, h * g / 4), QPointF(w, h * g / 4));
        painter.setPen(QPen(QColor(0xB8, 0xCF, 0xEA), 1));
        painter.drawLine(QPointF(0, y(0)), QPointF(w, y(0)));

        // The area starts and ends on the zero line, not the bottom edge, so negative revenue is
        // shaded below that line.
        QPainterPath fill;
        fill.moveTo(x(0), y(0));
        for (int i = 0; i < n; ++i) fill.lineTo(x(i), y(m_series.revenue.at(i)));
        fill.lineTo(x(n - 1), y(0));
        fill.closeSubpath();
        QLinearGradient gradient(0, 0, 0, h);
        QColor top = kRevenueColour, bottom = kRevenueColour;
        top.setAlphaF(0.12);
        bottom.setAlphaF(0.01);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillPath(fill, gradient);

        const auto line = [&](const QList<double>& values, const QColor& colour) {
            if (values.isEmpty()) return;
            QPainterPath path;
            path.moveTo(x(0), y(values.at(0)));
            for (int i = 1; i < n; ++i) path.lineTo(x(i), y(values.at(i)));
            painter.setPen(QPen(colour, 2.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        };
        // Drawn first so that the current period's lines stay on top.
        line(m_series.previous, kPreviousColour);
        line(m_series.revenue, kRevenueColour);
        line(m_series.profit, kProfitColour);

        const int s = m_selected();
        painter.setPen(QPen(QColor(0x8A, 0x9D, 0xB5), 1));
        painter.drawLine(QPointF(x(s), 0), QPointF(x(s), h));
        for (const auto& [values, colour] :
             {std::pair{&m_series.revenue, kRevenueColour}, std::pair{&m_series.profit, kProfitColour}}) {
            const QPointF at(x(s), y(values->at(s)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(at, 5, 5);
            painter.setBrush(colour);
            painter.drawEllipse(at, 3.5, 3.5);
        }
    }

private:
    const StatisticsTrendSeries& m_series;
    std::function<int()> m_selected;
};

QWidget* legendItem(const QString& text, const QColor& colour, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* dot = new QLabel(item);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(colour.name()));
    row->addWidget(dot);
    auto* label = new QLabel(text, item);
    label->setFont(TavlemTheme::font(12));
    row->addWidget(label);
    return item;
}

} // namespace

StatisticsTrendSeries StatisticsTrendSeries::of(const StatisticsReport& report, bool compare) {
    StatisticsTrendSeries series;
    series.start = report.period.current.start;
    // Without a start in the period, the earliest entry with a valid time supplies it; with no
    // such entry, the report's own time does.
    if (!series.start.isValid()) {
        for (const StatisticsEntry& entry : report.entries)
            if (entry.time.isValid() && (!series.start.isValid() || entry.time < series.start))
                series.start = entry.time;
        if (!series.start.isValid()) series.start = report.generatedAt;
    }
    const QDateTime end = report.period.current.end.isValid() ? report.period.current.end : report.generatedAt;
    // The end is treated as exclusive. Stepping back one millisecond keeps a period ending at
    // midnight from gaining a day: 1 March 00:00 to 2 March 00:00 stays a single, hourly day.
    const QDateTime last = end.addMSecs(-1);
    const qint64 days = calendarDays(series.start, last);
    series.hourly = days < 1;
    const qint64 covered = days > 0 ? days + 1 : 1;
    // Rounds up so that the buckets never exceed kMaxDailyBuckets. 90 covered days give (90 + 59)
    // / 60 = 2 days per bucket and (90 + 1) / 2 = 45 buckets.
    series.daysPerBucket = int(std::max<qint64>(1, (covered + kMaxDailyBuckets - 1) / kMaxDailyBuckets));
    // An hourly series stops at the period's last hour: an end of 14:30 gives 15 buckets, an end
    // at midnight gives 24.
    series.count = std::max(
        1, series.hourly ? last.time().hour() + 1 : int((covered + series.daysPerBucket - 1) / series.daysPerBucket));
    series.revenue.fill(0, series.count);
    series.profit.fill(0, series.count);
    for (const StatisticsEntry& entry : report.entries) {
        if (!entry.time.isValid()) continue;
        const int b = series.bucket(entry.time, series.start);
        if (b < 0 || b >= series.count) continue;
        series.revenue[b] += measure(entry);
        series.profit[b] += entry.profit;
    }
    const auto& previous = report.period.previous;
    // The list is filled even when the previous period has no entries, so a flat zero line and its
    // legend still appear.
    if (compare && previous && previous->start.isValid()) {
        series.previous.fill(0, series.count);
        for (const StatisticsEntry& entry : report.previousEntries) {
            if (!entry.time.isValid()) continue;
            // Counted from the previous period's own start, so the first days line up. Surplus
            // days are dropped: a 31st previous day has no bucket in a 30-day period.
            const int b = series.bucket(entry.time, previous->start);
            if (b >= 0 && b < series.count) series.previous[b] += measure(entry);
        }
    }
    return series;
}

int StatisticsTrendSeries::bucket(const QDateTime& time, const QDateTime& base) const {
    // The hour alone decides and base is ignored, so entries of different dates line up by time of
    // day.
    if (hourly) return time.time().hour();
    return int(calendarDays(base, time) / daysPerBucket);
}

QString StatisticsTrendSeries::label(int index) const {
    if (hourly) return QString::number(index) + QStringLiteral(":00");
    // Names a bucket by its first day: starting on 1 March with 2 days per bucket, index 3 reads
    // 03/07.
    return start.date().addDays(qint64(index) * daysPerBucket).toString(QStringLiteral("MM/dd"));
}

int StatisticsTrendSeries::defaultSelection() const {
    for (int i = count - 1; i >= 0; --i)
        if (revenue.at(i) != 0) return i;
    return count - 1;
}

StatisticsTrend::StatisticsTrend(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statistics-trend"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(18);
    legend->addWidget(legendItem(QStringLiteral("الإيراد"), kRevenueColour, this));
    legend->addWidget(legendItem(QStringLiteral("الربح"), kProfitColour, this));
    m_previousLegend = legendItem(QStringLiteral("إيراد الفترة السابقة"), kPreviousColour, this);
    legend->addWidget(m_previousLegend);
    legend->addStretch(1);
    column->addLayout(legend);
    m_plot = new TrendPlot(
        m_series, [this] { return selected(); }, this);
    m_plot->installEventFilter(this);
    column->addWidget(m_plot);
    auto* ends = new QWidget(this);
    // Keeps the first label on the left, under the earliest bucket, in a right-to-left window too.
    ends->setLayoutDirection(Qt::LeftToRight);
    auto* endsRow = new QHBoxLayout(ends);
    endsRow->setContentsMargins(0, 0, 0, 0);
    m_firstLabel = new QLabel(ends);
    m_lastLabel = new QLabel(ends);
    m_firstLabel->setObjectName(QStringLiteral("statistics-trend-first"));
    m_lastLabel->setObjectName(QStringLiteral("statistics-trend-last"));
    endsRow->addWidget(m_firstLabel);
    endsRow->addStretch(1);
    endsRow->addWidget(m_lastLabel);
    column->addWidget(ends);
    m_pointTitle = new QLabel(this);
    m_pointTitle->setObjectName(QStringLiteral("statistics-trend-point"));
    m_pointTitle->setFont(TavlemTheme::font(14, QFont::Bold));
    m_pointRevenue = new QLabel(this);
    m_pointRevenue->setStyleSheet(QStringLiteral("color: %1;").arg(kRevenueColour.name()));
    m_pointProfit = new QLabel(this);
    m_pointProfit->setStyleSheet(QStringLiteral("color: %1;").arg(kProfitColour.name()));
    column->addWidget(m_pointTitle);
    column->addWidget(m_pointRevenue);
    column->addWidget(m_pointProfit);
    m_openButton = new QPushButton(QStringLiteral("عرض عمليات النقطة المحددة"), this);
    m_openButton->setObjectName(QStringLiteral("statistics-trend-open"));
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        if (!m_openEntries) return;
        // Uses the same bucket rule as the sums, so the rows are the current period's entries
        // behind the selected point. The list may be empty, and the callback still runs.
        const int chosen = selected();
        QList<StatisticsEntry> rows;
        for (const StatisticsEntry& entry : m_report.entries)
            if (entry.time.isValid() && m_series.bucket(entry.time, m_series.start) == chosen) rows.append(entry);
        m_openEntries(rows);
    });
    column->addWidget(m_openButton, 0, Qt::AlignLeading);
}

// A picked index survives a new report; selected clamps it to the new count, so index 20 shows as
// 6 in a report of 7 buckets.
void StatisticsTrend::setReport(const StatisticsReport& report, bool compare) {
    m_report = report;
    m_series = StatisticsTrendSeries::of(report, compare);
    m_previousLegend->setVisible(!m_series.previous.isEmpty());
    refreshTexts();
}

int StatisticsTrend::selected() const {
    return m_selected ? std::clamp(*m_selected, 0, m_series.count - 1) : m_series.defaultSelection();
}

void StatisticsTrend::select(int index) {
    // The m_selected test below lets the first pick through even on the default bucket, which
    // fixes the choice for later reports.
    const int clamped = std::clamp(index, 0, m_series.count - 1);
    // Pointer moves inside one bucket repaint nothing.
    if (m_selected && selected() == clamped) return;
    m_selected = clamped;
    refreshTexts();
}

void StatisticsTrend::pickAt(int x) {
    const int n = m_series.count;
    const double w = std::max(1, m_plot->width());
    // The inverse of the plot's x mapping, rounded to the nearest bucket: x 260 of 600 pixels with
    // 7 buckets gives 2.6, so index 3. Positions beyond the edges are clamped in select.
    select(int(std::lround(x / w * (n - 1))));
}

bool StatisticsTrend::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_plot && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress))
        pickAt(int(static_cast<QMouseEvent*>(event)->position().x()));
    return QWidget::eventFilter(watched, event);
}

// Steps from the bucket on show, including the default one, and select stops it at either end.
void StatisticsTrend::keyPressEvent(QKeyEvent* event) {
    // The plot runs left to right: Left is earlier, Right is later.
    if (event->key() == Qt::Key_Left)
        select(selected() - 1);
    else if (event->key() == Qt::Key_Right)
        select(selected() + 1);
    else
        QWidget::keyPressEvent(event);
}

void StatisticsTrend::refreshTexts() {
    const int s = selected();
    m_firstLabel->setText(m_series.label(0));
    m_lastLabel->setText(m_series.label(m_series.count - 1));
    m_pointTitle->setText(m_series.label(s));
    m_pointRevenue->setText(QStringLiteral("الإيراد: ") + statsMoney(m_series.revenue.at(s)) + QStringLiteral(" ج.م"));
    m_pointProfit->setText(QStringLiteral("الربح: ") + statsMoney(m_series.profit.at(s)) + QStringLiteral(" ج.م"));
    m_plot->update();
}
