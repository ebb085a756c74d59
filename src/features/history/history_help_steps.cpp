/*
 * Builds the texts and order of the tours over the history's details, return and filter sheets.
 * Each function starts from the steps common to its sheet and adds others by mode or operation
 * type, so the list order is the order of the explanation. A step finds its widget by a target
 * string, which must equal the one attached to that widget, and an action's id names the section
 * that showHistoryHelpPreview opens. The texts also promise behaviour, so a change in the sheets
 * may need a change here.
 */
#include "features/history/history_help_steps.h"

namespace {
// The arguments come as id, target, title, body, but PageHelpStep is filled as id, title, body,
// target. All four are plain strings, so the compiler would not notice a swap. An empty target, as
// in each intro, ties the step to no widget.
PageHelpStep step(const char* id, const char* target, const char* title, const char* body,
                  QList<PageHelpAction> actions = {}) {
    return {QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(body), QString::fromUtf8(target), {},
            std::move(actions)};
}
} // namespace

// Steps such as "device" and "audit" are added for every invoiceType without a check here. A
// "SALE" outside return mode gets 7 opening steps, 5 closing ones and "return", 13 in all; in
// return mode it gets 7 + 5 + 5 = 17.
QList<PageHelpStep> historyDetailsHelpSteps(bool returnMode, const QString& invoiceType) {
    QList<PageHelpStep> steps{
        returnMode
            ? step(
                  "intro", "", "اختيار بنود المرتجع",
                  "اختر الأصناف التي ترجع، ثم حدد الكمية والسعر، وراجعها قبل الانتقال إلى التأكيد. الشرح يحتفظ باختياراتك كما هي.")
            : step(
                  "intro", "", "تفاصيل العملية",
                  "تعرض هذه النافذة البيانات المسجلة للعملية، وتختلف حسب نوعها. المعاينات تستخدم بيانات مثال خاصة بها، "
                  "فلا تطبع ولا تسجل مرتجعًا."),
        step("identity", "history.detail.identity", "نوع العملية ورقمها ووقتها",
             "عنوان العملية ورقمها وتاريخها ووقتها، لتتأكد أنك فتحت السجل الصحيح."),
        step("actor", "history.detail.actor", "من نفذ العملية؟",
             "عند وجود سجل نشاط يظهر آخر إجراء ومن نفذه، وإذا تعددت الإجراءات يفتح سجل التغييرات من هذا الشريط."),
        step("customer", "history.detail.party", "بيانات العميل أو المورد",
             "صاحب العملية من عميل أو مورد. عبارة \"غير محدد\" تعني أنه لم يسجل اسم هنا."),
        step("phone", "history.detail.phone", "رقم الهاتف", "هذا رقم الهاتف المسجل مع العملية، عند توفره."),
        step("note", "history.detail.note", "الملاحظة", "تظهر هنا الملاحظات المسجلة للعملية، إذا وجدت."),
        step("items", "history.detail.items", "بنود العملية",
             "لكل بند الصنف والعدد والسعر وإجمالي السطر. في بيع أو شراء عليه مرتجعات تظهر الكمية المرتجعة والمتبقية، "
             "وسطور الماكينات والمحافظ لا تدخل في مرتجع البضاعة."),
    };
    // These go between the items and the amounts. The last one's "returnConfirm" action must keep
    // the spelling of that section in showHistoryHelpPreview, or its preview would not open.
    if (returnMode)
        steps.append({
            step("selection", "history.return.selection", "تحديد الصنف",
                 "علّم الصنف الذي تريد إرجاعه. الأصناف التي لم يبق منها شيء للإرجاع لا يمكن تعليمها."),
            step("quantity", "history.return.quantity", "الكمية المرتجعة",
                 "تصبح قابلة للتعديل بعد تعليم الصنف، ولا تزيد أبدًا على الكمية المتبقية للإرجاع."),
            step("price", "history.return.price", "سعر المرتجع",
                 "سعر الوحدة الذي يرد، ولا يزيد على السعر الذي سجل به السطر؛ ومرتجع الشراء يستخدم سعر الشراء."),
            step("cancel", "history.return.cancel", "إلغاء وضع المرتجع",
                 "يعيدك إلى عرض تفاصيل الفاتورة دون حفظ مرتجع."),
            step("confirmSelection", "history.return.confirm", "تأكيد الاختيار",
                 "بعد تعليم صنف واحد على الأقل يفتح الخطوة التالية: المبالغ وطريقة رد المبلغ وحالة الأصناف.",
                 {{QStringLiteral("returnConfirm"), QStringLiteral("اشرح تأكيد المرتجع")}}),
        });
    steps.append({
        step("money", "history.detail.money", "الإجمالي والمدفوع والمتبقي",
             "المبالغ المسجلة لهذه العملية، وليست بالضرورة الرصيد الحالي للعميل؛ اقرأها مع نوع العملية وإشاراتها."),
        step("amount", "history.detail.amount", "قيمة المصروف أو المعاملة",
             "اسم البند أو اتجاه المعاملة (\"أخذت منه\" أو \"أعطيت له\") ومبلغها."),
        step("device", "history.detail.device", "بيانات جهاز الصيانة",
             "نوع الجهاز وكلمة مروره والعطل؛ لا تعرضها إلا عند الحاجة."),
        step("audit", "history.detail.audit", "قراءة تقرير الجرد",
             "المسجل هو الرصيد في التطبيق وقت الجرد، والحقيقي هو المبلغ الذي عددته. الفرق هو الحقيقي ناقص المسجل: "
             "زيادة إذا كان موجبًا وعجز إذا كان سالبًا، ويقسم على الدرج والماكينات والمحافظ عند توفرها."),
        step("print", "history.detail.print", "طباعة نسخة من العملية",
             "يطبع نسخة من الفاتورة المسجلة؛ الشرح والمعاينة لا يطبعان."),
    });
    // The comparison is exact, so "RETURN_SALE" and "RETURN_PURCHASE" get no such step. In return
    // mode it is left out because the selection it describes is already on view.
    if (!returnMode && (invoiceType == QLatin1String("SALE") || invoiceType == QLatin1String("PURCHASE")))
        steps.append(
            step("return", "history.detail.return", "عمل مرتجع",
                 "يفتح اختيار الأصناف والكميات المرتجعة، ويتعطل بعد إرجاع كل شيء. المثال يعرض المسار كاملًا دون أن يمس "
                 "الفاتورة الحقيقية.",
                 {{QStringLiteral("returnSelection"), QStringLiteral("اشرح اختيار أصناف المرتجع")}}));
    // Shares its target with the sale and purchase step above, but invoiceType can match only one
    // of the two conditions. It offers no action, and returnMode is not consulted.
    if (invoiceType == QLatin1String("EXPENSE"))
        steps.append(step(
            "expenseReturn", "history.detail.return", "مرتجع المصروف",
            "يطلب التأكيد قبل أن يعود مبلغ المصروف إلى الدرج ويخرج من المصاريف. إذا ظهر أن المصروف تم إرجاعه فقد نفذ "
            "من قبل، ولا يرجع شيء أثناء الشرح."));
    return steps;
}

// A sale return gets 7 steps. A purchase return gets 5, without the product's condition and the
// customer's account.
QList<PageHelpStep> historyReturnHelpSteps(bool purchaseReturn) {
    QList<PageHelpStep> steps{
        step(
            "intro", "", "مراجعة المرتجع قبل الحفظ",
            "راجع السطور والمبالغ وطريقة رد المبلغ قبل التأكيد النهائي. المعاينة لا تحفظ مرتجعًا ولا تغير أي حساب أو مخزون."),
        step("items", "history.refund.items", "الأصناف والكميات والأسعار",
             "السطور التي اخترتها في الخطوة السابقة بكمياتها وأسعارها."),
    };
    if (!purchaseReturn)
        steps.append(
            step("condition", "history.refund.condition", "حالة المنتج: سليم أو هالك",
                 "حالة كل صنف مرتجع جزء من المرتجع وتحدد كيف يعامل: السليم يعود إلى المخزون، والهالك لا يعود إليه."));
    // Present for both kinds under the same id and target; only the text changes, naming the
    // supplier's account for a purchase and the customer's for a sale.
    steps.append(step("method", "history.refund.method", "طريقة رد المبلغ",
                      purchaseReturn ? "اختر إرجاع المبلغ نقدًا أو خصمه من حساب المورد، وفق طريقة تسوية مرتجع الشراء."
                                     : "اختر إرجاع المبلغ نقدًا أو إضافته إلى حساب العميل، وفق اتفاق التسوية."));
    if (!purchaseReturn)
        steps.append(step("customer", "history.refund.customer", "بيانات حساب العميل",
                          "تظهر عندما يضاف المبلغ إلى حساب العميل؛ الاسم والهاتف يربطان التسوية بهذا العميل."));
    // Added last so that saving is explained after everything it depends on.
    steps.append({
        step("total", "history.refund.total", "إجمالي مبلغ المرتجع",
             "مجموع الكمية المرتجعة مضروبة في سعر المرتجع لكل السطور المختارة."),
        step("save", "history.refund.save", "تأكيد وحفظ المرتجع",
             "يسجل المرتجع ويطبق آثاره حسب نوعه وطريقة التسوية؛ لا يفعل شيئًا أثناء الشرح والمعاينة."),
    });
    return steps;
}

// One intro, then a step for each of the six buttons in the order filterContent lays them out. The
// week from Monday to Sunday has to agree with HistoryPeriods::thisWeek, and the whole first and
// last days with HistoryRange::days. The promise that cancelling either date keeps the current
// period holds because chooseCustomPeriod then returns without finishing the sheet.
QList<PageHelpStep> historyFilterHelpSteps() {
    return {
        step(
            "intro", "", "تحديد فترة السجل",
            "اختر فترة جاهزة أو حدد بداية ونهاية الفترة. الخيارات هنا تتحكم في عرض العمليات فقط. المعاينة التعليمية لا تغير الفلتر الحقيقي."),
        step("today", "history.filter.today", "اليوم", "يعرض عمليات اليوم من بدايته إلى نهايته."),
        step("yesterday", "history.filter.yesterday", "أمس", "يعرض عمليات اليوم السابق فقط."),
        step("week", "history.filter.week", "هذا الأسبوع",
             "في هذا الفلتر يبدأ الأسبوع يوم الاثنين وينتهي يوم الأحد، وفق حساب الفترة في التطبيق."),
        step("month", "history.filter.month", "هذا الشهر", "يعرض عمليات الشهر الحالي من اليوم الأول إلى اليوم الأخير."),
        step("all", "history.filter.all", "كل السجل",
             "يلغي قيد التاريخ ويعرض كل العمليات المتاحة. تستمر كلمة البحث، إن وجدت، في تصفية النتائج."),
        step(
            "custom", "history.filter.custom", "اختيار فترة مخصصة",
            "تختار تاريخ البداية أولًا، ثم تاريخ النهاية. تشمل الفترة يوم البداية ويوم النهاية كاملين. إلغاء أحد الاختيارين يبقي الفترة الحالية كما هي."),
    };
}
