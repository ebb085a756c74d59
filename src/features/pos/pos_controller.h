#pragma once

#include "features/pos/pos_state.h"
#include "models/invoice_model.h"
#include "repositories/invoice_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

class CashDrawerService;

// A checkout the cashier confirmed: customer, payment and drawer choice, by the user in effect.
struct PosCheckout {
    QString customerName;
    QString customerPhone; // empty: none
    QString note;          // empty: none
    double paidAmount = 0;
    bool openCashDrawer = false;
    QString userId;
};

// What a checkout came to.
struct PosCheckoutOutcome {
    std::optional<StoredInvoice> invoice; // none when it failed or another checkout was running
    QString failure;                      // why the sale was not stored
    std::optional<QString> drawerFailure; // why the drawer did not open after the stored sale
};

// The cart of the sales screen and its checkout. Every change replaces the
// state and emits stateChanged() before the call returns.
class PosController : public QObject {
    Q_OBJECT
public:
    PosController(std::shared_ptr<InvoiceRepository> repository, CashDrawerService& cashDrawer,
                  QObject* parent = nullptr);

    const PosState& state() const { return m_state; }
    const std::optional<QList<CartItemModel>>& undoSnapshot() const { return m_undoSnapshot; }
    const std::shared_ptr<InvoiceRepository>& repository() const { return m_repository; }

    void addResolvedItem(const QString& actionType, const ProductModel& product, double quantity,
                         const std::optional<QString>& pricingTier = std::nullopt);
    // True when the line now has the requested values; false when the edit is refused.
    bool updateCartLine(int index, std::optional<double> quantity = std::nullopt,
                        std::optional<double> unitPrice = std::nullopt);
    void removeFromCart(int index);
    void clearCart();
    void undoCartChange();
    // The stored invoice (document id, and the invoice with its number), or
    // none: after a failure state().errorMessage holds the reason; a call made
    // while another checkout runs returns none and changes nothing.
    QCoro::Task<std::optional<StoredInvoice>> checkoutSale(std::optional<QString> customerPhone, QString customerName,
                                                           std::optional<QString> note, QString userId,
                                                           double paidAmount);
    // Stores the cart's sale, then opens the drawer when asked.
    QCoro::Task<PosCheckoutOutcome> checkout(PosCheckout checkout);

signals:
    void stateChanged();
    // A sale (not an expense) was stored: id, name, partial, total, paid, debt, goods.
    void saleSaved(const QVariantMap& data);

private:
    void setState(PosState state);
    PosState withItems(QList<CartItemModel> items) const;

    std::shared_ptr<InvoiceRepository> m_repository;
    CashDrawerService& m_cashDrawer;
    PosState m_state;
    std::optional<QList<CartItemModel>> m_undoSnapshot;
};
