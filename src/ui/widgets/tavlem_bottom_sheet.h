#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QScrollArea;
#include <functional>
#include <optional>

// How a sheet is opened; every field is optional.
struct TavlemSheetOptions {
    // None: the theme's white panel. Alpha 0: no panel at all, the content
    // (which draws its own panel) sits at the bottom centre at its own size.
    std::optional<QColor> backgroundColor;
    std::optional<int> maxWidth;    // widest the sheet may be
    std::optional<qreal> topRadius; // corner radius of the panel's top corners (default 18)
    bool enableDrag = true;         // dragging the panel down dismisses it
    bool isDismissible = true;      // a tap on the barrier dismisses it
    bool showDragHandle = false;
    // Scroll-controlled: the panel takes this share of the window's height
    // whatever its content asks for (the content scrolls itself).
    std::optional<qreal> heightFactor;
};

// A modal bottom sheet laid over a window: a dimmed barrier, the panel at the
// bottom (as high as its content, at most 9/16 of the window), Esc and a tap
// outside dismiss it, and keyboard focus cannot leave it while it is open.
// Content never shrinks below its minimum: what does not fit scrolls inside
// the panel, while the content's actions stay pinned below it.
class TavlemBottomSheet : public QWidget {
    Q_OBJECT
public:
    TavlemBottomSheet(QWidget* host, TavlemSheetOptions options);
    ~TavlemBottomSheet() override;

    void setContent(QWidget* content);
    // A bar pinned below the scrolling content for the content's buttons: they
    // stay visible however little room the window leaves. The content fills it.
    QBoxLayout* pinActions(QBoxLayout::Direction direction, QMargins margins);
    QWidget* content() const { return m_content; }
    QWidget* actions() const { return m_actions; }
    QWidget* panel() const { return m_panel; }
    // The visible part of the content; the rest scrolls into it.
    QScrollArea* scrollArea() const { return m_scroll; }
    bool isTransparent() const;
    // The radius of the panel's top corners.
    qreal topRadius() const;
    // While flush, the pinned header starts at the panel's top edge, in place of
    // the drag handle and the top inset: a header with a face of its own (the help
    // toolbar) then fills the title band, its top corners rounded as the panel's.
    void setHeaderFlush(bool flush);

    // Closes the sheet with `result` (the content's own close).
    void finish(const QVariant& result = {});
    // The back action, Esc, a barrier tap or a drag: asks the pop guard first.
    void requestDismiss();
    // Answers false to refuse a dismissal (used by the unsaved-changes guard).
    void setPopGuard(std::function<bool()> guard) { m_popGuard = std::move(guard); }

    // The host a sheet opened from `context` lies in: the notice host around
    // it when there is one (so the banner stays above), else its window.
    static QWidget* hostFor(QWidget* context);
    // The sheets opened and not yet finished, oldest first: the newest shown one is on top.
    static const QList<QPointer<TavlemBottomSheet>>& openSheets();

signals:
    void finished(const QVariant& result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void keepFocusInside(QWidget* now);
    // A field that takes the focus scrolls into view.
    void scrollIntoView(QWidget* focused);
    int panelHeightFor(int width) const;

    TavlemSheetOptions m_options;
    QWidget* m_panel = nullptr;
    QWidget* m_handle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_barInset = nullptr; // above the vertical scroll bar
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_actions;
    QPointer<QWidget> m_previousFocus;
    std::function<bool()> m_popGuard;
    bool m_finished = false;
    std::optional<int> m_dragStartY;
    int m_dragOffset = 0;
};

// Opens a modal bottom sheet over the window of `context` whose content
// `builder` makes; completes with the value the sheet is closed with (null
// when dismissed).
QCoro::Task<QVariant> showTavlemModalBottomSheet(QWidget* context, std::function<QWidget*(TavlemBottomSheet*)> builder,
                                                 TavlemSheetOptions options = {});
