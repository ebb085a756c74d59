/*
 * Builds the window's own title bar over a page and keeps it in step with the window controller. A
 * portal in the page looks for the frame above it when shown, lends its title-bar widget to the
 * frame's stacked layout, and takes it out again when hidden or destroyed. Each registration,
 * removal and controller change ends in the frame's refresh, which works out the content to show
 * from the list of portals. The caption buttons listen to the same controller and send their
 * clicks back to it.
 */
#include "ui/window/desktop_window_frame.h"

#include "ui/theme/tavlem_relief.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/window/desktop_window_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// Alpha 0xB3 is 179 of 255, about 70 %. fromRgba keeps that alpha, while building a QColor
// straight from the number would drop it and give full white.
const QColor kWhite70 = QColor::fromRgba(0xB3FFFFFF);

// The blue relief strip behind the title-bar row.
class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("desktop-title-bar"));
        setFixedHeight(DesktopWindowFrame::kTitleBarHeight);
        // Pinned so that a right-to-left application does not mirror the row: the content stays on
        // the left and the buttons end at the right edge.
        setLayoutDirection(Qt::LeftToRight);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        TavlemRelief::blue(0).paint(painter, rect());
    }
};

QPixmap appLogo() { return QPixmap(QStringLiteral(":/logo/app_icon_1024.png")); }
} // namespace

// `child` must not be null: it is dereferenced here and becomes the frame's own. The bar, the
// stack and the brand header have to exist before the connection and the first refresh, which use
// all three.
DesktopWindowFrame::DesktopWindowFrame(DesktopWindowController& controller, QWidget* child, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_child(child) {
    setMinimumSize(330, 240);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_titleBar = new TitleBar(this);
    auto* row = new QHBoxLayout(m_titleBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stacked layout gets a host widget of its own, so that the row can stretch the content
    // while the buttons keep their fixed width.
    auto* contentHost = new QWidget(m_titleBar);
    m_contentStack = new QStackedLayout(contentHost);
    m_contentStack->setContentsMargins(0, 0, 0, 0);
    m_brandHeader = new DesktopBrandHeader(contentHost);
    m_contentStack->addWidget(m_brandHeader);
    row->addWidget(contentHost, 1);
    auto* divider = new QWidget(m_titleBar);
    // Centred in the 56 pixel bar, the 24 pixel line leaves 16 above and 16 below.
    divider->setFixedSize(1, 24);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,61);"));
    row->addWidget(divider, 0, Qt::AlignVCenter);
    // Each string is the button's region kind, the end of its object name and the key its click
    // and paint code compare.
    for (const char* kind : {"minimize", "maximize", "close"})
        row->addWidget(new DesktopCaptionButton(m_controller, QString::fromLatin1(kind), m_titleBar));

    column->addWidget(m_titleBar);
    child->setParent(this);
    column->addWidget(child, 1);

    connect(&m_controller, &DesktopWindowController::changed, this, &DesktopWindowFrame::refresh);
    // The controller may not change for a long time, so the first state is read here instead of
    // waiting for the signal.
    refresh();
}

// The search starts at the parent, so a frame never finds itself. It follows parentWidget across
// window borders, so a dialog whose parent lies in the frame finds it too.
DesktopWindowFrame* DesktopWindowFrame::containing(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<DesktopWindowFrame*>(w)) return frame;
    return nullptr;
}

// The controller is asked at the moment of the call, so the same widget can get another answer
// later.
DesktopWindowFrame* DesktopWindowFrame::around(const QWidget* widget) {
    DesktopWindowFrame* frame = containing(widget);
    return frame && frame->m_controller.enabled() ? frame : nullptr;
}

QWidget* DesktopWindowFrame::titleBarContent() const { return m_contentStack->currentWidget(); }

void DesktopWindowFrame::registerPortal(DesktopTitleBarPortal* portal, QWidget* content) {
    // Dropping an older entry first keeps at most one per portal and moves a portal that registers
    // again to the end of the list, where refresh prefers it.
    unregisterPortal(portal);
    m_portals.append({portal, content});
    m_contentStack->addWidget(content);
    refresh();
}

// Stopping at the first match is enough because registerPortal keeps one entry per portal. An
// unknown portal changes nothing in the list.
void DesktopWindowFrame::unregisterPortal(DesktopTitleBarPortal* portal) {
    for (qsizetype i = 0; i < m_portals.size(); ++i) {
        if (m_portals[i].first != portal) continue;
        // The pointer is null when the content was destroyed meanwhile; then just the list entry
        // is left to drop.
        if (QWidget* content = m_portals[i].second) {
            // Leaving the layout does not change the parent: the content stays hidden under the
            // host until its portal registers it again or deletes it.
            m_contentStack->removeWidget(content);
            content->hide();
        }
        m_portals.removeAt(i);
        break;
    }
    refresh();
}

void DesktopWindowFrame::refresh() {
    m_titleBar->setVisible(m_controller.enabled());
    QWidget* content = m_brandHeader;
    // There is no break, so the last live entry wins. With portals A and then B registered, B's
    // content shows, and A's returns once B leaves. With no live entry the brand header stays
    // chosen.
    for (const auto& [portal, widget] : m_portals)
        if (portal && widget) content = widget;
    m_contentStack->setCurrentWidget(content);
    const bool active = m_controller.active();
    // Labels in the bar inherit this palette, which dims them with the window. The caption buttons
    // read the active state themselves when they paint.
    QPalette palette = m_titleBar->palette();
    palette.setColor(QPalette::WindowText, active ? Qt::white : kWhite70);
    palette.setColor(QPalette::ButtonText, active ? Qt::white : kWhite70);
    m_titleBar->setPalette(palette);
}

// Both widgets must be non-null. The title-bar one is parented here so that it has an owner before
// the first show, and hidden so that it does not appear over the page.
DesktopTitleBarPortal::DesktopTitleBarPortal(QWidget* inPage, QWidget* titleBar, QWidget* parent)
    : QWidget(parent), m_inPage(inPage), m_titleBar(titleBar) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inPage);
    titleBar->setParent(this);
    titleBar->hide();
}

DesktopTitleBarPortal::~DesktopTitleBarPortal() {
    // This has to happen in this destructor body, while the frame's guarded pointer still equals
    // `this`; once QWidget's destructor has run it is null and the entry could not be found.
    if (m_frame) m_frame->unregisterPortal(this);
    // After a registration this widget is a child of the frame's host, so deleting the portal's
    // children would miss it. If it is gone already the pointer is null and delete does nothing.
    delete m_titleBar;
}

void DesktopTitleBarPortal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Looked up on each show and not in the constructor, where the portal may have no parent yet.
    m_frame = DesktopWindowFrame::around(this);
    if (m_frame && m_titleBar) {
        m_inPage->hide();
        setFixedHeight(0);
        m_frame->registerPortal(this, m_titleBar);
    } else {
        m_inPage->show();
    }
}

void DesktopTitleBarPortal::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_frame) m_frame->unregisterPortal(this);
    // Forgetting the frame keeps the destructor from unregistering a second time.
    m_frame = nullptr;
}

DesktopBrandHeader::DesktopBrandHeader(QWidget* parent) : QWidget(parent) {
    setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    auto* logo = new QLabel(this);
    logo->setPixmap(appLogo().scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(32, 32);
    row->addWidget(logo);
    auto* title = new QLabel(QStringLiteral("تافليم كاشير"), this);
    title->setObjectName(QStringLiteral("desktop-brand-title"));
    title->setFont(TavlemTheme::font(13, QFont::Bold));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Its colour is the title bar's text colour: white, dimmed while the window is inactive.
    row->addWidget(title, 1);
    DesktopWindowRegion::mark(this, QStringLiteral("drag"));
}

DesktopCaptionButton::DesktopCaptionButton(DesktopWindowController& controller, const QString& kind, QWidget* parent)
    : QAbstractButton(parent), m_controller(controller), m_kind(kind) {
    setObjectName(QStringLiteral("window-") + kind);
    setFixedSize(46, 56);
    // A click on a window button must not take the keyboard focus from the field being typed in.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // The region carries the same kind string that background compares with the controller's
    // hovered and pressed values.
    DesktopWindowRegion::mark(this, kind);
    connect(this, &QAbstractButton::clicked, this, [this] {
        DesktopWindowController& c = m_controller;
        if (m_kind == QLatin1String("minimize"))
            c.minimize();
        else if (m_kind == QLatin1String("maximize"))
            c.toggleMaximize();
        else
            c.close();
    });
    connect(&m_controller, &DesktopWindowController::changed, this, &DesktopCaptionButton::refresh);
    refresh();
}

// Runs on each controller change. The maximise tip depends on the window state, and the repaint is
// needed even when the tip is the same, since the active, hovered or pressed state may have
// changed.
void DesktopCaptionButton::refresh() {
    QString tip;
    if (m_kind == QLatin1String("minimize"))
        tip = QStringLiteral("تصغير النافذة");
    else if (m_kind == QLatin1String("maximize"))
        tip = m_controller.maximized() ? QStringLiteral("استعادة حجم النافذة") : QStringLiteral("تكبير النافذة");
    else
        tip = QStringLiteral("إغلاق التطبيق");
    setToolTip(tip);
    setAccessibleName(tip);
    update();
}

QColor DesktopCaptionButton::background() const {
    const DesktopWindowController& c = m_controller;
    const bool close = m_kind == QLatin1String("close");
    // The widget's own hover is tested before the controller's report: with m_hover set, a
    // reported press on "maximize" still gives 0xFF397BCD, not the pressed 0xFF10458F.
    if (m_hover) return close ? QColor::fromRgba(0xFFE81123) : QColor::fromRgba(0xFF397BCD);
    if (close)
        return (c.hovered() == m_kind || c.pressed() == m_kind) ? QColor::fromRgba(0xFFE81123)
                                                                : QColor(Qt::transparent);
    if (c.pressed() == m_kind) return QColor::fromRgba(0xFF10458F);
    if (c.hovered() == m_kind) return QColor::fromRgba(0xFF397BCD);
    return Qt::transparent;
}

void DesktopCaptionButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DesktopCaptionButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DesktopCaptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), background());
    const QColor fg = m_controller.active() ? QColor(Qt::white) : kWhite70;
    painter.setPen(QPen(fg, 1.4));
    painter.setBrush(Qt::NoBrush);
    // Going through QRectF gives the true centre, (23, 28) for a 46 × 56 button; QRect::center
    // rounds down to (22, 27).
    const QPointF c = QRectF(rect()).center();
    if (m_kind == QLatin1String("minimize")) {
        painter.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y()));
    } else if (m_kind == QLatin1String("maximize")) {
        if (m_controller.maximized()) {
            // The front square of the restore sign, from (17, 25) to (26, 34) in a 46 × 56 button.
            painter.drawRect(QRectF(c.x() - 6, c.y() - 3, 9, 9));
            // The back square, 3 pixels up and to the right. It is an open line from (20, 25) over
            // (20, 22), (29, 22) and (29, 31) to (26, 31), leaving out the part the front square
            // covers.
            painter.drawPolyline(
                QPolygonF({QPointF(c.x() - 3, c.y() - 3), QPointF(c.x() - 3, c.y() - 6), QPointF(c.x() + 6, c.y() - 6),
                           QPointF(c.x() + 6, c.y() + 3), QPointF(c.x() + 3, c.y() + 3)}));
        } else {
            painter.drawRect(QRectF(c.x() - 5.5, c.y() - 5.5, 11, 11));
        }
    } else {
        painter.drawLine(QPointF(c.x() - 5.5, c.y() - 5.5), QPointF(c.x() + 5.5, c.y() + 5.5));
        painter.drawLine(QPointF(c.x() - 5.5, c.y() + 5.5), QPointF(c.x() + 5.5, c.y() - 5.5));
    }
}
