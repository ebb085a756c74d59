/*
 * Holds the cart as a state value that is replaced whole, and turns it into a stored invoice. Cart
 * edits copy the item list, change the copy and pass it through withItems and setState, and they
 * are refused while a checkout is saving. Removing a line or emptying the cart leaves a one-step
 * undo snapshot, which adding, a changed edit or a checkout drops. checkoutSale marks the state as
 * saving before it first suspends, so the cart stays fixed until the repository answers; checkout
 * wraps it and opens the drawer only after a stored sale.
 */
#include "features/pos/pos_controller.h"

#include "errors/tavlem_error.h"
#include "repositories/invoice_repository.h"
#include "services/cash_drawer_service.h"
#include "services/permission_access.h"
#include "utils/log.h"
#include "utils/tavlem_types.h"

#include <QPointer>

#include <cmath>

namespace {
// Compared verbatim with a line's actionType, so the text must match what the cart lines carry.
const QString kDiscount = QStringLiteral("خصم_فاتورة");
const QString kExpense = QStringLiteral("مصروف_خصم");

// Lines that must stay separate in the cart: either the category or the action type is enough to
// keep two equal ones from being merged.
bool isCashLine(const QString& category, const QString& actionType) {
    return category == QLatin1String("pos") || category == QLatin1String("wallets") ||
           actionType == QStringLiteral("شحن_رصيد") || actionType == QStringLiteral("إيداع_كاش") ||
           actionType == QStringLiteral("سحب_كاش");
}
} // namespace

PosController::PosController(std::shared_ptr<InvoiceRepository> repository, CashDrawerService& cashDrawer,
                             QObject* parent)
    : QObject(parent), m_repository(std::move(repository)), m_cashDrawer(cashDrawer) {}

// The new state is in place before the signal, so a directly connected slot that calls state()
// already sees it.
void PosController::setState(PosState state) {
    m_state = std::move(state);
    emit stateChanged();
}

// Keeps the saving flag but drops the error message, so a successful cart change also clears the
// last checkout failure.
PosState PosController::withItems(QList<CartItemModel> items) const {
    return PosState{std::move(items), m_state.isSaving, std::nullopt};
}

// A refused call returns silently, without a signal or an error text. Both permission checks come
// before the cart or the undo snapshot is touched.
void PosController::addResolvedItem(const QString& actionType, const ProductModel& product, double quantity,
                                    const std::optional<QString>& pricingTier) {
    if (!PermissionAccess::check(PermissionAccess::linePermission(product.categoryName, actionType))) return;
    if (pricingTier == QStringLiteral("wholesale") && !PermissionAccess::check(QStringLiteral("sale.wholesale")))
        return;
    if (m_state.isSaving) return;
    m_undoSnapshot.reset();
    // Goods added without a tier count as retail, so they merge with a line added explicitly as
    // retail.
    std::optional<QString> tier = pricingTier;
    if (!tier && product.categoryName == QLatin1String("goods")) tier = QStringLiteral("retail");

    QList<CartItemModel> items = m_state.items;
    if (!isCashLine(product.categoryName, actionType)) {
        // A repeat adds to the existing line only when name, category, action, document id, price
        // and tier all agree. With 2 at price 10 in the cart, adding 3 more at 10 gives 5, while
        // adding 3 at 9 starts a second line. A line whose price was edited therefore no longer
        // absorbs additions at the old price.
        for (CartItemModel& line : items) {
            if (line.product.name == product.name && line.product.categoryName == product.categoryName &&
                line.actionType.value_or(QString()) == actionType && line.product.documentId == product.documentId &&
                line.product.priceSell == product.priceSell && line.pricingTier == tier) {
                // The line keeps its own product and loses its status. It refers into the local
                // copy, so the current state is untouched until setState.
                line = CartItemModel{line.product, line.quantity + quantity, actionType, std::nullopt, tier};
                setState(withItems(std::move(items)));
                return;
            }
        }
    }
    items << CartItemModel{product, quantity, actionType, std::nullopt, tier};
    setState(withItems(std::move(items)));
}

// An omitted quantity or price keeps its present value. Wallet, machine and expense lines cannot
// be edited here.
bool PosController::updateCartLine(int index, std::optional<double> quantity, std::optional<double> unitPrice) {
    if (m_state.isSaving || index < 0 || index >= m_state.items.size()) return false;
    const CartItemModel& line = m_state.items[index];
    const QString& category = line.product.categoryName;
    if (category == QLatin1String("wallets") || category == QLatin1String("pos") ||
        TavlemTypes::isExpenseAction(line.actionType.value_or(QString())))
        return false;
    // Sending the unchanged price along with a new quantity needs no price permission.
    if (unitPrice && *unitPrice != line.product.priceSell &&
        !PermissionAccess::check(QStringLiteral("sale.price.edit")))
        return false;
    const double newQuantity = quantity.value_or(line.quantity);
    const double newPrice = unitPrice.value_or(line.product.priceSell);
    // Price 0 is accepted, quantity 0 is not. The finite checks are needed because NaN would pass
    // both comparisons.
    if (!std::isfinite(newQuantity) || newQuantity <= 0 || !std::isfinite(newPrice) || newPrice < 0) return false;
    // Nothing to change counts as success, but emits no signal and keeps the undo snapshot.
    if (newQuantity == line.quantity && newPrice == line.product.priceSell) return true;

    ProductModel product = line.product;
    if (unitPrice) {
        QVariantMap map = product.toMap();
        map.insert(QStringLiteral("priceSell"), newPrice);
        product = ProductModel::fromMap(map, line.product.documentId);
    }
    QList<CartItemModel> items = m_state.items;
    items[index] = CartItemModel{product, newQuantity, line.actionType, line.status, line.pricingTier};
    // Finite inputs can still overflow when multiplied, such as 1e200 times 1e200, so the totals
    // are tested on a candidate before the snapshot is dropped and the state replaced.
    PosState candidate = withItems(std::move(items));
    if (!std::isfinite(candidate.totalSell()) || !std::isfinite(candidate.totalBuyWholesale())) return false;
    m_undoSnapshot.reset();
    setState(std::move(candidate));
    return true;
}

void PosController::removeFromCart(int index) {
    if (m_state.isSaving || index < 0 || index >= m_state.items.size()) return;
    // The whole list is saved rather than the removed line, so undo also restores its position. A
    // later removal overwrites it.
    m_undoSnapshot = m_state.items;
    QList<CartItemModel> items = m_state.items;
    items.removeAt(index);
    setState(withItems(std::move(items)));
}

void PosController::clearCart() {
    if (m_state.isSaving || m_state.items.isEmpty()) return;
    m_undoSnapshot = m_state.items;
    setState(withItems({}));
}

void PosController::undoCartChange() {
    if (m_state.isSaving || !m_undoSnapshot) return;
    QList<CartItemModel> items = std::move(*m_undoSnapshot);
    // Emptied before the signal, so listeners already find no undo left and the same undo cannot
    // run twice.
    m_undoSnapshot.reset();
    setState(withItems(std::move(items)));
}

// Parameters are taken by value because the coroutine may outlive the caller's own variables.
QCoro::Task<std::optional<StoredInvoice>> PosController::checkoutSale(std::optional<QString> customerPhone,
                                                                      QString customerName, std::optional<QString> note,
                                                                      QString userId, double paidAmount) {
    if (m_state.isSaving) co_return std::nullopt;
    if (m_state.items.isEmpty()) {
        setState(PosState{m_state.items, m_state.isSaving, QStringLiteral("السلة فارغة")});
        co_return std::nullopt;
    }
    // Without this, an undo after the sale could bring back lines from an earlier cart.
    m_undoSnapshot.reset();
    setState(PosState{m_state.items, true, std::nullopt});
    // The controller may be destroyed while the repository call is suspended; this pointer then
    // turns null.
    QPointer<PosController> self(this);
    try {
        // Discounts are summed by absolute value and compared with the other lines that have a
        // positive price. Lines worth 100 allow discounts of 30 and 70, but 30 and 80 make 110 and
        // are refused, as is a cart holding only a discount above zero.
        double discount = 0;
        double discountable = 0;
        for (const CartItemModel& line : m_state.items) {
            if (line.actionType.value_or(QString()) == kDiscount)
                discount += std::abs(line.product.priceSell * line.quantity);
            else if (line.product.priceSell > 0)
                discountable += PosState::lineSellValue(line);
        }
        if (discount > 0 && discount > discountable)
            throw InvalidArgumentError(QStringLiteral("الخصم يجب أن يكون ضمن فاتورة ولا يتجاوز قيمة بنودها"));

        // One line of another kind is enough to make the invoice a sale.
        const bool expense = std::all_of(m_state.items.cbegin(), m_state.items.cend(), [](const CartItemModel& line) {
            return line.actionType.value_or(QString()) == kExpense;
        });
        InvoiceModel cart;
        cart.id = m_repository->newInvoiceId();
        cart.userId = userId;
        cart.invoiceType = expense ? QStringLiteral("EXPENSE") : QStringLiteral("SALE");
        cart.customerName = customerName;
        cart.customerPhone = customerPhone;
        cart.note = note;
        cart.paidAmount = paidAmount;
        cart.totalWholesaleCost = m_state.totalBuyWholesale();
        cart.items = m_state.items;
        cart.timestamp = QDateTime::currentDateTime();

        const StoredInvoice stored = co_await m_repository->createInvoice(cart);
        // The invoice is already stored, so it is still returned, but no member may be touched
        // once the controller is gone.
        if (!self) co_return stored;
        const InvoiceModel& invoice = stored.invoice;
        if (!expense) {
            const bool goods = std::any_of(invoice.items.cbegin(), invoice.items.cend(), [](const CartItemModel& l) {
                return l.actionType.value_or(QString()) == QStringLiteral("بيع_بضاعة");
            });
            // Emitted while the sold cart is still in the state and marked as saving, so a slot
            // that tries to edit the cart is refused. The amounts come from the stored invoice,
            // not from the cart sent.
            emit saleSaved({{QStringLiteral("id"), stored.id},
                            {QStringLiteral("name"), customerName},
                            {QStringLiteral("partial"), invoice.partialPayment},
                            {QStringLiteral("total"), invoice.totalAmount},
                            {QStringLiteral("paid"), invoice.paidAmount},
                            {QStringLiteral("debt"), invoice.debtAmount},
                            {QStringLiteral("goods"), goods}});
        }
        setState(PosState{});
        co_return stored;
    } catch (const std::exception& e) {
        if (!self) co_return std::nullopt;
        const QString message = errorText(e);
        tlog::warn(QStringLiteral("PosController"), QStringLiteral("Server checkout error: ") + message);
        // The items stay, so the cashier can correct the cart or try again.
        setState(PosState{m_state.items, false, message});
    }
    co_return std::nullopt;
}

QCoro::Task<PosCheckoutOutcome> PosController::checkout(PosCheckout checkout) {
    QPointer<PosController> self(this);
    const auto optionalText = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    PosCheckoutOutcome outcome;
    try {
        outcome.invoice = co_await checkoutSale(optionalText(checkout.customerPhone), checkout.customerName,
                                                optionalText(checkout.note), checkout.userId, checkout.paidAmount);
    } catch (const std::exception& e) {
        outcome.failure = errorText(e);
    }
    if (!self) co_return outcome;
    // The state's message wins over a caught one. When another checkout is running, both are
    // empty, and the outcome carries neither an invoice nor a failure.
    outcome.failure = m_state.errorMessage.value_or(outcome.failure);
    if (!outcome.failure.isEmpty()) outcome.invoice.reset();
    if (!outcome.invoice || !checkout.openCashDrawer) co_return outcome;
    const CashDrawerOpenResult drawer = co_await m_cashDrawer.openDrawer();
    // A drawer failure is reported beside the invoice, since the sale remains stored.
    if (!drawer.success) outcome.drawerFailure = drawer.message;
    co_return outcome;
}
