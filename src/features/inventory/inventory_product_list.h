#pragma once

#include "models/product_model.h"
#include "ui/widgets/tavlem_card_grid.h"

#include <QAbstractListModel>
#include <QMap>
#include <QScrollArea>

#include <optional>

// Which of a category's products the list shows.
struct InventoryProductFilter {
    QString category;
    QString query; // trimmed, lower-cased
    bool byClassification = false;
    std::optional<QString> classification;
    std::optional<QString> group;

    bool operator==(const InventoryProductFilter&) const = default;
    bool shows(const ProductModel& product) const;
    // Trimmed, non-empty, each once, in character-code order.
    static QStringList distinctCleanValues(const QList<std::optional<QString>>& values);
};

// The rows of the category products page: the category's products as last
// delivered, narrowed by the filter, in the delivered order. Every change
// resets the model: the view keeps only a screenful of rows, so a reset of
// thousands of products costs no more than a few rows drawn again.
class InventoryProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, PriceRole };

    using QAbstractListModel::QAbstractListModel;

    void setProducts(QList<ProductModel> products);
    // Resets only when the filter differs from the one held.
    void setFilter(InventoryProductFilter filter);
    // The category's products, shown or not.
    const QList<ProductModel>& products() const { return m_products; }
    const ProductModel& productAt(int row) const { return m_products.at(m_shown.at(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    // The name (display and accessible text), the subtitle and the price as the row shows them.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void reselect();

    QList<ProductModel> m_products;
    InventoryProductFilter m_filter;
    QList<qsizetype> m_shown; // positions in m_products
};

// One row on screen: the product's name in bold over its subtitle, the price
// at the end; painted from the model, bound again when the row it shows changes.
class InventoryProductRow : public TavlemPressTile {
    Q_OBJECT
public:
    explicit InventoryProductRow(QWidget* parent = nullptr);
    void bind(const QModelIndex& index);
    int row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_row = -1;
    QString m_name;
    QString m_subtitle;
    QString m_price;
};

// A scrolling column over a list model (following its resets) that makes row
// widgets only for the rows in view and a few around them (so that an arrow key always finds the
// next row): ten thousand products cost a screenful of rows. The rows are
// real controls, so the keyboard host walks, taps and long-presses them as
// any other tile.
class InventoryProductRows : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kGap = 6;
    // Rows kept beyond each edge of the view.
    static constexpr int kRowsAround = 2;

    // `bottomRoom`: free space below the last row (for a floating button).
    InventoryProductRows(QAbstractItemModel* model, int bottomRoom, QWidget* parent = nullptr);
    // The rows on screen now, top to bottom.
    QList<InventoryProductRow*> shownRows() const { return m_rows.values(); }

signals:
    void rowTapped(int row);
    void rowHeld(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The model was reset: every kept row shows its row's data anew.
    void rebind();
    // Makes, places and puts aside the row widgets for the rows in view.
    void placeRows();
    InventoryProductRow* spareRow();

    QAbstractItemModel* m_model;
    int m_bottomRoom;
    QWidget* m_canvas;
    QMap<int, InventoryProductRow*> m_rows; // by model row
    QList<InventoryProductRow*> m_spare;    // hidden, for rows that scroll in
};
