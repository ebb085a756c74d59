#include "features/statistics/statistics_scroll_area.h"

#include "ui/theme/tavlem_theme.h"

#include <QEasingCurve>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

StatisticsScrollArea::StatisticsScrollArea(Spec spec, QWidget* parent)
    : QScrollArea(parent), m_onSections(std::move(spec.onSections)), m_positions(spec.positions),
      m_key(storageKey(spec.section, spec.helpActive)), m_onRefresh(std::move(spec.onRefresh)) {
    setObjectName(QStringLiteral("statistics-content"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(this);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (spec.header) column->addWidget(spec.header);
    auto* body = new QVBoxLayout;
    const int inset = spec.bodyInset;
    body->setContentsMargins(inset, inset, inset, inset);
    if (spec.body) body->addWidget(spec.body);
    column->addLayout(body);
    column->addStretch(1);
    setWidget(inner);

    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("statistics-floating-button"));
    m_button->setText(m_onSections ? QStringLiteral("▦") : QStringLiteral("↑"));
    m_button->setToolTip(m_onSections ? QStringLiteral("أقسام الإحصاء") : QStringLiteral("العودة للتبويبات"));
    m_button->setAccessibleName(m_button->toolTip());
    m_button->setFont(TavlemTheme::font(18, QFont::Bold));
    m_button->setFixedSize(44, 44);
    m_button->setStyleSheet(
        QStringLiteral("QToolButton { background: #0D47A1; color: white; border: none; border-radius: 22px; }"));
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this, &StatisticsScrollArea::buttonPressed);
    if (m_onRefresh) enablePullToRefresh();

    // Only this view's own vertical bar counts: tables scrolling inside the body have their own.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &StatisticsScrollArea::scrolled);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &StatisticsScrollArea::restore);
    // After the first frame: a restored position past the threshold shows the button at once.
    QTimer::singleShot(0, this, [this] {
        restore();
        check();
    });
}

QString StatisticsScrollArea::storageKey(int section, bool helpActive) {
    return QStringLiteral("statistics-scroll-") + QString::number(section) +
           (helpActive ? QStringLiteral("-help") : QString());
}

void StatisticsScrollArea::restore() {
    if (m_restored || !m_positions) return;
    const int saved = m_positions->value(m_key, 0);
    if (saved > verticalScrollBar()->maximum()) return; // the content is not laid out that far yet
    m_restored = true;
    verticalScrollBar()->setValue(saved);
}

void StatisticsScrollArea::scrolled(int value) {
    // A position is kept only once the saved one has been put back, and not while the area
    // is being taken down (a replaced section's view may be clamped on its way out).
    if (m_positions && m_restored && isVisible()) m_positions->insert(m_key, value);
    if ((value > threshold()) != m_shown) scheduleCheck();
}

void StatisticsScrollArea::scheduleCheck() {
    if (m_pending) return;
    m_pending = true;
    QTimer::singleShot(0, this, &StatisticsScrollArea::check);
}

void StatisticsScrollArea::check() {
    m_pending = false;
    if (!isVisible()) return;
    const bool shown = verticalScrollBar()->value() > threshold();
    if (shown == m_shown) return;
    m_shown = shown;
    m_button->setVisible(shown);
    if (shown) {
        placeButton();
        m_button->raise();
    }
}

void StatisticsScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeButton();
}

void StatisticsScrollArea::placeButton() {
    // The bottom reading-end corner: the left one in a right-to-left page.
    const QRect view = viewport()->geometry();
    const int margin = 16;
    const int x =
        layoutDirection() == Qt::RightToLeft ? view.left() + margin : view.right() - margin - m_button->width();
    m_button->move(x, view.bottom() - margin - m_button->height());
}

void StatisticsScrollArea::buttonPressed() {
    if (m_onSections) {
        m_onSections();
        return;
    }
    auto* animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StatisticsScrollArea::enablePullToRefresh() {
    m_indicator = new QProgressBar(this);
    m_indicator->setObjectName(QStringLiteral("statistics-pull-refresh"));
    m_indicator->setAccessibleName(QStringLiteral("تحديث"));
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->setFixedSize(120, 6);
    m_indicator->hide();
    // The pointer drags the view; it may always be pulled past its top, short content too.
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
    QScroller* scroller = QScroller::scroller(viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOn);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    // Presses reach the cards at once; a drag that becomes a pull cancels them.
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    scroller->setScrollerProperties(properties);
    connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
        if (state == QScroller::Dragging || !m_pulledFarEnough) return;
        m_pulledFarEnough = false;
        if (!m_refreshing) refresh();
    });
}

bool StatisticsScrollArea::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Scroll && m_onRefresh &&
        QScroller::scroller(viewport())->state() == QScroller::Dragging)
        m_pulledFarEnough = static_cast<QScrollEvent*>(event)->overshootDistance().y() <= -kPullDistance;
    return QScrollArea::viewportEvent(event);
}

QCoro::Task<void> StatisticsScrollArea::refresh() {
    QPointer<StatisticsScrollArea> self(this);
    m_refreshing = true;
    m_indicator->move((width() - m_indicator->width()) / 2, 8);
    m_indicator->show();
    m_indicator->raise();
    try {
        co_await m_onRefresh();
    } catch (...) {
        // The page shows a failed load itself.
    }
    if (!self) co_return;
    m_refreshing = false;
    m_indicator->hide();
}
