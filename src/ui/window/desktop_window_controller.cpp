/*
 * Keeps the window state reported by the host and a list of hit regions, one per owner, that is
 * sent back to it. State arrives through applyState(), both from the reply to enable() and from
 * later reports. Regions come from DesktopWindowRegion filters, which measure their widget when it
 * paints; changes pass through flush(), which bundles them into one message holding the full list.
 * Nothing is sent until initialize() has succeeded, and no regions go out after dispose().
 */
#include "ui/window/desktop_window_controller.h"

#include "ui/window/desktop_window_channel.h"
#include "ui/window/desktop_window_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

void DesktopWindowController::initialize(DesktopWindowChannel* channel) {
    if (!channel || m_enabled || m_disposed) return;
    m_channel = channel;
    connect(channel, &DesktopWindowChannel::stateReported, this,
            [this](const QVariantMap& state) { applyState(state); });
    const std::optional<QVariantMap> reply = channel->enable();
    // A host that keeps its own frame offers no title bar: the window system's stays, silently.
    if (!reply) return;
    // Set before the reply is applied, so that listeners of changed() already see the title bar as
    // enabled.
    m_enabled = true;
    applyState(*reply);
}

// Each map replaces the whole state, and missing keys fall back to defaults: a map with only
// "maximized" set to true leaves the window active, with nothing hovered or pressed. Values of
// another type are ignored.
void DesktopWindowController::applyState(const QVariant& state) {
    if (m_disposed || state.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap map = state.toMap();
    m_maximized = map.value(QStringLiteral("maximized")).toBool();
    m_active = !(map.contains(QStringLiteral("active")) && !map.value(QStringLiteral("active")).toBool());
    m_hovered = map.value(QStringLiteral("hovered")).toString();
    m_pressed = map.value(QStringLiteral("pressed")).toString();
    emit changed();
}

void DesktopWindowController::minimize() {
    if (m_enabled && m_channel) m_channel->minimize();
}

void DesktopWindowController::toggleMaximize() {
    // The local flag stays as it is; maximized() follows only when the host reports the new state.
    if (m_enabled && m_channel) m_channel->toggleMaximize();
}

void DesktopWindowController::close() {
    if (m_enabled && m_channel) m_channel->close();
}

void DesktopWindowController::updateRegion(const QObject* owner, const QString& kind, const QRectF& rect) {
    if (m_disposed) return;
    for (Region& region : m_regions) {
        if (region.owner != owner) continue;
        // Paints repeat often with the same geometry, and an unchanged region must not cause
        // another message.
        if (region.kind == kind && region.rect == rect) return;
        region.kind = kind;
        region.rect = rect;
        flush();
        return;
    }
    m_regions.append({owner, kind, rect});
    flush();
}

void DesktopWindowController::removeRegion(const QObject* owner) {
    const qsizetype before = m_regions.size();
    // The owner is compared by address and not dereferenced, so an object may call this from its
    // own destructor.
    m_regions.removeIf([owner](const Region& region) { return region.owner == owner; });
    if (m_regions.size() != before) flush();
}

void DesktopWindowController::flush() {
    if (m_flushScheduled || !m_enabled || m_disposed) return;
    m_flushScheduled = true;
    // The list is built when the timer fires, so changes made after scheduling are included. A
    // rectangle at x 10 with width 100 is sent as left 10 and right 110.
    QTimer::singleShot(0, this, [this] {
        m_flushScheduled = false;
        if (m_disposed || !m_channel) return;
        QVariantList list;
        for (const Region& region : m_regions)
            list.append(QVariantMap{{QStringLiteral("kind"), region.kind},
                                    {QStringLiteral("left"), region.rect.left()},
                                    {QStringLiteral("top"), region.rect.top()},
                                    {QStringLiteral("right"), region.rect.right()},
                                    {QStringLiteral("bottom"), region.rect.bottom()}});
        m_channel->sendRegions(list);
    });
}

void DesktopWindowController::dispose() {
    m_disposed = true;
    if (m_channel) disconnect(m_channel, nullptr, this, nullptr);
}

// The new object belongs to the widget and is deleted with it, which also removes its region.
void DesktopWindowRegion::mark(QWidget* widget, const QString& kind) { new DesktopWindowRegion(widget, kind); }

DesktopWindowRegion::DesktopWindowRegion(QWidget* widget, const QString& kind)
    : QObject(widget), m_widget(widget), m_kind(kind) {
    widget->installEventFilter(this);
}

DesktopWindowRegion::~DesktopWindowRegion() {
    if (m_controller) m_controller->removeRegion(this);
}

bool DesktopWindowRegion::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_widget) return false;
    switch (event->type()) {
    case QEvent::Paint:
        // Looked up at each paint, because the widget may have been marked before it was placed in
        // a frame.
        if (const DesktopWindowFrame* frame = DesktopWindowFrame::containing(m_widget))
            m_controller = &frame->controller();
        if (m_controller && m_controller->enabled()) {
            const QPoint topLeft = m_widget->mapTo(m_widget->window(), QPoint(0, 0));
            m_controller->updateRegion(this, m_kind, QRectF(topLeft, m_widget->size()));
        }
        break;
    case QEvent::Hide:
    case QEvent::Destroy:
        // A widget shown again paints again, and that paint registers the region anew.
        if (m_controller) m_controller->removeRegion(this);
        break;
    default:
        break;
    }
    return false;
}
