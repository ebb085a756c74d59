#pragma once

#include <QFont>
#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QLabel;

// A figure with its label; tappable (and reachable by keyboard) when it has an action.
class StatisticsValueCard : public QFrame {
    Q_OBJECT
public:
    struct Spec {
        QString label;
        QString value;
        QString explanation;
        std::function<void()> onTap;
        bool highlight = false;
        bool warning = false;
    };

    StatisticsValueCard(const Spec& spec, QWidget* parent);
    QString value() const;

signals:
    // The card's action: a click, or Enter from the keyboard host.
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_value = nullptr;
};

// Cards laid out in as many columns as the width holds (each at least
// minTileWidth), at most maxColumns.
class StatisticsCardGrid : public QWidget {
    Q_OBJECT
public:
    StatisticsCardGrid(QList<QWidget*> cards, int maxColumns, int minTileWidth, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int width);

    QList<QWidget*> m_cards;
    int m_maxColumns;
    int m_minTileWidth;
    int m_columns = 0;
};

class QLabel;
// A right-to-left text that wraps, in the theme's font.
QLabel* statisticsText(const QString& text, QWidget* parent, int size = 14, QFont::Weight weight = QFont::Normal);

// A short explanatory note under a group of figures.
QWidget* statisticsInfoPanel(const QString& text, QWidget* parent);

// A titled white card holding one block of a section.
QFrame* statisticsSection(const QString& title, const QString& subtitle, QWidget* body, QWidget* parent);
