/*
 * Attaches to widgets what the keyboard host needs to know about them. Plain facts, such as a
 * group id, a record or the keys a field keeps, are dynamic properties set by the mark functions
 * and read back through widgetMark. Behaviour with callbacks sits in small QObjects parented to
 * the widget they serve, so they are deleted with it; the hold action is found through its
 * control, the others through a list per type. Bottom bar presses and changed queries call back
 * into the host. The autocomplete option stands apart: it reads the highlighted index as it
 * repaints and scrolls itself into view.
 */
#include "ui/widgets/keyboard_navigation_markers.h"

#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/widget_marks.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {
const char* const kGroupProperty = "tavlemKeyboardGroup";
const char* const kScannerFieldProperty = "tavlemKeyboardScannerField";
const char* const kBottomBarProperty = "tavlemKeyboardBottomBar";
const char* const kOwnKeysProperty = "tavlemKeyboardOwnKeys";
const char* const kHoldProperty = "tavlemKeyboardHold";
const char* const kItemProperty = "tavlemKeyboardItem";

// The markers of one kind that exist, in the order they were attached.
template <class Marker>
QList<Marker*>& registered() {
    // Each Marker type gets its own list, created at first use. The list does not own the markers:
    // each constructor adds its object and the destructor takes it out, so no entry outlives its
    // marker.
    static QList<Marker*> list;
    return list;
}
} // namespace

quint64 nextKeyboardRegistration() {
    // Incremented before it is returned, so the first number is 1 and a marker attached later has
    // a higher one. Menu actions and search results draw from the same sequence.
    static quint64 counter = 0;
    return ++counter;
}

namespace KeyboardNavigationMarkers {

QString groupOf(const QWidget* widget) { return widgetMark(widget, kGroupProperty).toString(); }
bool isScannerField(const QWidget* widget) { return widgetMark(widget, kScannerFieldProperty).toBool(); }
bool isBottomBar(const QWidget* widget) { return widgetMark(widget, kBottomBarProperty).toBool(); }

// Replaces the keys set before. An empty list still leaves a valid property, so ownsKeys then
// reports true while ownsKey matches nothing.
void markOwnKeys(QWidget* field, const QList<int>& keys) {
    QVariantList list;
    for (int key : keys) list << key;
    field->setProperty(kOwnKeysProperty, list);
}

bool ownsKey(const QWidget* field, const QKeyEvent* event) {
    if (!field) return false;
    const QVariantList keys = widgetMark(field, kOwnKeysProperty).toList();
    if (keys.contains(event->key())) return true;
    const QString text = event->text();
    // A listed number may also be a character code. Typing a small a gives key 65 but text code
    // 97, so a list with 97 matches here and not above, while 65 matches the key in either case.
    // Text of more or less than one character is not compared.
    return text.size() == 1 && keys.contains(int(text.at(0).unicode()));
}

bool ownsKeys(const QWidget* control) { return control && widgetMark(control, kOwnKeysProperty).isValid(); }

} // namespace KeyboardNavigationMarkers

void KeyboardNavigationGroup::mark(QWidget* widget, const QString& id) { widget->setProperty(kGroupProperty, id); }

void KeyboardNavigationItem::mark(QWidget* row, const QString& record) { row->setProperty(kItemProperty, record); }

QString KeyboardNavigationItem::of(const QWidget* row) { return widgetMark(row, kItemProperty).toString(); }

void KeyboardScannerInput::mark(QWidget* field) { field->setProperty(kScannerFieldProperty, true); }

KeyboardPageTabs* KeyboardPageTabs::attach(QWidget* bar, Options options) {
    return new KeyboardPageTabs(bar, std::move(options));
}

KeyboardPageTabs::KeyboardPageTabs(QWidget* bar, Options options)
    : QObject(bar), m_bar(bar), m_options(std::move(options)) {
    registered<KeyboardPageTabs>().append(this);
    bar->setProperty(kBottomBarProperty, true);
    // Presses on the bar's children reach the bar's filter through each child.
    bar->installEventFilter(this);
    // Reaches nested children too, but only those that exist now, so the bar's buttons have to be
    // built before attach is called.
    for (QWidget* child : bar->findChildren<QWidget*>()) child->installEventFilter(this);
}

KeyboardPageTabs::~KeyboardPageTabs() { registered<KeyboardPageTabs>().removeAll(this); }

const QList<KeyboardPageTabs*>& KeyboardPageTabs::all() { return registered<KeyboardPageTabs>(); }

bool KeyboardPageTabs::canSwitch() const {
    if (m_options.count <= 1 || !m_bar->isVisible()) return false;
    // Without an allowSwitch callback, switching is allowed.
    return !m_options.allowSwitch || m_options.allowSwitch();
}

void KeyboardPageTabs::move(int delta) {
    if (m_options.count <= 0 || !m_options.onSelect) return;
    // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
    // count: with 4 pages, index 0 and delta -1 give -1, then 3; index 3 and delta 1 give 0. The
    // index is not changed here, only handed to onSelect.
    const int next = ((m_options.index + delta) % m_options.count + m_options.count) % m_options.count;
    m_options.onSelect(next);
}

bool KeyboardPageTabs::eventFilter(QObject* watched, QEvent* event) {
    // The page being left keeps its scroll offsets when the bar is pressed.
    if (event->type() == QEvent::MouseButtonPress)
        if (KeyboardNavigationHost* host = KeyboardNavigationHost::forWidget(m_bar)) host->saveScrolls();
    // The press is only observed and goes on to the button it was meant for.
    return QObject::eventFilter(watched, event);
}

KeyboardMenuAction* KeyboardMenuAction::attach(QWidget* control, std::function<void()> onToggle) {
    return new KeyboardMenuAction(control, std::move(onToggle));
}

KeyboardMenuAction::KeyboardMenuAction(QWidget* control, std::function<void()> onToggle)
    : QObject(control), m_control(control), m_onToggle(std::move(onToggle)),
      m_registration(nextKeyboardRegistration()) {
    registered<KeyboardMenuAction>().append(this);
}

KeyboardMenuAction::~KeyboardMenuAction() { registered<KeyboardMenuAction>().removeAll(this); }

const QList<KeyboardMenuAction*>& KeyboardMenuAction::all() { return registered<KeyboardMenuAction>(); }

KeyboardFloatingControls* KeyboardFloatingControls::attach(QWidget* box, QWidget* route) {
    return new KeyboardFloatingControls(box, route);
}

KeyboardFloatingControls::KeyboardFloatingControls(QWidget* box, QWidget* route)
    : QObject(box), m_box(box), m_route(route), m_routed(route != nullptr) {
    registered<KeyboardFloatingControls>().append(this);
}

KeyboardFloatingControls::~KeyboardFloatingControls() { registered<KeyboardFloatingControls>().removeAll(this); }

const QList<KeyboardFloatingControls*>& KeyboardFloatingControls::all() {
    return registered<KeyboardFloatingControls>();
}

KeyboardHoldAction* KeyboardHoldAction::attach(QWidget* control, std::function<void(bool)> onHeld) {
    return new KeyboardHoldAction(control, std::move(onHeld));
}

KeyboardHoldAction::KeyboardHoldAction(QWidget* control, std::function<void(bool)> onHeld)
    : QObject(control), m_onHeld(std::move(onHeld)) {
    // Marked on the control too: the target walk looks for hold actions on marked widgets only.
    control->setProperty(kHoldProperty, true);
    setObjectName(QStringLiteral("tavlem-keyboard-hold-") + QString::number(quintptr(this)));
}

KeyboardHoldAction* KeyboardHoldAction::on(const QWidget* widget) {
    if (!widgetMark(widget, kHoldProperty).toBool()) return nullptr;
    // Direct children only, because the action is parented to its control: a hold action on a
    // control nested deeper must not answer for this one.
    return widget->findChild<KeyboardHoldAction*>(QString(), Qt::FindDirectChildrenOnly);
}

void KeyboardHoldAction::setHeld(bool held) {
    if (m_onHeld) m_onHeld(held);
}

KeyboardSearchResults* KeyboardSearchResults::attach(QWidget* results, QList<QLineEdit*> fields) {
    return new KeyboardSearchResults(results, std::move(fields));
}

KeyboardSearchResults::KeyboardSearchResults(QWidget* results, QList<QLineEdit*> fields)
    : QObject(results), m_results(results),
      m_groupId(QStringLiteral("search-results:") + QString::number(quintptr(this))),
      m_registration(nextKeyboardRegistration()) {
    registered<KeyboardSearchResults>().append(this);
    KeyboardNavigationGroup::mark(results, m_groupId);
    setFields(std::move(fields));
}

KeyboardSearchResults::~KeyboardSearchResults() { registered<KeyboardSearchResults>().removeAll(this); }

const QList<KeyboardSearchResults*>& KeyboardSearchResults::all() { return registered<KeyboardSearchResults>(); }

// May be called again to swap the fields. Old connections are dropped first, so a field that stays
// in the list is not connected twice. m_fields and m_lastTexts are filled together and share their
// indexes.
void KeyboardSearchResults::setFields(QList<QLineEdit*> fields) {
    for (const QPointer<QLineEdit>& field : std::as_const(m_fields))
        if (field) field->disconnect(this);
    m_fields.clear();
    m_lastTexts.clear();
    for (QLineEdit* field : fields) {
        m_fields << field;
        // The text present now is the baseline, so it does not count as a new query.
        m_lastTexts << field->text();
        connect(field, &QLineEdit::textChanged, this, [this, field] { onTextChanged(field); });
    }
}

bool KeyboardSearchResults::belongsTo(const QLineEdit* field) const {
    return std::any_of(m_fields.begin(), m_fields.end(), [field](const QPointer<QLineEdit>& f) { return f == field; });
}

void KeyboardSearchResults::onTextChanged(QLineEdit* field) {
    const int at = int(m_fields.indexOf(field));
    if (at < 0 || m_lastTexts[at] == field->text()) return;
    // Stored before the host is told, so a nested signal with the same text stops at the check
    // above.
    m_lastTexts[at] = field->text();
    // A new query: the selection goes back from a result to the field.
    if (KeyboardNavigationHost* host = KeyboardNavigationHost::forWidget(m_results))
        host->reanchorOnFocusedField(this, field);
}

namespace {
// The frame of a highlighted option, drawn over the option's own face.
class OptionBorder : public QWidget {
public:
    // Lets clicks through to the option it covers.
    explicit OptionBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(0xFF1976D2), KeyboardAutocompleteOption::kBorder));
        // The pen is centred on its path, so half its width would fall outside the widget and be
        // cut off. A border of 3 moves the path in by 1.5.
        const qreal inset = KeyboardAutocompleteOption::kBorder / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                KeyboardAutocompleteOption::kRadius, KeyboardAutocompleteOption::kRadius);
    }
};
} // namespace

KeyboardAutocompleteOption::KeyboardAutocompleteOption(int index, QWidget* child, std::function<int()> highlightedIndex,
                                                       QWidget* parent)
    : QWidget(parent), m_index(index), m_highlightedIndex(std::move(highlightedIndex)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Kept out of the layout so that it takes no room from the child; refresh sizes it to the
    // whole option.
    m_border = new OptionBorder(this);
    m_border->hide();
}

void KeyboardAutocompleteOption::paintEvent(QPaintEvent*) {
    // Read at every display, like the list's own highlight.
    refresh();
}

void KeyboardAutocompleteOption::refresh() {
    const bool highlighted = m_highlightedIndex && m_highlightedIndex() == m_index;
    // True only on the change to highlighted. Later repaints of the same option therefore do not
    // scroll again and undo the user's own scrolling.
    const bool became = highlighted && !m_highlighted;
    m_highlighted = highlighted;
    m_border->setGeometry(rect());
    m_border->setVisible(highlighted);
    if (highlighted) m_border->raise();
    // Deferred to the event loop so that scrolling does not happen inside the paint event; with
    // this as context, the call is dropped if the option is destroyed first.
    if (became) QTimer::singleShot(0, this, &KeyboardAutocompleteOption::scrollToMiddle);
}

void KeyboardAutocompleteOption::scrollToMiddle() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        // Passes over parents that are not scroll areas or whose content does not hold this
        // option. The nearest match is scrolled and the walk ends there.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
        const int centre = mapTo(area->widget(), rect().center()).y();
        QScrollBar* bar = area->verticalScrollBar();
        // With a centre at 500 and a viewport 300 high the bar goes to 350. A centre at 100 would
        // give -50 and is held at the minimum, so options near either end stay off the middle.
        bar->setValue(std::clamp(centre - area->viewport()->height() / 2, bar->minimum(), bar->maximum()));
        return;
    }
}
