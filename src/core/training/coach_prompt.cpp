/*
 * Works out one instruction for the current training task from the training record, the open page
 * and drawer, and questions about which guided targets are on screen. Both public functions lead
 * to a short-lived Plan whose run() settles the cases that cut across tasks and then hands over to
 * the method for the task. The longer methods test the innermost form or list first and work
 * outwards, falling back on goTo(), stepBack() or kLost when nothing nearer is mounted. Nothing is
 * remembered between calls, so the order of the tests alone decides which instruction wins.
 */
#include "training/coach_prompt.h"

#include "training/real_first_use_controller.h"

#include <QHash>

namespace {
using Task = TrainingTask;

// Last resort, shown without an arrow. It asks the user to close the window or go back a page,
// which fits a screen where no known target was found.
const QString kLost = QStringLiteral("أغلق النافذة الحالية أو ارجع للصفحة السابقة لاستكمال المهمة.");

// The id is not checked here. A caller that has not tested it relies on a neighbouring target as
// evidence: product() points at product.save because product.name is mounted.
CoachPrompt at(const QString& id, const QString& message) { return {id, message}; }
CoachPrompt say(const QString& message) { return {std::nullopt, message}; }

// A page without an entry is shown by its raw id, so the sentence built around it is still
// complete.
QString pageLabel(const QString& page) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("home"), QStringLiteral("الرئيسية")},
        {QStringLiteral("inventory"), QStringLiteral("المخزون")},
        {QStringLiteral("transactions"), QStringLiteral("معاملات")},
        {QStringLiteral("history"), QStringLiteral("السجل")},
        {QStringLiteral("statistics"), QStringLiteral("إحصاء")},
        {QStringLiteral("maintenance"), QStringLiteral("صيانة")},
    };
    return labels.value(page, page);
}

// Keeps references, not copies, so a Plan must not outlive the state, the training record or the
// screen it was built from.
class Plan {
public:
    Plan(const CoachState& state, const CoachScreen& screen) : s(state), t(state.training), screen(screen) {}

    CoachPrompt run() const;

private:
    // Calling an empty std::function throws, so the callback is tested first; without one, every
    // target counts as absent.
    bool mounted(const QString& id) const { return screen.mounted && screen.mounted(id); }
    // Without a callback each field reads as empty, which makes filled() false and keeps the plan
    // asking for input.
    QString text(const QString& id) const { return screen.text ? screen.text(id) : QString(); }
    // Means that some text is there, not that it is valid: "0" counts as filled. The sale price is
    // the one field that also gets a numeric test, in saleBeforeSaving().
    bool filled(const QString& id) const { return !text(id).isEmpty(); }

    // The way out when the task has no target on this screen: an arrow to the back button if there
    // is one, otherwise the kLost card without an arrow.
    CoachPrompt stepBack() const {
        if (mounted(QStringLiteral("coach.back")))
            return at(QStringLiteral("coach.back"),
                      QStringLiteral("ارجع خطوة للصفحة السابقة، ثم اتبع السهم إلى المهمة الحالية."));
        return say(kLost);
    }
    // Leads to a page through its tab in the bottom bar; "inventory" is looked up as
    // coach.nav.inventory.
    CoachPrompt goTo(const QString& page) const {
        const QString nav = QStringLiteral("coach.nav.") + page;
        if (mounted(nav)) return at(nav, QStringLiteral("اذهب إلى صفحة %1 من الشريط السفلي.").arg(pageLabel(page)));
        // The menu button is on screen but the page's tab is not, which is taken as a missing
        // permission. No tap can help then, so the card has no arrow. With neither of them
        // mounted, another page is assumed to cover the bar and the user is sent back.
        if (mounted(QStringLiteral("coach.menu")))
            return say(QStringLiteral("تحتاج إلى صلاحية فتح صفحة %1. يمكنك إيقاف المهام ومراجعة مالك المحل.")
                           .arg(pageLabel(page)));
        return stepBack();
    }

    CoachPrompt google() const;
    CoachPrompt review() const;
    CoachPrompt maintenance() const;
    CoachPrompt product() const;
    CoachPrompt opening() const;
    CoachPrompt customerOrDebt() const;
    CoachPrompt saleBeforeSaving() const;
    CoachPrompt saleAfterSaving() const;
    CoachPrompt addSheet() const;

    const CoachState& s;
    const FirstUseTraining& t;
    const CoachScreen& screen;
};

// Order matters here. A finished task shows its own message whatever is on screen, then come the
// open side drawer and two choices that must win over the form of their task, and last the method
// for the task itself.
CoachPrompt Plan::run() const {
    const Task task = t.task();
    if (t.taskDone()) return say(t.message);
    // The sign-in task is left out because its target, coach.login, is looked for with the drawer
    // open; asking to close the drawer would send the user in circles with google().
    if (s.drawerOpen && task != Task::google && mounted(QStringLiteral("coach.drawer.close")))
        return at(QStringLiteral("coach.drawer.close"),
                  QStringLiteral("أغلق القائمة الجانبية ثم اتبع السهم لاستكمال المهمة الحالية."));
    // Built for every task but used for purchases alone. It names the option for the category
    // recorded earlier, and is tested ahead of addSheet() so that the option wins over the form
    // fields while it is mounted.
    const QString purchaseCategory = QStringLiteral("coach.purchase.category.") + t.ref(QStringLiteral("categoryName"));
    if (task == Task::purchase && mounted(purchaseCategory))
        return at(purchaseCategory,
                  QStringLiteral("اختر قسم %1 الذي أضفته.").arg(t.ref(QStringLiteral("categoryName"))));
    // Both funding tasks share this payment choice. The arrow rests on cash, while the text leaves
    // the user free to choose deferred payment. Tested later, it would lose to the field checks in
    // addSheet().
    if ((task == Task::walletFunding || task == Task::machineFunding) && mounted(QStringLiteral("coach.payment.cash")))
        return at(QStringLiteral("coach.payment.cash"),
                  QStringLiteral("اختر نقدي إذا سددت الآن، أو آجل إذا بقي المبلغ مستحقًا للمندوب، وفق عمليتك الفعلية."));
    // There is no default label, so a compiler that checks enum switches can warn when a new task
    // has no case. The return after the switch covers a value that matches none.
    switch (task) {
    case Task::google:
        return google();
    case Task::review:
        return review();
    case Task::maintenance:
        return maintenance();
    case Task::product:
        return product();
    case Task::opening:
        return opening();
    case Task::customer:
    case Task::debt:
        return customerOrDebt();
    case Task::fullSale:
    case Task::partialSale:
        // Saving the invoice splits both sale tasks in two: first building and paying for the
        // cart, then looking at what the sale recorded.
        return t.saleSaved ? saleAfterSaving() : saleBeforeSaving();
    case Task::category:
    case Task::wallet:
    case Task::machine:
    case Task::purchase:
    case Task::walletFunding:
    case Task::machineFunding:
        return addSheet();
    }
    return say(kLost);
}

// Goes through the side drawer: the menu button while it is closed, the sign-in entry once it is
// open.
CoachPrompt Plan::google() const {
    if (s.drawerOpen && mounted(QStringLiteral("coach.login")))
        return at(QStringLiteral("coach.login"),
                  QStringLiteral("اختر تسجيل الدخول بحساب جوجل وأكمل خطوات اختيار حسابك."));
    // The drawer is open but has no sign-in entry. The text explains that sign-in belongs to the
    // shop owner, and there is nothing to point at.
    if (s.drawerOpen)
        return say(QStringLiteral("تسجيل جوجل متاح لمالك المحل. يمكنك إيقاف المهام ومراجعة حساب المالك."));
    if (mounted(QStringLiteral("coach.menu")))
        return at(QStringLiteral("coach.menu"),
                  QStringLiteral("افتح القائمة الجانبية، ثم اختر تسجيل الدخول بحساب جوجل."));
    return stepBack();
}

// Visits the pages in the listed order and stops at the first one not yet viewed. With only
// "history" viewed, the next prompt leads to "transactions". Once all three are viewed, nothing is
// left to point at.
CoachPrompt Plan::review() const {
    for (const QString& page :
         {QStringLiteral("history"), QStringLiteral("transactions"), QStringLiteral("statistics")})
        if (!t.viewed.contains(page)) return goTo(page);
    return say(kLost);
}

// Shows the current step of the walk-through when its target is on screen. Otherwise it brings the
// user to the side where the step lives, since some steps explain the page and others the intake
// form.
CoachPrompt Plan::maintenance() const {
    const FirstUseMaintenanceStep& step = t.currentMaintenanceStep();
    if (mounted(step.id)) return at(step.id, step.title + QLatin1Char('\n') + step.body);
    // The step belongs to the form, but its target is not showing and the add button is, so the
    // form has to be opened first. Saving a device is not required.
    if (step.inForm() && mounted(QStringLiteral("maintenance.add")))
        return at(
            QStringLiteral("maintenance.add"),
            QStringLiteral(
                "اضغط إضافة جهاز لفتح نموذج الاستلام الحقيقي والتعرف على حقوله. يمكنك إكمال الشرح دون حفظ جهاز."));
    // The opposite case: the step explains the page while the form is still open, so the form must
    // be closed before its target can be pointed at.
    if (!step.inForm() && mounted(QStringLiteral("coach.maintenance.close")))
        return at(
            QStringLiteral("coach.maintenance.close"),
            QStringLiteral(
                "أغلق نموذج الاستلام من × للعودة إلى الصفحة وشرح متابعة الإصلاح والتسليم. إذا أدخلت بيانات لجهاز فعلي، يمكنك حفظه أولًا حسب حاجتك."));
    if (s.page != QStringLiteral("maintenance")) return goTo(QStringLiteral("maintenance"));
    return stepBack();
}

// Reads from the inside out: the product form, the add button, the category tile, the goods tab,
// and finally the inventory page.
CoachPrompt Plan::product() const {
    if (mounted(QStringLiteral("product.name"))) {
        // The fields the coach insists on, in the order it asks for them. The arrow moves to the
        // first empty one: with name and count typed, it rests on product.buy. Category, group and
        // barcode are optional and so are not listed.
        const std::pair<QString, QString> fields[] = {
            {QStringLiteral("product.name"), QStringLiteral("اسم المنتج")},
            {QStringLiteral("product.count"), QStringLiteral("الكمية الفعلية الحالية")},
            {QStringLiteral("product.buy"), QStringLiteral("سعر الشراء")},
            {QStringLiteral("product.sell"), QStringLiteral("سعر البيع")},
        };
        for (const auto& [id, field] : fields)
            if (!filled(id))
                return at(
                    id, QStringLiteral("أكمل %1. يمكنك ترك التصنيف والمجموعة والباركود إن لم تحتجها الآن.").arg(field));
        return at(QStringLiteral("product.save"),
                  QStringLiteral("راجع بيانات المنتج ثم اضغط حفظ. لا تضف كمية ستكررها في فاتورة شراء."));
    }
    if (mounted(QStringLiteral("products.add")))
        return at(QStringLiteral("products.add"), QStringLiteral("اضغط (+) لإضافة منتج حقيقي داخل القسم."));
    // The tile is found by the name recorded when the category was added, so the product goes into
    // the user's own category.
    const QString category = t.ref(QStringLiteral("categoryName"));
    if (mounted(QStringLiteral("coach.category.") + category))
        return at(QStringLiteral("coach.category.") + category,
                  QStringLiteral("افتح قسم «%1» الذي أضفته لتضع المنتج داخله.").arg(category));
    if (s.page != QStringLiteral("inventory")) return goTo(QStringLiteral("inventory"));
    if (mounted(QStringLiteral("coach.inventory.goods")))
        return at(QStringLiteral("coach.inventory.goods"),
                  QStringLiteral("اختر تبويب بضاعة، ثم افتح القسم الذي أضفته."));
    return stepBack();
}

CoachPrompt Plan::opening() const {
    if (!t.opening.contains(QStringLiteral("drawer")) && mounted(QStringLiteral("liquidity.set"))) {
        // The arrow goes to the button next to the field once an amount is typed. The text
        // stresses that this sets the final balance and does not add to it.
        if (filled(QStringLiteral("liquidity.set")))
            return at(QStringLiteral("coach.drawer.set"),
                      QStringLiteral("راجع المبلغ واضغط تعيين الرصيد. هذا تعيين للرصيد النهائي وليس إضافة فوقه."));
        return at(QStringLiteral("liquidity.set"), QStringLiteral("أدخل رصيد الدرج الفعلي عند بداية التسجيل."));
    }
    // Skips a kind already recorded. With "wallet" in t.opening the loop passes on to "machine";
    // with both there it ends without a prompt and the navigation below takes over.
    for (const QString& kind : {QStringLiteral("wallet"), QStringLiteral("machine")}) {
        if (t.opening.contains(kind)) continue;
        const bool wallet = kind == QStringLiteral("wallet");
        const QString name = t.refs.value(kind + QStringLiteral("Name"));
        const QString label = wallet ? QStringLiteral("المحفظة") : QStringLiteral("الماكينة");
        // Both values go into one arg() call, which fills the places in a single pass, so a name
        // that itself contains "%1" is left intact. Two chained calls would replace it.
        const QString balance = QStringLiteral("coach.%1.balance.%2").arg(kind, name);
        if (mounted(balance)) {
            // From here the tests go from the nearest target to the farthest: the balance field,
            // the row that opens it, then the button that opens the list.
            if (filled(balance))
                return at(QStringLiteral("coach.%1.save.%2").arg(kind, name),
                          QStringLiteral("احفظ الرصيد الفعلي. لا تسجل هذا الجرد مرة أخرى كعملية شحن."));
            return at(balance, QStringLiteral("أدخل الرصيد الموجود فعلًا في %1 عند بداية العمل.").arg(label));
        }
        const QString row = QStringLiteral("coach.%1.row.%2").arg(kind, name);
        if (mounted(row)) return at(row, QStringLiteral("افتح %1 «%2» لتحديد رصيد البداية.").arg(label, name));
        const QString list = wallet ? QStringLiteral("liquidity.wallets") : QStringLiteral("liquidity.machines");
        if (mounted(list))
            return at(list, QStringLiteral("افتح إدارة %1 ثم اختر «%2».")
                                .arg(wallet ? QStringLiteral("المحافظ") : QStringLiteral("الماكينات"), name));
        // The list rows are on screen, yet none of them is the one wanted. This is taken as the
        // list of the other kind, so the user goes back to choose again.
        if (mounted(QStringLiteral("coach.liquidity.rows"))) return stepBack();
        break; // only the first missing kind is looked at
    }
    if (mounted(QStringLiteral("coach.liquidity.open")))
        return at(QStringLiteral("coach.liquidity.open"),
                  QStringLiteral("افتح إدارة السيولة والرصيد لتسجيل جرد البداية."));
    if (s.page != QStringLiteral("statistics")) return goTo(QStringLiteral("statistics"));
    if (mounted(QStringLiteral("coach.statistics.cash")))
        return at(QStringLiteral("coach.statistics.cash"), QStringLiteral("اختر قسم السيولة والرصيد."));
    if (mounted(QStringLiteral("statistics.sections")))
        return at(QStringLiteral("statistics.sections"), QStringLiteral("افتح قائمة الأقسام واختر السيولة والرصيد."));
    return stepBack();
}

// Two tasks on the same page share this method. Adding a customer uses the customer form;
// recording a debt uses the transaction form with the customer added earlier.
CoachPrompt Plan::customerOrDebt() const {
    const bool customer = t.task() == Task::customer;
    if (customer && mounted(QStringLiteral("customer.name"))) {
        if (filled(QStringLiteral("customer.name")))
            return at(QStringLiteral("customer.save"), QStringLiteral("راجع بيانات العميل ثم اضغط حفظ."));
        return at(QStringLiteral("customer.name"),
                  QStringLiteral("اكتب اسم العميل. الهاتف والعنوان والملاحظات اختيارية."));
    }
    if (!customer && mounted(QStringLiteral("tx.customer"))) {
        // The text must equal the recorded name exactly. Until it does, the arrow stays on the
        // customer field even if an amount is already typed, so the debt lands on the account the
        // training follows.
        if (text(QStringLiteral("tx.customer")) == t.ref(QStringLiteral("customerName"))) {
            if (filled(QStringLiteral("tx.amount")))
                return at(QStringLiteral("tx.save"),
                          QStringLiteral("راجع اتجاه المعاملة والمبلغ والعميل ثم احفظ العملية الفعلية."));
            return at(QStringLiteral("tx.amount"),
                      QStringLiteral("اكتب المبلغ الفعلي، وحدد أخذت منه أو أعطيت له بحسب العملية."));
        }
        return at(QStringLiteral("tx.customer"),
                  QStringLiteral("اختر العميل %1 من الاقتراحات.").arg(t.ref(QStringLiteral("customerName"))));
    }
    if (s.page != QStringLiteral("transactions")) return goTo(QStringLiteral("transactions"));
    if (customer && mounted(QStringLiteral("transactions.addCustomer")))
        return at(QStringLiteral("transactions.addCustomer"), QStringLiteral("اضغط إضافة عميل."));
    if (!customer && mounted(QStringLiteral("transactions.addTransaction")))
        return at(QStringLiteral("transactions.addTransaction"),
                  QStringLiteral("اضغط إضافة معاملة لتسجيل عملية آجل للعميل."));
    return stepBack();
}

// Without the tabs of the confirmation window the cart is still being filled; with them, only the
// payment is left. The full and partial sale differ in the second half alone, apart from one
// wording.
CoachPrompt Plan::saleBeforeSaving() const {
    const bool partial = t.task() == Task::partialSale;
    if (!mounted(QStringLiteral("confirm.tabs"))) {
        // Empty text, or text that is not a number, converts to 0 and is treated like a price of
        // zero. A zero total could not be paid in part, so the price is asked for before the item
        // goes into the cart.
        if (mounted(QStringLiteral("sale.price")) && text(QStringLiteral("sale.price")).toDouble() <= 0)
            return at(
                QStringLiteral("sale.price"),
                QStringLiteral(
                    "سعر البيع الحالي صفر. أدخل السعر الفعلي للمنتج قبل إضافته للسلة، حتى يكون للفاتورة إجمالي يمكن دفع جزء منه."));
        if (mounted(QStringLiteral("sale.submit")))
            return at(QStringLiteral("sale.submit"), QStringLiteral("راجع السعر والكمية ثم أضف المنتج إلى السلة."));
        if (s.page != QStringLiteral("home")) return goTo(QStringLiteral("home"));
        // The id tested and the id pointed at differ: coach.home.cartReady signals that the cart
        // can be confirmed, and home.confirm is the button to press.
        if (mounted(QStringLiteral("coach.home.cartReady")))
            return at(QStringLiteral("home.confirm"),
                      QStringLiteral("افتح تأكيد الفاتورة لاختيار %1.")
                          .arg(partial ? QStringLiteral("الدفع الجزئي") : QStringLiteral("الدفع الكلي")));
        // From here each test is a wider way to the same product: the product itself by id, its
        // category, the search box, and last the goods section.
        const QString product = QStringLiteral("coach.home.product.") + t.ref(QStringLiteral("productId"));
        if (mounted(product)) return at(product, QStringLiteral("اضغط المنتج لإضافته إلى السلة."));
        const QString category = QStringLiteral("coach.home.category.") + t.ref(QStringLiteral("categoryName"));
        if (mounted(category))
            return at(
                category,
                QStringLiteral("افتح قسم %1، ثم اختر المنتج الذي ستبيعه.").arg(t.ref(QStringLiteral("categoryName"))));
        if (mounted(QStringLiteral("home.search")))
            return at(QStringLiteral("home.search"),
                      QStringLiteral("ابحث عن %1 بالاسم أو الباركود ثم اختره.")
                          .arg(t.refs.value(QStringLiteral("productName"), QStringLiteral("المنتج"))));
        if (mounted(QStringLiteral("home.goods")))
            return at(QStringLiteral("home.goods"), QStringLiteral("افتح قسم البضاعة واختر المنتج الذي ستبيعه."));
        return stepBack();
    }
    // The amount field also tells which payment mode is showing. If the one for this task is
    // missing, the other mode is open and the user is asked to switch.
    const QString amount = partial ? QStringLiteral("confirm.paid") : QStringLiteral("confirm.given");
    if (!mounted(amount))
        return partial ? at(QStringLiteral("coach.confirm.partial"), QStringLiteral("اختر دفع جزئي."))
                       : at(QStringLiteral("coach.confirm.full"), QStringLiteral("اختر دفع كلي."));
    // Asked before the amount, because what remains unpaid has to be tied to a customer.
    if (partial && !filled(QStringLiteral("confirm.name")))
        return at(QStringLiteral("confirm.name"),
                  QStringLiteral("اختر العميل %1 لربط المتبقي بحسابه.").arg(t.ref(QStringLiteral("customerName"))));
    if (filled(amount))
        return at(
            QStringLiteral("confirm.submit"),
            QStringLiteral(
                "راجع الفاتورة والمبلغ والعميل، ثم أصدر الفاتورة. خيارات الطباعة وفتح الدرج تعمل كالمعتاد بحسب اختيارك."));
    return partial ? at(amount, QStringLiteral("اكتب المدفوع الفعلي، ليحسب المتبقي على العميل."))
                   : at(amount, QStringLiteral("اكتب النقدية المستلمة لحساب الفكة."));
}

// The invoice comes first, found by the id recorded for this sale. The customer's account follows,
// and is reached only if the invoice has been viewed and the task is still not done.
CoachPrompt Plan::saleAfterSaving() const {
    if (!t.viewed.contains(QStringLiteral("invoice"))) {
        const QString invoice = QStringLiteral("coach.invoice.") + t.ref(QStringLiteral("invoiceId"));
        if (mounted(invoice))
            return at(invoice,
                      QStringLiteral("افتح الفاتورة التي سجلتها الآن وراجع الكمية والإجمالي والمدفوع والمتبقي."));
        if (s.page != QStringLiteral("history")) return goTo(QStringLiteral("history"));
        if (mounted(QStringLiteral("history.search")))
            return at(
                QStringLiteral("history.search"),
                QStringLiteral(
                    "اعرض فواتير اليوم ثم افتح الفاتورة التي سجلتها للتو. يمكنك البحث باسم العميل أو الصنف وتعديل الفترة عند الحاجة."));
        return stepBack();
    }
    // Uses the customer name recorded with the sale, which is a separate entry from the
    // customerName used by the earlier steps.
    const QString name = t.ref(QStringLiteral("saleCustomerName"));
    if (mounted(QStringLiteral("coach.customer.") + name))
        return at(QStringLiteral("coach.customer.") + name,
                  QStringLiteral("افتح حساب %1 وشاهد مبلغ البيع الجزئي والمتبقي عليه.").arg(name));
    if (s.page != QStringLiteral("transactions")) return goTo(QStringLiteral("transactions"));
    if (mounted(QStringLiteral("transactions.search")))
        return at(QStringLiteral("transactions.search"),
                  QStringLiteral("ابحث عن العميل %1 ثم افتح كشف حسابه.").arg(name));
    return stepBack();
}

// Serves six tasks that pass through the same add window. The tests run from the deepest layer
// outwards: an open option list, the purchase review, the forms, the choice of mode, the tabs, and
// the inventory page. Moving an outer test up would hide the prompts of the layers above it.
CoachPrompt Plan::addSheet() const {
    const Task task = t.task();
    const bool funding = task == Task::walletFunding || task == Task::machineFunding;
    // Target ids are put together from this word. For wallet funding with a recorded id of 7, the
    // option is coach.wallet.option.7 and the form fields begin with add.wallet. Purchases count
    // as category because they share the goods tab.
    const QString kind = task == Task::category || task == Task::purchase      ? QStringLiteral("category")
                         : task == Task::wallet || task == Task::walletFunding ? QStringLiteral("wallet")
                                                                               : QStringLiteral("machine");
    const QString id = t.ref(kind + QStringLiteral("Id"));
    const QString name = t.ref(kind + QStringLiteral("Name"));
    const QString add = QStringLiteral("add.") + kind;
    const QString option = QStringLiteral("coach.%1.option.%2").arg(kind, id);
    if (funding && mounted(option)) return at(option, QStringLiteral("اختر %1 من القائمة.").arg(name));
    if (task == Task::purchase && mounted(QStringLiteral("review.confirm"))) {
        if (filled(QStringLiteral("review.supplier")))
            return at(QStringLiteral("review.confirm"),
                      QStringLiteral("راجع المورد والإجمالي والمدفوع والمتبقي ثم احفظ فاتورة الشراء."));
        return at(QStringLiteral("review.supplier"),
                  QStringLiteral("اكتب اسم المورد، وحدد السداد الكلي أو الجزئي بحسب فاتورتك الفعلية."));
    }
    if (task == Task::purchase && mounted(QStringLiteral("add.purchase.name"))) {
        // Tested before the fields, so a cart that is ready leads on to confirmation even when the
        // form is empty again. Adding more items stays possible but is not asked for.
        if (mounted(QStringLiteral("add.purchase.cart")) && mounted(QStringLiteral("add.purchase.confirm")))
            return at(QStringLiteral("add.purchase.confirm"),
                      QStringLiteral("راجع الأصناف في سلة الشراء ثم افتح تأكيد فاتورة الشراء."));
        const std::pair<QString, QString> fields[] = {
            {QStringLiteral("add.purchase.category"), QStringLiteral("اختر قسم البضاعة الذي ستسجل مشترياته.")},
            {QStringLiteral("add.purchase.name"),
             QStringLiteral("اكتب اسم المنتج الذي اشتريته، أو اختره من الاقتراحات إذا كان مسجلًا.")},
            {QStringLiteral("add.purchase.count"),
             QStringLiteral("أدخل الكمية التي اشتريتها فعليًا. ستضاف إلى المخزون عند حفظ الفاتورة.")},
            {QStringLiteral("add.purchase.buy"),
             QStringLiteral("أدخل سعر شراء الوحدة لتسجيل تكلفة البضاعة بصورة صحيحة.")},
            {QStringLiteral("add.purchase.sell"),
             QStringLiteral("حدد سعر بيع الوحدة للعميل، ويمكنك تعديل السعر لاحقًا.")},
        };
        // The first empty field gets the arrow and its own message; with all five filled, the item
        // is ready for the cart.
        for (const auto& [field, message] : fields)
            if (!filled(field)) return at(field, message);
        return at(QStringLiteral("add.purchase.cartAdd"),
                  QStringLiteral("أضف الصنف إلى سلة الشراء. يمكنك إضافة أصناف أخرى قبل تأكيد الفاتورة."));
    }
    // Has no meaning for categories, which would get the machine's word; their message below does
    // not use it.
    const QString thing = kind == QStringLiteral("wallet") ? QStringLiteral("المحفظة") : QStringLiteral("الماكينة");
    if (!funding && task != Task::purchase && mounted(add + QStringLiteral(".name"))) {
        if (filled(add + QStringLiteral(".name")))
            return at(add + QStringLiteral(".save"), QStringLiteral("اضغط حفظ، وانتظر رسالة نجاح الإضافة."));
        return at(add + QStringLiteral(".name"),
                  task == Task::category ? QStringLiteral("اكتب اسم أول قسم، مثل جرابات أو سكرينات أو شواحن.")
                                         : QStringLiteral("اكتب اسم %1 التي تعمل بها.").arg(thing));
    }
    if (funding && mounted(add + QStringLiteral(".select"))) {
        const QString chosen = text(add + QStringLiteral(".select"));
        // Accepts the recorded wallet or machine, or whichever is chosen when no id was recorded.
        // With 7 recorded and 9 chosen, the arrow returns to the list, so the amount is not asked
        // for on another account.
        if (!chosen.isEmpty() && (chosen == id || !t.refs.contains(kind + QStringLiteral("Id")))) {
            if (filled(add + QStringLiteral(".amount"))) {
                // The person field counts only while it is mounted; its text concerns deferred
                // payment. When it is absent, the amount is enough to go on to confirmation.
                if (mounted(add + QStringLiteral(".person")) && !filled(add + QStringLiteral(".person")))
                    return at(add + QStringLiteral(".person"),
                              QStringLiteral("اكتب اسم المندوب أو الطرف المستحق له مبلغ الشحن الآجل."));
                return at(add + QStringLiteral(".confirm"),
                          QStringLiteral("راجع المحفظة أو الماكينة والمبلغ وطريقة السداد، ثم أكد الشحن."));
            }
            return at(add + QStringLiteral(".amount"),
                      QStringLiteral("اكتب مبلغ الشحن الحقيقي وحدد طريقة السداد الفعلية."));
        }
        return at(add + QStringLiteral(".select"), QStringLiteral("اختر %1 من القائمة.").arg(name));
    }
    // Each tab offers two modes: "first" adds a new category, wallet or machine, and "second" buys
    // goods or tops up a balance.
    if (mounted(add + QStringLiteral(".mode"))) {
        if (task == Task::purchase)
            return at(QStringLiteral("coach.add.category.second"), QStringLiteral("اختر شراء بضاعة."));
        if (funding)
            return at(QStringLiteral("coach.add.%1.second").arg(kind),
                      QStringLiteral("اختر شحن %1.")
                          .arg(kind == QStringLiteral("wallet") ? QStringLiteral("محفظة") : QStringLiteral("ماكينة")));
        const QString what = task == Task::category ? QStringLiteral("قسم جديد")
                             : task == Task::wallet ? QStringLiteral("محفظة")
                                                    : QStringLiteral("ماكينة");
        return at(QStringLiteral("coach.add.%1.first").arg(kind), QStringLiteral("اختر إضافة %1.").arg(what));
    }
    if (mounted(QStringLiteral("add.tabs"))) {
        // The tab for categories is called "goods", unlike the other ids, which use kind
        // unchanged.
        const QString tab = kind == QStringLiteral("category") ? QStringLiteral("goods") : kind;
        const QString label = kind == QStringLiteral("category") ? QStringLiteral("بضاعة")
                              : kind == QStringLiteral("wallet") ? QStringLiteral("محافظ")
                                                                 : QStringLiteral("ماكينات");
        return at(QStringLiteral("coach.add.tab.") + tab, QStringLiteral("اختر تبويب %1.").arg(label));
    }
    if (s.page != QStringLiteral("inventory")) return goTo(QStringLiteral("inventory"));
    if (mounted(QStringLiteral("inventory.add")))
        return at(QStringLiteral("inventory.add"), QStringLiteral("اضغط (+) إضافة عنصر لفتح نافذة الإضافة."));
    return stepBack();
}
} // namespace

// The temporary Plan lives until run() has returned its result by value, so its references stay
// valid for the whole call.
CoachPrompt realFirstUsePrompt(const CoachState& state, const CoachScreen& screen) { return Plan(state, screen).run(); }

// Takes a fresh snapshot of the controller on each call. The temporary CoachState lasts until the
// inner call returns, which is as long as Plan needs it.
CoachPrompt realFirstUsePrompt(const RealFirstUseController& controller, const CoachScreen& screen) {
    return realFirstUsePrompt(CoachState{controller.training(), controller.drawerOpen(), controller.page()}, screen);
}
