#pragma once

#include "ui/widgets/tavlem_card_grid.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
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

// Free room below the last card or row, for the floating button.
constexpr int kFloatingRoom = 80;

// The card grid of the warehouse pages: `wide` columns from 900 px, else
// `narrow`; 8 px margins and gaps; the row height for a card width and
// whether the grid is wide.
TavlemCardGrid::Rule cardGridRule(int wide, int narrow, std::function<int(int cardWidth, bool wide)> rowHeight);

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

// The state a page shows when its live list cannot be read: an error symbol
// above the page's own title, a line break and the error's text. The list's
// next delivery takes its place again.
class WarehouseLoadError : public QWidget {
    Q_OBJECT
public:
    WarehouseLoadError(QString title, QWidget* parent = nullptr);
    // Shows `message` under the title, as the current page of `states`.
    void showIn(QStackedLayout* states, const QString& message);
    QString text() const;

private:
    QString m_title;
    QLabel* m_text;
};
