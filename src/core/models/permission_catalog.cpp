/*
 * Holds the fixed list of permission pages with their actions, and answers lookups by action or
 * page key. The list is built once on first use. A second table, derived from it, maps each action
 * key to its page and label, so pageForAction and labelFor need no scan. Both live in
 * function-local statics that are not changed after they are built, which is why references and
 * pointers into them can be handed out.
 */
#include "models/permission_catalog.h"

#include <QHash>

namespace {

// Each page gives its key, its label and its actions as key and label pairs. An action belongs to
// the page it is listed under, whatever its prefix says: "sale.create" is under "home" but
// "sale.return" under "history", and "resources.charge" is under "inv" but
// "resources.balance.edit" under "stats". Moving a line to another page therefore changes what
// pageForAction returns, and changing a key makes lookups by the old one fail.
QList<PermissionPage> buildPages() {
    return {
        {"home",
         QStringLiteral("الرئيسية"),
         {{"sale.create", QStringLiteral("بيع البضاعة وتأكيد الفواتير")},
          {"sale.credit", QStringLiteral("البيع الآجل والدفع الجزئي")},
          {"sale.wholesale", QStringLiteral("البيع بسعر الجملة")},
          {"sale.price.edit", QStringLiteral("تغيير سعر البيع")},
          {"home.cost.view", QStringLiteral("مشاهدة سعر الشراء")},
          {"home.machines", QStringLiteral("تنفيذ عمليات الماكينات")},
          {"home.wallets", QStringLiteral("تنفيذ عمليات المحافظ")},
          {"home.services", QStringLiteral("إضافة الخدمات والبنود")},
          {"home.discount", QStringLiteral("منح الخصومات")},
          {"home.expense", QStringLiteral("تسجيل المصروفات")},
          {"home.balances.view", QStringLiteral("مشاهدة أرصدة الحسابات")},
          {"home.audit", QStringLiteral("إجراء الجرد وحفظ التقرير")},
          {"home.print", QStringLiteral("طباعة الفواتير")}}},
        {"history",
         QStringLiteral("سجل"),
         {{"sale.return", QStringLiteral("مرتجعات البيع")},
          {"purchase.return", QStringLiteral("مرتجعات الشراء")},
          {"expense.return", QStringLiteral("مرتجعات المصروفات")},
          {"return.cash", QStringLiteral("صرف مبلغ المرتجع نقدًا")},
          {"history.audit.view", QStringLiteral("مشاهدة تقارير الجرد")},
          {"history.print", QStringLiteral("إعادة طباعة المستندات")}}},
        {"maint",
         QStringLiteral("صيانة"),
         {{"maintenance.create", QStringLiteral("إضافة جهاز")},
          {"maintenance.cost.view", QStringLiteral("مشاهدة تكلفة قطع الغيار")},
          {"maintenance.update", QStringLiteral("تعديل بيانات الجهاز")},
          {"maintenance.price.edit", QStringLiteral("تحديد تكلفة الصيانة وتعديلها")},
          {"maintenance.collect", QStringLiteral("تسجيل العربون والتحصيل")},
          {"maintenance.parts.add", QStringLiteral("إضافة قطع الغيار من المخزون")},
          {"maintenance.parts.remove", QStringLiteral("إزالة قطع الغيار المستخدمة")},
          {"maintenance.status", QStringLiteral("تغيير حالة الجهاز")},
          {"maintenance.deliver", QStringLiteral("تسليم الجهاز")},
          {"maintenance.delete", QStringLiteral("حذف جهاز من الصيانة")},
          {"maintenance.archive.view", QStringLiteral("مشاهدة الأرشيف")},
          {"maintenance.archive.edit", QStringLiteral("تعديل عملية مؤرشفة")},
          {"maintenance.archive.delete", QStringLiteral("حذف عملية مؤرشفة")},
          {"maintenance.print", QStringLiteral("طباعة الإيصالات والملصقات والتقارير")}}},
        {"inv",
         QStringLiteral("المخزون"),
         {{"inventory.cost.view", QStringLiteral("مشاهدة أسعار الشراء وقيمة المخزون")},
          {"category.create", QStringLiteral("إضافة الأقسام")},
          {"category.update", QStringLiteral("تعديل الأقسام")},
          {"category.delete", QStringLiteral("حذف الأقسام")},
          {"product.create", QStringLiteral("إضافة الأصناف")},
          {"product.update", QStringLiteral("تعديل بيانات الأصناف وأسعارها")},
          {"product.delete", QStringLiteral("حذف الأصناف")},
          {"purchase.create", QStringLiteral("تسجيل فواتير الشراء")},
          {"inventory.count", QStringLiteral("جرد المخزون وتعديل الكميات")},
          {"warehouse.manage", QStringLiteral("إدارة المخازن")},
          {"warehouse.transfer", QStringLiteral("نقل البضاعة بين المخازن")},
          {"resources.manage", QStringLiteral("إدارة بيانات المحافظ والماكينات")},
          {"resources.charge", QStringLiteral("شحن المحافظ والماكينات")},
          {"barcode.print", QStringLiteral("طباعة الباركود")},
          {"inventory.export", QStringLiteral("تصدير تقارير المخزون")}}},
        {"trans",
         QStringLiteral("معاملات"),
         {{"customer.create", QStringLiteral("إضافة حساب")},
          {"customer.update", QStringLiteral("تعديل بيانات الحساب")},
          {"customer.delete", QStringLiteral("حذف الحساب")},
          {"transaction.receive", QStringLiteral("تسجيل أخذت منه")},
          {"transaction.pay", QStringLiteral("تسجيل أعطيت له")},
          {"transaction.update", QStringLiteral("تعديل المعاملات")},
          {"transaction.delete", QStringLiteral("حذف المعاملات")},
          {"transaction.archive", QStringLiteral("أرشفة الفواتير")},
          {"installment.create", QStringLiteral("إنشاء عملية تقسيط")},
          {"installment.update", QStringLiteral("تعديل عملية تقسيط")},
          {"installment.delete", QStringLiteral("حذف عملية تقسيط")},
          {"installment.collect", QStringLiteral("تحصيل الأقساط")},
          {"transactions.export", QStringLiteral("طباعة وتصدير كشوف الحساب")}}},
        {"stats",
         QStringLiteral("إحصاء"),
         {{"statistics.overview", QStringLiteral("مشاهدة ملخص الأداء والمبيعات")},
          {"statistics.profit", QStringLiteral("مشاهدة الأرباح والتكاليف")},
          {"statistics.inventory", QStringLiteral("مشاهدة إحصاءات المخزون وقيمته")},
          {"statistics.maintenance", QStringLiteral("مشاهدة إحصاءات الصيانة")},
          {"statistics.balances", QStringLiteral("مشاهدة السيولة والأرصدة")},
          {"statistics.ledger", QStringLiteral("مشاهدة سجل الحركات")},
          {"statistics.export", QStringLiteral("طباعة وتصدير التقارير")},
          {"statistics.order", QStringLiteral("إعداد طلبات البضاعة")},
          {"statistics.reorder", QStringLiteral("تعديل حدود إعادة الطلب")},
          {"cash.adjust", QStringLiteral("تعديل رصيد الدرج")},
          {"cash.transfer", QStringLiteral("التحويل بين الحسابات")},
          {"treasury.manage", QStringLiteral("إدارة الخزائن")},
          {"resources.balance.edit", QStringLiteral("تعديل أرصدة المحافظ والماكينات")}}},
    };
}

// Action key -> (page key, label) of its first appearance in catalogue order.
const QHash<QString, std::pair<QString, QString>>& actionIndex() {
    // Filled by a lambda that runs on the first call only. It calls pages(), so the list is built
    // before the index; pages() must not use this index in turn, or the two initialisations would
    // wait on each other.
    static const QHash<QString, std::pair<QString, QString>> index = [] {
        QHash<QString, std::pair<QString, QString>> result;
        // Walks pages and actions in listed order and skips keys already present. No key is listed
        // twice at present; if one were, its first page and label would win, and without the check
        // the last would.
        for (const auto& page : PermissionCatalog::pages())
            for (const auto& action : page.actions)
                if (!result.contains(action.key)) result.insert(action.key, {page.key, action.label});
        return result;
    }();
    return index;
}

} // namespace

const QList<PermissionPage>& PermissionCatalog::pages() {
    // C++ initialises a local static once even when several threads arrive together, so callers
    // share one list.
    static const QList<PermissionPage> pages = buildPages();
    return pages;
}

// Gives the key of the page, not its label: "sale.return" gives "history". Matching is exact, and
// an unknown action gives an empty text.
QString PermissionCatalog::pageForAction(const QString& actionKey) {
    const auto it = actionIndex().constFind(actionKey);
    // Both calls return the same static table, which makes the two iterators comparable.
    return it == actionIndex().constEnd() ? QString() : it->first;
}

// Callers must check for null before using the result. Passing on the empty key that pageForAction
// gives for an unknown action also ends in null, since no page has an empty key.
const PermissionPage* PermissionCatalog::page(const QString& pageKey) {
    // Iterates by reference so that the returned address is that of the element in the static
    // list; with a copy it would dangle once the loop ended. A plain scan is enough for this
    // handful of pages.
    for (const auto& page : pages())
        if (page.key == pageKey) return &page;
    return nullptr;
}

// For "sale.return" this is the label listed under "history".
QString PermissionCatalog::labelFor(const QString& actionKey) {
    const auto it = actionIndex().constFind(actionKey);
    // An unknown key gets a general wording instead of an empty text, so a message built from the
    // label still reads as a sentence. The result therefore cannot tell a caller whether the key
    // exists; an empty pageForAction does.
    return it == actionIndex().constEnd() ? QStringLiteral("تنفيذ هذا الإجراء") : it->second;
}
