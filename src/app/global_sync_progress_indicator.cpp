/*
 * Draws the mirror sync's progress as a lone icon or as a pill with icon and message. Progress
 * arrives through setProgress, room through setRoom and the window's width through the event
 * filter; all three lead to refresh, which updates visibility, timer, tooltip and geometry before
 * asking for a repaint. Painting then reads the same m_progress, so a new input that changes the
 * look has to end in refresh as well.
 */
#include "app/global_sync_progress_indicator.h"

#include "sync/mirror/local_mirror_sync_service.h"
#include "ui/theme/tavlem_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kHeight = 36;
constexpr int kIconBox = 18;
constexpr int kGap = 8;
constexpr int kPadding = 10;
constexpr int kPillFromWindowWidth = 520;
const QColor kAmber(0xFF, 0xE0, 0x82);
// The fourth value is alpha: 0x33 is 51 of 255, a fifth opaque, so the bar shows through the pill.
const QColor kAmberFill(0xFF, 0xB3, 0x00, 0x33);

QFont messageFont() { return TavlemTheme::font(12, QFont::Bold); }

// A cloud outline crossed by a slash.
void paintCloudOff(QPainter& painter, const QRectF& box) {
    // The outline is given on a 24 by 24 grid and scaled to the box. paintIcon passes a 19 px box,
    // so s is about 0.79 and the pen of 2 grid units is about 1.6 px wide.
    const qreal s = box.width() / 24.0;
    const QPointF o = box.topLeft();
    const auto at = [&](qreal x, qreal y) { return o + QPointF(x * s, y * s); };
    QPainterPath cloud;
    cloud.moveTo(at(6.5, 18.5));
    cloud.cubicTo(at(3.5, 18.5), at(2, 16.5), at(2, 14.5));
    cloud.cubicTo(at(2, 12.2), at(3.8, 10.6), at(6, 10.5));
    cloud.cubicTo(at(6.8, 7.4), at(9.2, 5.5), at(12, 5.5));
    cloud.cubicTo(at(15.4, 5.5), at(17.8, 8), at(18.2, 11));
    cloud.cubicTo(at(20.4, 11.2), at(22, 12.9), at(22, 15));
    cloud.cubicTo(at(22, 17), at(20.4, 18.5), at(18.3, 18.5));
    cloud.closeSubpath();
    painter.setPen(QPen(kAmber, 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(cloud);
    painter.drawLine(at(3, 3), at(21, 21));
}
} // namespace

GlobalSyncProgressIndicator::GlobalSyncProgressIndicator(LocalMirrorSyncService* sync, int maxWidth, QWidget* parent)
    : QWidget(parent), m_maxWidth(maxWidth) {
    setObjectName(QStringLiteral("global-sync-progress"));
    setFixedHeight(kHeight);
    m_spin.setInterval(30);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // At 12 degrees every 30 ms, a full turn takes 30 ticks, about 0.9 s.
        m_spinAngle = (m_spinAngle + 12) % 360;
        update();
    });
    if (sync)
        connect(sync, &LocalMirrorSyncService::progressChanged, this, [this, sync] { setProgress(sync->progress()); });
    // The signal tells only of later changes, so the state at construction is read here.
    setProgress(sync ? sync->progress() : std::nullopt);
}

void GlobalSyncProgressIndicator::setRoom(int maxWidth) {
    if (m_maxWidth == maxWidth) return;
    m_maxWidth = maxWidth;
    refresh();
}

// An idle report is stored as no progress at all, so a set m_progress means there is something to
// show: a running stage or a block.
void GlobalSyncProgressIndicator::setProgress(const std::optional<MirrorSyncProgress>& progress) {
    m_progress = progress && (progress->running || progress->blocked) ? progress : std::nullopt;
    refresh();
}

bool GlobalSyncProgressIndicator::showsMessage() const { return window() && window()->width() >= kPillFromWindowWidth; }

void GlobalSyncProgressIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The pill follows the window's width.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    refresh();
}

bool GlobalSyncProgressIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) refresh();
    return QWidget::eventFilter(watched, event);
}

// Brings everything derived from m_progress, m_maxWidth and the window's width up to date. It may
// be called at any time, with or without progress.
void GlobalSyncProgressIndicator::refresh() {
    setVisible(m_progress.has_value() && m_maxWidth > 0);
    setMaximumWidth(std::max(m_maxWidth, 0));
    const bool spinning = m_progress && m_progress->running && !m_progress->fraction();
    // Starting an active QTimer begins its interval again, so reports arriving faster than every
    // 30 ms would hold the arc still without this check.
    if (spinning && !m_spin.isActive()) m_spin.start();
    if (!spinning) m_spin.stop();
    const QString message = m_progress ? m_progress->message : QString();
    // A message the pill cuts short is read whole on hover.
    setToolTip(showsMessage() && fullWidth() <= m_maxWidth ? QString() : message);
    setAccessibleName(message);
    // The size hint depends on the message and the window's width, so the layout has to be told to
    // ask for it again.
    updateGeometry();
    update();
}

// The fixed parts add up to 10 + 18 + 8 + 10 = 46 px, so a message 100 px wide needs 146. This has
// to match the layout in paintEvent, or a message would be cut short without its tooltip.
int GlobalSyncProgressIndicator::fullWidth() const {
    const int text = m_progress ? QFontMetrics(messageFont()).horizontalAdvance(m_progress->message) : 0;
    return kPadding + kIconBox + kGap + text + kPadding;
}

QSize GlobalSyncProgressIndicator::sizeHint() const {
    if (!m_progress) return {0, kHeight};
    if (!showsMessage()) return {kHeight, kHeight};
    // With 120 px of room, a pill that needs 146 gets 120 and paintEvent elides its message.
    return {std::min(m_maxWidth, fullWidth()), kHeight};
}

// Needs m_progress to be set; paintEvent returns early when it is not. A block takes precedence
// over a running stage.
void GlobalSyncProgressIndicator::paintIcon(QPainter& painter, const QRectF& box) const {
    if (m_progress->blocked) return paintCloudOff(painter, box.adjusted(-0.5, -0.5, 0.5, 0.5));
    // The inset is half the 2.4 px pen, which keeps the whole stroke inside the box.
    const QRectF ring = box.adjusted(1.2, 1.2, -1.2, -1.2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 2.4));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The known
    // fraction starts at the top and runs clockwise through a negative span: 0.25 gives -1440, a
    // quarter turn. Without a fraction, a 100 degree arc starts at m_spinAngle clockwise from the
    // top.
    if (const auto fraction = m_progress->fraction())
        painter.drawArc(ring, 90 * 16, -int(*fraction * 360 * 16));
    else
        painter.drawArc(ring, (90 - m_spinAngle) * 16, -100 * 16);
}

void GlobalSyncProgressIndicator::paintEvent(QPaintEvent*) {
    if (!m_progress) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!showsMessage()) {
        paintIcon(painter, QRectF((width() - kIconBox) / 2.0, (height() - kIconBox) / 2.0, kIconBox, kIconBox));
        return;
    }
    // Half a pixel on each side keeps the 1 px outline within the widget.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool blocked = m_progress->blocked;
    painter.setPen(QPen(blocked ? kAmber : QColor(255, 255, 255, 70), 1));
    painter.setBrush(blocked ? kAmberFill : QColor(255, 255, 255, 26));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    // Laid out left to right: icon, gap, message.
    const QRectF icon(kPadding, (height() - kIconBox) / 2.0, kIconBox, kIconBox);
    paintIcon(painter, icon);
    // The inverse of fullWidth: a widget 146 px wide leaves 146 - 28 - 8 - 10 = 100 px for the
    // text.
    const QRectF textBox(icon.right() + kGap, 0, width() - icon.right() - kGap - kPadding, height());
    painter.setFont(messageFont());
    painter.setPen(blocked ? kAmber : QColor(Qt::white));
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(m_progress->message, Qt::ElideRight, int(textBox.width())));
}
