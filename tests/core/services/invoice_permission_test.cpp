/*
 * Checks which permission keys an invoice demands and when the prices on its lines must agree with
 * the catalogue. The tests build small invoices with the two helpers, install a set of permissions
 * in ShopContext and then call PermissionAccess, which decides from that shared state and not from
 * an argument. Permissions must therefore be in place before each check. A refusal arrives as
 * PermissionDenied, while an unknown invoice type raises InvalidArgumentError.
 */
#include "errors/tavlem_error.h"
#include "services/permission_access.h"
#include "services/permission_denied.h"
#include "services/shop_context.h"
#include "support/global_state.h"

#include <gtest/gtest.h>

namespace {

// An omitted actionType or tier stays nullopt, which lets a case leave the decision to the
// category alone.
CartItemModel line(const QString& productId, const QString& category, double price,
                   std::optional<QString> actionType = std::nullopt, std::optional<QString> tier = std::nullopt) {
    CartItemModel item;
    item.product.documentId = productId;
    item.product.categoryName = category;
    item.product.priceSell = price;
    item.quantity = 1;
    item.actionType = std::move(actionType);
    item.pricingTier = std::move(tier);
    return item;
}

// The amounts are taken as given and not added up from the items, so a case can set a debt or a
// cash refund independently of its lines.
InvoiceModel invoice(const QString& type, QList<CartItemModel> items = {}, double debt = 0, double paid = 0,
                     bool partial = false) {
    InvoiceModel model;
    model.invoiceType = type;
    model.items = std::move(items);
    model.debtAmount = debt;
    model.paidAmount = paid;
    model.partialPayment = partial;
    return model;
}

// The keys the invoice needs, found by granting one key at a time until it passes.
QStringList neededKeys(const InvoiceModel& model) {
    UserPermissions::Grants grants;
    QStringList needed;
    // Each refusal grants the missing key and tries again, so the list keeps the order in which
    // requireInvoice refuses. A wholesale sale on credit is refused for sale.create,
    // sale.wholesale and sale.credit, then passes on the fourth round. The bound of ten ends the
    // loop if a key is still refused after it was granted.
    for (int guard = 0; guard < 10; ++guard) {
        ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants));
        try {
            PermissionAccess::requireInvoice(model);
            return needed;
        } catch (const PermissionDenied& e) {
            needed << e.actionKey();
            grants.insert(e.actionKey(), true);
        }
    }
    return needed;
}

class InvoicePermissionTest : public ::testing::Test {
protected:
    // The permissions sit in a singleton that outlives the test, so without a reset one test's
    // grants could decide the next one's result.
    void TearDown() override { resetGlobalState(); }
};

} // namespace

TEST_F(InvoicePermissionTest, RequireInvoiceNeedsTheKeysOfTypeAndLines) {
    const auto goods = line("p1", "goods", 10);
    const auto wholesale = line("p2", "goods", 8, std::nullopt, QString("wholesale"));
    struct Case {
        const char* name;
        InvoiceModel model;
        QStringList keys;
    };
    // A debt of 0.00005 counts as rounding and needs no sale.credit, while 0.5 does, and so does a
    // partial payment without debt. Cash on a return needs return.cash whichever sign it has, as
    // -20 and 3 show. A sale made up of machine and wallet lines needs their own keys and not
    // sale.create, and a debt of 40 on a purchase adds no credit key.
    const Case cases[] = {
        {"sale, tiny debt", invoice("SALE", {goods, wholesale}, 0.00005), {"sale.create", "sale.wholesale"}},
        {"sale on credit", invoice("SALE", {goods, wholesale}, 0.5), {"sale.create", "sale.wholesale", "sale.credit"}},
        {"partial payment", invoice("SALE", {goods}, 0, 0, true), {"sale.create", "sale.credit"}},
        {"machine and wallet lines",
         invoice("SALE", {line("m", "pos", 5, QStringLiteral("شحن_رصيد")), line("w", "wallets", 5)}),
         {"home.machines", "home.wallets"}},
        {"return without cash", invoice("RETURN_SALE", {goods}), {"sale.return"}},
        {"return paid back", invoice("RETURN_SALE", {goods}, 0, -20), {"sale.return", "return.cash"}},
        {"purchase return", invoice("RETURN_PURCHASE", {}, 0, 3), {"purchase.return", "return.cash"}},
        {"expense", invoice("EXPENSE", {line("e", "goods", -5, QStringLiteral("مصروف_خصم"))}), {"home.expense"}},
        {"expense with a service line",
         invoice("EXPENSE", {line("s", "services", 5, QStringLiteral("بيع_خدمة"))}),
         {"home.expense", "home.services"}},
        {"purchase", invoice("PURCHASE", {goods}, 40), {"purchase.create"}},
        {"delivery", invoice("MAINTENANCE", {}, 40), {"maintenance.deliver"}},
        {"cash audit", invoice("CASH_AUDIT", {line("", QStringLiteral("جرد"), 3)}, 1500, 1497), {"home.audit"}},
        {"empty transaction", invoice("TRANSACTION"), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(neededKeys(c.model), c.keys) << c.name;
}

// Full access is installed, so the refusal can't come from a missing permission. The lower-case
// "sale" shows that types are matched with their case.
TEST_F(InvoicePermissionTest, UnknownInvoiceTypeIsRefused) {
    for (const char* type : {"", "sale", "REFUND"}) {
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        EXPECT_THROW(PermissionAccess::requireInvoice(invoice(type)), InvalidArgumentError) << type;
    }
}

TEST_F(InvoicePermissionTest, CatalogPricesHoldWithoutPriceEditing) {
    ProductModel cheap;
    cheap.documentId = "p1";
    cheap.priceSell = 10;
    cheap.priceWholesale = 8;
    ProductModel plain;
    plain.documentId = "p2";
    plain.priceSell = 5;
    const QList<ProductModel> catalog{cheap, plain};
    struct Case {
        const char* name;
        CartItemModel line;
        bool accepted;
    };
    // Prices are compared with a small tolerance: 10.00005 passes for 10, but 9.5 doesn't. A
    // wholesale line is held to priceWholesale, so 8 passes and the retail 10 is refused; p2 sets
    // no wholesale price and falls back to its sell price of 5. Service, wallet and machine lines
    // carry free prices and needn't be in the catalogue.
    const Case cases[] = {
        {"retail at catalogue price", line("p1", "goods", 10.00005), true},
        {"retail changed", line("p1", "goods", 9.5), false},
        {"wholesale at wholesale price", line("p1", "goods", 8, std::nullopt, QString("wholesale")), true},
        {"wholesale at sell price", line("p1", "goods", 10, std::nullopt, QString("wholesale")), false},
        {"wholesale without one", line("p2", "goods", 5, std::nullopt, QString("wholesale")), true},
        {"product not in catalogue", line("p9", "goods", 5), false},
        {"service at any price", line("s", "goods", 77, QStringLiteral("بيع_خدمة")), true},
        {"wallet at any price", line("w", "wallets", 77), true},
        {"machine at any price", line("m", "pos", 77), true},
    };
    // The user may create sales but has no grant to edit prices, which is the situation where the
    // comparison applies.
    ShopContext::instance().setPermissions(
        UserPermissions(true, false, false, false, false, false, UserPermissions::Grants{{"sale.create", true}}));
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(PermissionAccess::validateCatalogPrices(invoice("SALE", {c.line}), catalog)) << c.name;
        } else {
            try {
                PermissionAccess::validateCatalogPrices(invoice("SALE", {c.line}), catalog);
                // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave
                // the test.
                ADD_FAILURE() << c.name << " was accepted";
            } catch (const PermissionDenied& e) {
                EXPECT_EQ(e.message(), QStringLiteral("ليس لديك صلاحية: تغيير سعر البيع")) << c.name;
            }
        }
    }
    // A user who may change prices, and invoices other than sales, are not compared.
    EXPECT_NO_THROW(PermissionAccess::validateCatalogPrices(invoice("PURCHASE", {line("p9", "goods", 1)}), catalog));
    // Product p9 is missing from the catalogue and was refused above, so its passing here shows
    // that the comparison is skipped.
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    EXPECT_NO_THROW(PermissionAccess::validateCatalogPrices(invoice("SALE", {line("p9", "goods", 1)}), catalog));
}
