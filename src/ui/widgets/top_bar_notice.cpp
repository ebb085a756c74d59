/*
 * Shows one timed banner at the top of a window. TopBarNotice holds the current record and its
 * expiry timer, and emits changed when the record is replaced or cleared. TopBarNoticeHost wraps
 * the window's content and carries a notice and an overlay; the overlay answers changed by
 * building a new TopBarNoticeView or hiding itself. Callers find the notice through
 * TopBarNotice::of, which searches outward from a widget. A new message replaces the current one
 * at once, without a queue.
 */
#include "ui/widgets/top_bar_notice.h"

#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "utils/log.h"

#include <QAccessible>
#include <QApplication>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>

using TavlemColors::argb;

namespace {
// The host of the window `widget` lies in: around it, or anywhere in its window.
TopBarNoticeHost* hostIn(const QWidget* widget) {
    if (auto* host = TopBarNoticeHost::around(widget)) return host;
    const QWidget* window = widget->window();
    // The search also reaches into child dialogs, which are windows of their own, so hosts
    // belonging to another window are skipped.
    for (auto* host : window->findChildren<TopBarNoticeHost*>())
        if (host->window() == window) return host;
    return nullptr;
}

// Climbs from each window to the one that owns it, so a dialog without a host uses the host of the
// window it was opened over. A null widget gives null.
TopBarNoticeHost* hostOver(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->window()->parentWidget())
        if (auto* host = hostIn(w)) return host;
    return nullptr;
}
} // namespace

TopBarNotice::TopBarNotice(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // a banner never leaves before its time
    connect(&m_timer, &QTimer::timeout, this, &TopBarNotice::hide);
}

// Tries the widget's own chain of windows, then the active window, then any visible top-level
// window. If none has a host, the caller still gets a notice, one that writes its messages to the
// log.
TopBarNotice& TopBarNotice::of(const QWidget* widget) {
    if (auto* host = hostOver(widget)) return host->notice();
    if (auto* host = hostOver(QApplication::activeWindow())) return host->notice();
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            if (auto* host = hostIn(window)) return host->notice();
    // Created on first need and kept, so the returned reference stays valid for later calls.
    static auto* unshown = [] {
        auto* notice = new TopBarNotice();
        notice->m_logged = true;
        return notice;
    }();
    return *unshown;
}

void TopBarNotice::showInfo(const QString& message, std::chrono::milliseconds duration) {
    show(message, duration, TopBarNoticeType::Info);
}

void TopBarNotice::showSuccess(const QString& message, std::chrono::milliseconds duration) {
    show(message, duration, TopBarNoticeType::Success);
}

void TopBarNotice::showError(const QString& message, std::chrono::milliseconds duration) {
    show(message, duration, TopBarNoticeType::Error);
}

void TopBarNotice::show(const QString& message, std::chrono::milliseconds duration, TopBarNoticeType type) {
    if (m_logged) tlog::warn(QStringLiteral("Notice"), QStringLiteral("No window to show: ") + message);
    m_timer.stop(); // the replaced banner's expiry must never remove the new one
    // Each call makes a new immutable record, shared with the view that shows it, so that view's
    // text cannot change when the next message arrives.
    m_current = std::make_shared<const TopBarNoticeData>(TopBarNoticeData{message, type});
    // A negative duration becomes 0, which expires on the next pass of the event loop.
    m_timer.start(std::max<int>(0, int(duration.count() * m_scale)));
    emit changed(m_current);
}

void TopBarNotice::hide() {
    m_timer.stop();
    // With no current record nothing is emitted, so repeated calls have no effect.
    if (!m_current) return;
    m_current.reset();
    emit changed(nullptr);
}

// ---------------------------------------------------------------- host

TopBarNoticeHost::TopBarNoticeHost(QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_notice(new TopBarNotice(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Made after the content and kept out of the layout, so it floats above the content and takes
    // no space from it.
    m_overlay = new TopBarNoticeOverlay(*m_notice, this);
}

TopBarNoticeHost* TopBarNoticeHost::around(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = qobject_cast<const TopBarNoticeHost*>(w)) return const_cast<TopBarNoticeHost*>(host);
    return nullptr;
}

// The raise is queued so that it runs after the new child has been put in place. The m_overlay
// check covers children added before the overlay exists, such as the content itself.
bool TopBarNoticeHost::event(QEvent* event) {
    // A sheet or other overlay added later must stay below the banner.
    if (event->type() == QEvent::ChildAdded && m_overlay)
        QMetaObject::invokeMethod(m_overlay, &QWidget::raise, Qt::QueuedConnection);
    return QWidget::event(event);
}

void TopBarNoticeHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so each resize has to place it again.
    m_overlay->reposition();
}

// ---------------------------------------------------------------- overlay

namespace {
constexpr int kMaxWidth = 720;
constexpr int kEdgeMargin = 12;
constexpr int kMaxContentHeight = 320;

QColor backgroundOf(TopBarNoticeType type) {
    switch (type) {
    case TopBarNoticeType::Success:
        return argb(0xFF1B5E20);
    case TopBarNoticeType::Error:
        return argb(0xFFB71C1C);
    case TopBarNoticeType::Info:
        return argb(0xFF0D47A1);
    }
    return argb(0xFF0D47A1);
}

// White line icons: check in a circle, error mark, information mark.
QPixmap iconOf(TopBarNoticeType type, qreal dpr) {
    const int size = 24;
    // Sized in device pixels but painted in logical ones: at a ratio of 2 the pixmap is 48 px wide
    // and the drawing still uses 0 to 24.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    switch (type) {
    case TopBarNoticeType::Success:
        p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
        break;
    case TopBarNoticeType::Error:
        p.drawLine(QPointF(12, 7), QPointF(12, 13.5));
        p.drawPoint(QPointF(12, 17));
        break;
    case TopBarNoticeType::Info:
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
        break;
    }
    return pm;
}
} // namespace

TopBarNoticeOverlay::TopBarNoticeOverlay(TopBarNotice& notice, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // An explicitly hidden child stays hidden when its parent is shown, so no empty overlay
    // appears.
    QWidget::hide();
    connect(&notice, &TopBarNotice::changed, this, &TopBarNoticeOverlay::showNotice);
    // Takes over a record that was set before the connection was made.
    showNotice(notice.current());
}

void TopBarNoticeOverlay::showNotice(TopBarNoticePtr notice) {
    // Every record gets a fresh view, so the same text shown again slides in again.
    delete m_view;
    if (!notice) {
        QWidget::hide();
        return;
    }
    m_view = new TopBarNoticeView(notice, this);
    // Must come before slideIn, which reads the view's height to find its starting point.
    reposition();
    QWidget::show();
    raise();
    m_view->show();
    m_view->slideIn(0);
    // Sent once the view is visible, so that assistive tools can announce the message, which is
    // the view's accessible name.
    QAccessibleEvent alert(m_view.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// Centres the overlay near the top of its parent. A parent 1000 px wide gives width 720 at x 140;
// one of 400 px gives 376 at x 12. The height follows from the width because the message wraps.
// Without a view there is nothing to place.
void TopBarNoticeOverlay::reposition() {
    if (!parentWidget() || !m_view) return;
    const int available = parentWidget()->width() - 2 * kEdgeMargin;
    const int width = std::max(0, std::min(kMaxWidth, available));
    const int height = m_view->heightForWidth(width);
    setGeometry((parentWidget()->width() - width) / 2, kEdgeMargin, width, height);
    // Keeps the current y, so a resize during the slide does not make the banner jump.
    m_view->setGeometry(0, m_view->y(), width, height);
}

// ---------------------------------------------------------------- view

TopBarNoticeView::TopBarNoticeView(TopBarNoticePtr data, QWidget* parent) : QWidget(parent), m_data(std::move(data)) {
    setLayoutDirection(Qt::RightToLeft);
    setAccessibleName(m_data->message);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(10);

    auto* icon = new QLabel(this);
    icon->setPixmap(iconOf(m_data->type, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    icon->setContentsMargins(0, 6, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* message = m_message = new QLabel(m_data->message);
    message->setObjectName(QStringLiteral("top-bar-notice-message"));
    message->setWordWrap(true);
    message->setFont(TavlemTheme::font(14, QFont::DemiBold));
    message->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    message->setContentsMargins(0, 6, 0, 6);
    message->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label takes no mouse input, so a click on the text can reach the view's release handler,
    // which dismisses the banner.
    message->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* scroll = m_scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("top-bar-notice-scroll"));
    scroll->setWidget(message);
    // Makes the label follow the viewport's width, which its word wrap needs.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // A longer message scrolls inside the banner instead of covering the page.
    scroll->setMaximumHeight(kMaxContentHeight);
    row->addWidget(scroll, 1);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("close-top-bar-notice"));
    close->setAccessibleName(QStringLiteral("إغلاق التنبيه"));
    close->setToolTip(QStringLiteral("إغلاق التنبيه"));
    close->setText(QStringLiteral("✕"));
    close->setMinimumSize(36, 36);
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: transparent; border: none; border-radius: 18px; font-size: 16px; }"
        "QToolButton:hover { background: rgba(255,255,255,40); }"));
    // Looks the notice up from the view's own position, which leads to the host around it.
    connect(close, &QToolButton::clicked, this, [this] { TopBarNotice::of(this).hide(); });
    row->addWidget(close, 0, Qt::AlignTop);
}

namespace {
constexpr int kIconWidth = 24;
constexpr int kCloseWidth = 36;
// Repeats the margins and spacing set in the constructor and must change with them. A banner 720
// px wide leaves 720 - 44 - 24 - 36 = 616 px for the text.
constexpr int kRowMargins = 14 + 10 + 2 * 10; // sides plus the two gaps of the row
constexpr int kVerticalMargins = 20;
} // namespace

// The height is at least that of the close button and at most the scroll limit: a label of 24 px
// gives 36, one of 500 px gives 320. The floor of 40 keeps the label width positive in a very
// narrow window.
int TopBarNoticeView::contentHeightForWidth(int width) const {
    const int labelWidth = std::max(40, width - kRowMargins - kIconWidth - kCloseWidth);
    const int labelHeight = m_message->heightForWidth(labelWidth);
    return std::clamp(labelHeight, kCloseWidth, kMaxContentHeight);
}

// Adds the row's top and bottom margins, so a one-line message with a content height of 36 makes a
// banner of 56.
int TopBarNoticeView::heightForWidth(int width) const { return contentHeightForWidth(width) + kVerticalMargins; }

void TopBarNoticeView::resizeEvent(QResizeEvent* event) {
    // Uses the same calculation as heightForWidth, so the scroll area fits the height the overlay
    // gave the view.
    m_scroll->setFixedHeight(contentHeightForWidth(width()));
    QWidget::resizeEvent(event);
}

// Starts one full height above the final place, where the overlay clips the view. With height 56
// and finalY 0, y runs from -56 to 0. The animation is a child of the view and deletes itself when
// it stops.
void TopBarNoticeView::slideIn(int finalY) {
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(220);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(x(), finalY - height()));
    slide->setEndValue(QPoint(x(), finalY));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TopBarNoticeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(panel, backgroundOf(m_data->type));
}

void TopBarNoticeView::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the banner before letting go leaves it up.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        TopBarNotice::of(this).hide();
}

// ---------------------------------------------------------------- error notice

void TopBarErrorNotice::setMessage(const QString& message) {
    // Setting the same text again shows nothing new, so an error that should appear twice needs an
    // empty message in between. m_set lets the first call through whatever m_message holds.
    if (m_set && message == m_message) return;
    m_set = true;
    m_message = message;
    // An empty message clears the stored text, which cancels a pending show, but leaves a banner
    // already on screen alone.
    if (message.isEmpty()) return;
    // After the current frame, and only if the message still stands.
    QTimer::singleShot(0, this, [this, message] {
        // If "A" and then "B" are set before the event loop runs, the call for "A" finds "B"
        // stored and does nothing.
        if (m_message == message) TopBarNotice::of(m_page).showError(message);
    });
}
