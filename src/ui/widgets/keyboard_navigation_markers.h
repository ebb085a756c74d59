#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QWidget>

#include <functional>

class QLineEdit;
class QWidget;

// Marks pages put on their controls so that the keyboard navigation host
// knows what they are. Each is attached to a widget and lives as long as it.
class QKeyEvent;

namespace KeyboardNavigationMarkers {
QString groupOf(const QWidget* widget);
bool isScannerField(const QWidget* widget);
bool isBottomBar(const QWidget* widget);
// A field that acts on some keys itself (Escape puts back its value, Tab moves
// to the next part, "+" adds one) gets them before the host does.
void markOwnKeys(QWidget* field, const QList<int>& keys);
bool ownsKey(const QWidget* field, const QKeyEvent* event);
// Whether `control` acts on some keys of its own (markOwnKeys).
bool ownsKeys(const QWidget* control);
} // namespace KeyboardNavigationMarkers

// Names the controls inside a widget, so that a page can ask the host to
// select the first of them (KeyboardNavigationHost::focusGroup).
class KeyboardNavigationGroup {
public:
    static void mark(QWidget* widget, const QString& id);
};

// A row of a list the page redraws: its controls are remembered by the row's
// record as well as by their names, so a redraw keeps the keyboard selection
// on the same record wherever its new row stands.
class KeyboardNavigationItem {
public:
    static void mark(QWidget* row, const QString& record);
    static QString of(const QWidget* row);
};

// The barcode and search field: editing it does not pause the scanner, and F2 finds it.
class KeyboardScannerInput {
public:
    static void mark(QWidget* field);
};

// The bottom page bar: Tab and Shift+Tab switch its pages; its own buttons are
// never keyboard targets.
class KeyboardPageTabs : public QObject {
    Q_OBJECT
public:
    struct Options {
        int index = 0;
        int count = 0;
        std::function<void(int)> onSelect;
        std::function<bool()> allowSwitch;
        QVariantList pageIdentities;
    };
    static KeyboardPageTabs* attach(QWidget* bar, Options options);
    ~KeyboardPageTabs() override;
    // Every page bar there is, oldest first: the host looks them up without walking the widget tree.
    static const QList<KeyboardPageTabs*>& all();
    QWidget* bar() const { return m_bar; }

    bool canSwitch() const;
    // Selects the page `delta` away, wrapping around at both ends.
    void move(int delta);
    QVariant pageIdentity() const { return m_options.pageIdentities.value(m_options.index); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardPageTabs(QWidget* bar, Options options);
    QWidget* m_bar;
    Options m_options;
};

// A menu button's action: F3 runs the newest one of the current route.
class KeyboardMenuAction : public QObject {
    Q_OBJECT
public:
    static KeyboardMenuAction* attach(QWidget* control, std::function<void()> onToggle);
    ~KeyboardMenuAction() override;
    // Every menu action there is, oldest first.
    static const QList<KeyboardMenuAction*>& all();
    QWidget* control() const { return m_control; }
    quint64 registration() const { return m_registration; }
    void toggle() const { m_onToggle(); }

private:
    KeyboardMenuAction(QWidget* control, std::function<void()> onToggle);
    QWidget* m_control;
    std::function<void()> m_onToggle;
    quint64 m_registration;
};

// A box floating over every route of its window (the first-use coach's card):
// its controls join the keyboard targets of whatever page or sheet is on top.
// With a route, they join that route's only (a sheet tour's help card, laid
// above the sheet rather than inside it).
class KeyboardFloatingControls : public QObject {
    Q_OBJECT
public:
    static KeyboardFloatingControls* attach(QWidget* box, QWidget* route = nullptr);
    ~KeyboardFloatingControls() override;
    static const QList<KeyboardFloatingControls*>& all();
    QWidget* box() const { return m_box; }
    // Whether the box's controls join the targets of `route`.
    bool joins(const QWidget* route) const { return !m_routed || (m_route && m_route == route); }

private:
    KeyboardFloatingControls(QWidget* box, QWidget* route);
    QWidget* m_box;
    QPointer<QWidget> m_route;
    bool m_routed; // a route was given (it may be gone since)
};

// A control that acts while Enter is held on it (the purchase-cost eye).
class KeyboardHoldAction : public QObject {
    Q_OBJECT
public:
    static KeyboardHoldAction* attach(QWidget* control, std::function<void(bool held)> onHeld);
    // The hold action attached to `widget` itself, or null.
    static KeyboardHoldAction* on(const QWidget* widget);
    void setHeld(bool held);

private:
    KeyboardHoldAction(QWidget* control, std::function<void(bool)> onHeld);
    std::function<void(bool)> m_onHeld;
};

// A result list that the arrows reach while the cashier keeps typing in its
// search fields; a change of the query brings the selection back to the field.
class KeyboardSearchResults : public QObject {
    Q_OBJECT
public:
    static KeyboardSearchResults* attach(QWidget* results, QList<QLineEdit*> fields);
    ~KeyboardSearchResults() override;
    // Every result list there is, oldest first.
    static const QList<KeyboardSearchResults*>& all();
    void setFields(QList<QLineEdit*> fields);
    bool belongsTo(const QLineEdit* field) const;
    QWidget* results() const { return m_results; }
    QString groupId() const { return m_groupId; }
    quint64 registration() const { return m_registration; }

private:
    KeyboardSearchResults(QWidget* results, QList<QLineEdit*> fields);
    void onTextChanged(QLineEdit* field);

    QWidget* m_results;
    QString m_groupId;
    quint64 m_registration;
    QList<QPointer<QLineEdit>> m_fields;
    QStringList m_lastTexts;
};

// One option of an autocomplete list: framed while it is the highlighted
// option, and scrolled to the middle of its list when it becomes so.
class KeyboardAutocompleteOption : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBorder = 2;
    static constexpr qreal kRadius = 8;

    // `highlightedIndex` answers the index of the list's highlighted option.
    KeyboardAutocompleteOption(int index, QWidget* child, std::function<int()> highlightedIndex,
                               QWidget* parent = nullptr);
    bool isHighlighted() const { return m_highlighted; }
    // Reads the highlighted index again; the list calls it when its highlight moves.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scrollToMiddle();

    int m_index;
    std::function<int()> m_highlightedIndex;
    QWidget* m_border;
    bool m_highlighted = false;
};

// Markers are attached in this order; the newest wins where several compete.
quint64 nextKeyboardRegistration();
