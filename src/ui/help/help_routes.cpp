/*
 * Decides whether the help can show a control, and scrolls it into place. routeOf finds the sheet,
 * page or window the control lies in, and isCurrentRoute tests that route against modal dialogs,
 * sheets and the page stack in turn. isMounted and clippedGlobalRect look at the control itself
 * and what its ancestors leave of it. reveal is a coroutine that moves the bars of the enclosing
 * scroll areas together, one step per frame.
 */
#include "ui/help/help_routes.h"

#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QApplication>
#include <QCoroTimer>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace HelpRoutes {

QWidget* routeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const TavlemBottomSheet*>(w) || qobject_cast<const TavlemPage*>(w) || w->isWindow())
            return const_cast<QWidget*>(w);
    }
    return nullptr;
}

namespace {
// The newest shown sheet of `window`; the sheets keep their own list, so no look-up walks the window.
const TavlemBottomSheet* topSheet(const QWidget* window) {
    const QList<QPointer<TavlemBottomSheet>>& sheets = TavlemBottomSheet::openSheets();
    for (auto it = sheets.crbegin(); it != sheets.crend(); ++it)
        if (*it && (*it)->isVisible() && (*it)->window() == window) return *it;
    return nullptr;
}
} // namespace

bool isCurrentRoute(const QWidget* route) {
    if (!route || !route->isVisible()) return false;
    const QWidget* window = route->window();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible() && modal != window)
        return false;
    const TavlemBottomSheet* top = topSheet(window);
    // A shown sheet settles the matter: the page or window below it is not current, whatever the
    // page stack says.
    if (top) return route == top;
    if (auto* page = qobject_cast<const TavlemPage*>(route)) {
        const TavlemPageStack* stack = TavlemPageStack::of(const_cast<TavlemPage*>(page));
        return !stack || stack->top() == page;
    }
    return true;
}

std::optional<QRect> clippedGlobalRect(const QWidget* widget) {
    // One walk up: the rectangle in each ancestor's coordinates, cut by that ancestor.
    QRect rect(QPoint(0, 0), widget->size());
    const QWidget* w = widget;
    // At the head of each round the rectangle is in w's coordinates. A 100x30 control at y -10 in
    // a 100x100 parent leaves 100x20 at y 0.
    for (; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        rect = rect.translated(w->pos()) & w->parentWidget()->rect();
        if (rect.isEmpty()) return std::nullopt;
    }
    rect.translate(w->mapToGlobal(QPoint(0, 0)));
    if (rect.isEmpty()) return std::nullopt;
    return rect;
}

bool isMounted(const QWidget* widget) {
    if (!widget || !widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) return false;
    // isVisible does not notice a graphics effect, so the fade is looked for on the widget and its
    // ancestors; a partly faded one still counts as shown.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
            fade && fade->isEnabled() && fade->opacity() <= 0)
            return false;
    return true;
}

namespace {
// Example: a 50 high control at 1000 in a 640 high view gets 35% of the 590 spare pixels, cut to
// 206, above it, so the bar should stand at 794; with a maximum of 700 it stops there.
int restingValue(int start, int extent, int view, const QScrollBar* bar) {
    const int wanted = start - int(kRevealAlignment * (view - extent));
    return std::clamp(wanted, bar->minimum(), bar->maximum());
}
} // namespace

QCoro::Task<void> reveal(QPointer<QWidget> widget) {
    if (!widget) co_return;
    struct Move {
        QPointer<QScrollArea> area;
        Qt::Orientation orientation;
        int from;
        // Asked on every frame: the view may still be settling (a toolbar taking a title's place).
        int to(const QWidget* shown) const {
            const QPoint at = shown->mapTo(area->widget(), QPoint(0, 0));
            const QSize view = area->viewport()->size();
            return orientation == Qt::Vertical
                       ? restingValue(at.y(), shown->height(), view.height(), area->verticalScrollBar())
                       : restingValue(at.x(), shown->width(), view.width(), area->horizontalScrollBar());
        }
        QScrollBar* bar() const {
            return orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
        }
    };
    QList<Move> moves;
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        // Move::to maps into the scrolled widget, which is valid only for a control lying inside
        // it.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget)) continue;
        for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
            Move move{area, orientation, 0};
            move.from = move.bar()->value();
            // Bars already in place are left out; with none to move, the coroutine ends without
            // waiting a frame.
            if (move.from != move.to(widget)) moves.append(move);
        }
    }
    // Frame by frame over kRevealMs, easing in and out.
    QElapsedTimer clock;
    clock.start();
    const QEasingCurve easing(QEasingCurve::InOutCubic);
    while (!moves.isEmpty()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(16));
        // The control or an area may be deleted during the wait, so both are checked again after
        // it.
        if (!widget) co_return;
        const double t = std::min(1.0, double(clock.elapsed()) / kRevealMs);
        bool arrived = true;
        for (const Move& move : std::as_const(moves)) {
            if (!move.area) continue;
            const int to = move.to(widget);
            // The start is fixed and the goal fresh. From 100 to 300, 110 ms give t 0.5, which
            // eases to 0.5 and sets the bar to 200; at t 1 it lands on the goal.
            move.bar()->setValue(move.from + int(std::lround((to - move.from) * easing.valueForProgress(t))));
            arrived = arrived && move.bar()->value() == to;
        }
        // The easing reaches the place a frame or two early: the reveal is over then.
        if (t >= 1.0 || arrived) break;
    }
}

} // namespace HelpRoutes
