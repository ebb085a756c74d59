#pragma once

#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QBoxLayout;
class QVBoxLayout;

// Pieces the warehouse pages share.
namespace WarehouseUi {

// 12 -> "12", 2.5 -> "2.50".
QString quantityText(double value);
// A typed number: trimmed, "," read as ".", parsed; none when empty or not a number.
std::optional<double> readNumber(const QString& text);

// A right-to-left question with two answers; true for `accept`. A red
// `accept` when `destructive`. Dismissing it answers false.
QCoro::Task<bool> ask(QWidget* context, QString title, QString text, QString cancel, QString accept,
                      bool destructive = false);

// A question with one field (`caption` above it, when given): the trimmed
// text when accepted and not blank, else none.
QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString caption, QString hint,
                                            QString initial, QString cancel, QString accept);

// A centred icon (a symbol) above a message, for empty lists and load errors.
QWidget* messageState(const QString& symbol, const QString& message, QWidget* parent);

} // namespace WarehouseUi

// A warehouse page over the shell: the shell's full page with a column for its
// content and title-bar actions that run a callback.
class WarehousePage : public TavlemPage {
    Q_OBJECT
public:
    WarehousePage(const QString& title, QWidget* parent = nullptr);

    QBoxLayout* body() const { return m_body; }
    // A title-bar action button labelled `text`.
    QToolButton* addAction(const QString& text, std::function<void()> onClick);
    // Pops this page from the shell's page stack.
    void goBack() { requestBack(); }
    // Pushes `page` over the shell of `context`.
    static void push(QWidget* context, WarehousePage* page);

private:
    QBoxLayout* m_body;
};

// A scrolling column of rows that each delivery of a live list replaces whole.
class WarehouseRowList : public QScrollArea {
    Q_OBJECT
public:
    // `bottomRoom`: free space below the last row (for a floating button).
    explicit WarehouseRowList(int bottomRoom, QWidget* parent = nullptr);
    void setRows(const QList<QWidget*>& rows);
    QVBoxLayout* rows() const { return m_rows; }

private:
    QVBoxLayout* m_rows;
};

// Cards laid in a grid that follows the width: `wide` columns at 900 px and
// more, else `narrow`; each row is as tall as the rule says.
class WarehouseCardGrid : public QScrollArea {
    Q_OBJECT
public:
    struct Rule {
        int wideColumns;
        int narrowColumns;
        // The row height for a column width (a ratio, or fixed rows).
        std::function<int(int columnWidth, bool wide)> rowHeight;
    };
    static constexpr int kWideFrom = 900;
    static constexpr int kFloatingRoom = 80;  // below the last row, for the floating button

    explicit WarehouseCardGrid(Rule rule, QWidget* parent = nullptr);
    // Replaces the cards (the grid owns them).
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
