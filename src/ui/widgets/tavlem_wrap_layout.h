#pragma once

#include <QLayout>
#include <QList>

#include <functional>

// Lays its widgets out in rows from the start edge (the right in
// right-to-left pages) and wraps them onto further rows. Without a column
// rule every widget keeps its preferred width; with one, each row holds the
// rule's number of columns and every widget takes an equal share of the width.
class TavlemWrapLayout : public QLayout {
public:
    using Columns = std::function<int(int width)>;

    explicit TavlemWrapLayout(QWidget* parent, int spacing = 12, Columns columns = {});
    ~TavlemWrapLayout() override;

    // The columns for an available width (1 without a rule).
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
    Columns m_columns;
};
