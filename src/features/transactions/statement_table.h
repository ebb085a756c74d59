#pragma once

#include "features/transactions/customer_statement.h"

#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The statement's table: a header and one row per shown entry, sized by the
// width it gets (narrow, medium, wide). Rows are made as the list scrolls.
class StatementTable : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const TransactionModel&)> tap;
        std::function<void(const TransactionModel&)> longPress;
        std::function<void(const TransactionModel&)> edit; // empty: no options column
    };
    static constexpr int kRowsPerStep = 60;

    // `balances` are over all the person's rows, so hidden rows still count.
    StatementTable(QList<TransactionModel> shown, QHash<QString, double> balances, Actions actions,
                   QWidget* parent = nullptr);

    const StatementTableLayout& tableLayout() const { return m_layout; }
    int builtRows() const { return int(m_tiles.size()); }
    // The cells of a row: Enter or a tap opens its invoice, Shift+Enter or a held press its actions.
    QWidget* tile(int index) const { return m_tiles.value(index); }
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
    QList<QWidget*> m_tiles;
    QList<QToolButton*> m_options;
};
