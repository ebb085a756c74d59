#pragma once

#include <QRect>
#include <QWidget>

#include <QCoroTask>

#include <optional>

// Routes as the help sees them: a sheet, a pushed page, a dialog, else the
// window. Only controls on the route on top may be shown by a tour or the coach.
namespace HelpRoutes {

// The route `widget` lies in.
QWidget* routeOf(const QWidget* widget);
// Whether `route` is on top: no modal dialog, newer sheet or page covers it.
bool isCurrentRoute(const QWidget* route);
// `widget`'s rectangle in global coordinates cut by each ancestor's; none when empty.
std::optional<QRect> clippedGlobalRect(const QWidget* widget);
// Shown, with a size, and under no ancestor faded out to nothing.
bool isMounted(const QWidget* widget);

// The settle-and-scroll figures of the help.
inline constexpr double kRevealAlignment = 0.35;
inline constexpr int kRevealMs = 220;
// Scrolls `widget` into view in every enclosing scroll area (it comes to rest
// at `kRevealAlignment` of the view) over `kRevealMs`; completes when the scrolling ends.
QCoro::Task<void> reveal(QPointer<QWidget> widget);

} // namespace HelpRoutes
