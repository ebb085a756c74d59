#pragma once

#include "features/inventory/purchase_cart_item.h"
#include "operations/purchase_posting.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CustomerRepository;
class QLineEdit;
class QTabBar;
class SupplierCustomerSuggestionBox;
class TavlemBottomSheet;

// What the purchase review confirms.
struct PurchaseReviewResult {
    QString supplier;
    double paid = 0;
    double debt = 0;
    QList<int> printCounts;
};

// The review of a purchase cart: supplier, full or partial payment, label
// counts. The total is the purchase's own, and the purchase says whether the
// payment adds up to it.
class PurchaseReviewSheet : public QWidget {
    Q_OBJECT
public:
    struct Input {
        QString initialSupplier;
        PurchaseRequest purchase;
        QList<PurchaseCartItem> lines; // the purchase's lines as the cart holds them: their labels
        std::optional<QVariantMap> savedReview;
        bool educationalPreview = false;
        std::shared_ptr<CustomerRepository> customers;
        std::function<void()> onExitAllHelp;
        QString parentTitle = QStringLiteral("المخزون");
    };
    PurchaseReviewSheet(Input input, TavlemBottomSheet* sheet);

    QLineEdit* supplierField() const { return m_supplier; }
    SupplierCustomerSuggestionBox* supplierBox() const { return m_supplierBox; }
    QLineEdit* paidField() const { return m_paid; }
    QLineEdit* debtField() const { return m_debt; }
    QTabBar* tabs() const { return m_tabs; }
    QList<QLineEdit*> labelFields() const { return m_labelFields; }
    // The review's draft: supplier, amounts, tab, label counts and the cart's signature.
    QVariantMap snapshot() const;
    QString initialDraft() const { return m_initialDraft; }
    static QString cartSignature(const QList<PurchaseCartItem>& lines);

private:
    void confirm();
    void syncFrom(QLineEdit* changed, QLineEdit* other);

    Input m_input;
    double m_total;
    QPointer<TavlemBottomSheet> m_sheet;
    QLineEdit* m_supplier;
    SupplierCustomerSuggestionBox* m_supplierBox = nullptr;
    QTabBar* m_tabs;
    QWidget* m_amounts;
    QLineEdit* m_paid;
    QLineEdit* m_debt;
    QList<QLineEdit*> m_labelFields;
    QList<int> m_printCounts;
    QString m_initialDraft;
    bool m_syncing = false;
};

// Opens the review over `context`; what it confirmed, or none when it closed
// otherwise. Its close guard keeps the review's draft through `saveDraft`.
QCoro::Task<std::optional<PurchaseReviewResult>> showPurchaseReview(
    QWidget* context, PurchaseReviewSheet::Input input, std::function<QCoro::Task<bool>(QVariantMap review)> saveDraft);

// The purchase review of an example cart, its tour running; completes when it closes.
QCoro::Task<void> showInventoryPurchaseHelpPreview(QWidget* context, std::function<void()> onExitAllHelp,
                                                   QString parentTitle);
