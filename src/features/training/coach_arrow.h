#pragma once

#include <QAbstractButton>
#include <QPainterPath>
#include <QPointer>
#include <QPolygonF>
#include <QRect>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// The coach's animated arrow from its card to the control the user has to
// use, with a glowing outline around that control. It lies over the whole
// window and never takes the pointer.
class CoachArrow : public QWidget {
    Q_OBJECT
public:
    explicit CoachArrow(QWidget* parent);

    struct State {
        QRect target; // layer coordinates
        QRect card;
        double progress = 0; // the pulse, 0..1

        bool operator==(const State& other) const = default;
    };
    // Repaints (only the area the arrow covers) when anything changed.
    void setState(std::optional<State> state);
    std::optional<State> state() const { return m_state; }

    // The geometry of one drawing, in layer coordinates.
    struct Shape {
        QPointF start;
        QPointF end;
        QPointF control;
        QPainterPath shaft;
        QPolygonF head;
    };
    // None when the centres (or the ends) lie too close for an arrow.
    static std::optional<Shape> shapeFor(const State& state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect dirtyRect(const State& state) const;

    std::optional<State> m_state;
};

// The coach's arrow drawn again inside the pop-up window holding its target
// (a drop-down's open list): such a window lies above the whole layer, so
// the end of the arrow there would be hidden under it.
class CoachPopupArrow {
public:
    CoachPopupArrow() = default;
    ~CoachPopupArrow();
    CoachPopupArrow(const CoachPopupArrow&) = delete;
    CoachPopupArrow& operator=(const CoachPopupArrow&) = delete;

    // Shows `state` (in `layer` coordinates) in the pop-up holding `target`,
    // if it is in one; else hides the copy.
    void follow(const QWidget* target, const QWidget* layer, const std::optional<CoachArrow::State>& state);
    void hide();
    CoachArrow* arrow() const { return m_arrow; }

private:
    QPointer<CoachArrow> m_arrow;
};

// A small square key of the coach card (minimise, expand, leave): a 20 px
// drawn icon, the label as its accessible name; a press sinks it 2 px while
// its shadow fades, hovering warms it.
class CoachWindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Icon { Minimize, Expand, Exit };
    CoachWindowButton(const QString& label, Icon icon, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Icon m_icon;
    bool m_hovered = false;
    double m_sink = 0; // 0 up, 1 pressed down
    QVariantAnimation* m_press;
};
