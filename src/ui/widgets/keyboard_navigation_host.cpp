#include "ui/widgets/keyboard_navigation_host.h"

#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

namespace {

constexpr QRgb kSelectionBlue = 0xFF0D47A1;
constexpr QRgb kEditingAmber = 0xFFFFB300;

// The Escape key event the host last acted on: (event, its timestamp).
struct HandledEscape {
    const void* event = nullptr;
    quint64 timestamp = 0;
};
HandledEscape lastHandledEscapeEvent;

QList<KeyboardNavigationHost*>& hosts() {
    static QList<KeyboardNavigationHost*> list;
    return list;
}

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
bool isTab(int key) { return key == Qt::Key_Tab || key == Qt::Key_Backtab; }
bool isCommandKey(int key) {
    return isEnter(key) || isTab(key) || key == Qt::Key_Escape || key == Qt::Key_F1 || key == Qt::Key_F2 ||
           key == Qt::Key_F3;
}

std::optional<KeyboardDirection> directionOf(int key) {
    switch (key) {
    case Qt::Key_Up:
        return KeyboardDirection::Up;
    case Qt::Key_Down:
        return KeyboardDirection::Down;
    case Qt::Key_Left:
        return KeyboardDirection::Left;
    case Qt::Key_Right:
        return KeyboardDirection::Right;
    default:
        return std::nullopt;
    }
}

bool isTextEditor(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

bool isNumericField(const QWidget* widget) {
    constexpr Qt::InputMethodHints numeric = Qt::ImhFormattedNumbersOnly | Qt::ImhDigitsOnly | Qt::ImhPreferNumbers;
    return (widget->inputMethodHints() & numeric) != 0;
}

bool isMultiLine(const QWidget* widget) {
    return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// The focused field that takes typing, or null.
QWidget* focusedEditor() {
    QWidget* focused = QApplication::focusWidget();
    return focused && isTextEditor(focused) ? focused : nullptr;
}

bool isReadOnly(const QWidget* editor) {
    if (auto* line = qobject_cast<const QLineEdit*>(editor)) return line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(editor)) return text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(editor)) return plain->isReadOnly();
    return true;
}

// Shown but disabled for a while: a control that works.
bool isBusy(const QWidget* control) { return control && control->isVisible() && !control->isEnabled(); }

bool contains(const QWidget* root, const QWidget* widget) {
    return root && widget && (root == widget || root->isAncestorOf(widget));
}

// Whether `object` lies under `root`, dialogs of `root` included.
bool descends(const QObject* object, const QObject* root) {
    for (; object; object = object->parent())
        if (object == root) return true;
    return false;
}

// Events after which the controls of a window may have changed.
bool changesTargets(QEvent::Type type) {
    switch (type) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::EnabledChange:
    case QEvent::ReadOnlyChange:
    case QEvent::DynamicPropertyChange:
        return true;
    default:
        return false;
    }
}

double squaredDistance(const QRectF& a, const QRectF& b) {
    const QPointF d = a.center() - b.center();
    return d.x() * d.x() + d.y() * d.y();
}

// The control named `control` in the list row nearest to `place`; the first in target order on a tie.
const KeyboardTarget* nearestRow(const QList<KeyboardTarget>& targets, const QString& control, const QRectF& place) {
    if (control.isEmpty()) return nullptr;
    const KeyboardTarget* nearest = nullptr;
    for (const KeyboardTarget& t : targets)
        if (!t.item.isEmpty() && t.widget && t.widget->objectName() == control &&
            (!nearest || squaredDistance(t.rect, place) < squaredDistance(nearest->rect, place)))
            nearest = &t;
    return nearest;
}

// The toolkit's own file and print dialogs are whole keyboard interfaces of
// their own: Enter in the file name saves, typing replaces the suggested name.
bool takesItsOwnKeys(const QWidget* route) {
    return qobject_cast<const QFileDialog*>(route) ||
           (route && (route->inherits("QAbstractPrintDialog") || route->inherits("QPageSetupDialog")));
}

// A check box or radio button: Space ticks it, as it does the focused one.
bool isTickBox(const QWidget* widget) {
    auto* button = qobject_cast<const QAbstractButton*>(widget);
    return button && button->isCheckable() && !qobject_cast<const QPushButton*>(button);
}

// The default button of `route` that Enter presses while `selected` is one of
// its tick boxes, as the toolkit's own dialogs do; null for any other control
// or route, or a dialog without a default button.
QPushButton* defaultButtonFor(const QWidget* selected, QWidget* route) {
    if (!isTickBox(selected) || !qobject_cast<QDialog*>(route)) return nullptr;
    for (QPushButton* button : route->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisible() && button->isEnabled()) return button;
    return nullptr;
}

bool hasPrintableText(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127) return false;
    return true;
}

} // namespace

KeyboardHighlightFrame::KeyboardHighlightFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("keyboard-navigation-highlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void KeyboardHighlightFrame::showAt(const QRectF& rect, bool editing) {
    m_framed = rect;
    m_editing = editing;
    const int outer = kGrow + kBorder;
    setGeometry(rect.toAlignedRect().adjusted(-outer, -outer, outer, outer));
    raise();
    show();
    update();
}

void KeyboardHighlightFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The gap between the border and the control is white, so that the blue
    // border stays visible on the blue bars of the window.
    painter.setPen(QPen(Qt::white, kGrow));
    const qreal gap = kBorder + kGrow / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(gap, gap, -gap, -gap), kRadius - kBorder, kRadius - kBorder);
    painter.setPen(QPen(QColor::fromRgba(m_editing ? kEditingAmber : kSelectionBlue), kBorder));
    const qreal inset = kBorder / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius, kRadius);
}

KeyboardNavigationHost::KeyboardNavigationHost(QWidget* window)
    : QObject(window), m_window(window), m_frame(new KeyboardHighlightFrame(window)), m_route(window),
      m_windowShown(window->isVisible()) {
    hosts().append(this);
    for (TavlemBottomSheet* sheet : window->findChildren<TavlemBottomSheet*>())
        if (sheet->isVisible()) m_sheets << sheet;
    qApp->installEventFilter(this);
    new KeyboardNavigationObserver(this);
    queueRefresh();
}

KeyboardNavigationHost::~KeyboardNavigationHost() {
    hosts().removeAll(this);
    qApp->removeEventFilter(this);
    if (m_held) m_held->setHeld(false);
}

KeyboardNavigationHost* KeyboardNavigationHost::forWidget(const QWidget* widget) {
    // Up through the parents, dialogs included: their parent is the window below them.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        for (KeyboardNavigationHost* host : hosts())
            if (host->m_window == w) return host;
    return nullptr;
}

void KeyboardNavigationHost::focusGroup(const QWidget* context, const QString& groupId, const QString& replacing) {
    KeyboardNavigationHost* host = forWidget(context);
    if (!host || !host->m_keyboardMode) return;
    if (!replacing.isEmpty() && (!host->m_groupRequest || host->m_groupRequest->groupId != replacing)) return;
    host->m_groupRequest = GroupRequest{groupId, host->m_route};
    host->m_selected = nullptr;
    host->m_pendingDirection.reset();
    host->m_laneVertical.reset();
    host->queueRefresh();
}

void KeyboardNavigationHost::preselect(QWidget* control) {
    KeyboardNavigationHost* host = forWidget(control);
    if (!host) return;
    QTimer::singleShot(0, host, [host, control = QPointer<QWidget>(control)] {
        if (!control) return;
        for (const KeyboardTarget& t : host->targets()) {
            if (t.widget != control) continue;
            host->m_groupRequest.reset();
            host->m_pendingDirection.reset();
            host->m_laneVertical.reset();
            host->m_selected = control;
            host->m_lastRect = t.rect;
            host->remember(t);
            if (host->m_keyboardMode) host->refresh();
            return;
        }
    });
}

void KeyboardNavigationHost::startOnFocus(QWidget* focused) {
    // A control with keys of its own (the pattern grid) is where the sheet's keys start, too.
    if (KeyboardTargets::isInputField(focused) || qobject_cast<const QAbstractButton*>(focused) ||
        KeyboardNavigationMarkers::ownsKeys(focused))
        preselect(focused);
}

bool KeyboardNavigationHost::isLastHandledEscape(const QKeyEvent* event) {
    return event && event->key() == Qt::Key_Escape && lastHandledEscapeEvent.event == event &&
           lastHandledEscapeEvent.timestamp == event->timestamp();
}

bool KeyboardNavigationHost::isActive(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        m_windowShown = event->type() == QEvent::Show;
        m_targetsValid = false;
    }
    return m_windowShown;
}

void KeyboardNavigationHost::noteTreeChange(QObject* watched) {
    if (!m_targetsValid || !watched->isWidgetType() || watched == m_frame) return;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (window == m_window || (m_targetsRoot && window == m_targetsRoot->window())) m_targetsValid = false;
}

void KeyboardNavigationHost::noteSheet(TavlemBottomSheet* sheet, bool shown) {
    m_sheets.removeIf([sheet](const QPointer<TavlemBottomSheet>& s) { return !s || s == sheet; });
    if (shown) m_sheets << sheet;
}

bool KeyboardNavigationHost::eventFilter(QObject* watched, QEvent* event) {
    if (!isActive(watched, event)) return false;
    if (changesTargets(event->type())) noteTreeChange(watched);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Each key once, where it first reaches a window of this host.
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window) return false;
        updateRoute();
        if (window != m_window->windowHandle() && (!m_route || window != m_route->window()->windowHandle()))
            return false;
        if (takesItsOwnKeys(m_route)) return false;
        return onKey(static_cast<QKeyEvent*>(event), window);
    }
    case QEvent::MouseButtonPress:
        if (auto* window = qobject_cast<QWindow*>(watched);
            window && (window == m_window->windowHandle() || (m_route && window == m_route->window()->windowHandle())))
            onPointerPress(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return false;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        // The screen changed under a keyboard selection (or one that waits for its controls).
        if ((m_keyboardMode || m_groupRequest || !m_restorePending.isEmpty()) && watched->isWidgetType() &&
            watched != m_frame && contains(m_route ? m_route->window() : m_window, static_cast<QWidget*>(watched)))
            queueRefresh();
        return false;
    default:
        return false;
    }
}

bool KeyboardNavigationHost::onKey(QKeyEvent* event, QWindow* window) {
    const int key = event->key();
    if (event->type() == QEvent::KeyRelease) {
        if (isEnter(key) && m_held) {
            releaseHold();
            return true;
        }
        return false;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // The user goes on: offsets still waiting for their content are given up.
    m_restorePending.clear();
    // Held digits of a possible scan come back through the window, so the host judges them again.
    if (BarcodeScanner* scanner = WindowServices::scannerOf(m_window);
        scanner && scanner->handleNavigationKey(event, window))
        return true;
    if (event->isAutoRepeat() && isCommandKey(key)) return true;
    // A field that lost its focus ends editing as one left by keys does, its
    // value validated (an invalid one stays in editing); one no longer shown
    // just ends.
    if (m_edited && (!m_edited->isVisible() || !m_edited->hasFocus())) finishEditing(m_edited->isVisible());

    if (key == Qt::Key_F1 || key == Qt::Key_F2 || key == Qt::Key_F3) {
        if (!finishEditing(key != Qt::Key_F1)) return true;
        releaseHold();
        m_slider = nullptr;
        m_groupRequest.reset();
        m_laneVertical.reset();
        if (key == Qt::Key_F1)
            showShortcuts();
        else if (key == Qt::Key_F2)
            focusSearch();
        else
            toggleMenu();
        return true;
    }
    if (isTab(key)) {
        m_groupRequest.reset();
        m_laneVertical.reset();
        releaseHold();
        m_slider = nullptr;
        if (KeyboardNavigationMarkers::ownsKey(m_edited, event)) return passToOwner(m_edited, event);
        if (!finishEditing()) return true;
        KeyboardPageTabs* tabs = pageTabs();
        if (!tabs || !tabs->canSwitch() || m_route != m_window) return true;
        saveScrolls();
        // Before the switch, so that the page being shown may focus its own field.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        m_selected = nullptr;
        m_pendingDirection.reset();
        clearHighlight();
        tabs->move(key == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1);
        queueRefresh();
        return true;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down || isEnter(key)) && searchKey(key)) return true;
    if (key == Qt::Key_Escape) {
        m_groupRequest.reset();
        m_laneVertical.reset();
        lastHandledEscapeEvent = {event, event->timestamp()};
        if (m_edited) {
            if (KeyboardNavigationMarkers::ownsKey(m_edited, event)) return passToOwner(m_edited, event);
            finishEditing(false);
        } else if (!m_slider && !m_held) {
            // Nothing to go back from: the Escape goes on to the window's own handlers (a page tour).
            if (!back()) {
                lastHandledEscapeEvent = {};
                return false;
            }
        } else {
            releaseHold();
            m_slider = nullptr;
            queueRefresh();
        }
        return true;
    }
    if (!m_edited) {
        // A control that acts on the key itself (the pattern grid's digits and Enter) is no field to
        // edit: the key goes to it while it holds the focus or the selection.
        for (QWidget* owner : {QApplication::focusWidget(), m_selected.data()})
            if (owner && !isTextEditor(owner) && contains(m_route, owner) &&
                KeyboardNavigationMarkers::ownsKey(owner, event))
                return passToOwner(owner, event);
        if (const auto direction = directionOf(key)) return onArrow(*direction);
        if (key == Qt::Key_PageDown || key == Qt::Key_PageUp)
            return scrollPage(key == Qt::Key_PageDown ? KeyboardDirection::Down : KeyboardDirection::Up);
        if (isEnter(key) && m_slider) {
            m_slider = nullptr;
            queueRefresh();
            return true;
        }
        if (isEnter(key)) return onEnter(event);
        return onOtherKey(event);
    }
    if (KeyboardNavigationMarkers::ownsKey(m_edited, event)) return passToOwner(m_edited, event);
    if (!isEnter(key)) return false;
    if (event->modifiers().testFlag(Qt::ShiftModifier) && isMultiLine(m_edited)) return false;
    finishEditing();
    return true;
}

bool KeyboardNavigationHost::onArrow(KeyboardDirection direction) {
    releaseHold();
    if (m_slider) {
        const auto current = selectedTarget(targets(), true);
        if (current && current->widget == m_slider) {
            KeyboardTargets::step(m_slider, direction);
            return true;
        }
        m_slider = nullptr;
    }
    if (QWidget* focused = QApplication::focusWidget(); contains(m_route, focused)) focused->clearFocus();
    const QList<KeyboardTarget> all = targets();
    const auto current = selectedTarget(all, true);
    if (!current) {
        if (const auto first = firstOf(all)) select(*first);
        return true;
    }
    const bool vertical = KeyboardTargets::isVertical(direction);
    if (!m_laneVertical || *m_laneVertical != vertical) {
        m_laneVertical = vertical;
        m_lane = vertical ? current->rect.center().x() : current->rect.center().y();
    }
    if (const auto next = KeyboardTargets::next(all, current->rect, direction, m_lane, current->widget))
        select(*next, true);
    else if (!scrollToNext(*current, direction) && !scrollViewer(all, direction) &&
             !KeyboardTargets::isFloating(current->widget))
        // Past the page's edge, with nothing left to scroll: the coach's card, wherever it floats.
        if (const auto floating = KeyboardTargets::nearestFloating(all, current->rect)) select(*floating);
    return true;
}

bool KeyboardNavigationHost::scrollPage(KeyboardDirection direction) {
    const QList<KeyboardTarget> all = targets();
    const auto current = selectedTarget(all, true);
    if (current && KeyboardTargets::scrollToward(current->scrollables, direction)) {
        queueRefresh();
        return true;
    }
    return scrollViewer(all, direction);
}

bool KeyboardNavigationHost::scrollViewer(const QList<KeyboardTarget>& targets, KeyboardDirection direction) {
    // A viewer holds no control (a document's pages): no selection can bring
    // its content in, so the keys scroll it, the largest first.
    QList<QAbstractScrollArea*> viewers = scrollables();
    viewers.removeIf([&targets](QAbstractScrollArea* area) {
        return std::any_of(targets.begin(), targets.end(),
                           [area](const KeyboardTarget& t) { return t.scrollables.contains(area); });
    });
    std::sort(viewers.begin(), viewers.end(), [](QAbstractScrollArea* a, QAbstractScrollArea* b) {
        return a->width() * a->height() < b->width() * b->height();
    });
    QList<QPointer<QAbstractScrollArea>> innermostLast(viewers.begin(), viewers.end());
    if (!KeyboardTargets::scrollToward(innermostLast, direction)) return false;
    queueRefresh();
    return true;
}

bool KeyboardNavigationHost::onEnter(QKeyEvent* event) {
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const QList<KeyboardTarget> all = targets();
    auto current = selectedTarget(all, true);
    if (!current) current = firstOf(all);
    if (!current) return true;
    if (current->widget && !current->widget->isEnabled()) {
        // A busy control is pressed again once it is done, not meanwhile.
        m_keyboardMode = true;
        refresh();
        return true;
    }
    select(*current);
    if (QPushButton* button = defaultButtonFor(current->widget, m_route)) {
        button->click();
        queueRefresh();
        return true;
    }
    if (KeyboardNavigationMarkers::ownsKey(current->widget, event)) {
        // A field whose Enter is its own (it submits its form) submits at once.
        if (beginEditing(*current)) return passToOwner(m_edited, event);
        if (current->adjust) return passToOwner(current->widget, event);
    }
    if (current->hold) {
        m_held = current->hold;
        m_held->setHeld(true);
    } else if (shift && current->longPress) {
        KeyboardTargets::longPress(current->widget);
    } else if (current->adjust) {
        m_slider = current->widget;
        queueRefresh();
    } else if (!beginEditing(*current)) {
        if (current->tap)
            KeyboardTargets::tap(current->widget);
        else if (current->longPress)
            KeyboardTargets::longPress(current->widget);
        queueRefresh();
    }
    return true;
}

bool KeyboardNavigationHost::onOtherKey(QKeyEvent* event) {
    const QList<KeyboardTarget> all = targets();
    auto current = selectedTarget(all, true);
    if (!current)
        for (const KeyboardTarget& t : all)
            if (t.textField && t.focused) {
                current = t;
                break;
            }
    if (!current || !hasPrintableText(event)) return false;
    // Space ticks the box the arrows selected; a control that holds the focus
    // itself takes its own Space.
    QWidget* focused = QApplication::focusWidget();
    if (event->key() == Qt::Key_Space && isTickBox(current->widget) &&
        (!focused || focused == current->widget || !contains(m_route, focused))) {
        select(*current);
        KeyboardTargets::tap(current->widget);
        return true;
    }
    // The field types the key itself once it is being edited: a number field
    // starts over with it (its text is selected), a text field appends it.
    if (!beginEditing(*current)) return false;
    if (KeyboardNavigationMarkers::ownsKey(m_edited, event)) return passToOwner(m_edited, event);
    return false;
}

bool KeyboardNavigationHost::searchKey(int key) {
    if (m_reanchor) refresh();
    QWidget* editor = focusedEditor();
    if (!editor || !contains(m_route, editor)) return false;
    const QList<KeyboardTarget> all = targets();
    const QList<KeyboardTarget> options = searchOptions(all, editor);
    if (options.isEmpty()) return false;
    std::optional<KeyboardTarget> current;
    for (const KeyboardTarget& option : options)
        if (option.widget == m_selected) current = option;
    const bool inScannerField = std::any_of(
        all.begin(), all.end(), [editor](const KeyboardTarget& t) { return t.widget == editor && t.inScannerField; });
    if (isEnter(key)) {
        if (!current) return false;
        m_edited = editor;
        if (finishEditing()) KeyboardTargets::tap(current->widget);
        return true;
    }
    m_edited = editor;
    setManualEntry(!inScannerField);
    const KeyboardDirection direction = key == Qt::Key_Up ? KeyboardDirection::Up : KeyboardDirection::Down;
    std::optional<KeyboardTarget> next;
    if (!current)
        next = KeyboardTargets::first(options);
    else
        next = KeyboardTargets::next(options, current->rect, direction, current->rect.center().x(), current->widget);
    if (next)
        select(*next);
    else if (current)
        scrollToNext(*current, direction);
    return true;
}

bool KeyboardNavigationHost::passToOwner(QWidget* owner, QKeyEvent* event) {
    // The field acts on the key itself; when it moves the focus to another
    // field, typing goes on there.
    QCoreApplication::sendEvent(owner, event);
    QWidget* now = focusedEditor();
    if (now && now != owner && contains(m_route, now)) {
        for (const KeyboardTarget& t : targets())
            if (t.widget == now) {
                m_edited = now;
                setManualEntry(!t.inScannerField);
                select(t);
                break;
            }
    } else if (m_edited && !m_edited->hasFocus()) {
        m_edited = nullptr;
        setManualEntry(false);
    }
    queueRefresh();
    return true;
}

void KeyboardNavigationHost::onPointerPress(const QPoint& globalPos) {
    m_groupRequest.reset();
    m_laneVertical.reset();
    releaseHold();
    m_slider = nullptr;
    m_keyboardMode = false;
    clearHighlight();
    m_pendingDirection.reset();
    m_edited = nullptr;
    m_selected = nullptr;
    setManualEntry(false);
    // After the press took effect; a press that opened a sheet or dialog selects nothing.
    QTimer::singleShot(0, this, [this, globalPos, route = m_route] {
        if (route != findRoute()) return;
        std::optional<KeyboardTarget> pressed;
        for (const KeyboardTarget& t : targets()) {
            if (!t.widget || !t.rect.contains(t.widget->window()->mapFromGlobal(globalPos))) continue;
            if (!pressed || t.rect.width() * t.rect.height() < pressed->rect.width() * pressed->rect.height())
                pressed = t;
        }
        if (!pressed) return;
        m_selected = pressed->widget;
        m_lastRect = pressed->rect;
        remember(*pressed);
        if (pressed->textField && pressed->focused && focusedEditor()) {
            m_edited = focusedEditor();
            setManualEntry(!pressed->inScannerField);
        }
    });
}

bool KeyboardNavigationHost::beginEditing(const KeyboardTarget& target, bool selectAllText) {
    if (!target.textField || target.readOnly || !target.widget) return false;
    KeyboardTargets::tap(target.widget);
    QWidget* editor = focusedEditor();
    if (!editor || isReadOnly(editor)) return false;
    m_edited = editor;
    setManualEntry(!target.inScannerField);
    const bool selectAll = selectAllText || isNumericField(editor);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        selectAll ? line->selectAll() : line->end(false);
    } else if (auto* text = qobject_cast<QTextEdit*>(editor)) {
        selectAll ? text->selectAll() : text->moveCursor(QTextCursor::End);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
        selectAll ? plain->selectAll() : plain->moveCursor(QTextCursor::End);
    }
    select(target);
    return true;
}

bool KeyboardNavigationHost::finishEditing(bool validate) {
    if (m_edited) {
        auto* line = qobject_cast<QLineEdit*>(m_edited.data());
        if (validate && line && line->validator() && !line->hasAcceptableInput()) return false;
        // Leaving a field saves nothing: the page's own save or confirm control does.
        m_edited->clearFocus();
    }
    m_edited = nullptr;
    setManualEntry(false);
    queueRefresh();
    return true;
}

void KeyboardNavigationHost::select(const KeyboardTarget& target, bool keepLane) {
    if (!keepLane) m_laneVertical.reset();
    m_keyboardMode = true;
    m_selected = target.widget;
    m_lastRect = target.rect;
    remember(target);
    // Only the scroll areas around the target can move to show it.
    auto offsets = [&target] {
        Scrolls list;
        for (const QPointer<QAbstractScrollArea>& area : target.scrollables)
            if (area) list.append({area->verticalScrollBar()->value(), area->horizontalScrollBar()->value()});
        return list;
    };
    const Scrolls before = offsets();
    KeyboardTargets::showOnScreen(target.widget);
    const bool moved = offsets() != before;
    if (moved) {
        // The frame waits until the moved content is drawn at its new place.
        m_highlightSuppressed = true;
        clearHighlight();
        queueRefresh();
    } else {
        refresh();
    }
}

bool KeyboardNavigationHost::Bookmark::matches(const KeyboardTarget& target) const {
    if (textField != target.textField) return false;
    if (!identifier.isEmpty()) return target.identifier == identifier;
    return target.label() == label;
}

void KeyboardNavigationHost::remember(const KeyboardTarget& target) {
    m_standIn = nullptr;
    QList<Bookmark>& list = m_bookmarks[scope()];
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Bookmark& b) { return b.matches(target); }),
               list.end());
    const bool listRow = !target.item.isEmpty();
    list.append({target.widget, target.label(), target.identifier, target.textField, target.rect, listRow,
                 listRow && target.widget ? target.widget->objectName() : QString()});
    while (list.size() > kMaxBookmarks) list.removeFirst();
}

std::optional<KeyboardTarget> KeyboardNavigationHost::selectedTarget(const QList<KeyboardTarget>& targets,
                                                                     bool allowNearest) {
    if (m_groupRequest) return std::nullopt;
    if (m_selected && m_selected != m_standIn) {
        for (const KeyboardTarget& t : targets)
            if (t.widget == m_selected) return t;
        // A control that works keeps the selection: the arrows go on from its
        // place, and nothing near it is pressed or typed into meanwhile.
        if (isBusy(m_selected) && contains(m_route, m_selected)) {
            KeyboardTarget busy;
            busy.widget = m_selected;
            busy.rect = QRectF(m_selected->mapTo(m_selected->window(), QPoint(0, 0)), QSizeF(m_selected->size()));
            return busy;
        }
    }
    const auto found = recalled(targets, allowNearest);
    if (!found) return std::nullopt;
    m_selected = found->target.widget;
    m_standIn = found->standIn ? m_selected : nullptr;
    return found->target;
}

std::optional<KeyboardNavigationHost::Recall> KeyboardNavigationHost::recalled(const QList<KeyboardTarget>& targets,
                                                                               bool allowNearest) const {
    const QList<Bookmark> list = m_bookmarks.value(scope());
    // A control that is only busy (shown but disabled while it works) keeps
    // the selection: a refresh waits for it rather than settling elsewhere.
    if (!allowNearest && !list.isEmpty() && isBusy(list.last().widget)) return std::nullopt;
    // Past a remembered list row whose record is missing, whatever is found
    // only stands in: the row comes back under its record after a redraw.
    bool pastRow = false;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const KeyboardTarget* best = nullptr;
        for (const KeyboardTarget& t : targets) {
            if (!it->matches(t)) continue;
            if (t.widget == it->widget) return Recall{t, pastRow};
            if (!best || squaredDistance(t.rect, it->rect) < squaredDistance(best->rect, it->rect)) best = &t;
        }
        if (best) return Recall{*best, pastRow};
        if (!it->listRow) continue;
        // Its record deleted, or its control disabled: the same control of the
        // row nearest to its place, when its list is on screen.
        if (const KeyboardTarget* row = nearestRow(targets, it->rowControl, it->rect)) return Recall{*row, true};
        pastRow = true;
    }
    // Only a key press settles for the control nearest to the last place;
    // a refresh keeps waiting for the remembered control to come back.
    if (!allowNearest || list.isEmpty() || targets.isEmpty()) return std::nullopt;
    const KeyboardTarget* nearest = &targets.first();
    for (const KeyboardTarget& t : targets)
        if (squaredDistance(t.rect, list.last().rect) < squaredDistance(nearest->rect, list.last().rect)) nearest = &t;
    return Recall{*nearest, pastRow};
}

std::optional<KeyboardTarget> KeyboardNavigationHost::firstOf(const QList<KeyboardTarget>& targets) const {
    if (!m_groupRequest) return KeyboardTargets::first(targets);
    QList<KeyboardTarget> group;
    for (const KeyboardTarget& t : targets)
        if (t.hasGroup(m_groupRequest->groupId)) group << t;
    return KeyboardTargets::first(group);
}

QList<KeyboardTarget> KeyboardNavigationHost::searchOptions(const QList<KeyboardTarget>& targets,
                                                            const QWidget* editor) const {
    auto* field = qobject_cast<const QLineEdit*>(editor);
    if (!field || !m_route) return {};
    const QList<KeyboardSearchResults*>& markers = KeyboardSearchResults::all();
    // The newest list of the route first.
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        const KeyboardSearchResults* marker = *it;
        if (!descends(marker, m_route) || !marker->belongsTo(field) || !marker->results()->isVisible()) continue;
        QList<KeyboardTarget> options;
        for (const KeyboardTarget& t : targets)
            if (t.hasGroup(marker->groupId())) options << t;
        if (!options.isEmpty()) return options;
    }
    return {};
}

QList<KeyboardTarget> KeyboardNavigationHost::targets() {
    updateRoute();
    QWidget* root = m_route ? m_route.data() : m_window;
    if (auto* sheet = qobject_cast<TavlemBottomSheet*>(root)) root = sheet->panel();
    if (!m_targetsValid || m_targetsRoot != root) {
        QWidget* window = root->window();
        const QRectF viewport =
            QRectF(QPointF(root->mapTo(window, QPoint(0, 0))), QSizeF(root->size())) & QRectF(window->rect());
        m_disabledControls.clear();
        m_targets = KeyboardTargets::collect(root, viewport, &m_disabledControls);
        // Boxes floating over every route of this window join the one on top.
        for (const KeyboardFloatingControls* floating : KeyboardFloatingControls::all()) {
            QWidget* box = floating->box();
            if (floating->joins(m_route) && box->window() == window && box->isVisible() && box != root &&
                !root->isAncestorOf(box))
                m_targets += KeyboardTargets::collect(box, QRectF(window->rect()));
        }
        m_targetsRoot = root;
        m_targetsValid = true;
        m_targetsFocus = QApplication::focusWidget();
    }
    // The focus moves without changing the tree: the kept list follows it.
    if (QWidget* focus = QApplication::focusWidget(); focus != m_targetsFocus) {
        m_targetsFocus = focus;
        for (KeyboardTarget& t : m_targets) t.focused = t.widget && t.widget->hasFocus();
    }
    return m_targets;
}

void KeyboardNavigationHost::queueRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        m_highlightSuppressed = false;
        refresh();
    });
}

void KeyboardNavigationHost::refresh() {
    updateRoute();
    if (takesItsOwnKeys(m_route)) {
        clearHighlight();
        return;
    }
    const QString current = scope();
    if (current != m_lastScope) {
        m_lastScope = current;
        m_selected = nullptr;
        m_pendingDirection.reset();
        m_restorePending = m_savedScrolls.contains(current) ? current : QString();
    }
    if (!m_restorePending.isEmpty() && m_restorePending == current && restoreScrolls()) {
        clearHighlight();
        queueRefresh();
        return;
    }
    const QList<KeyboardTarget> all = targets();
    if (m_reanchor) {
        m_reanchor = false;
        m_pendingDirection.reset();
        for (const KeyboardTarget& t : all)
            if (t.textField && t.focused) {
                m_selected = t.widget;
                remember(t);
                break;
            }
    }
    if (m_groupRequest) {
        if (m_groupRequest->route != m_route) {
            m_groupRequest.reset();
        } else if (const auto first = firstOf(all)) {
            m_groupRequest.reset();
            select(*first);
            return;
        } else {
            clearHighlight();
            return;
        }
    }
    if (m_edited && (!m_edited->isVisible() || !m_edited->hasFocus())) {
        m_edited = nullptr;
        setManualEntry(false);
    }
    auto shown = m_restorePending.isEmpty() ? selectedTarget(all, false) : std::nullopt;
    if (m_pendingDirection && m_lastRect) {
        QList<KeyboardTarget> candidates = m_edited ? searchOptions(all, m_edited) : QList<KeyboardTarget>();
        if (candidates.isEmpty()) candidates = all;
        const double lane = m_laneVertical && *m_laneVertical == KeyboardTargets::isVertical(*m_pendingDirection)
                                ? m_lane
                                : (KeyboardTargets::isVertical(*m_pendingDirection) ? m_lastRect->center().x()
                                                                                    : m_lastRect->center().y());
        if (const auto next = KeyboardTargets::next(candidates, *m_lastRect, *m_pendingDirection, lane, m_selected)) {
            m_selected = next->widget;
            remember(*next);
            m_pendingDirection.reset();
            shown = next;
        }
    }
    if (!m_keyboardMode || !shown) {
        clearHighlight();
        return;
    }
    m_lastRect = shown->rect;
    showFrame(shown->rect, shown->widget->window(), (m_edited && shown->textField) || m_slider);
}

void KeyboardNavigationHost::showFrame(const QRectF& rect, QWidget* window, bool editing) {
    if (!m_frame || m_frame->parentWidget() != window) {
        delete m_frame;
        m_frame = new KeyboardHighlightFrame(window);
    }
    m_frame->showAt(rect, editing);
}

void KeyboardNavigationHost::clearHighlight() {
    if (m_frame) m_frame->hide();
}

void KeyboardNavigationHost::releaseHold() {
    if (QPointer<KeyboardHoldAction> held = std::exchange(m_held, nullptr)) held->setHeld(false);
}

void KeyboardNavigationHost::setManualEntry(bool active) { m_manualEntry.set(m_window, active); }

bool KeyboardNavigationHost::scrollToNext(const KeyboardTarget& from, KeyboardDirection direction) {
    if (!KeyboardTargets::scrollToward(from.scrollables, direction)) return false;
    m_pendingDirection = direction;
    m_highlightSuppressed = true;
    clearHighlight();
    queueRefresh();
    return true;
}

void KeyboardNavigationHost::reanchorOnFocusedField(const KeyboardSearchResults*, const QLineEdit* field) {
    if (!m_edited || m_edited != field) return;
    m_reanchor = true;
    queueRefresh();
}

QWidget* KeyboardNavigationHost::findRoute() const {
    // A modal dialog on top, else the newest open sheet of the window, else the page.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_window && modal->isVisible())
        return modal;
    for (auto it = m_sheets.rbegin(); it != m_sheets.rend(); ++it)
        if (*it && (*it)->isVisible() && descends(*it, m_window)) return *it;
    return m_window;
}

void KeyboardNavigationHost::updateRoute() {
    QWidget* route = findRoute();
    if (route == m_route) return;
    saveScrolls();
    m_route = route;
    m_groupRequest.reset();
    m_laneVertical.reset();
    m_selected = nullptr;
    m_pendingDirection.reset();
    queueRefresh();
}

void KeyboardNavigationHost::forgetRoute(const QWidget* route) {
    if (route == m_window) return;
    const QString prefix = QString::number(quintptr(route)) + QLatin1Char('|');
    m_bookmarks.removeIf([&](QHash<QString, QList<Bookmark>>::iterator it) { return it.key().startsWith(prefix); });
    m_savedScrolls.removeIf([&](QHash<QString, Scrolls>::iterator it) { return it.key().startsWith(prefix); });
}

KeyboardPageTabs* KeyboardNavigationHost::pageTabs() const {
    for (KeyboardPageTabs* tabs : KeyboardPageTabs::all())
        if (descends(tabs, m_window) && tabs->bar()->isVisible()) return tabs;
    return nullptr;
}

QString KeyboardNavigationHost::scope() const {
    QString page;
    if (m_route == m_window)
        if (KeyboardPageTabs* tabs = pageTabs()) page = tabs->pageIdentity().toString();
    return QString::number(quintptr(m_route.data())) + QLatin1Char('|') + page;
}

QList<QAbstractScrollArea*> KeyboardNavigationHost::scrollables() const {
    QList<QAbstractScrollArea*> areas;
    if (!m_route) return areas;
    for (QAbstractScrollArea* area : m_route->findChildren<QAbstractScrollArea*>())
        if (area->isVisible()) areas << area;
    return areas;
}

void KeyboardNavigationHost::saveScrolls() {
    Scrolls saved;
    for (QAbstractScrollArea* area : scrollables())
        saved.append({area->verticalScrollBar()->value(), area->horizontalScrollBar()->value()});
    m_savedScrolls[scope()] = saved;
}

bool KeyboardNavigationHost::restoreScrolls() {
    const Scrolls saved = m_savedScrolls.value(m_restorePending);
    const QList<QAbstractScrollArea*> areas = scrollables();
    bool moved = false;
    bool reached = true;
    for (int i = 0; i < std::min(saved.size(), areas.size()); ++i) {
        for (auto [bar, offset] : {std::pair(areas[i]->verticalScrollBar(), saved[i].first),
                                   std::pair(areas[i]->horizontalScrollBar(), saved[i].second)}) {
            // Content that loads late is not long enough yet: try again when it grows.
            if (offset > bar->maximum()) reached = false;
            const int target = std::clamp(offset, bar->minimum(), bar->maximum());
            if (target == bar->value()) continue;
            bar->setValue(target);
            moved = true;
        }
    }
    if (reached) m_restorePending.clear();
    return moved;
}

KeyboardNavigationObserver::KeyboardNavigationObserver(KeyboardNavigationHost* host) : QObject(host), m_host(host) {
    qApp->installEventFilter(this);
}

bool KeyboardNavigationObserver::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) return false;
    auto* sheet = qobject_cast<TavlemBottomSheet*>(watched);
    // Noted even while the window is hidden, so that the route is right when it shows.
    if (sheet) m_host->noteSheet(sheet, type == QEvent::Show);
    if (!m_host->isActive(watched, event)) return false;
    QWidget* widget = sheet ? static_cast<QWidget*>(sheet) : qobject_cast<QDialog*>(watched);
    if (!widget) return false;
    m_host->updateRoute();
    // A route that goes away takes its bookmarks and scroll offsets along,
    // those the move away from it has just saved too: a sheet opened next may
    // get its address, and would open scrolled where this one was left.
    if (type == QEvent::Hide) m_host->forgetRoute(widget);
    m_host->queueRefresh();
    // A dialog takes its focus (its default button) once it is shown: the keys start there too.
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && type == QEvent::Show && !takesItsOwnKeys(dialog))
        QTimer::singleShot(0, dialog, [dialog] { KeyboardNavigationHost::startOnFocus(dialog->focusWidget()); });
    return false;
}
