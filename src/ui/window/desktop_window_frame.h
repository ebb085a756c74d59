#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QStackedLayout;
class DesktopTitleBarPortal;
class DesktopWindowController;

// The window's own title bar above the page: the shown page's title-bar
// content (from its DesktopTitleBarPortal) or the brand header, then the
// minimise, maximise and close buttons. Without an enabled window controller
// the frame is just its child.
class DesktopWindowFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 56;

    DesktopWindowFrame(DesktopWindowController& controller, QWidget* child, QWidget* parent = nullptr);

    DesktopWindowController& controller() const { return m_controller; }
    QWidget* child() const { return m_child; }
    QWidget* titleBar() const { return m_titleBar; }
    // The content shown in the title bar now.
    QWidget* titleBarContent() const;

    // The enabled frame around `widget`, or null.
    static DesktopWindowFrame* around(const QWidget* widget);
    // The frame `widget` sits in, enabled or not, or null.
    static DesktopWindowFrame* containing(const QWidget* widget);

    void registerPortal(DesktopTitleBarPortal* portal, QWidget* content);
    void unregisterPortal(DesktopTitleBarPortal* portal);

private:
    void refresh();

    DesktopWindowController& m_controller;
    QWidget* m_child;
    QWidget* m_titleBar;
    QStackedLayout* m_contentStack;
    QWidget* m_brandHeader;
    QList<std::pair<QPointer<DesktopTitleBarPortal>, QPointer<QWidget>>> m_portals;
};

// Placed by a page's top bar: inside an enabled frame `titleBar` goes into the
// window's title bar while the portal is shown and nothing stays in place;
// elsewhere `inPage` is shown in place.
class DesktopTitleBarPortal : public QWidget {
    Q_OBJECT
public:
    DesktopTitleBarPortal(QWidget* inPage, QWidget* titleBar, QWidget* parent = nullptr);
    ~DesktopTitleBarPortal() override;

    QWidget* inPage() const { return m_inPage; }
    QWidget* titleBarContent() const { return m_titleBar; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> m_inPage;
    QPointer<QWidget> m_titleBar;
    QPointer<DesktopWindowFrame> m_frame;
};

// The default title-bar content: the logo and "تافليم كاشير", all a drag area.
class DesktopBrandHeader : public QWidget {
    Q_OBJECT
public:
    explicit DesktopBrandHeader(QWidget* parent = nullptr);
};

// One caption button ("minimize", "maximize" or "close"), 46 × 56, coloured by
// the pointer and by the state the host reports.
class DesktopCaptionButton : public QAbstractButton {
    Q_OBJECT
public:
    DesktopCaptionButton(DesktopWindowController& controller, const QString& kind, QWidget* parent = nullptr);
    QString kind() const { return m_kind; }
    QColor background() const;
    QSize sizeHint() const override { return {46, 56}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    DesktopWindowController& m_controller;
    QString m_kind;
    bool m_hover = false;
};
