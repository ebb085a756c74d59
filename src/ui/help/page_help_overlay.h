#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class PageHelpController;
class QHBoxLayout;
class QLabel;
class QPainterPath;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace PageHelpLayout {
// Where the help card goes: beside the sheet (`surface`) when there is one,
// else around the outlined control (`hole`) but off the toolbar, else around
// the toolbar, else anywhere around the control, else the whole safe area.
// All rectangles in the overlay's own coordinates.
QRect cardRegion(QSize overlay, std::optional<QRect> hole, std::optional<QRect> surface, std::optional<QRect> toolbar);
// The areas of `bounds` outside `clear` that catch the pointer.
QList<QRect> blockingRects(QRect bounds, std::optional<QRect> clear);
inline constexpr int kCardMaxWidth = 420;
inline constexpr int kCardMaxHeight = 360;
} // namespace PageHelpLayout

// The card of the shown step: progress, title, body, its actions, and
// "السابق" / "التالي" (or "إنهاء الشرح" on the last step).
class PageHelpCard : public QWidget {
    Q_OBJECT
public:
    explicit PageHelpCard(PageHelpController* controller, QWidget* parent = nullptr);
    // Rebuilds for the shown step.
    void refresh();
    // The height the card wants at `width`, at most `maxHeight`.
    int heightFor(int width, int maxHeight) const;
    // "التالي" (or "إنهاء الشرح"): the keyboard's first stop in a tour.
    QPushButton* nextButton() const { return m_next; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PageHelpController* m_controller;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_contentColumn;
    QLabel* m_progress;
    QLabel* m_title;
    QLabel* m_body;
    QList<QPushButton*> m_actions;
    QHBoxLayout* m_buttons;
    QPushButton* m_previous;
    QPushButton* m_next;
    QString m_stepId;
};

// Lies over a page or sheet while its tour runs: dims all but the shown
// control and the toolbar, outlines the control in yellow, catches every
// pointer meant for the page and shows the card off the control and the toolbar.
class PageHelpOverlay : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QPointer<QWidget> toolbar; // stays undimmed and usable
        QPointer<QWidget> surface; // the sheet: the card goes beside it when there is room
        bool pageBorder = false;   // a 4 px yellow frame around the whole overlay
    };
    // Fills `parent` (and follows its size).
    PageHelpOverlay(PageHelpController* controller, Options options, QWidget* parent);
    ~PageHelpOverlay() override;

    std::optional<QRect> hole() const { return m_hole; }
    PageHelpCard* card() const { return m_card; }
    QWidget* highlight() const { return m_highlight; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void scheduleMeasure();
    void measure();
    std::optional<QRect> rectFor(const QWidget* widget) const;
    // The toolbar's undimmed area (there is a toolbar rectangle).
    QPainterPath toolbarShape() const;
    void placeCard();

    QPointer<PageHelpController> m_controller;
    Options m_options;
    bool m_measurePending = false;
    std::optional<QRect> m_hole;
    std::optional<QRect> m_toolbarRect;
    std::optional<QRect> m_surfaceRect;
    QWidget* m_highlight;
    QWidget* m_border = nullptr;
    PageHelpCard* m_card;
};

// The yellow bar of help mode: "أنت الآن في وضع الشرح", the step menu and the
// exit button; with a subtitle or a back action, a second bar below.
class PageHelpToolbar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> onExit; // none: the tour's exit
        std::function<void()> onBack; // none: no back button
        QString subtitle;
        QString backLabel;
    };
    PageHelpToolbar(PageHelpController* controller, Options options, QWidget* parent = nullptr);

    // Follows the shown step (the subtitle may name its section).
    void setSubtitle(const QString& subtitle);
    // Rounds the bar's top corners, for a bar at the top of a rounded sheet.
    void setTopRadius(qreal radius);
    qreal topRadius() const { return m_topRadius; }
    // A bar's face in `face`: its top corners rounded by `topRadius`, its bottom square.
    static QPainterPath faceShape(const QRectF& face, qreal topRadius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void openStepMenu();

    PageHelpController* m_controller;
    Options m_options;
    QWidget* m_bar;
    QLabel* m_titleText;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_menu;
    qreal m_topRadius = 0;
};
