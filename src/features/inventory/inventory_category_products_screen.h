#pragma once

#include "features/inventory/inventory_help.h"
#include "features/inventory/inventory_product_list.h"
#include "features/inventory/warehouses/warehouse_ui.h"
#include "models/product_model.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

class InventoryProductsController;
class PdfPrintRouter;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class InventoryProductCatalogSuggestionBox;
class WarehouseBarcodeField;
class WarehouseRepository;

// The products of one goods category: search, the view by classification
// and group, the product form, stocktaking, labels and deletion.
class InventoryCategoryProductsScreen : public WarehousePage {
    Q_OBJECT
public:
    struct Options {
        QString categoryName;
        QString scopeId;
        bool educationalPreview = false;
        // A preview of one of the product sheets ("productMenu", "productEdit",
        // "productAdd", "count", "print") opens it over the first product and
        // closes the page with it; empty: the page's own tour.
        QString initialPreviewAction;
        std::function<void()> onExitAllHelp;
        QString parentTitle = QStringLiteral("المخزون");
        PdfPrintRouter* printRouter = nullptr; // where labels print; none in a preview
    };
    InventoryCategoryProductsScreen(std::shared_ptr<InventoryProductsController> controller,
                                    std::shared_ptr<WarehouseRepository> warehouses, Options options,
                                    QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    InventoryProductRows* list() const { return m_list; }
    const InventoryProductFilter& filter() const { return m_filter; }

    // The product's options sheet (stocktaking, edit, labels, delete).
    QCoro::Task<void> openProductOptions(ProductModel product);
    // The product form: a new product, or `editProduct`.
    QCoro::Task<void> showAddOrEditProductDialog(std::optional<ProductModel> editProduct);
    QCoro::Task<void> showJardDialog(ProductModel product);
    QCoro::Task<void> showPrintCountDialog(QString barcode, ProductModel product);
    QCoro::Task<void> confirmDelete(ProductModel product);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // How the page's sheets are opened as far as their tours go.
    InventoryHelpBody::Config sheetHelp() const;
    // Opens the preview's sheet once the page is shown and has its products.
    void runInitialPreviewWhenReady();
    void showProducts(const QList<ProductModel>& products);
    void refresh();
    // No row to land on: a keyboard selection still waiting for the list goes to the back button.
    void leaveEmptyList();
    void rebuildBars();
    QWidget* chipRow(const QString& allLabel, const QStringList& values, const std::optional<QString>& chosen,
                     std::function<void(std::optional<QString>)> choose);
    QCoro::Task<void> printFromOptions(ProductModel product);
    // Stores `barcode` on the saved `product`; false (with its notice) when it could not.
    QCoro::Task<bool> saveGeneratedBarcode(QString barcode, ProductModel product);

    std::shared_ptr<InventoryProductsController> m_controller;
    std::shared_ptr<WarehouseRepository> m_warehouses;
    Options m_options;
    InventoryProductFilter m_filter;
    InventoryProductListModel* m_model; // the category's products, as last delivered, and the shown rows
    bool m_delivered = false;
    QLineEdit* m_search;
    QPushButton* m_allMode;
    QPushButton* m_classMode;
    QWidget* m_bars;
    InventoryProductRows* m_list;
    QLabel* m_empty;
    QPushButton* m_add;
};

// The product form sheet's content.
class InventoryProductForm : public QWidget {
    Q_OBJECT
public:
    InventoryProductForm(std::shared_ptr<WarehouseRepository> warehouses, std::optional<ProductModel> editProduct,
                         bool wholesalePricing, bool educationalPreview, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* classificationField() const { return m_classification; }
    QLineEdit* groupField() const { return m_group; }
    QLineEdit* barcodeField() const;
    QLineEdit* countField() const { return m_count; }
    QLineEdit* buyField() const { return m_buy; }
    QLineEdit* sellField() const { return m_sell; }
    QLineEdit* wholesaleField() const { return m_wholesale; }
    const std::optional<ProductModel>& chosen() const { return m_chosen; }
    InventoryProductCatalogSuggestionBox* catalogue() const { return m_catalogue; }

signals:
    void closeRequested(bool save);
    void deleteRequested();
    void printRequested();

private:
    void choose(const ProductModel& product);

    bool m_preview;
    std::optional<ProductModel> m_chosen;
    QLineEdit* m_name;
    QLineEdit* m_classification;
    QLineEdit* m_group;
    WarehouseBarcodeField* m_barcode;
    QLineEdit* m_count;
    QLineEdit* m_buy;
    QLineEdit* m_wholesale = nullptr;
    QLineEdit* m_sell;
    InventoryProductCatalogSuggestionBox* m_catalogue = nullptr;
};
