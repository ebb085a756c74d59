/*
 * Finds the controls of a widget tree that the keyboard can select, chooses among them, and acts
 * on the chosen one. A walk down from a root turns each shown and enabled control into a target
 * holding its rectangle in window coordinates and the marks gathered from the widgets around it.
 * Selection then works on that list, mostly by geometry, and separate functions tap, long-press,
 * step or scroll the real widgets. Targets are snapshots: after a scroll or a layout change their
 * rectangles are stale and must be collected again. The only state kept between calls is a cache
 * of what each widget class is.
 */
#include "ui/widgets/keyboard_targets.h"

#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_raised_surface.h"
#include "ui/widgets/view_only_control.h"
#include "ui/window/desktop_window_frame.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {

// Window caption labels the first selection avoids, besides the caption buttons themselves.
const QStringList kCaptionLabels = {QStringLiteral("إغلاق التطبيق"), QStringLiteral("تصغير النافذة"),
                                    QStringLiteral("تكبير النافذة"), QStringLiteral("استعادة النافذة"),
                                    QStringLiteral("استعادة الحجم")};
// In pixels: tops no further apart than this count as one row when the first target is chosen.
constexpr double kRowTolerance = 8;
// Bounds the label of a tile that holds many texts.
constexpr int kMaxLabelParts = 4;

bool isTextEditor(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

// Asking by signature lets a class act as a tile without sharing a base class with the others. The
// signature must be in Qt's normalized form, such as "tapped()".
bool hasSignal(const QWidget* widget, const char* signature) {
    return widget->metaObject()->indexOfSignal(signature) >= 0;
}

// What kind of control a class makes, found once per class: the walk meets
// thousands of widgets of a few classes.
enum class ControlKind { None, TextEditor, Adjust, Tap, CaptionButton, Tile, LongPressTile };
// Holds only what is the same for every widget of a class. Anything that can differ between two
// instances, such as being read-only or tappable, must be asked of the widget itself.
struct ClassTraits {
    ControlKind kind = ControlKind::None;
    bool scrollArea = false;
};

// The meta-object is the cache key, so a subclass without its own Q_OBJECT shares its base class's
// entry. The cache is an unguarded static, which suits widget code running on the GUI thread.
ClassTraits traitsOf(const QWidget* widget) {
    static QHash<const QMetaObject*, ClassTraits> known;
    const QMetaObject* meta = widget->metaObject();
    if (const auto it = known.constFind(meta); it != known.cend()) return *it;
    ClassTraits traits;
    // The first match wins. Text editors come first because QTextEdit and QPlainTextEdit are
    // scroll areas too, and caption buttons are tested before buttons in general. A scroll bar is
    // a slider by class but is left out, as it belongs to its area.
    if (isTextEditor(widget))
        traits.kind = ControlKind::TextEditor;
    else if (qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QTabBar*>(widget) ||
             qobject_cast<const QCalendarWidget*>(widget) ||
             (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget)))
        traits.kind = ControlKind::Adjust;
    else if (qobject_cast<const DesktopCaptionButton*>(widget))
        traits.kind = ControlKind::CaptionButton;
    else if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractButton*>(widget))
        traits.kind = ControlKind::Tap;
    else if (hasSignal(widget, "tapped()"))
        traits.kind = hasSignal(widget, "longPressed()") ? ControlKind::LongPressTile : ControlKind::Tile;
    traits.scrollArea = qobject_cast<const QAbstractScrollArea*>(widget) != nullptr;
    known.insert(meta, traits);
    return traits;
}

bool isReadOnlyEditor(const QWidget* widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->isReadOnly();
    return false;
}

// What a control says it is: its accessible name, else its own text, else the
// texts of the labels inside it (a tile shows its name in a label).
QString labelOf(const QWidget* widget) {
    // A name given for accessibility wins over all other texts, so a page can override what a
    // control is called.
    if (!widget->accessibleName().trimmed().isEmpty()) return widget->accessibleName().trimmed();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (!button->text().trimmed().isEmpty()) return button->text().trimmed();
        // A button with an icon alone is known by its tooltip.
        return button->toolTip().trimmed();
    }
    // A field answers with its hint and not its content, so its label does not change as the user
    // types.
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->placeholderText().trimmed();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return text->placeholderText().trimmed();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->placeholderText().trimmed();
    QStringList parts;
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        // Asks whether the label would show if the widget itself were shown, so labels hidden
        // inside the tile are left out whatever the state of its ancestors.
        if (!label->isVisibleTo(widget)) continue;
        QString text = label->text().trimmed();
        if (text.isEmpty()) continue;
        parts << std::move(text);
        if (parts.size() == kMaxLabelParts) break;
    }
    return parts.join(QLatin1Char(' '));
}

// Content that fits leaves both maximums at 0. Such an area is not recorded, because it cannot
// bring a control into view.
bool scrollsAtAll(const QAbstractScrollArea* area) {
    return area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0;
}

// One depth-first pass over a route. The viewport is in the window's coordinates, like the target
// rectangles compared with it. Targets are listed in tree order, which later settles ties.
struct Walk {
    QRectF viewport;
    QWidget* root;
    QWidget* window;
    QList<KeyboardTarget> targets;
    QList<QRectF> disabled; // the controls that are shown but not enabled now

    // `carried` holds what the ancestors have gathered: groups, the hold action, the scanner flag,
    // the item and the scroll areas. It is passed by reference and never changed, so siblings do
    // not see each other's marks.
    void visit(QWidget* widget, const KeyboardTarget& carried) {
        // Another window (a dialog) is a route of its own.
        if (!widget->isVisible() || (widget->isWindow() && widget != root) ||
            widget->testAttribute(Qt::WA_TransparentForMouseEvents))
            return;
        // Marks are dynamic properties: a widget without any is not asked for each.
        const bool marked = !widget->dynamicPropertyNames().isEmpty();
        // Returning here leaves out everything inside as well, not just the marked widget.
        if (marked && (KeyboardNavigationMarkers::isBottomBar(widget) || ViewOnlyControl::isViewOnly(widget))) return;
        const KeyboardTarget* context = &carried;
        KeyboardTarget own;
        // Copies the inherited context the first time this widget adds something to it. Most of
        // the tree adds nothing and passes its parent's context straight on. The copy lives in
        // this call, which outlasts the visits to the children that refer to it.
        auto ownContext = [&]() -> KeyboardTarget& {
            if (context != &own) {
                own = carried;
                context = &own;
            }
            return own;
        };
        if (marked) {
            // Nested groups add up, while a hold action or an item replaces the one inherited, so
            // the innermost counts.
            if (const QString group = KeyboardNavigationMarkers::groupOf(widget); !group.isEmpty())
                ownContext().groups << group;
            if (auto* hold = KeyboardHoldAction::on(widget)) ownContext().hold = hold;
            if (KeyboardNavigationMarkers::isScannerField(widget)) ownContext().inScannerField = true;
            if (QString item = KeyboardNavigationItem::of(widget); !item.isEmpty()) ownContext().item = std::move(item);
        }
        const ClassTraits traits = traitsOf(widget);
        // A control's inside is its own business; a raised face nobody taps (a
        // card) only carries the controls laid on it.
        const bool tile = traits.kind == ControlKind::Tile || traits.kind == ControlKind::LongPressTile;
        const auto* surface = tile ? qobject_cast<const TavlemRaisedSurface*>(widget) : nullptr;
        // A control ends the descent, so the line edit inside a combo box or spin box is not a
        // second target. Being tappable can vary from one surface to another, which is why it is
        // asked here and not kept in the class traits.
        if (traits.kind != ControlKind::None && (!surface || surface->isTappable())) {
            consider(widget, *context, traits.kind);
            return;
        }
        // Added on the way down, so the last entry is the innermost area. innermostArea and
        // scrollToward rely on that order and read the list from its end.
        if (traits.scrollArea && scrollsAtAll(static_cast<QAbstractScrollArea*>(widget)))
            ownContext().scrollables << static_cast<QAbstractScrollArea*>(widget);
        for (QObject* child : widget->children())
            if (child->isWidgetType()) visit(static_cast<QWidget*>(child), *context);
    }

    void consider(QWidget* widget, const KeyboardTarget& inherited, ControlKind kind) {
        const QRectF rect(widget->mapTo(window, QPoint(0, 0)), QSizeF(widget->size()));
        // A control outside the viewport is kept only if a scrolling area surrounds it, since it
        // may then be scrolled in.
        if (rect.isEmpty() || (inherited.scrollables.isEmpty() && !rect.intersects(viewport))) return;
        // Tested after the size and viewport checks, so the disabled list holds only controls that
        // would otherwise have been targets.
        if (!widget->isEnabled()) {
            disabled << rect;
            return;
        }
        // Starts as a copy of the inherited context. The reference stays valid because nothing
        // else is appended before this call ends.
        KeyboardTarget& t = targets.emplace_back(inherited);
        switch (kind) {
        case ControlKind::TextEditor:
            t.textField = true;
            t.readOnly = isReadOnlyEditor(widget);
            // Read-only editors can be tapped too: a tap on an editor only gives it the focus.
            t.tap = true;
            break;
        case ControlKind::Adjust:
            // Not marked for tapping; the value of such a control moves through step.
            t.adjust = true;
            break;
        case ControlKind::CaptionButton:
            t.caption = true;
            [[fallthrough]];
        case ControlKind::Tap:
            t.tap = true;
            break;
        case ControlKind::LongPressTile:
            t.longPress = true;
            [[fallthrough]];
        case ControlKind::Tile:
            t.tap = true;
            break; // one target, whatever surfaces and labels make it up
        case ControlKind::None:
            break;
        }
        t.widget = widget;
        t.rect = rect;
        t.identifier = widget->objectName();
        // Rows of one list repeat their object names, so the record tells them apart: "price" in
        // the row of record 42 becomes "price#42". A control without an object name keeps an empty
        // identifier.
        if (!t.identifier.isEmpty() && !t.item.isEmpty()) t.identifier += QLatin1Char('#') + t.item;
        t.focused = widget->hasFocus();
        // A control's own texts are read at once; a tile's labels wait until asked for.
        if (kind != ControlKind::Tile && kind != ControlKind::LongPressTile) {
            t.setLabel(labelOf(widget));
            // Also catches controls of other classes that carry one of the window caption texts.
            t.caption = t.caption || kCaptionLabels.contains(t.label());
        }
    }
};

// These four read a rectangle along one axis. Callers pass `vertical` for the axis of movement and
// `!vertical` for the one across it.
double low(const QRectF& r, bool vertical) { return vertical ? r.top() : r.left(); }
double high(const QRectF& r, bool vertical) { return vertical ? r.bottom() : r.right(); }
double size(const QRectF& r, bool vertical) { return high(r, vertical) - low(r, vertical); }
double centre(const QRectF& r, bool vertical) { return vertical ? r.center().y() : r.center().x(); }

// The left and top edges belong to the rectangle and the right and bottom ones do not, so a point
// on an edge shared by two neighbours lies in only one.
bool inside(const QRectF& r, const QPointF& p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// The signed distance between the centres along the direction: positive when `to` lies ahead,
// negative when it lies behind.
double aheadOf(const QRectF& from, const QRectF& to, KeyboardDirection direction) {
    switch (direction) {
    case KeyboardDirection::Up:
        return from.center().y() - to.center().y();
    case KeyboardDirection::Down:
        return to.center().y() - from.center().y();
    case KeyboardDirection::Right:
        return to.center().x() - from.center().x();
    case KeyboardDirection::Left:
        return from.center().x() - to.center().x();
    }
    return 0;
}

// Measured between facing edges, with an overlap counted as 0. Going down from a bottom edge at
// 100, a top edge at 130 gives 30 and one at 90 gives 0.
double gapBetween(const QRectF& from, const QRectF& to, KeyboardDirection direction) {
    double gap = 0;
    switch (direction) {
    case KeyboardDirection::Up:
        gap = from.top() - to.bottom();
        break;
    case KeyboardDirection::Down:
        gap = to.top() - from.bottom();
        break;
    case KeyboardDirection::Right:
        gap = to.left() - from.right();
        break;
    case KeyboardDirection::Left:
        gap = from.left() - to.right();
        break;
    }
    return std::max(0.0, gap);
}

// The innermost scroll area around a target, or null.
const QAbstractScrollArea* innermostArea(const KeyboardTarget& target) {
    // An area deleted since the walk reads as null and is passed over for the next one out.
    for (auto it = target.scrollables.rbegin(); it != target.scrollables.rend(); ++it)
        if (*it) return it->data();
    return nullptr;
}

// Looks at every level, so a target in an area nested inside `area` belongs to it as well.
bool inArea(const KeyboardTarget& target, const QAbstractScrollArea* area) {
    return std::any_of(target.scrollables.begin(), target.scrollables.end(),
                       [area](const QPointer<QAbstractScrollArea>& a) { return a == area; });
}

// Content a scroll area hides beyond its edge comes before anything outside
// the area (a sheet's pinned save button lies over the hidden fields): while
// some of it lies ahead, only the area's own targets are candidates.
QList<KeyboardTarget> scrollOrder(const QList<KeyboardTarget>& targets, const QRectF& from, KeyboardDirection direction,
                                  const QWidget* selected) {
    const KeyboardTarget* current = nullptr;
    for (const KeyboardTarget& t : targets)
        if (selected && t.widget == selected) current = &t;
    const QAbstractScrollArea* area = current ? innermostArea(*current) : nullptr;
    // Without a selected target inside a live scroll area there is nothing to hold back, and the
    // full list is used.
    if (!area || !area->viewport() || !current->widget) return targets;
    const QWidget* window = current->widget->window();
    // In window coordinates, so it can be compared with the target rectangles.
    const QRectF visible(area->viewport()->mapTo(window, QPoint(0, 0)), QSizeF(area->viewport()->size()));
    const bool hiddenAhead = std::any_of(targets.begin(), targets.end(), [&](const KeyboardTarget& t) {
        // A target that is only partly cut off counts as hidden too.
        return &t != current && inArea(t, area) && aheadOf(from, t.rect, direction) > 1 && !visible.contains(t.rect);
    });
    if (!hiddenAhead) return targets;
    QList<KeyboardTarget> inside;
    for (const KeyboardTarget& t : targets)
        if (inArea(t, area)) inside << t;
    return inside;
}

// How one target lies from the start: `center` and `cross` are distances from the lane, `gap` is
// the distance along the direction, and `overlap` is the extent shared across it. The pointer
// refers into the list being searched, which must outlive the candidate.
struct Candidate {
    double center;
    double cross;
    double gap;
    double overlap;
    const KeyboardTarget* target;
};

// How deep the innermost widget holding both `a` and `b` lies in the window.
int sharedDepth(const QWidget* a, const QWidget* b) {
    // Listed from the top down, so an index is a depth. Climbing from `b`, the first widget found
    // in the chain is the deepest one shared. With window > page > header > button and window >
    // page > list, that is the page, at depth 1.
    QList<const QWidget*> chain;
    for (const QWidget* w = a; w; w = w->parentWidget()) chain.prepend(w);
    for (const QWidget* w = b; w; w = w->parentWidget())
        if (const qsizetype at = chain.indexOf(w); at >= 0) return int(at);
    // The two widgets share no ancestor.
    return -1;
}

// Whether `widget` lies in a box floating over the routes (the coach's card).
bool floats(const QWidget* widget) {
    // The box itself does not count as floating, only what lies inside it.
    const QList<KeyboardFloatingControls*>& boxes = KeyboardFloatingControls::all();
    return widget && std::any_of(boxes.begin(), boxes.end(), [widget](const KeyboardFloatingControls* floating) {
               return floating->box()->isAncestorOf(widget);
           });
}

} // namespace

const QString& KeyboardTarget::label() const {
    // Read once and then kept, so a text that changes later shows only after a new collection. A
    // missing widget gives an empty label, which is kept as well.
    if (!m_label) m_label = widget ? labelOf(widget) : QString();
    return *m_label;
}

namespace KeyboardTargets {

bool isVertical(KeyboardDirection direction) {
    return direction == KeyboardDirection::Up || direction == KeyboardDirection::Down;
}

// Editors count only while they can be written in; combo boxes and spin boxes count in any state.
bool isInputField(const QWidget* widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// The viewport must be in the coordinates of the root's window. The root is visited like any other
// widget, so a hidden one yields no targets. `disabled` is added to, not cleared, so one list can
// gather several roots.
QList<KeyboardTarget> collect(QWidget* root, const QRectF& viewport, QList<QRectF>* disabled) {
    Walk walk{viewport, root, root->window(), {}, {}};
    walk.visit(root, KeyboardTarget{});
    if (disabled) *disabled += walk.disabled;
    return walk.targets;
}

std::optional<KeyboardTarget> first(const QList<KeyboardTarget>& targets) {
    if (targets.isEmpty()) return std::nullopt;
    // The target that already has the focus wins, even if it is a caption button.
    for (const KeyboardTarget& t : targets)
        if (t.focused) return t;
    QList<const KeyboardTarget*> pool;
    for (const KeyboardTarget& t : targets)
        if (!t.caption) pool << &t;
    // Caption buttons are taken only when there is nothing else.
    if (pool.isEmpty())
        for (const KeyboardTarget& t : targets) pool << &t;
    const KeyboardTarget* best = pool.first();
    for (const KeyboardTarget* t : pool) {
        // The topmost row wins, and within a row the rightmost control, where right-to-left
        // reading starts. Against a best at top 100 and right 300, a control at top 106 and right
        // 500 wins as the same row, and one at top 90 wins on either side.
        const double dy = t->rect.top() - best->rect.top();
        if (dy < -kRowTolerance || (std::abs(dy) <= kRowTolerance && t->rect.right() > best->rect.right())) best = t;
    }
    return *best;
}

// Narrows the targets in stages: those ahead, then those straight ahead if there are any, then the
// nearest row or column, and in it the one closest to the lane. `lane` is a coordinate across the
// movement, an x for up and down, so a caller can hold a column over several steps. Returns
// nothing when no target lies ahead.
std::optional<KeyboardTarget> next(const QList<KeyboardTarget>& all, const QRectF& from, KeyboardDirection direction,
                                   double lane, const QWidget* selected) {
    const bool vertical = isVertical(direction);
    const QList<KeyboardTarget> targets = scrollOrder(all, from, direction, selected);
    QList<Candidate> candidates;
    for (const KeyboardTarget& t : targets) {
        if (selected && t.widget == selected) continue;
        const double ahead = aheadOf(from, t.rect, direction);
        if (ahead <= 1) continue;
        const double smaller = std::min(size(from, vertical), size(t.rect, vertical));
        // Leaves out a control that stands beside the start rather than beyond it. Going down from
        // 100–140, one at 110–150 overlaps by 30, more than 0.45 × 40 = 18, and is skipped.
        const double axisOverlap = std::min(high(from, vertical), high(t.rect, vertical)) -
                                   std::max(low(from, vertical), low(t.rect, vertical));
        // Exempts a control laid on another. From a card at 0–200, a button at 150–190 has its
        // centre 70 ahead, more than half its height of 40, so it stays reachable despite the
        // overlap.
        const bool nested = (inside(from, t.rect.center()) || inside(t.rect, from.center())) && ahead > 0.5 * smaller;
        if (axisOverlap > 0.45 * smaller && !nested) continue;
        const double crossLow = low(t.rect, !vertical);
        const double crossHigh = high(t.rect, !vertical);
        // Negative when the two share nothing across the movement.
        const double overlap = std::min(high(from, !vertical), crossHigh) - std::max(low(from, !vertical), crossLow);
        // Zero when the lane runs through the target. With the lane at 250 and a target at
        // 300–400, `cross` is 50 and `center` is 100.
        const double cross = std::abs(lane - std::clamp(lane, crossLow, crossHigh));
        const double center = std::abs(centre(t.rect, !vertical) - lane);
        candidates << Candidate{center, cross, gapBetween(from, t.rect, direction), overlap, &t};
    }
    // From the page, the keys stay on the page's own controls: a box floating
    // over it (the coach's card) lies in the way of none of them, and is
    // reached past the page's edge (nearestFloating).
    if (selected && !floats(selected))
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [](const Candidate& c) { return floats(c.target->widget); }),
                         candidates.end());
    if (candidates.isEmpty()) return std::nullopt;
    // One target straight ahead is enough to drop those that lie off to the side, however near
    // they are.
    if (std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.overlap > 1; })) {
        candidates.erase(
            std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.overlap <= 1; }),
            candidates.end());
    } else if (selected) {
        // Nothing lies straight ahead: a control beside the way in the same part
        // of the page (a toolbar above a button of its header) comes before one of
        // a neighbouring part (a sections list running alongside).
        int deepest = -1;
        // Runs parallel to the candidates by index, so neither list may be reordered before the
        // loop that reads both.
        QList<int> depths;
        for (const Candidate& c : candidates) {
            depths << sharedDepth(selected, c.target->widget);
            deepest = std::max(deepest, depths.last());
        }
        QList<Candidate> near;
        for (int i = 0; i < candidates.size(); ++i)
            if (depths[i] == deepest) near << candidates[i];
        candidates = near;
    }
    // A stable sort, so equal gaps keep tree order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.gap < b.gap; });
    const Candidate nearest = candidates.first();
    QList<Candidate> band;
    for (const Candidate& c : candidates) {
        const QRectF& a = c.target->rect;
        const QRectF& b = nearest.target->rect;
        const double along =
            std::min(high(a, vertical), high(b, vertical)) - std::max(low(a, vertical), low(b, vertical));
        // Joins the nearest target's row, or its column when moving sideways. With the nearest at
        // 100–140, a neighbour at 120–200 overlaps it by 20, more than 0.4 × 40 = 16, and joins
        // although its gap is 20 larger. The nearest always passes the first test, so the band is
        // never empty.
        if (c.gap - nearest.gap < 5 || along > 0.4 * std::min(size(a, vertical), size(b, vertical))) band << c;
    }
    // Within the band the lane decides, and the gap matters only as the last tie-break.
    std::stable_sort(band.begin(), band.end(), [](const Candidate& a, const Candidate& b) {
        if (a.cross != b.cross) return a.cross < b.cross;
        if (a.center != b.center) return a.center < b.center;
        return a.gap < b.gap;
    });
    return *band.first().target;
}

// Compares squared distances between centres, which order the same as the distances themselves.
// The start is not left out, so this is meant for leaving a page control: from inside a box it
// would find the control it started on.
std::optional<KeyboardTarget> nearestFloating(const QList<KeyboardTarget>& targets, const QRectF& from) {
    const KeyboardTarget* nearest = nullptr;
    double best = 0;
    for (const KeyboardTarget& t : targets) {
        if (!floats(t.widget)) continue;
        const QPointF d = t.rect.center() - from.center();
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (!nearest || distance < best) {
            nearest = &t;
            best = distance;
        }
    }
    return nearest ? std::optional<KeyboardTarget>(*nearest) : std::nullopt;
}

bool isFloating(const QWidget* widget) { return floats(widget); }

// Does what a click would do for each kind of control. Handlers run before this returns and may
// close the page, so callers should not count on `widget` afterwards.
void tap(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->click();
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->showPopup();
    } else if (isTextEditor(widget)) {
        widget->setFocus(Qt::OtherFocusReason);
    } else if (hasSignal(widget, "tapped()")) {
        // Calling a signal by name emits it, so the tile's own connections run as for a real tap.
        QMetaObject::invokeMethod(widget, "tapped");
    }
}

void longPress(QWidget* widget) {
    if (hasSignal(widget, "longPressed()")) {
        QMetaObject::invokeMethod(widget, "longPressed");
        return;
    }
    // Without the signal, the widget gets the event a keyboard's menu key would send, placed at
    // its centre.
    const QPoint centre = widget->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, widget->mapToGlobal(centre));
    QCoreApplication::sendEvent(widget, &menu);
}

void step(QWidget* widget, KeyboardDirection direction) {
    if (auto* calendar = qobject_cast<QCalendarWidget*>(widget)) {
        // The day grid knows its own layout (right to left, a week a row).
        if (auto* grid = calendar->findChild<QAbstractItemView*>()) {
            const Qt::Key key = direction == KeyboardDirection::Up     ? Qt::Key_Up
                                : direction == KeyboardDirection::Down ? Qt::Key_Down
                                : direction == KeyboardDirection::Left ? Qt::Key_Left
                                                                       : Qt::Key_Right;
            // Delivered synchronously, so an event on the stack is enough.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(grid, &press);
        }
        return;
    }
    const bool increase = direction == KeyboardDirection::Right || direction == KeyboardDirection::Up;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
        increase ? spin->stepUp() : spin->stepDown();
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        // Increase is the arrow right (or up): the tab on the right, which comes first right to left.
        const int delta = (tabs->layoutDirection() == Qt::RightToLeft) == increase ? -1 : 1;
        // No wrapping: right to left, the arrow right moves from tab 2 to tab 1, and at tab 0 the
        // result of -1 is out of range and changes nothing.
        const int next = tabs->currentIndex() + delta;
        if (next >= 0 && next < tabs->count()) tabs->setCurrentIndex(next);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        // Goes by the slider's own single step and stays within its range.
        slider->triggerAction(increase ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    }
}

namespace {
// Moves `bar` the least that shows `length` pixels from `start`, with a pixel to spare.
void bringIntoView(QScrollBar* bar, int start, int length, int view) {
    // With 200 pixels visible from 0, an item at 300 of length 40 needs 341, so the bar moves to
    // 141. An item already in view moves nothing, and the bar itself clamps values beyond its
    // range, such as -1 for an item at 0.
    if (start - 1 < bar->value())
        bar->setValue(start - 1);
    else if (start + length + 1 > bar->value() + view)
        bar->setValue(start + length + 1 - view);
}
} // namespace

void showOnScreen(QWidget* widget) {
    // The innermost area first, so outer areas then bring the inner one in. The
    // whole control: ensureWidgetVisible would show only a text field's cursor line.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        // Only areas whose content holds the widget can bring it in.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget)) continue;
        // In the content's coordinates, so the current scroll position does not matter. Mirrored
        // right to left, a control at 100 and 50 wide in content 1000 wide starts at 850 from the
        // right edge.
        const QRect at(widget->mapTo(area->widget(), QPoint(0, 0)), widget->size());
        // Right to left a horizontal bar counts from the content's right edge
        // (QScrollArea::ensureVisible mirrors within the viewport instead).
        const int x = area->isRightToLeft() ? area->widget()->width() - at.right() - 1 : at.x();
        bringIntoView(area->horizontalScrollBar(), x, at.width(), area->viewport()->width());
        bringIntoView(area->verticalScrollBar(), at.y(), at.height(), area->viewport()->height());
    }
}

// Tries the innermost area first and moves on outward when one has reached its end. False means
// that none could move, so nothing has changed on screen.
bool scrollToward(const QList<QPointer<QAbstractScrollArea>>& scrollables, KeyboardDirection direction) {
    for (auto it = scrollables.rbegin(); it != scrollables.rend(); ++it) {
        if (!*it) continue;
        QScrollBar* bar = isVertical(direction) ? (*it)->verticalScrollBar() : (*it)->horizontalScrollBar();
        // Right to left, a horizontal bar's value grows toward the left.
        const bool rtl = bar->isRightToLeft() || (*it)->layoutDirection() == Qt::RightToLeft;
        // Whether the bar's value must grow: for down, and for the arrow that points toward the
        // content's end, which is left when the layout runs right to left.
        const bool forward = direction == KeyboardDirection::Down || (direction == KeyboardDirection::Right && !rtl) ||
                             (direction == KeyboardDirection::Left && rtl);
        if (forward ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum()) continue;
        // A large part of the visible extent per step.
        const int stepSize = std::max(bar->singleStep(), bar->pageStep() * 3 / 4);
        // With a page step of 400 and a single step of 20 the move is 300, so part of the old view
        // stays visible. Near the end the bar stops at its limit.
        bar->setValue(bar->value() + (forward ? stepSize : -stepSize));
        return true;
    }
    return false;
}

} // namespace KeyboardTargets
