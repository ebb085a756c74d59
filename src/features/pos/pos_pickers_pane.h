#pragma once

#include "features/pos/pos_relief_panel.h"
#include "models/live_list_patch.h"
#include "models/product_model.h"
#include "repositories/resource_repository_fwd.h"
#include "repositories/suggestions_repository.h"

#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CategoryRepository;
class ProductRepository;
class QScrollArea;
class QStackedLayout;

using PosPickAction = std::function<void(const SuggestionItem&)>;

// Where the panes read their live lists from.
struct PosPaneSources {
    std::shared_ptr<CategoryRepository> categories;
    std::shared_ptr<ProductRepository> products;
    std::shared_ptr<POSMachineRepository> machines;
    std::shared_ptr<WalletRepository> wallets;
};

// An amount of a balance card: "محجوب" without "data.balances.view", blue
// when zero or more, red when negative.
class HomeBalanceAmount : public QLabel {
    Q_OBJECT
public:
    HomeBalanceAmount(double amount, bool compact, QWidget* parent = nullptr);
};

// Tiles laid out in a grid whose columns and tile height follow the width.
class PosTileGrid : public QWidget {
    Q_OBJECT
public:
    // Columns and tile height for a width.
    using Shape = std::function<std::pair<int, int>(int width)>;
    PosTileGrid(Shape shape, int spacing, QWidget* parent = nullptr);
    // The grid's tiles in order; a tile already in the grid stays, one left out is deleted.
    void setTiles(const QList<QWidget*>& tiles);
    const QList<QWidget*>& tiles() const { return m_tiles; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    Shape m_shape;
    int m_spacing;
    QList<QWidget*> m_tiles;
};

// A pane of the pickers: a blue header with the title (and an optional
// trailing control) over the body.
class PaneCard : public PosReliefPanel {
    Q_OBJECT
public:
    PaneCard(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setTrailing(QWidget* trailing);
    // The body: a centred text, a spinner text or a grid.
    void showText(const QString& text, bool bold = false);
    void showGrid(const QList<QWidget*>& tiles, PosTileGrid::Shape shape, int spacing);
    PosTileGrid* grid() const { return m_grid; }
    bool showsGrid() const;
    QLabel* bodyText() const { return m_text; }
    QLabel* titleLabel() const { return m_title; }

private:
    QLabel* m_title;
    QWidget* m_header;
    QPointer<QWidget> m_trailing;
    QStackedLayout* m_body;
    QLabel* m_text;
    QScrollArea* m_scroll;
    PosTileGrid* m_grid = nullptr;
};

// Goods by category: the category tiles, then the products of the open one.
class GoodsPickerPane : public PaneCard {
    Q_OBJECT
public:
    GoodsPickerPane(PosPaneSources sources, QString userId, PosPickAction pick, QWidget* parent = nullptr);
    void setUserId(const QString& userId);
    void openCategory(const QString& name);
    void closeCategory();
    std::optional<QString> openCategoryName() const { return m_category; }

private:
    // A product tile of the open category: its stock line and the product it picks.
    struct ProductTile {
        QWidget* tile = nullptr;
        QLabel* stock = nullptr;
        ProductModel product;
    };

    void showCategories();
    void watchCategories();
    // A delivery that names its changed rows updates their tiles in place.
    void onProducts(const QList<ProductModel>& products, const LiveListPatch& patch);
    // False when the change adds, removes or renames a tile of the open category.
    bool patchProducts(const QList<ProductModel>& products, const LiveListPatch& patch);
    void showProducts(const QList<ProductModel>& products);
    bool listed(const ProductModel& product) const;
    void pickProduct(const QString& id) const;

    PosPaneSources m_sources;
    QString m_userId;
    PosPickAction m_pick;
    std::optional<QString> m_category;
    std::optional<QStringList> m_categoryNames;
    bool m_productsRead = false;
    // The tiles of the grid shown, by category name or by product id.
    QPointer<PosTileGrid> m_tilesGrid;
    QHash<QString, QWidget*> m_categoryTiles;
    QHash<QString, ProductTile> m_productTiles;
    QPointer<QObject> m_categoriesWatch;
    QPointer<QObject> m_productsWatch;
};

// Balance machines ("pos") or wallets ("wallets") as balance cards.
class BalancePickerPane : public PaneCard {
    Q_OBJECT
public:
    BalancePickerPane(const QString& type, PosPaneSources sources, QString userId, PosPickAction pick,
                      QWidget* parent = nullptr);

private:
    void showItems(const QList<SuggestionItem>& items);
    QString m_type;
    QString m_userId;
    PosPickAction m_pick;
};

// The pickers of wide pages: machines over wallets, beside the goods.
class DesktopPickersPane : public QWidget {
    Q_OBJECT
public:
    DesktopPickersPane(PosPaneSources sources, const QString& userId, PosPickAction pick, QWidget* parent = nullptr);
    GoodsPickerPane* goods() const { return m_goods; }
    BalancePickerPane* machines() const { return m_machines; }
    BalancePickerPane* wallets() const { return m_wallets; }

private:
    GoodsPickerPane* m_goods;
    BalancePickerPane* m_machines;
    BalancePickerPane* m_wallets;
};
