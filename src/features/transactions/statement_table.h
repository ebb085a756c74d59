#pragma once

#include "features/transactions/customer_statement.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The cells of one statement row; Enter or a tap is `tapped`, Shift+Enter, a
// right click or a held press is `longPressed`.
class StatementRowTile : public QWidget {
    Q_OBJECT
public:
    explicit StatementRowTile(QWidget* parent = nullptr);

signals:
    void tapped();
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QTimer m_hold;
    bool m_held = false;
};

// The statement's table: a header and one row per shown entry, sized by the
// width it gets (narrow, medium, wide). Rows are made as the list scrolls.
class StatementTable : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const TransactionModel&)> tap;
        std::function<void(const TransactionModel&)> longPress;
        std::function<void(const TransactionModel&)> edit;  // empty: no options column
    };
    static constexpr int kRowsPerStep = 60;

    // `balances` are over all the person's rows, so hidden rows still count.
    StatementTable(QList<TransactionModel> shown, QHash<QString, double> balances, Actions actions,
                   QWidget* parent = nullptr);

    const StatementTableLayout& tableLayout() const { return m_layout; }
    int builtRows() const { return int(m_tiles.size()); }
    StatementRowTile* tile(int index) const { return m_tiles.value(index); }
    QToolButton* optionsButton(int index) const { return m_options.value(index); }
    // Makes rows until `count` exist (or all do).
    void buildRows(int count);
    // Makes more rows while `area`'s view comes near the end.
    void followScroll(QScrollArea* area);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeRow(int index);
    QWidget* makeHeader();
    void applyLayout();

    QList<TransactionModel> m_shown;
    QHash<QString, double> m_balances;
    QList<int> m_bands;
    Actions m_actions;
    StatementTableLayout m_layout;
    QVBoxLayout* m_column;
    QWidget* m_header = nullptr;
    QList<QWidget*> m_rows;
    QList<StatementRowTile*> m_tiles;
    QList<QToolButton*> m_options;
};
