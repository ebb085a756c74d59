#pragma once

#include "features/training/coach_arrow.h"
#include "training/coach_prompt.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class GuidedTargetRegistry;
class PageHelpTours;
class QVariantAnimation;
class RealFirstUseController;

// What the coach's layer is handed by the window: the coach it shows, where the
// controls it points at are, and the tours it gives way to. All outlive it.
struct CoachHostDependencies {
    RealFirstUseController& coach;
    GuidedTargetRegistry& targets;
    PageHelpTours& tours;
};

// Where the coach card goes in a layer of `layer` size with an on-screen
// keyboard `keyboard` high at the bottom: centred, compact at the lower left
// (minimised or with the keyboard up), off the target and, full size, off
// the open sheet (at least its titles); off the control the keyboard has
// selected where there is room; then, where that place covers a control the
// keys reach, the nearest place that covers none (never the target), else
// the one covering least; kept 8 px inside.
struct CoachLayoutInput {
    QSize layer;
    int keyboard = 0;
    bool minimized = false;
    std::optional<QRect> target;    // layer coordinates
    std::optional<QPoint> dragged;  // where the user dragged the card
    std::optional<QRect> sheet;     // layer coordinates: the panel of the sheet on top
    std::optional<QRect> selection; // layer coordinates: the keyboard's selected control
    QList<QRect> controls;          // layer coordinates: the controls the keys reach, the card's own left out

    bool operator==(const CoachLayoutInput& other) const = default;
};
// The panel of the sheet on top in `layer`'s window, in `layer`'s
// coordinates; none without an open sheet there.
std::optional<QRect> coachSheetPanel(const QWidget* layer);
struct CoachLayout {
    bool drawn = false; // false: the layer is too small for any coach
    bool compact = false;
    QRect card;
};
CoachLayout coachLayout(const CoachLayoutInput& input);
// The card's top-left kept 8 px inside the layer (above the keyboard).
QPoint clampCoachCard(QPoint topLeft, QSize card, QSize layer, int keyboard);

// What the coach card shows for the current task, screen and save state.
struct CoachCardContent {
    enum class Buttons { Tasks, SaveRetry, Maintenance, Next };

    bool compact = false;
    QString stage; // "المهمة <n> من <total>"
    QString title;
    QString explanation; // empty: not shown
    QString saleStatus;
    QString maintenanceProgress;
    QString instruction;
    QString openingProgress;
    QString saveError;
    Buttons buttons = Buttons::Tasks; // the button after "قائمة المهام"
    bool maintenancePreviousShown = false;
    bool maintenanceNextEnabled = false;
    QString nextLabel;

    bool operator==(const CoachCardContent& other) const = default;
};
// `stepTargetShown`: the rectangle of the maintenance step's control exists.
CoachCardContent coachCardContent(const RealFirstUseController& coach, const CoachPrompt& prompt, bool compact,
                                  bool stepTargetShown);

// The floating card of the coach: the task, the instruction and the buttons.
// Dragging it moves it; its text area does not scroll by dragging.
class RealFirstUseCard : public QWidget {
    Q_OBJECT
public:
    RealFirstUseCard(RealFirstUseController* coach, GuidedTargetRegistry& targets, QWidget* parent = nullptr);
    void showContent(const CoachCardContent& content);
    const CoachCardContent& content() const { return m_content; }
    QScrollArea* textArea() const { return m_scroll; }

signals:
    void minimizeRequested();
    void expandRequested();
    void nextRequested();
    // The pointer dragged the card to `topLeft` (its parent's coordinates).
    void dragRequested(QPoint topLeft);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPushButton* primaryButton() const;
    void scrollToTop();

    RealFirstUseController* m_coach;
    GuidedTargetRegistry& m_targets;
    CoachCardContent m_content;
    bool m_filled = false;
    std::optional<QPoint> m_grabOffset;
    QWidget* m_compactRow;
    QLabel* m_compactStage;
    QWidget* m_full;
    QLabel* m_stage;
    QLabel* m_title;
    QScrollArea* m_scroll;
    QLabel* m_explanation;
    QLabel* m_saleStatus;
    QLabel* m_maintenanceProgress;
    QLabel* m_instruction;
    QLabel* m_openingProgress;
    QLabel* m_saveError;
    QPushButton* m_tasks;
    QPushButton* m_saveRetry;
    QToolButton* m_maintenancePrevious;
    QPushButton* m_maintenanceNext;
    QPushButton* m_next;
};

// Draws the first-use coach over the whole window: the card with the current
// task and instruction, and an arrow pulsing toward the control to use. It
// lies above every page, sheet and notice of the window (and in a dialog that
// covers the window, such as the menu drawer), under the keyboard's selection
// frame; only the card takes the pointer. Rebuilt on every pulse frame while
// the coach is visible.
class RealFirstUseHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kPulseMs = 1250;

    RealFirstUseHost(QWidget* window, CoachHostDependencies deps);
    ~RealFirstUseHost() override;

    // Running, and no lock, coach dialog or page tour over it.
    bool coachVisible() const;
    RealFirstUseCard* card() const { return m_card; }
    CoachArrow* arrow() const { return m_arrow; }
    // The arrow's copy inside an open drop-down list that holds the target.
    CoachArrow* popupArrow() const { return m_popupArrow.arrow(); }
    QVariantAnimation* pulse() const { return m_pulse; }
    bool minimized() const { return m_minimized; }
    std::optional<QPoint> cardOffset() const { return m_cardOffset; }
    // One frame of the layer: prompt, target, card and arrow.
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCoachChanged();
    void onNext();
    void ensureLayer();
    // The window's own layer, or a dialog laid over the whole window.
    QWidget* layerParent() const;
    void moveLayerTo(QWidget* parent);
    // The control the keyboard has selected in the layer's window, in `layer`'s coordinates.
    std::optional<QRect> keyboardSelection(const QWidget* layer) const;
    // The controls on the route on top, enabled or not, in `layer`'s coordinates; the card's own left out.
    QList<QRect> keyboardControls(const QWidget* layer) const;
    void keepOnTop();
    void hideLayer();

    QWidget* m_window;
    RealFirstUseController* m_coach;
    GuidedTargetRegistry& m_targets;
    PageHelpTours& m_tours;
    QVariantAnimation* m_pulse;
    QPointer<RealFirstUseCard> m_card;
    QPointer<CoachArrow> m_arrow;
    CoachPopupArrow m_popupArrow;
    bool m_minimized = false;
    std::optional<QString> m_lastRevealedTarget;
    std::optional<QPoint> m_cardOffset;
    // The last layout and what it was made of: the pulse redraws the layer
    // sixty times a second over the same screen.
    std::optional<std::pair<CoachLayoutInput, CoachLayout>> m_lastLayout;
    bool m_rebuilding = false;
};
