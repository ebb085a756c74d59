#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAbstractScrollArea;
class KeyboardHoldAction;

enum class KeyboardDirection { Up, Right, Down, Left };

// A control the keyboard can reach: a button, a field, a tile, a slider.
// Built afresh from the widget tree every time the keyboard needs one.
struct KeyboardTarget {
    QPointer<QWidget> widget;
    QRectF rect;        // in the coordinates of the route's window
    QString identifier; // the widget's object name, with the record of its list row when the row names one
    bool textField = false;
    bool readOnly = false;
    bool focused = false;
    bool tap = false;
    bool longPress = false;
    bool adjust = false;                              // offers increase and decrease (a slider, spin box or tab bar)
    bool caption = false;                             // a caption button of the window frame
    QList<QPointer<QAbstractScrollArea>> scrollables; // enclosing scroll areas, outermost first
    QPointer<KeyboardHoldAction> hold;
    bool inScannerField = false;
    QStringList groups; // enclosing navigation groups, outermost first
    QString item;       // the record of the enclosing list row

    bool operator==(const KeyboardTarget& other) const { return widget == other.widget; }
    bool hasGroup(const QString& group) const { return groups.contains(group); }
    // What the control says it is, trimmed. A tile's comes from the labels
    // inside it, read when first asked: most keys never need the label of
    // every tile of a long grid.
    const QString& label() const;
    void setLabel(QString label) { m_label = std::move(label); }

private:
    mutable std::optional<QString> m_label;
};

namespace KeyboardTargets {

// The targets inside `root`, in tree order. A target outside `viewport`
// (window coordinates) counts only when a scroll area can bring it in. The
// places of controls shown but disabled now go to `disabled` when given.
QList<KeyboardTarget> collect(QWidget* root, const QRectF& viewport, QList<QRectF>* disabled = nullptr);

// The first selection of a screen: the focused control, else the top-right one
// (rows whose tops differ by at most 8 px count as one), caption buttons last.
std::optional<KeyboardTarget> first(const QList<KeyboardTarget>& targets);

// The best target from `from` toward `direction`: the nearest row or column
// ahead that lies across `lane` (the cross-axis coordinate of the run), and in
// it the one the lane passes through or comes closest to. `selected` is skipped;
// when nothing lies straight ahead of it, targets sharing its innermost
// enclosing widget come first.
std::optional<KeyboardTarget> next(const QList<KeyboardTarget>& targets, const QRectF& from,
                                   KeyboardDirection direction, double lane, const QWidget* selected = nullptr);

// The control of a box floating over the routes (the coach's card) nearest
// to `from`: where the page's own controls and scrolling end, the arrows go on there.
std::optional<KeyboardTarget> nearestFloating(const QList<KeyboardTarget>& targets, const QRectF& from);
// Whether `widget` lies in a box floating over the routes.
bool isFloating(const QWidget* widget);

bool isVertical(KeyboardDirection direction);

// A control that takes what staff type or choose: an editable text field, a list to choose from, a spin box.
bool isInputField(const QWidget* widget);

// The accessibility actions, done the widget's own way.
void tap(QWidget* widget);
void longPress(QWidget* widget);
// One step of an adjustable control: a spin box, tab bar or slider steps up
// toward the right or up; a calendar moves its day as its own arrow keys do.
void step(QWidget* widget, KeyboardDirection direction);
// Scrolls every enclosing scroll area until `widget` is visible.
void showOnScreen(QWidget* widget);
// The innermost of `scrollables` that can still scroll toward `direction`, scrolled one step.
bool scrollToward(const QList<QPointer<QAbstractScrollArea>>& scrollables, KeyboardDirection direction);

} // namespace KeyboardTargets
