#pragma once

#include "features/inventory/inventory_help.h"
#include "features/inventory/inventory_ui.h"
#include "models/category_model.h"
#include "models/product_category_totals.h"
#include "models/product_model.h"
#include "ui/widgets/tavlem_card_grid.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class CategoryRepository;
class ProductRepository;
class QLabel;
class QPainter;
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

// What a category card shows under its name: "الأصناف" with the product
// count, "الكمية" with the total quantity and "جملة" with the cost value
// (masked without the right to see costs).
struct CategoryCardFigures {
    QString products;
    QString quantity;
    QString cost;

    static CategoryCardFigures of(const CategoryStats& stats);
    QStringList texts() const { return {products, quantity, cost}; }
    bool operator==(const CategoryCardFigures&) const = default;
};

// One category's card. The goods group's surface paints it; the card itself
// is a bare widget at its place for what needs an object per card: the
// keyboard's selection, Enter (a tap) and Shift+Enter (a long press), the
// pointer's tap and long press, and its accessible name. A change of its
// figures or of its focus repaints its place (it paints nothing itself, so
// the surface under it does).
class InventoryCategoryCard : public TavlemPressTile {
    Q_OBJECT
public:
    InventoryCategoryCard(const CategoryModel& category, const CategoryStats& stats, QWidget* parent = nullptr);
    const CategoryModel& category() const { return m_category; }
    const CategoryCardFigures& figures() const { return m_figures; }
    // Shows new sums; its place is painted again only when a figure changed.
    void setStats(const CategoryStats& stats);
    // The name wrapped to `width` in the card's name font, at most two lines,
    // the second elided; measured again only when the width changes.
    const QStringList& nameLines(int width);

private:
    CategoryModel m_category;
    CategoryCardFigures m_figures;
    QStringList m_nameLines;
    int m_nameWidth = -1;
};

// The canvas of the goods group's card grid: it paints every category card
// lying on it. A widget tree per card (labels, their fonts and geometry) made
// the page's first paint several times slower.
class InventoryCategorySurface : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintCard(QPainter& painter, InventoryCategoryCard& card) const;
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
