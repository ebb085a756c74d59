/*
 * Checks that a control attached to a target id is hidden, frozen or left open by the rights of
 * the shop published on its window. The rights sit in the ShopContext singleton, which outlives a
 * test, so each test sets its own before it builds a control. Later setPermissions calls must
 * reach controls that already stand in a window. Hiding is read from the widget and freezing from
 * ViewOnlyControl, because a control without its right may stay visible but closed to input.
 */
#include "ui/widgets/permission_target.h"
#include "services/shop_context.h"
#include "support/temp_app_dir.h"
#include "ui/widgets/view_only_control.h"
#include "ui/window/window_services.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>

namespace {

// Starts from locked access and adds one grant at a time. copyWithAction returns a changed copy,
// so the result has to be assigned back; an empty list gives plain locked access.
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
    // Without a grant, home.expense disappears while sale.price stays visible but frozen, and an
    // id that needs no right stays open. Rows expecting a hidden control despite a grant prove
    // that an unrelated action does not open it.
    const Case cases[] = {
        {"home.expense", {}, false, false},
        {"home.expense", {"home.discount"}, true, false},
        {"confirm.partial", {"sale.credit"}, true, false},
        {"sale.price", {}, true, true},
        {"sale.price", {"sale.price.edit"}, true, false},
        {"help.only.target", {}, true, false},
        // Ids sharing no row: one action may open several controls.
        {"statistics.inventory", {"statistics.order"}, true, false},
        {"detail.request", {"statistics.order"}, true, false},
        {"statistics.stagnant", {"statistics.order"}, false, false},
        {"home.extra", {"home.services"}, true, false},
        {"home.confirm", {"home.services"}, true, false},
        {"home.expense", {"home.services"}, false, false},
        // Composite keys: any member grant opens the control.
        {"sale.cost", {"maintenance.cost.view"}, true, false},
        {"sale.cost", {"home.print"}, false, false},
        {"liquidity.drawer", {"home.balances.view"}, true, false},
    };
    for (const Case& c : cases) {
        ShopContext::instance().setPermissions(homeWith(c.allowed));
        QWidget page;
        WindowServices::publish(&page, {.shop = &ShopContext::instance()});
        auto* column = new QVBoxLayout(&page);
        auto* control = new QLineEdit(&page);
        column->addWidget(control);
        PermissionTarget::attach(control, QString::fromLatin1(c.id));
        // isVisible is true only when the parents are shown too, so the page must be shown before
        // the check.
        page.show();
        EXPECT_EQ(control->isVisible(), c.shown) << c.id;
        EXPECT_EQ(ViewOnlyControl::isViewOnly(control), c.viewOnly) << c.id;
    }

    // Granting the action while the page is open takes effect at once.
    ShopContext::instance().setPermissions(homeWith({}));
    QWidget page;
    WindowServices::publish(&page, {.shop = &ShopContext::instance()});
    auto* price = new QLineEdit(&page);
    auto* expense = new QLineEdit(&page);
    PermissionTarget::attach(price, "sale.price");
    PermissionTarget::attach(expense, "home.expense");
    page.show();
    // The table opened home.expense through home.discount; here its own key does it. No control is
    // attached again, so the change has to come from the rights alone.
    ShopContext::instance().setPermissions(homeWith({"sale.price.edit", "home.expense"}));
    EXPECT_FALSE(ViewOnlyControl::isViewOnly(price));
    EXPECT_TRUE(expense->isVisible());
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    EXPECT_FALSE(ViewOnlyControl::isViewOnly(price));
}

TEST(PermissionTargetTest, AdministratorSeesEveryTargetAndWithdrawnRightsHideThemAgain) {
    const QStringList ids = {"statistics.gross", "home.balances", "menu.EDIT", "liquidity.wallets",
                             "product.count",    "form.deposit",  "tx.delete", "inventory.warehouses"};
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    QWidget page;
    WindowServices::publish(&page, {.shop = &ShopContext::instance()});
    auto* column = new QVBoxLayout(&page);
    QList<QLineEdit*> controls;
    for (const QString& id : ids) {
        controls << new QLineEdit(&page);
        column->addWidget(controls.last());
        PermissionTarget::attach(controls.last(), id);
    }
    page.show();
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(controls[i]->isVisible()) << ids[i].toStdString();
        EXPECT_FALSE(ViewOnlyControl::isViewOnly(controls[i])) << ids[i].toStdString();
    }
    ShopContext::instance().setPermissions(UserPermissions::lockedAccess());
    for (int i = 0; i < ids.size(); ++i) {
        // With locked rights, a target that has an edit action stays visible and frozen, and one
        // without is hidden. One flag therefore gives both expected values, whatever ids are put
        // in the list.
        const bool viewOnly = !PermissionTarget::actionToEdit(ids[i]).isEmpty();
        EXPECT_EQ(controls[i]->isVisible(), viewOnly) << ids[i].toStdString();
        EXPECT_EQ(ViewOnlyControl::isViewOnly(controls[i]), viewOnly) << ids[i].toStdString();
    }
}

// Controls are built before they lie in their window (a sheet's content, a
// page made for a stack): each follows the shop of the window it ends up in,
// hidden before it is first drawn there.
TEST(PermissionTargetTest, AControlBuiltOutsideItsWindowFollowsThatWindowsShopOnceItLiesThere) {
    ShopContext::instance().setPermissions(homeWith({}));
    QWidget window;
    WindowServices::publish(&window, {.shop = &ShopContext::instance()});
    auto* column = new QVBoxLayout(&window);
    // The window is already on screen and empty, so the controls below join it late.
    window.show();
    struct Case {
        const char* how;
        std::function<void(QWidget* content)> place;
    };
    const Case cases[] = {
        {"placed itself", [column](QWidget* content) { column->addWidget(content); }},
        {"inside content placed later",
         [column](QWidget* control) {
             auto* content = new QWidget;
             (new QVBoxLayout(content))->addWidget(control);
             column->addWidget(content);
         }},
    };
    for (const Case& c : cases) {
        // Created without a parent, it has no window whose shop it could follow yet; the layout
        // gives it a parent when it is placed.
        auto* expense = new QLineEdit;
        PermissionTarget::attach(expense, "home.expense");
        c.place(expense);
        // A layout shows a widget added to a visible parent through a queued call, so events must
        // run before its state is read.
        processEvents();
        // isHidden tells of the control itself; isVisible would also be false under a parent that
        // is not shown.
        EXPECT_TRUE(expense->isHidden()) << c.how;
        ShopContext::instance().setPermissions(homeWith({"home.expense"}));
        EXPECT_TRUE(expense->isVisible()) << c.how << ": the rights of that shop, live";
        // Takes the grant back, or the next case would find its control already open.
        ShopContext::instance().setPermissions(homeWith({}));
    }
}

} // namespace
