#pragma once

#include "features/inventory/inventory_help.h"
#include "features/inventory/inventory_ui.h"
#include "ui/widgets/tavlem_card_grid.h"
#include "models/category_model.h"
#include "models/product_category_totals.h"
#include "models/product_model.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QWidget>

#include <memory>

class CategoryRepository;
class ProductRepository;
class QLabel;
class QStackedLayout;

// The goods a category holds: its products, their total count and what they cost.
struct CategoryStats {
    int productCount = 0;
    double totalQuantity = 0;
    double costValue = 0;

    // Categories and products' category names meet under the trimmed, lower-cased name.
    static QString key(const QString& categoryName) { return categoryName.trimmed().toLower(); }
    // The stored names' totals merged by key; products without a category count nowhere.
    static QHash<QString, CategoryStats> of(const QList<ProductCategoryTotals>& totals);
};

// One category's card: its name, "الأصناف", "الكمية" and "جملة" (the cost,
// masked without the right to see costs). The glyph and the name are painted
// and the figures placed by the card itself: a grid builds hundreds of these,
// and layouts measuring every label were most of that time.
class InventoryCategoryCard : public TavlemPressTile {
    Q_OBJECT
public:
    InventoryCategoryCard(const CategoryModel& category, const CategoryStats& stats, QWidget* parent = nullptr);
    const CategoryModel& category() const { return m_category; }
    // Shows new sums; the figures' texts change only where they differ.
    void setStats(const CategoryStats& stats);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CategoryModel m_category;
    QLabel* m_products;
    QLabel* m_quantity;
    QLabel* m_cost;
    QStringList m_nameLines;  // at most two, the second elided
    QRect m_nameRect;
};

// The goods group of the inventory page: a card per category with what its
// products hold, live from the local categories and products.
class GoodsCategoriesTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 720;

    GoodsCategoriesTab(std::shared_ptr<CategoryRepository> categories, std::shared_ptr<ProductRepository> products,
                       QString scopeId, QWidget* parent = nullptr);

    TavlemCardGrid* grid() const { return m_grid; }
    // Columns of the card grid for the width the group has.
    static int columnsFor(int width);

signals:
    // A tap on a card.
    void categoryOpened(const QString& name);

private:
    void showCategories(const QList<CategoryModel>& categories);
    // Cards of categories still shown keep their widget and get the new sums;
    // only new categories get a card.
    void updateCards();

    std::shared_ptr<CategoryRepository> m_categories;
    std::shared_ptr<ProductRepository> m_products;
    QString m_scopeId;
    QStackedLayout* m_states;
    QLabel* m_message;
    TavlemCardGrid* m_grid;
    QList<CategoryModel> m_shown;
    QList<ProductCategoryTotals> m_totals;
    bool m_watchingProducts = false;
};

// The category's sheet: rename ("حفظ التعديل") or delete ("حذف"), with its own tour.
QCoro::Task<void> showInventoryCategoryActions(QWidget* context, std::shared_ptr<CategoryRepository> repository,
                                               CategoryModel category, QString scopeId,
                                               InventoryHelpBody::Config help = {});
