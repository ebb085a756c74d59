/*
 * Maps dotted control ids to the actions that govern them and keeps one widget's visibility and
 * view-only state in step with the current permissions. attach() makes the target a child of the
 * control; the constructor and the event filter both lead to follow(), which looks up the shop for
 * the control and subscribes to its permission changes. The first lookup and the later signals end
 * in apply(), which reads the two tables and updates the control. The tables are shared between
 * targets and stay unchanged once built, while m_hidden holds the last decision of one target.
 */
#include "ui/widgets/permission_target.h"

#include "services/shop_context.h"
#include "ui/widgets/view_only_control.h"
#include "ui/window/window_services.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

namespace {
using namespace Qt::Literals::StringLiterals;

// The ids of a row share one list of alternatives: a single allowed action out of `actions` is
// enough to show them.
struct HideRow {
    QStringList ids;
    QStringList actions;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The lookup is exact and case-sensitive, and a new control is hidden by permission only once its
// id has a row here.
const QHash<QString, QStringList>& hideTable() {
    static const QHash<QString, QStringList> table = [] {
        const QList<HideRow> rows = {
            {{u"statistics.gross"_s, u"statistics.net"_s, u"statistics.margin"_s, u"statistics.sources"_s,
              u"statistics.trend"_s, u"statistics.quick"_s, u"statistics.ranking"_s, u"statistics.maintenanceMoney"_s,
              u"statistics.services"_s},
             {u"statistics.profit"_s}},
            {{u"statistics.inventory"_s}, {u"statistics.inventory"_s, u"statistics.order"_s, u"statistics.reorder"_s}},
            {{u"statistics.stagnant"_s}, {u"statistics.inventory"_s}},
            {{u"statistics.maintenance"_s}, {u"statistics.maintenance"_s}},
            {{u"statistics.balances"_s}, {u"statistics.balances"_s, u"cash.manage"_s}},
            {{u"statistics.options"_s}, {u"statistics.export"_s}},
            {{u"home.extra"_s}, {u"home.services"_s}},
            {{u"home.expense"_s}, {u"home.expense"_s, u"home.discount"_s}},
            {{u"home.confirm"_s},
             {u"sale.create"_s, u"home.wallets"_s, u"home.machines"_s, u"home.services"_s, u"home.expense"_s,
              u"home.discount"_s}},
            {{u"home.audit"_s}, {u"home.audit"_s}},
            {{u"home.balances"_s, u"home.safe"_s}, {u"home.balances.view"_s}},
            {{u"sale.cost"_s}, {u"data.cost.view"_s}},
            {{u"sale.pricing"_s}, {u"sale.wholesale"_s}},
            {{u"sale.balance"_s}, {u"data.balances.view"_s}},
            {{u"confirm.partial"_s}, {u"sale.credit"_s}},
            {{u"confirm.print"_s}, {u"home.print"_s}},
            {{u"history.detail.print"_s}, {u"history.print"_s}},
            {{u"history.detail.audit"_s}, {u"history.audit.view"_s}},
            {{u"history.refund.save"_s, u"history.detail.return"_s}, {u"sale.return"_s, u"purchase.return"_s}},
            {{u"maintenance.add"_s}, {u"maintenance.create"_s}},
            {{u"maintenance.archive"_s}, {u"maintenance.archive.view"_s}},
            {{u"maintenance.report"_s}, {u"maintenance.print"_s}},
            {{u"menu.ADD_PART"_s}, {u"maintenance.parts.add"_s}},
            {{u"menu.MANAGE_PARTS"_s}, {u"maintenance.parts.remove"_s}},
            {{u"menu.DELETE"_s}, {u"maintenance.delete"_s}},
            {{u"menu.DELIVER"_s}, {u"maintenance.deliver"_s}},
            {{u"menu.EDIT"_s}, {u"maintenance.update"_s, u"maintenance.price.edit"_s, u"maintenance.collect"_s}},
            {{u"menu.MARK_READY"_s, u"menu.MARK_REPAIRING"_s}, {u"maintenance.status"_s}},
            {{u"menu.PRINT_LABEL"_s, u"menu.RECEIPT"_s}, {u"maintenance.print"_s}},
            {{u"part.confirm"_s}, {u"maintenance.parts.add"_s}},
            {{u"form.save"_s},
             {u"maintenance.create"_s, u"maintenance.update"_s, u"maintenance.price.edit"_s, u"maintenance.collect"_s}},
            {{u"report.create"_s}, {u"maintenance.print"_s, u"inventory.export"_s}},
            {{u"inventory.add"_s},
             {u"category.create"_s, u"product.create"_s, u"purchase.create"_s, u"resources.manage"_s,
              u"resources.charge"_s}},
            {{u"inventory.report"_s}, {u"inventory.export"_s}},
            {{u"inventory.warehouses"_s}, {u"warehouse.manage"_s, u"warehouse.transfer"_s}},
            {{u"add.category.save"_s}, {u"category.create"_s}},
            {{u"add.purchase.cartAdd"_s, u"add.purchase.confirm"_s}, {u"purchase.create"_s}},
            {{u"add.machine.save"_s, u"add.wallet.save"_s}, {u"resources.manage"_s}},
            {{u"add.machine.confirm"_s, u"add.wallet.confirm"_s}, {u"resources.charge"_s}},
            {{u"product.buy"_s, u"add.purchase.buy"_s}, {u"data.cost.view"_s}},
            {{u"products.add"_s}, {u"product.create"_s}},
            {{u"product.save"_s}, {u"product.create"_s, u"product.update"_s}},
            {{u"productMenu.count"_s}, {u"inventory.count"_s}},
            {{u"productMenu.edit"_s}, {u"product.update"_s}},
            {{u"productMenu.delete"_s}, {u"product.delete"_s}},
            {{u"productMenu.print"_s}, {u"barcode.print"_s}},
            {{u"category.delete"_s}, {u"category.delete"_s}},
            {{u"category.save"_s}, {u"category.create"_s, u"category.update"_s}},
            {{u"review.confirm"_s}, {u"purchase.create"_s}},
            {{u"review.print"_s}, {u"barcode.print"_s}},
            {{u"transactions.addCustomer"_s}, {u"customer.create"_s}},
            {{u"transactions.addTransaction"_s}, {u"transaction.receive"_s, u"transaction.pay"_s}},
            {{u"transactions.pdf"_s}, {u"transactions.export"_s}},
            {{u"account.edit"_s}, {u"customer.update"_s}},
            {{u"account.delete"_s}, {u"customer.delete"_s}},
            {{u"customer.save"_s}, {u"customer.create"_s, u"customer.update"_s}},
            {{u"tx.gave"_s}, {u"transaction.pay"_s, u"transaction.update"_s}},
            {{u"tx.received"_s}, {u"transaction.receive"_s, u"transaction.update"_s}},
            {{u"tx.save"_s}, {u"transaction.receive"_s, u"transaction.pay"_s, u"transaction.update"_s}},
            {{u"tx.delete"_s}, {u"transaction.delete"_s}},
            {{u"statement.add"_s}, {u"transaction.receive"_s, u"transaction.pay"_s}},
            {{u"statement.archive"_s, u"archive.save"_s}, {u"transaction.archive"_s}},
            {{u"statement.pdf"_s, u"statementPdf.open"_s, u"invoice.print"_s}, {u"transactions.export"_s}},
            {{u"statistics.ledgerModes"_s, u"statistics.ledgerFilters"_s, u"statistics.ledgerTable"_s},
             {u"statistics.ledger"_s}},
            {{u"detail.request"_s}, {u"statistics.order"_s}},
            {{u"liquidity.set"_s}, {u"cash.adjust"_s}},
            {{u"liquidity.drawer"_s}, {u"cash.adjust"_s, u"data.balances.view"_s}},
            {{u"liquidity.moves"_s}, {u"cash.transfer"_s}},
            {{u"liquidity.treasuries"_s}, {u"treasury.manage"_s, u"cash.transfer"_s}},
            {{u"liquidity.wallets"_s, u"liquidity.machines"_s}, {u"resources.balance.edit"_s}},
        };
        QHash<QString, QStringList> map;
        // Flattens the rows to one entry per id, so home.balances and home.safe each lead to
        // home.balances.view. insert() replaces an existing key: an id placed in two rows would
        // keep just the later row's actions, not both lists together.
        for (const HideRow& row : rows)
            for (const QString& id : row.ids) map.insert(id, row.actions);
        return map;
    }();
    return table;
}

// One action per id, unlike the lists above. A control listed here stays visible without its
// action and is merely frozen.
const QHash<QString, QString>& viewOnlyTable() {
    static const QHash<QString, QString> table = {
        {u"sale.price"_s, u"sale.price.edit"_s},
        {u"form.price"_s, u"maintenance.price.edit"_s},
        {u"form.deposit"_s, u"maintenance.collect"_s},
        {u"product.count"_s, u"inventory.count"_s},
    };
    return table;
}
} // namespace

// value() answers an empty list for an unknown id, and apply() takes that as no restriction, so a
// mistyped id leaves its control shown whatever the permissions are.
QStringList PermissionTarget::actionsToShow(const QString& id) { return hideTable().value(id); }

QString PermissionTarget::actionToEdit(const QString& id) { return viewOnlyTable().value(id); }

// `control` must not be null, as the constructor calls through it. The control owns the result as
// its QObject parent, so callers may drop the pointer but must not delete the control's target
// through a second owner.
PermissionTarget* PermissionTarget::attach(QWidget* control, const QString& id) {
    return new PermissionTarget(control, id);
}

PermissionTarget::PermissionTarget(QWidget* control, const QString& id)
    : QObject(control), m_control(control), m_id(id) {
    // Installed before the first follow(): when no shop is found yet, these events are what brings
    // the target back to look again.
    control->installEventFilter(this);
    follow();
}

bool PermissionTarget::eventFilter(QObject* watched, QEvent* event) {
    // ParentChange reaches only the widget whose own parent changed. When an ancestor is moved
    // into the window instead, the Show that follows is what catches it.
    if (watched == m_control && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) follow();
    // False lets the event go on to the control, which still has to handle it.
    return false;
}

void PermissionTarget::follow() {
    ShopContext* shop = WindowServices::shopOf(m_control);
    // Without a shop the last applied state stays. The same shop is skipped too: the control gets
    // a Show whenever its page opens again, and a second connection would run apply() twice for
    // one change.
    if (!shop || shop == m_shop) return;
    // Has to run while m_shop still names the old shop; otherwise that shop's signals would go on
    // changing the control. A shop already destroyed reads as null here, and Qt has dropped its
    // connections.
    if (m_shop) disconnect(m_shop, nullptr, this, nullptr);
    m_shop = shop;
    connect(m_shop, &ShopContext::permissionsChanged, this, &PermissionTarget::apply);
    // The signal tells of later changes only, so the present permissions are applied once by hand.
    apply(m_shop->permissions());
}

void PermissionTarget::apply(const UserPermissions& permissions) {
    if (!m_control) return;
    const QStringList show = actionsToShow(m_id);
    // none_of is true for an empty list, so without the isEmpty() test the unlisted ids would be
    // hidden. For liquidity.treasuries, cash.transfer alone makes none_of false and the control
    // shows; with neither treasury.manage nor cash.transfer it is hidden.
    const bool hidden = !show.isEmpty() && std::none_of(show.begin(), show.end(),
                                                        [&](const QString& a) { return permissions.allowsAction(a); });
    // Visibility is touched only when the decision flips. m_hidden starts false, so a control that
    // is allowed from the start keeps the visibility its page gave it.
    if (hidden != m_hidden) {
        m_hidden = hidden;
        m_control->setVisible(!hidden);
    }
    const QString edit = actionToEdit(m_id);
    // Runs on each apply, with false as well, so that a right granted later lifts the freeze. No
    // id is in both tables now; `!hidden` counts only for one that is.
    ViewOnlyControl::setViewOnly(m_control, !hidden && !edit.isEmpty() && !permissions.allowsAction(edit));
}
