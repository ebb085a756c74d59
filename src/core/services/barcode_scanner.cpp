/*
 * Tells scanned codes from typing by the timing of key presses seen through an application-wide
 * event filter. Digits go both into a code buffer and into a list of held presses; what follows
 * decides whether the list is dropped and the code emitted, or the presses are sent on to their
 * receivers. The filter and the navigation host share onKey, which answers a repeated delivery
 * from memory, and the replay flag keeps presses being sent on from being caught again.
 */
#include "services/barcode_scanner.h"

#include <qcorosignal.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

enum class KeyClass { Digit, Ignored, Terminator, Other };

KeyClass classify(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return KeyClass::Digit; // main row and keypad alike
    switch (key) {
    case Qt::Key_CapsLock:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_NumLock:
        return KeyClass::Ignored;
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyClass::Terminator;
    default:
        return KeyClass::Other;
    }
}

// Held digits are released this long after the last one: a little more than
// the burst gap, so a digit still arriving within the gap keeps the burst whole.
constexpr int kReleaseDelayMs = BarcodeScanner::kMaxGapMs + 30;

} // namespace

BarcodeScanner& BarcodeScanner::instance() {
    static auto* scanner = new BarcodeScanner();
    return *scanner;
}

BarcodeScanner::BarcodeScanner(Clock clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })) {
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(kReleaseDelayMs);
    connect(&m_releaseTimer, &QTimer::timeout, this, &BarcodeScanner::releaseHeldKeys);
}

BarcodeScanner::~BarcodeScanner() {
    // The application object may already be gone at exit, and then there is no filter left to
    // remove.
    if (m_started && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void BarcodeScanner::start() {
    if (m_started) return;
    m_started = true;
    QCoreApplication::instance()->installEventFilter(this);
}

// Owners form a set, so registering one twice still needs a single removal. Only a real change
// flushes the scanner: digits held under the old mode are delivered, and the buffer is emptied so
// that no code spans the switch.
void BarcodeScanner::setManualEntryActive(const QObject* owner, bool active) {
    const bool changed = active ? !m_manualOwners.contains(owner) : m_manualOwners.contains(owner);
    if (!changed) return;
    if (active)
        m_manualOwners.insert(owner);
    else
        m_manualOwners.remove(owner);
    releaseHeldKeys();
    clearBuffer();
}

QCoro::Task<std::optional<QString>> BarcodeScanner::captureOnce(std::chrono::milliseconds timeout) {
    start();
    // The scanner can be destroyed while the coroutine is suspended; the guarded pointer turns
    // that into an empty answer.
    QPointer<BarcodeScanner> self(this);
    auto code = co_await qCoro(this, &BarcodeScanner::codeScanned, timeout);
    if (!self || !code) co_return std::nullopt;
    co_return QString(*code);
}

bool BarcodeScanner::handleNavigationKey(QKeyEvent* event, QObject* receiver) {
    if (!m_started || m_replaying) return false;
    return onKey(receiver ? receiver : QGuiApplication::focusObject(), event);
}

bool BarcodeScanner::eventFilter(QObject* watched, QEvent* event) {
    if (m_replaying) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return onKey(watched, static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride:
        // The terminator of a code must not reach a shortcut either.
        if (completesCode(static_cast<QKeyEvent*>(event))) {
            // Accepting the override makes Qt deliver the key as an ordinary press instead of a
            // shortcut. That press then reaches processKey, which emits the code.
            event->accept();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The address alone is not enough, since a later event can be created at the same place.
bool BarcodeScanner::isSameAsLastEvent(const QKeyEvent* event) const {
    return event == m_lastEvent && int(event->type()) == m_lastType && event->key() == m_lastKey &&
           event->timestamp() == m_lastTimestamp;
}

bool BarcodeScanner::onKey(QObject* receiver, QKeyEvent* event) {
    if (isSameAsLastEvent(event)) return m_lastResult;
    // Remembered before processing; handling a second delivery afresh would append its digit
    // again, making 6221 into 66222211.
    m_lastEvent = event;
    m_lastType = int(event->type());
    m_lastKey = event->key();
    m_lastTimestamp = event->timestamp();
    m_lastResult = processKey(receiver, event);
    return m_lastResult;
}

// Only looks and changes nothing, because the override comes before the key press that ends the
// burst. A gap of exactly 120 ms still counts, 121 ms does not.
bool BarcodeScanner::completesCode(const QKeyEvent* event) const {
    if (!m_manualOwners.isEmpty() || classify(event->key()) != KeyClass::Terminator) return false;
    if (!m_lastDigitTime || m_clock() - *m_lastDigitTime > kMaxGapMs) return false;
    return m_buffer.size() >= kMinCodeLength;
}

bool BarcodeScanner::processKey(QObject* receiver, QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
    if (!m_manualOwners.isEmpty()) {
        releaseHeldKeys();
        clearBuffer();
        return false;
    }
    const KeyClass kind = classify(event->key());
    if (kind == KeyClass::Ignored) return false;

    const qint64 now = m_clock();
    // With the last digit at 1000 ms, a key at 1120 continues the burst and one at 1121 starts
    // afresh.
    if (!m_buffer.isEmpty() && now - m_lastDigitTime.value_or(0) > kMaxGapMs) {
        // The burst went stale: what was held was typed by hand.
        m_buffer.clear();
        releaseHeldKeys();
    }

    switch (kind) {
    case KeyClass::Digit:
        if (m_buffer.size() < kMaxCodeLength) {
            m_buffer.append(QChar(u'0' + (event->key() - Qt::Key_0)));
            m_lastDigitTime = now;
        }
        m_held.append({receiver, event->key(), event->modifiers(), event->text(), event->nativeScanCode(),
                       event->nativeVirtualKey(), event->nativeModifiers()});
        // Each digit restarts the countdown, so release comes 150 ms after the last one.
        m_releaseTimer.start();
        return true;
    case KeyClass::Terminator: {
        const QString code = m_buffer;
        clearBuffer();
        // Three digits and Enter are typing: the digits are delivered first, then Enter passes
        // through, which keeps the order.
        if (code.size() < kMinCodeLength) {
            releaseHeldKeys();
            return false;
        }
        dropHeldKeys();
        // Queued so that listeners run after this key event is finished; with the scanner as
        // context, a pending call is discarded if it is destroyed.
        QMetaObject::invokeMethod(
            this, [this, code] { emit codeScanned(code); }, Qt::QueuedConnection);
        return true;
    }
    default:
        // Held digits go out before this key passes, so typing "12a" arrives in that order.
        releaseHeldKeys();
        clearBuffer();
        return false;
    }
}

void BarcodeScanner::clearBuffer() {
    m_buffer.clear();
    m_lastDigitTime.reset();
}

void BarcodeScanner::dropHeldKeys() {
    m_releaseTimer.stop();
    m_held.clear();
}

void BarcodeScanner::releaseHeldKeys() {
    m_releaseTimer.stop();
    // The list is emptied before sending, since a receiver may call back into the scanner while
    // handling a press.
    const QList<HeldKey> held = std::exchange(m_held, {});
    m_replaying = true;
    for (const HeldKey& key : held) {
        QObject* target = key.receiver ? key.receiver.data() : QGuiApplication::focusObject();
        if (!target) continue;
        // Only presses are rebuilt, because key releases were never held back.
        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.scanCode, key.virtualKey, key.nativeModifiers,
                        key.text);
        QCoreApplication::sendEvent(target, &press);
    }
    m_replaying = false;
}
