#pragma once

#include <QFont>
#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QLabel;

// The statistics cards take their narrow forms while the whole window is under 600 px wide.
constexpr int kStatisticsNarrowWidth = 600;
bool statisticsNarrow(const QWidget* widget);
// How much larger than the theme's body size the application draws its text, kept within 1 and 2.
double statisticsTextFactor();

// The colours that carry meaning on the statistics pages.
namespace StatisticsColours {
inline const QString blue = QStringLiteral("#0D47A1");  // a highlighted or leading figure
inline const QString red = QStringLiteral("#C53F45");   // a negative value, a change for the worse
inline const QString green = QStringLiteral("#238154"); // a change for the better
inline const QString ink = QStringLiteral("#16324F");
} // namespace StatisticsColours

// A figure is drawn red when its text begins with a minus, unless it stands on blue.
bool statisticsValueIsRed(const QString& value, bool onBlue);
// The small rounded box holding a figure's icon: pale blue, or translucent on a blue card.
QLabel* statisticsIconBox(const QString& icon, bool onBlue, int side, QWidget* parent);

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
    int columns() const { return m_columns; }
    static int columnsFor(int width, int maxColumns, int minTileWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int width);

    QList<QWidget*> m_cards;
    int m_maxColumns;
    int m_minTileWidth;
    // Narrow windows cut the cards into rows that share their width; wide ones keep a column grid.
    bool m_narrow = false;
    int m_columns = 0;
};

class QLabel;
// A right-to-left text that wraps, in the theme's font.
QLabel* statisticsText(const QString& text, QWidget* parent, int size = 14, QFont::Weight weight = QFont::Normal);

// A short explanatory note under a group of figures.
class StatisticsInfoPanel : public QFrame {
    Q_OBJECT
public:
    StatisticsInfoPanel(const QString& text, QWidget* parent);
};

// A wide table inside its own horizontal scrolling: at least the available width,
// wider tables scroll sideways under an always-shown bar with room kept for it.
class StatisticsTableViewport : public QWidget {
    Q_OBJECT
public:
    StatisticsTableViewport(class QAbstractScrollArea* table, QWidget* parent);
};

// A titled white card holding one block of a section.
QFrame* statisticsSection(const QString& title, const QString& subtitle, QWidget* body, QWidget* parent);
