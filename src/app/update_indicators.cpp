/*
 * Two small widgets that show the state of the update service: a dot laid over a host widget and a
 * button for the title bar. Neither keeps a copy of the state; both read the service again in
 * sync(), which runs at construction and on the service's changed signal. They hold the service by
 * reference, so it must outlive them.
 */
#include "app/update_indicators.h"

#include "services/update_service.h"
#include "ui/theme/tavlem_theme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

UpdateDot::UpdateDot(UpdateService& service, Look look, QWidget* host)
    : QWidget(host), m_service(service), m_look(look) {
    setObjectName(u"update-dot"_s);
    setFixedSize(10, 10);
    // Clicks on the dot pass through to the host, which is usually a button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout places the dot, so it watches the host to follow changes of its size and
    // direction.
    host->installEventFilter(this);
    connect(&service, &UpdateService::changed, this, &UpdateDot::sync);
    sync();
}

QColor UpdateDot::color() const {
    return m_service.phase() == UpdatePhase::ReadyToInstall ? m_look.ready : m_look.pending;
}

void UpdateDot::sync() {
    setVisible(m_service.isPending());
    const QWidget* host = parentWidget();
    const bool rightEnd = host->layoutDirection() == Qt::LeftToRight;
    // Measured from the host's end edge: a host 38 wide with an inset of 6 puts a left-to-right
    // dot at 38 - 6 - 10 = 22, and a right-to-left one at 6.
    move(rightEnd ? host->width() - m_look.inset - width() : m_look.inset, m_look.inset);
    raise();
    // A change of phase may alter the colour alone, so a repaint is asked for even when the dot
    // has not moved.
    update();
}

bool UpdateDot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        sync();
    // False lets the host go on to handle the event itself.
    return false;
}

void UpdateDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, m_look.ring));
    painter.setBrush(color());
    // The pen is centred on the outline, so half its width is taken off each side to keep the ring
    // inside the widget.
    const qreal half = m_look.ring / 2;
    painter.drawEllipse(QRectF(rect()).adjusted(half, half, -half, -half));
}

UpdateTopBarButton::UpdateTopBarButton(UpdateService& service, std::function<void()> onPressed, QWidget* parent)
    : QToolButton(parent), m_service(service) {
    setObjectName(u"update-top-bar-button"_s);
    setFont(TavlemTheme::font(12, QFont::Bold));
    setIconSize(QSize(18, 18));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        u"QToolButton { color: white; background: rgba(34, 201, 131, 51); border: none; border-radius: 8px;"
        " padding: 4px 8px; } QToolButton:focus { border: 1px solid white; }"_s);
    if (onPressed) connect(this, &QToolButton::clicked, this, [onPressed] { onPressed(); });
    connect(&service, &UpdateService::changed, this, &UpdateTopBarButton::sync);
    sync();
}

void UpdateTopBarButton::setShowLabel(bool show) {
    m_showLabel = show;
    sync();
}

void UpdateTopBarButton::sync() {
    const bool ready = m_service.phase() == UpdatePhase::ReadyToInstall;
    const QString label = ready ? u"جاهز للتثبيت"_s : u"يوجد تحديث"_s;
    setIcon(QApplication::style()->standardIcon(ready ? QStyle::SP_DialogApplyButton : QStyle::SP_ArrowDown));
    setAccessibleName(label);
    setToolTip(ready ? u"التحديث جاهز للتثبيت"_s : u"يتوفر تحديث جديد"_s);
    // Without the label, the tooltip and accessible name still tell the two states apart.
    setText(m_showLabel ? label : QString());
    setToolButtonStyle(m_showLabel ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    setVisible(m_service.isPending());
}
