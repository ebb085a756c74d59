/*
 * Pins down how PermissionAccess answers in its different forms: can and any reply silently, check
 * and checkAny also tell the user, and require and requireAny throw PermissionDenied. Each test
 * installs permissions in ShopContext through the fixture, calls these forms and compares the
 * collected notices or the key carried by the exception. The label in the message comes from a
 * catalogue of keys.
 */
#include "services/permission_access.h"
#include "services/permission_denied.h"
#include "services/shop_context.h"
#include "support/global_state.h"

#include <gtest/gtest.h>

namespace {

// Installs the given permissions and collects the refusal notices shown meanwhile.
class PermissionAccessTest : public ::testing::Test {
protected:
    void use(const UserPermissions& permissions) { ShopContext::instance().setPermissions(permissions); }
    void SetUp() override {
        // The sink captures this fixture, so it must not be called after the fixture is destroyed.
        PermissionAccess::setDenialNoticeSink([this](const QString& message) { m_notices << message; });
    }
    void TearDown() override { resetGlobalState(); }
    QStringList m_notices;
};

QString denied(const QString& label) { return QStringLiteral("ليس لديك صلاحية: ") + label; }

} // namespace

TEST_F(PermissionAccessTest, DeniedTextNamesTheCatalogueLabel) {
    EXPECT_EQ(QString::fromUtf8(PermissionDenied("sale.credit").what()),
              denied(QStringLiteral("البيع الآجل والدفع الجزئي")));
    // This key gets the general wording for "this action" in place of a label of its own.
    EXPECT_EQ(PermissionDenied("cash.manage").message(), denied(QStringLiteral("تنفيذ هذا الإجراء")));
    EXPECT_EQ(PermissionDenied("sale.credit").actionKey(), "sale.credit");
}

TEST_F(PermissionAccessTest, FullAccessPassesEverything) {
    use(UserPermissions::fullAccess());
    EXPECT_TRUE(PermissionAccess::check("cash.manage"));
    EXPECT_NO_THROW(PermissionAccess::require("sale.price.edit"));
    // An amount has two decimals by default, and the third argument changes that: 3 with 0
    // decimals gives "3".
    EXPECT_EQ(PermissionAccess::money(87.5), "87.50");
    EXPECT_EQ(PermissionAccess::money(3, "data.cost.view", 0), "3");
    EXPECT_TRUE(m_notices.isEmpty());
}

TEST_F(PermissionAccessTest, LockedAccessRefusesAndTellsTheUser) {
    use(UserPermissions::lockedAccess());
    EXPECT_FALSE(PermissionAccess::can("sale.create"));
    EXPECT_TRUE(m_notices.isEmpty());
    // A refused amount is replaced by the word for "hidden" and doesn't throw, so a screen can
    // still be drawn.
    EXPECT_EQ(PermissionAccess::money(12.25), QStringLiteral("محجوب"));
    EXPECT_FALSE(PermissionAccess::check("sale.create"));
    // Exactly one notice is expected, which shows that can and money added none before check did.
    EXPECT_EQ(m_notices, QStringList({denied(QStringLiteral("بيع البضاعة وتأكيد الفواتير"))}));
    try {
        PermissionAccess::require("home.audit");
        FAIL() << "require passed";
    } catch (const PermissionDenied& e) {
        EXPECT_EQ(e.actionKey(), "home.audit");
    }
}

// Only statistics.ledger is granted, so a list passes as soon as it contains that key, even in
// second place. When a whole list is refused, its first key is reported, so callers should put the
// most telling key first. An empty list is refused.
TEST_F(PermissionAccessTest, AnyNamesTheFirstKeyOfTheList) {
    use(UserPermissions(true, false, false, false, false, true, UserPermissions::Grants{{"statistics.ledger", true}}));
    EXPECT_TRUE(PermissionAccess::any({"statistics.profit", "statistics.ledger"}));
    EXPECT_FALSE(PermissionAccess::any({}));
    EXPECT_FALSE(PermissionAccess::checkAny({"statistics.profit", "statistics.overview"}));
    EXPECT_EQ(m_notices, QStringList({denied(QStringLiteral("مشاهدة الأرباح والتكاليف"))}));
    try {
        PermissionAccess::requireAny({"statistics.overview", "statistics.profit"});
        FAIL() << "requireAny passed";
    } catch (const PermissionDenied& e) {
        EXPECT_EQ(e.actionKey(), "statistics.overview");
    }
    EXPECT_NO_THROW(PermissionAccess::requireAny({"statistics.profit", "statistics.ledger"}));
}

TEST_F(PermissionAccessTest, LinePermissionPrefersTheActionType) {
    struct Case {
        QString category;
        QString actionType;
        QString key;
    };
    // The action type wins over the category: a "pos" line with the expense type needs
    // home.expense, not home.machines. The category decides for the "pos" line that has no type.
    // Categories are matched with their case, so "Wallets" falls through to sale.create.
    const Case cases[] = {
        {"services", QStringLiteral("بيع_خدمة"), "home.services"},
        {"wallets", QStringLiteral("شحن_رصيد"), "home.wallets"},
        {"pos", QStringLiteral("مصروف_خصم"), "home.expense"},
        {"goods", QStringLiteral("خصم_فاتورة"), "home.discount"},
        {"pos", "", "home.machines"},
        {"goods", QStringLiteral("بيع_بضاعة"), "sale.create"},
        {"Wallets", "", "sale.create"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PermissionAccess::linePermission(c.category, c.actionType), c.key) << c.key.toStdString();
}
