#pragma once

#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <functional>

// Cards laid out in rows from the right: the rule gives the columns for the
// width, the row height for the card width, margins, gaps and free room below
// the last row (for a floating button).
class TavlemCardGrid : public QScrollArea {
    Q_OBJECT
public:
    struct Rule {
        int margin = 12;
        int gap = 12;
        int bottomRoom = 0;
        std::function<int(int width)> columns;
        std::function<int(int cardWidth, int columns)> rowHeight;
    };
    // `canvas` is the widget the cards lie on, a plain one when none is given:
    // a canvas of its own may paint the cards itself.
    explicit TavlemCardGrid(Rule rule, QWidget* parent = nullptr, QWidget* canvas = nullptr);
    // Replaces the cards (the grid owns them); cards of the old list missing from the new one are deleted.
    void setCards(const QList<QWidget*>& cards);
    const QList<QWidget*>& cards() const { return m_cards; }
    int columns() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    Rule m_rule;
    QWidget* m_canvas;
    QList<QWidget*> m_cards;
};

// A tile that answers a tap and a long press (the keyboard's Enter and
// Shift+Enter reach both through its signals).
class TavlemPressTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 500;

    explicit TavlemPressTile(QWidget* parent = nullptr);

signals:
    void tapped();
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer m_hold;
    bool m_heldFired = false;
};
