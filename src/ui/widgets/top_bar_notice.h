#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

enum class TopBarNoticeType { Success, Error, Info };

// One banner. Every show creates a new record; records compare by identity.
struct TopBarNoticeData {
    QString message;
    TopBarNoticeType type;
};
using TopBarNoticePtr = std::shared_ptr<const TopBarNoticeData>;

// A window's transient message channel: a banner at the top of the window that
// the newest message replaces at once and that goes away by itself. Each
// TopBarNoticeHost owns the channel of its window.
class TopBarNotice : public QObject {
    Q_OBJECT
public:
    explicit TopBarNotice(QObject* parent = nullptr);

    // The channel of the window `widget` shows in: that of the notice host
    // around it or in its window, else that of the window its pop-up or dialog
    // lies over. A widget in no hosted window (not placed yet, or already taken
    // out) reaches the active window's channel, else that of the first open
    // window with a host; with no such window at all, the message is logged.
    static TopBarNotice& of(const QWidget* widget);

    void showInfo(const QString& message, std::chrono::milliseconds duration = std::chrono::seconds(2));
    void showSuccess(const QString& message, std::chrono::milliseconds duration = std::chrono::seconds(2));
    void showError(const QString& message, std::chrono::milliseconds duration = std::chrono::seconds(3));
    void hide();

    TopBarNoticePtr current() const { return m_current; }

    // Multiplies every duration; tests shorten the banner's life with it.
    void setDurationScale(double scale) { m_scale = scale; }

signals:
    // The current banner changed (null: no banner).
    void changed(TopBarNoticePtr notice);

private:
    void show(const QString& message, std::chrono::milliseconds duration, TopBarNoticeType type);

    TopBarNoticePtr m_current;
    QTimer m_timer; // the one pending expiry
    double m_scale = 1.0;
    bool m_logged = false; // no window shows this channel: its messages go to the log
};

class TopBarNoticeOverlay;

// Wraps a window's content, owns the window's notice channel and lays its
// banner over the content. A main window
// installs it as its central widget (or the root of its frame):
//   window->setCentralWidget(new TopBarNoticeHost(content));
// Modal sheets opened on widgets inside the host become children of the host,
// so the banner stays above them.
class TopBarNoticeHost : public QWidget {
    Q_OBJECT
public:
    explicit TopBarNoticeHost(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    TopBarNotice& notice() const { return *m_notice; }
    TopBarNoticeOverlay* overlay() const { return m_overlay; }

    // The host around `widget`, or null.
    static TopBarNoticeHost* around(const QWidget* widget);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
    TopBarNoticeOverlay* m_overlay = nullptr; // set before the channel: adding a child reads it
    TopBarNotice* m_notice;
};

class TopBarNoticeView;

// Follows one channel and shows its current banner at the top centre of its
// parent (at most 720 px wide), or nothing.
class TopBarNoticeOverlay : public QWidget {
    Q_OBJECT
public:
    TopBarNoticeOverlay(TopBarNotice& notice, QWidget* parent);
    TopBarNoticeView* view() const { return m_view; }
    void reposition();

private:
    void showNotice(TopBarNoticePtr notice);
    QPointer<TopBarNoticeView> m_view;
};

// The banner itself: icon, message (scrolling beyond 320 px) and close button,
// sliding down from above when shown. A tap anywhere on it hides it.
class TopBarNoticeView : public QWidget {
    Q_OBJECT
public:
    TopBarNoticeView(TopBarNoticePtr data, QWidget* parent);
    TopBarNoticePtr data() const { return m_data; }
    void slideIn(int finalY);
    // Height of the banner at `width`: the message wraps and grows the banner up to 320 px, then scrolls.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int contentHeightForWidth(int width) const;

    TopBarNoticePtr m_data;
    class QLabel* m_message = nullptr;
    class QScrollArea* m_scroll = nullptr;
};

// Raises `message` as an error banner on the window of its page when first set
// and whenever it changes to another non-empty text; pages pair it with their
// own inline error.
class TopBarErrorNotice : public QObject {
    Q_OBJECT
public:
    explicit TopBarErrorNotice(QWidget* page) : QObject(page), m_page(page) {}
    void setMessage(const QString& message);

private:
    QWidget* m_page;
    QString m_message;
    bool m_set = false;
};
