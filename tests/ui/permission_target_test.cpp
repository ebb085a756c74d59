#include "services/shop_context.h"
#include "support/temp_app_dir.h"
#include "ui/widgets/permission_target.h"
#include "ui/widgets/view_only_control.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

UserPermissions homeWith(const QStringList& actions) {
    UserPermissions p = UserPermissions::lockedAccess();
    for (const QString& action : actions) p = p.copyWithAction(action, true);
    return p;
}

TEST(PermissionTargetTest, ControlsHideOrFreezeByTheirTargetIdAndFollowRightsLive) {
    struct Case {
        const char* id;
        QStringList allowed;
        bool shown;
        bool viewOnly;
    };
    const Case cases[] = {
        {"home.expense", {}, false, false},
        {"home.expense", {"home.discount"}, true, false},
        {"confirm.partial", {"sale.credit"}, true, false},
        {"sale.price", {}, true, true},
        {"sale.price", {"sale.price.edit"}, true, false},
        {"help.only.target", {}, true, false},
    };
    for (const Case& c : cases) {
        ShopContext::instance().setPermissions(homeWith(c.allowed));
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* control = new QLineEdit(&page);
        column->addWidget(control);
        PermissionTarget::attach(control, QString::fromLatin1(c.id));
        page.show();
        EXPECT_EQ(control->isVisible(), c.shown) << c.id;
        EXPECT_EQ(ViewOnlyControl::isViewOnly(control), c.viewOnly) << c.id;
    }

    // Granting the action while the page is open takes effect at once.
    ShopContext::instance().setPermissions(homeWith({}));
    QWidget page;
    auto* price = new QLineEdit(&page);
    auto* expense = new QLineEdit(&page);
    PermissionTarget::attach(price, "sale.price");
    PermissionTarget::attach(expense, "home.expense");
    page.show();
    ShopContext::instance().setPermissions(homeWith({"sale.price.edit", "home.expense"}));
    EXPECT_FALSE(ViewOnlyControl::isViewOnly(price));
    EXPECT_TRUE(expense->isVisible());
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    EXPECT_FALSE(ViewOnlyControl::isViewOnly(price));
}

}  // namespace
