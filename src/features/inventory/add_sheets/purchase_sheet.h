#pragma once

#include "features/inventory/inventory_screen.h"
#include "features/inventory/purchase_cart_item.h"
#include "models/product_model.h"
#include "operations/purchase_posting.h"

#include <QCoroTask>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AddSheetFrame;
class InventoryClassificationSuggestionBox;
class InventoryProductCatalogSuggestionBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
struct PurchaseReviewResult;

// The purchase page of the add sheet: bought goods collected line by line
// into a cart, the cart reviewed and recorded as one purchase invoice with
// its products and labels.
class PurchaseSheet : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QLineEdit* classification;
        QLineEdit* group;
        QLineEdit* supplier; // travels to the review and with the draft; not shown here
        QLineEdit* productName;
        QLineEdit* barcode;
        QLineEdit* quantity;
        QLineEdit* buy;
        QLineEdit* sell;
        QLineEdit* wholesale;
    };
    PurchaseSheet(const InventoryDependencies& dependencies, AddSheetFrame* frame);

    const Fields& fields() const { return m_fields; }
    const QList<PurchaseCartItem>& cart() const { return m_cart; }
    QComboBox* categoryBox() const { return m_categoryBox; }
    InventoryProductCatalogSuggestionBox* catalogueBox() const { return m_catalogueBox; }
    InventoryClassificationSuggestionBox* classificationBox() const { return m_classificationBox; }
    // The purchase the cart makes, as it is recorded: its lines and so its total.
    PurchaseRequest request() const;

    void refresh();
    // A cart, a review, a chosen category: input beyond the fields.
    bool hasChoices() const;
    void writeDraft(QVariantMap& draft) const;
    void applyDraft(const QVariantMap& draft);

private:
    void rebuildCart();
    QCoro::Task<void> addToCart();
    // A catalogue product picked: the form takes its name, code, prices, category and classification.
    void chooseCatalogProduct(const ProductModel& product);
    // The suggestion boxes look within the chosen category.
    void showCategoryToBoxes();
    QCoro::Task<void> openReviewAndCommit();
    QCoro::Task<void> commit(PurchaseReviewResult review);

    InventoryDependencies m_dependencies;
    AddSheetFrame* m_frame;
    Fields m_fields{};
    QComboBox* m_categoryBox = nullptr;
    InventoryProductCatalogSuggestionBox* m_catalogueBox = nullptr;
    InventoryClassificationSuggestionBox* m_classificationBox = nullptr;
    QVBoxLayout* m_cartList = nullptr;
    QWidget* m_confirmBar = nullptr;
    QLabel* m_total = nullptr;
    std::optional<QString> m_selectedCategory;
    std::optional<ProductModel> m_selectedProduct;
    QList<PurchaseCartItem> m_cart;
    std::optional<QVariantMap> m_reviewDraft;
    QStringList m_categoryNames;
    bool m_wholesalePricing = false;
    bool m_filling = false;
};
