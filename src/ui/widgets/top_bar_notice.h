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

// The application's one transient message channel: a banner at the top of the
// window that the newest message replaces at once and that goes away by itself.
class TopBarNotice : public QObject {
    Q_OBJECT
public:
    static TopBarNotice& instance();

    static void showInfo(const QString& message, std::chrono::milliseconds duration = std::chrono::seconds(2));
    static void showSuccess(const QString& message, std::chrono::milliseconds duration = std::chrono::seconds(2));
    static void showError(const QString& message, std::chrono::milliseconds duration = std::chrono::seconds(3));
    static void hide();

    TopBarNoticePtr current() const { return m_current; }

    // Multiplies every duration; tests shorten the banner's life with it.
    void setDurationScale(double scale) { m_scale = scale; }

signals:
    // The current banner changed (null: no banner).
    void changed(TopBarNoticePtr notice);

private:
    TopBarNotice();
    void show(const QString& message, std::chrono::milliseconds duration, TopBarNoticeType type);
    void clear();

    TopBarNoticePtr m_current;
    QTimer m_timer; // the one pending expiry
    double m_scale = 1.0;
};

class TopBarNoticeOverlay;

// Wraps a window's content and lays the notice banner over it. A main window
// installs it as its central widget (or the root of its frame):
//   window->setCentralWidget(new TopBarNoticeHost(content));
// Modal sheets opened on widgets inside the host become children of the host,
// so the banner stays above them.
class TopBarNoticeHost : public QWidget {
    Q_OBJECT
public:
    explicit TopBarNoticeHost(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    TopBarNoticeOverlay* overlay() const { return m_overlay; }

    // The host around `widget`, or null.
    static TopBarNoticeHost* around(QWidget* widget);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
    TopBarNoticeOverlay* m_overlay;
};

class TopBarNoticeView;

// Follows TopBarNotice and shows the current banner at the top centre of its
// parent (at most 720 px wide), or nothing.
class TopBarNoticeOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TopBarNoticeOverlay(QWidget* parent);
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

// Raises `message` as an error banner when first set and whenever it changes to
// another non-empty text; pages pair it with their own inline error.
class TopBarErrorNotice : public QObject {
    Q_OBJECT
public:
    explicit TopBarErrorNotice(QObject* parent = nullptr) : QObject(parent) {}
    void setMessage(const QString& message);

private:
    QString m_message;
    bool m_set = false;
};
