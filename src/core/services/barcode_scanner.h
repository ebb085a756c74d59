#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;

// Recognises keyboard-wedge barcode scans among the application's key events.
// A scan is a burst of digit key presses (at most 120 ms apart) ended by Tab or
// Enter. Digit presses are held back while a burst may still become a code, so
// that a scanned code never lands in the focused text field; when the burst
// turns out to be typing, the held presses are delivered to their receivers.
// The terminator of a recognised code is consumed: no field, default button or
// shortcut acts on it.
class BarcodeScanner : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;

    static constexpr int kMaxCodeLength = 48;
    static constexpr int kMinCodeLength = 4;
    static constexpr qint64 kMaxGapMs = 120;

    // The process-wide scanner; never destroyed.
    static BarcodeScanner& instance();

    // `clock` answers the current time in milliseconds; tests pass their own.
    explicit BarcodeScanner(Clock clock = {}, QObject* parent = nullptr);
    ~BarcodeScanner() override;

    // Starts watching every key event of the application; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

    // Registers (or removes) a control that takes typed input by hand; while any
    // owner is registered nothing is recognised.
    void setManualEntryActive(const QObject* owner, bool active);

    // Waits for the next code; none when nothing is scanned within `timeout`.
    QCoro::Task<std::optional<QString>> captureOnce(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // For the navigation host: answers whether the scanner consumed `event`,
    // which reached `receiver` (default: the focus object); held digits are
    // delivered back there. Before start(), and for the held digits being
    // delivered, it answers false without looking at the event.
    bool handleNavigationKey(QKeyEvent* event, QObject* receiver = nullptr);

signals:
    // A recognised code (4 to 48 digits), delivered after the key handling ends.
    void codeScanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HeldKey {
        QPointer<QObject> receiver;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint32 scanCode;
        quint32 virtualKey;
        quint32 nativeModifiers;
    };

    bool onKey(QObject* receiver, QKeyEvent* event);
    bool processKey(QObject* receiver, QKeyEvent* event);
    bool completesCode(const QKeyEvent* event) const;
    bool isSameAsLastEvent(const QKeyEvent* event) const;
    void clearBuffer();
    void releaseHeldKeys();
    void dropHeldKeys();

    Clock m_clock;
    bool m_started = false;
    QSet<const QObject*> m_manualOwners;
    QString m_buffer;
    std::optional<qint64> m_lastDigitTime;
    QList<HeldKey> m_held;
    QTimer m_releaseTimer;
    bool m_replaying = false;

    // Identity of the last key event, so that a second delivery of the same
    // event (window then widget, or the navigation host) gets the same answer.
    const QKeyEvent* m_lastEvent = nullptr;
    int m_lastType = 0;
    int m_lastKey = 0;
    quint64 m_lastTimestamp = 0;
    bool m_lastResult = false;
};
