#pragma once

#include "ui/widgets/keyboard_targets.h"
#include "ui/window/window_services.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <optional>

class KeyboardHoldAction;
class KeyboardPageTabs;
class KeyboardSearchResults;
class QKeyEvent;
class QLineEdit;
class QWindow;
class TavlemBottomSheet;

// The frame that shows the keyboard selection: blue while a control is
// selected, amber while a field is being typed in or a value adjusted. It
// never takes the pointer and is never a keyboard target.
class KeyboardHighlightFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGrow = 2;
    static constexpr int kBorder = 3;
    static constexpr qreal kRadius = 8;

    explicit KeyboardHighlightFrame(QWidget* parent);
    // Frames `rect` (coordinates of the parent window); amber when `editing`.
    void showAt(const QRectF& rect, bool editing);
    bool isEditing() const { return m_editing; }
    QRectF framedRect() const { return m_framed; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF m_framed;
    bool m_editing = false;
};

// Turns the keyboard into a pointer for the whole application window: the
// arrows move a selection frame over the controls of the current route (the
// page, or the sheet or dialog on top), Enter acts on the selected control,
// typing into a selected field starts editing it, Escape leaves editing and
// then goes back, Tab switches the bottom-bar pages, F1 shows the shortcuts,
// F2 goes to the search field, F3 toggles the menu.
//
// It sees every key of the window after the barcode scanner and before the
// focused control (an application event filter acting where the key first
// reaches a window); a pointer press leaves keyboard mode.
class KeyboardNavigationHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxBookmarks = 40;

    explicit KeyboardNavigationHost(QWidget* window);
    ~KeyboardNavigationHost() override;

    // The host of the window `widget` lies in (dialogs belong to the window below them).
    static KeyboardNavigationHost* forWidget(const QWidget* widget);
    // Selects the first control of group `groupId` once it exists; with
    // `replacing`, only when the pending request is for that group. Does
    // nothing while the user works with the pointer.
    static void focusGroup(const QWidget* context, const QString& groupId, const QString& replacing = {});
    // Makes `control` the selection of its route once the events at hand are
    // done (a pointer press that started it has had its say): the next key
    // starts from it, and in keyboard mode it is framed at once.
    static void preselect(QWidget* control);
    // Starts the keys on `focused`, the control a sheet or dialog opens with,
    // when they act on it straight away: on a field the next key types or
    // moves on from it; on a button the arrows move on from the focus frame
    // staff see, and Enter presses it. A picker (a calendar) is left to the
    // first arrow, which frames it: it is reached to be entered, and an arrow
    // starting on it would leave it unseen.
    static void startOnFocus(QWidget* focused);
    // Whether `event` is the Escape key the host last acted on; other Escape handlers skip it.
    static bool isLastHandledEscape(const QKeyEvent* event);

    QWidget* window() const { return m_window; }
    // The sheet or dialog on top, else the window.
    QWidget* currentRoute() const { return m_route; }
    QWidget* selected() const { return m_selected; }
    QWidget* editedField() const { return m_edited; }
    bool keyboardMode() const { return m_keyboardMode; }
    bool sliderMode() const { return m_slider != nullptr; }
    KeyboardHighlightFrame* highlight() const { return m_frame; }
    // The controls the keyboard can reach on the current route. The list is
    // kept until the route's widget tree changes (a widget added, removed,
    // shown, hidden, moved, resized, enabled or re-marked), so a key walks the
    // tree at most once.
    QList<KeyboardTarget> targets();
    // The places (window coordinates) of the route's controls that are shown
    // but disabled now, kept with the targets: they take the keys once enabled.
    QList<QRectF> disabledControls() {
        targets();
        return m_disabledControls;
    }

    // Keeps the scroll offsets of the current page (the bottom bar is being pressed).
    void saveScrolls();
    // The query of `results`' field changed while it is edited: the selection goes back to the field.
    void reanchorOnFocusedField(const KeyboardSearchResults* results, const QLineEdit* field);
    void queueRefresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bookmark {
        QPointer<QWidget> widget;
        QString label;
        QString identifier;
        bool textField = false;
        QRectF rect;
        bool listRow = false; // inside a row that names its record
        QString rowControl;   // then the control's name, the same in every row of its list
        bool matches(const KeyboardTarget& target) const;
    };
    // A control recalled from the bookmarks. A stand-in takes the place of a
    // remembered list row whose record is missing: it is shown and the keys go
    // on from it, but it is not remembered, so the record's own row wins if it
    // comes back.
    struct Recall {
        KeyboardTarget target;
        bool standIn = false;
    };
    struct GroupRequest {
        QString groupId;
        QPointer<QWidget> route;
    };
    using Scrolls = QList<std::pair<int, int>>; // vertical and horizontal offset per scroll area

    friend class KeyboardNavigationObserver;

    // Follows the window's own showing and hiding; a hidden window (also one
    // being destroyed, whose widget tree must not be walked) is left alone.
    bool isActive(QObject* watched, QEvent* event);
    // Drops the kept targets when `watched` is a widget of the route's window.
    void noteTreeChange(QObject* watched);
    // Keeps the open sheets of the window in the order they were shown.
    void noteSheet(TavlemBottomSheet* sheet, bool shown);

    bool onKey(QKeyEvent* event, QWindow* window);
    bool onArrow(KeyboardDirection direction);
    bool onOtherKey(QKeyEvent* event);
    bool onEnter(QKeyEvent* event);
    bool searchKey(int key);
    bool passToOwner(QWidget* owner, QKeyEvent* event);
    void onPointerPress(const QPoint& globalPos);

    bool beginEditing(const KeyboardTarget& target, bool selectAll = false);
    bool finishEditing(bool validate = true);
    void select(const KeyboardTarget& target, bool keepLane = false);
    std::optional<KeyboardTarget> selectedTarget(const QList<KeyboardTarget>& targets, bool allowNearest);
    std::optional<Recall> recalled(const QList<KeyboardTarget>& targets, bool allowNearest) const;
    std::optional<KeyboardTarget> firstOf(const QList<KeyboardTarget>& targets) const;
    QList<KeyboardTarget> searchOptions(const QList<KeyboardTarget>& targets, const QWidget* editor) const;
    void remember(const KeyboardTarget& target);
    void refresh();
    void releaseHold();
    void leaveModes();
    void setManualEntry(bool active);
    void clearHighlight();
    void showFrame(const QRectF& rect, QWidget* window, bool editing);
    // False when no scroll area around `from` can move toward `direction`.
    bool scrollToNext(const KeyboardTarget& from, KeyboardDirection direction);
    // Page Up and Page Down: the selected control's scroll areas, else a viewer of the route.
    bool scrollPage(KeyboardDirection direction);
    // Scrolls the largest scroll area of the route that holds no control one step toward `direction`.
    bool scrollViewer(const QList<KeyboardTarget>& targets, KeyboardDirection direction);

    // The page commands of Escape, F1, F2 and F3 (keyboard_page_commands.cpp).
    // False when there was nothing to go back from (no sheet or dialog on top, no back control).
    bool back();
    void showShortcuts();
    void focusSearch();
    void toggleMenu();

    // Routes, kept by the observer.
    void updateRoute();
    void forgetRoute(const QWidget* route);
    QWidget* findRoute() const;
    QString scope() const;
    KeyboardPageTabs* pageTabs() const;
    QList<QAbstractScrollArea*> scrollables() const;
    bool restoreScrolls();

    QWidget* m_window;
    ManualEntryClaim m_manualEntry{this}; // held while a field is edited by keys
    QPointer<KeyboardHighlightFrame> m_frame;
    QPointer<QWidget> m_route;
    QPointer<QWidget> m_selected;
    QPointer<QWidget> m_standIn; // the selected control while it only stands in for a missing list row
    std::optional<QRectF> m_lastRect;
    QPointer<QWidget> m_edited;
    bool m_keyboardMode = false;
    bool m_refreshQueued = false;
    bool m_highlightSuppressed = false;
    std::optional<KeyboardDirection> m_pendingDirection;
    QPointer<KeyboardHoldAction> m_held;
    QPointer<QWidget> m_slider;
    std::optional<bool> m_laneVertical;
    double m_lane = 0;
    bool m_reanchor = false;
    bool m_shortcutsOpen = false;
    bool m_windowShown = false;
    std::optional<GroupRequest> m_groupRequest;
    QHash<QString, QList<Bookmark>> m_bookmarks;
    QHash<QString, Scrolls> m_savedScrolls;
    QString m_restorePending; // scope whose saved offsets wait for their content
    std::optional<QString> m_lastScope;
    QList<KeyboardTarget> m_targets;
    QList<QRectF> m_disabledControls;
    QPointer<QWidget> m_targetsRoot;
    QPointer<QWidget> m_targetsFocus;
    bool m_targetsValid = false;
    QList<QPointer<TavlemBottomSheet>> m_sheets;
};

// Tells the host which route is current: sheets and dialogs shown, hidden or
// destroyed move it; a route that goes away takes its bookmarks with it.
class KeyboardNavigationObserver : public QObject {
    Q_OBJECT
public:
    explicit KeyboardNavigationObserver(KeyboardNavigationHost* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardNavigationHost* m_host;
};
