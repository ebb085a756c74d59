/*
 * Holds the Arabic texts of the guided tours and hands them out by page key. Each tour written
 * here is a function that returns a list of steps, where a step joins an id, a title, a body text,
 * the name of the control it points at and, where useful, actions that offer a deeper explanation.
 * steps() picks the list for a key, titleOf() the heading, and keepsMissingTargets() tells how
 * steps without a visible control are treated. Nothing is cached or shared: a call builds a new
 * list, so a caller may change what it gets.
 */
#include "app/shell_page_tours.h"

#include "features/transactions/transactions_help.h"

namespace {
using A = QList<PageHelpAction>;

// Takes target before body, so that the short names stand together and the long text comes last,
// while PageHelpStep stores the body before the target. Both are plain character pointers, so two
// swapped arguments still compile and would show a control name as the text. Actions and section
// may be left out. A step that needs a section but no actions must pass {} for the actions, as in
// step("tiers", ..., {}, "1").
PageHelpStep step(const char* id, const char* title, const char* target, const char* body, A actions = {},
                  const char* section = "") {
    // The values fill PageHelpStep by position: id, title, body, target, section, actions.
    // Reordering the fields of that type means reordering this line too, since the first five are
    // all strings and the compiler would accept a mix-up. fromUtf8 is needed for the Arabic text,
    // so the source has to stay saved as UTF-8.
    return {QString::fromUtf8(id),     QString::fromUtf8(title),   QString::fromUtf8(body),
            QString::fromUtf8(target), QString::fromUtf8(section), std::move(actions)};
}

// An action id has a meaning only together with its page. For example "details" stands for kinds
// of operations in the history tour and for a device in the maintenance tour, and "report" occurs
// in both the maintenance and the inventory tour. Code that reacts to an action therefore needs
// the page key as well as the id.
PageHelpAction act(const char* id, const char* label) { return {QString::fromUtf8(id), QString::fromUtf8(label)}; }

// Follows the work of a sale: the drawer and balances first, then the ways to find an item, then
// the invoice and its confirmation. Apart from the opening step, a target is "home." followed by
// the step id, so "safe" points at "home.safe". The action ids are a separate set: the step
// "machines" offers the action "pos". Renaming a step therefore does not rename its action.
QList<PageHelpStep> homeSteps() {
    // Shared by "results" and "categories", which offer all three explanations. The steps "goods",
    // "machines" and "wallets" offer one of them each, with the same action id but a longer label,
    // so a changed id has to be changed in both places.
    const A sale = {act("goods", "اشرح إضافة البضاعة"), act("pos", "اشرح شحن الرصيد"),
                    act("wallets", "اشرح عمليات المحفظة")};
    // The list order is the tour order. The opening step has an empty target because it speaks of
    // the page as a whole. Its text promises that the page's buttons do nothing during the tour
    // and that the invoice stays as it is, and it mentions the yellow frame and the next and
    // previous controls, so it has to be kept in line with how tours behave.
    return {
        step(
            "intro", "مرحبًا بك في الصفحة الرئيسية", "",
            "هنا تبدأ عمليات البيع والخدمات اليومية: تختار البضاعة أو الماكينة أو المحفظة، وتراجع البنود في الفاتورة قبل تأكيدها.\n\n"
            "سنشرح الأجزاء الظاهرة أمامك بالترتيب. المربع الأصفر يحدد الجزء الذي نتحدث عنه. يمكنك استخدام التالي والسابق، أو الانتقال مباشرة من قائمة الشرح. أثناء الشرح لن تنفذ أزرار الصفحة أي عملية، وستظل فاتورتك كما هي."),
        step(
            "safe", "درج الكاشير", "home.safe",
            "هذا هو رصيد درج الكاشير المسجل في التطبيق. راجعه لمعرفة الرصيد المسجل، واستخدم الجرد لمقارنته بالنقدية الموجودة فعليًا. هذا الرقم لا يغني عن العد الفعلي."),
        step("balances", "أرصدة الماكينات والمحافظ", "home.balances",
             "يعرض الأرصدة المسجلة لماكينات الشحن والمحافظ الإلكترونية، لتعرف قبل أي عملية هل يكفي الرصيد لإتمامها."),
        step(
            "audit", "جرد الدرج والمكن والمحافظ", "home.audit",
            "من هنا تعد النقدية الفعلية وأرصدة الماكينات والمحافظ وتقارنها بالمسجل في التطبيق، فيظهر لك أي عجز أو زيادة."),
        step("search", "البحث بالاسم أو الباركود", "home.search",
             "اكتب جزءًا من اسم الصنف أو رقم الباركود لتظهر النتائج المطابقة فورًا، ثم اختر الصنف لإضافته إلى الفاتورة."),
        step("barcode", "قراءة الباركود", "home.barcode",
             "استخدم قارئ الباركود أو الكاميرا لقراءة الصنف مباشرة؛ يضاف الصنف المطابق إلى الفاتورة دون كتابة."),
        step("goods", "اختيار البضاعة من الأقسام", "home.goods",
             "افتح الأقسام واختر منها الصنف المطلوب عندما لا تتذكر اسمه أو لا يحمل باركود.",
             {act("goods", "اشرح نافذة إضافة البضاعة")}),
        step("machines", "عمليات ماكينات الرصيد", "home.machines",
             "اختر الماكينة لتسجيل عملية شحن رصيد للعميل؛ يخصم المبلغ من رصيد الماكينة ويضاف إلى الفاتورة.",
             {act("pos", "اشرح نافذة شحن الرصيد")}),
        step("wallets", "عمليات المحافظ", "home.wallets",
             "اختر المحفظة لتسجيل إيداع أو سحب كاش للعميل مع عمولتك، فيتغير رصيد المحفظة والدرج معًا.",
             {act("wallets", "اشرح نافذة عمليات المحفظة")}),
        step(
            "results", "نتائج البحث", "home.results",
            "هنا تظهر الأصناف والماكينات والمحافظ المطابقة لما كتبته. اضغط على النتيجة لفتح نافذة إضافتها إلى الفاتورة.",
            sale),
        step("categories", "الأقسام", "home.categories",
             "الأقسام تجمع الأصناف المتشابهة. افتح القسم لترى أصنافه وأرصدتها واختر منها ما تبيعه.", sale),
        step("extra", "إضافة بند أو خدمة", "home.extra",
             "أضف إلى الفاتورة بندًا ليس في المخزون، مثل خدمة أو مبلغ إضافي، باسم وسعر تكتبهما بنفسك."),
        step("expense", "مصروف أو خصم", "home.expense",
             "سجل مصروفًا خرج من الدرج أو خصمًا على الفاتورة الحالية، فيظهر أثره في الإجمالي وفي حركة الدرج."),
        step(
            "invoice", "الفاتورة الحالية", "home.invoice",
            "هذه بنود الفاتورة التي لم تصدر بعد. راجع الكمية والسعر لكل بند، ويمكنك تعديلهما أو حذف البند قبل التأكيد."),
        step("total", "إجمالي الفاتورة", "home.total",
             "المبلغ المطلوب من العميل بعد جمع البنود والخصومات. تأكد منه قبل استلام المبلغ."),
        step("clear", "إفراغ الفاتورة", "home.clear", "يحذف كل بنود الفاتورة الحالية مرة واحدة لتبدأ فاتورة جديدة."),
        step("undo", "التراجع عن الحذف", "home.undo",
             "إذا حذفت بندًا أو أفرغت الفاتورة بالخطأ، يعيد هذا الزر ما حذفته."),
        step("confirm", "تأكيد الفاتورة", "home.confirm",
             "يفتح نافذة التأكيد النهائي لتختار الدفع الكلي أو الجزئي وتصدر الفاتورة وتطبعها عند الحاجة.",
             {act("confirm", "اشرح نافذة تأكيد الفاتورة")}),
    };
}

// Goes from the whole list down to one row and back up. "list" introduces the rows, "reference",
// "type", "amount" and "date" explain the parts of a row, and "period" and "filter" then tell
// which rows are listed. Moving the four row steps before "list" would explain details of
// something not yet introduced.
QList<PageHelpStep> historySteps() {
    return {
        step(
            "intro", "مرحبًا بك في صفحة السجل", "",
            "السجل يجمع كل العمليات التي تمت في المحل: المبيعات والمشتريات والمرتجعات والخدمات، لتراجعها وتفتح تفاصيلها."),
        step("search", "البحث في السجل", "history.search",
             "اكتب رقم العملية أو اسم العميل أو الصنف لتصل إلى العملية المطلوبة بسرعة."),
        step("list", "العمليات المسجلة", "history.list",
             "كل صف عملية واحدة. اضغط عليه لفتح تفاصيلها وطباعتها أو عمل مرتجع منها.",
             {act("details", "اشرح تفاصيل أنواع العمليات")}),
        step("reference", "رقم العملية", "history.reference",
             "رقم العملية المميز؛ استخدمه عند البحث أو عند مراجعة فاتورة مطبوعة."),
        step("type", "نوع العملية وحالة المرتجع", "history.type", "يبين نوع العملية، وهل أرجع منها شيء كليًا أو جزئيًا."),
        step("amount", "مبلغ العملية", "history.amount", "إجمالي العملية كما سجلت، بعد الخصومات وقبل أي مرتجع لاحق."),
        step("date", "تاريخ العملية", "history.date", "اليوم والساعة التي سجلت فيها العملية."),
        step("period", "الفترة المعروضة", "history.period", "الفترة التي تظهر عملياتها الآن في القائمة."),
        step("filter", "تغيير الفترة", "history.filter", "اختر فترة أخرى أو نوع عمليات معينًا لتضييق القائمة.",
             {act("filter", "اشرح نافذة فلترة السجل")}),
    };
}

// Here step ids and targets do not match one to one. "lists" and "workflow" both point at
// "maintenance.lists", first to show where the devices are and later to explain how one moves on
// to delivery. The three card steps point at "maintenance.card.0", "maintenance.card.1" and
// "maintenance.card.2". Identify a step by its id, which is unique in this tour, and not by its
// target.
QList<PageHelpStep> maintenanceSteps() {
    // Kept in constants because several steps offer the same explanation under the same label:
    // "details" appears in four steps and "menu" in three. The step "readyCard" offers "ready" in
    // place of "menu", since a repaired device has actions of its own, such as delivery and
    // collecting the rest of the price.
    const PageHelpAction details = act("details", "اشرح تفاصيل الجهاز");
    const PageHelpAction menu = act("menu", "اشرح إجراءات الجهاز");
    // The text of "tabs" speaks of narrow screens, so its control need not be there on a wide one.
    // keepsMissingTargets() is false for this page, which means the tour does not ask to keep such
    // a step when its control is absent.
    return {
        step("intro", "الصيانة من الاستلام إلى التسليم", "",
             "هنا تتابع أجهزة العملاء من لحظة استلامها حتى تسليمها: الحالة، وقطع الغيار، والمبلغ المدفوع والمتبقي."),
        step("search", "الوصول إلى جهاز بسرعة", "maintenance.search",
             "ابحث باسم العميل أو رقم هاتفه أو نوع الجهاز أو رقم الإيصال."),
        step("lists", "أين وصل العمل؟", "maintenance.lists",
             "الأجهزة مقسمة حسب حالتها: تحت الصيانة، وفي انتظار التسليم.", {details, menu}),
        step("tabs", "التبديل بين الحالات", "maintenance.tabs",
             "على الشاشات الضيقة اختر من هنا قائمة الحالة التي تريد عرضها."),
        step("card", "بطاقة الجهاز", "maintenance.card.0",
             "تعرض البطاقة العميل والجهاز والعطل والموعد المتبقي للتسليم. اضغط عليها للتفاصيل، واضغط مطولًا للإجراءات.",
             {details, menu}),
        step("readyCard", "بطاقة جهاز جاهز", "maintenance.card.1",
             "جهاز انتهى إصلاحه وينتظر العميل؛ من إجراءاته التسليم وتحصيل المتبقي.",
             {details, act("ready", "اشرح إجراءات الجهاز الجاهز")}),
        step("allCard", "قراءة بطاقة الجهاز", "maintenance.card.2",
             "راجع على البطاقة حالة الجهاز والمبلغ المتبقي قبل أي إجراء.", {details, menu}),
        step("add", "استلام جهاز جديد", "maintenance.add",
             "سجل جهازًا جديدًا باسم العميل وهاتفه والعطل والسعر المتوقع وموعد التسليم.",
             {act("add", "اشرح استلام جهاز")}),
        step("workflow", "جاهز ثم تسليم العميل", "maintenance.lists",
             "عند انتهاء الإصلاح علّم الجهاز جاهزًا، وعند حضور العميل سلّمه وحصّل المتبقي فينتقل إلى الأرشيف.",
             {act("ready", "اشرح قائمة الجهاز الجاهز")}),
        step("archive", "الرجوع إلى الأجهزة المسلّمة", "maintenance.archive",
             "الأرشيف يحفظ الأجهزة التي سلمت لتراجعها أو تطبع إيصالها لاحقًا."),
        step("report", "تقرير يمكن مراجعته وطباعته", "maintenance.report",
             "أنشئ تقريرًا بأجهزة فترة معينة، وراجعه قبل طباعته أو حفظه.", {act("report", "اشرح اختيار التقرير")}),
    };
}

// Pairs of similar action ids differ in purpose: "wallet" and "machine" explain adding a new one
// and hang on the step "add", while "walletCharge" and "machineCharge" explain charging one that
// exists and hang on its balance step. In the same way "category" explains creating a section and
// "categoryEdit" changing it.
QList<PageHelpStep> inventorySteps() {
    return {
        step("intro", "المخزون وأرصدتك في مكان واحد", "",
             "هنا تدير الأقسام والأصناف وأرصدة المحافظ والماكينات، وتسجل المشتريات."),
        step("tabs", "اختيار نوع المخزون", "inventory.tabs",
             "اختر بين البضاعة والمحافظ والماكينات لعرض ما يخص كل نوع."),
        step("goods", "أقسام البضاعة", "inventory.goods", "كل قسم يجمع أصنافه. افتحه لترى الأصناف وكمياتها وأسعارها.",
             {act("products", "اشرح منتجات القسم"), act("categoryEdit", "اشرح تعديل القسم")}),
        step("wallets", "أرصدة المحافظ وحدودها", "inventory.wallets",
             "رصيد كل محفظة وحدود الإرسال والاستقبال المتبقية لها.", {act("walletCharge", "اشرح شحن محفظة")}),
        step("machines", "أرصدة الماكينات", "inventory.machines", "رصيد كل ماكينة شحن كما هو مسجل الآن.",
             {act("machineCharge", "اشرح شحن ماكينة")}),
        step("add", "إضافة عنصر أو تسجيل شراء", "inventory.add",
             "أنشئ قسمًا أو محفظة أو ماكينة، أو سجل فاتورة شراء تزيد كميات الأصناف.",
             {act("category", "اشرح إنشاء قسم"), act("purchase", "اشرح شراء بضاعة"), act("wallet", "اشرح إضافة محفظة"),
              act("machine", "اشرح إضافة ماكينة")}),
        step("warehouses", "المخازن الإضافية", "inventory.warehouses",
             "تابع البضاعة الموجودة في مخازن أخرى وانقلها بينها وبين المحل."),
        step("report", "تصدير تقرير المخزون", "inventory.report", "اختر الأقسام والأعمدة ثم صدّر تقرير المخزون.",
             {act("report", "اشرح خيارات التقرير")}),
    };
}

// The only tour here that fills in the section. Its values "0" to "5" follow the order in which
// the text of "sections" names them: overview, items, inventory, maintenance, liquidity and
// ledger. For example, "ranking" carries "1" and belongs to the items section. The first five
// steps leave the section empty because they explain the page and its common controls.
QList<PageHelpStep> statisticsSteps() {
    // Steps of one section stand together and the section numbers never go down, so the tour
    // enters each section once. A new step belongs beside the others of its section; put
    // elsewhere, it would make the tour jump away and back. The step "ledger" points at
    // "statistics.ledgerModes", so a target cannot be worked out from the id alone.
    return {
        step("intro", "الإحصاء: افهم أرقام محلك", "",
             "هنا ترى أرباح المحل ومبيعاته ومخزونه وصيانته وسيولته خلال الفترة التي تختارها."),
        step("sections", "أقسام الإحصاء", "statistics.sections",
             "انتقل بين أقسام الإحصاء: النظرة العامة، الأصناف، المخزون، الصيانة، السيولة، وسجل الحركات."),
        step("period", "الفترة الزمنية", "statistics.period", "اختر الفترة التي تحسب عليها كل الأرقام.",
             {act("period", "اشرح اختيار الفترة")}),
        step("activities", "اختيار الأنشطة", "statistics.activities",
             "اختر الأنشطة التي تدخل في الحساب: البضاعة، الخدمات، الصيانة وغيرها.",
             {act("activities", "اشرح فلترة الأنشطة")}),
        step("options", "المقارنة والتصدير والتحديث", "statistics.options",
             "قارن بالفترة السابقة، وصدّر التقرير، وحدّث الأرقام."),
        step("net", "صافي الربح المسجل", "statistics.net", "الربح بعد خصم المصروفات المسجلة خلال الفترة.",
             {act("entries", "اشرح تفاصيل العمليات")}, "0"),
        step("sales", "صافي مبيعات البضاعة", "statistics.sales", "قيمة مبيعات البضاعة بعد خصم المرتجعات.", {}, "0"),
        step("gross", "ربح الأنشطة قبل المصروفات", "statistics.gross", "ربح كل الأنشطة قبل خصم المصروفات.", {}, "0"),
        step("expenses", "المصروفات المسجلة", "statistics.expenses", "مجموع المصروفات التي سجلت خلال الفترة.", {}, "0"),
        step("count", "عدد فواتير بيع البضاعة", "statistics.count", "عدد فواتير البيع التي صدرت خلال الفترة.", {}, "0"),
        step("average", "متوسط قيمة الفاتورة", "statistics.average", "متوسط ما تدفعه الفاتورة الواحدة.", {}, "0"),
        step("returns", "مرتجعات البضاعة", "statistics.returns", "قيمة البضاعة التي أرجعها العملاء.", {}, "0"),
        step("margin", "هامش الربح", "statistics.margin", "نسبة الربح من المبيعات.", {}, "0"),
        step("trend", "حركة النشاط", "statistics.trend", "رسم يبين تغير المبيعات والربح يومًا بيوم.", {}, "0"),
        step("sources", "مصادر الربح", "statistics.sources", "نصيب كل نشاط من الربح.", {}, "0"),
        step("alerts", "تنبيهات جودة البيانات", "statistics.alerts",
             "تنبيهك إلى أصناف بلا تكلفة أو بيانات ناقصة تؤثر في الأرقام.", {}, "0"),
        step("quick", "مؤشرات سريعة", "statistics.quick", "أرقام مختصرة تلخص أداء الفترة.", {}, "0"),
        step("tiers", "الجملة والقطاعي", "statistics.tiers", "مقارنة مبيعات الجملة بمبيعات القطاعي.", {}, "1"),
        step("ranking", "ربحية الأصناف", "statistics.ranking", "الأصناف مرتبة حسب ما حققته من ربح.", {}, "1"),
        step("inventory", "المخزون الحالي والنواقص", "statistics.inventory",
             "قيمة المخزون الحالي والأصناف التي قاربت على النفاد.",
             {act("inventory", "اشرح قائمة النواقص"), act("reorder", "اشرح حدود إعادة الطلب")}, "2"),
        step("stagnant", "المخزون الراكد", "statistics.stagnant", "أصناف لم تبع منذ مدة طويلة.", {}, "2"),
        step("maintenance", "أداء الصيانة", "statistics.maintenance",
             "عدد الأجهزة المستلمة والمسلمة ومتوسط مدة الإصلاح.", {}, "3"),
        step("maintenanceMoney", "النتائج المالية للصيانة", "statistics.maintenanceMoney",
             "إيرادات الصيانة وتكلفة قطع الغيار وربحها.", {}, "3"),
        step("balances", "الوضع المالي الحالي", "statistics.balances", "أرصدة الدرج والخزائن والمحافظ والماكينات الآن.",
             {act("liquidity", "اشرح إدارة السيولة والرصيد")}, "4"),
        step("services", "المحافظ والماكينات خلال الفترة", "statistics.services",
             "حركة المحافظ والماكينات وعمولاتها خلال الفترة.", {}, "4"),
        step("ledger", "سجل الحركات", "statistics.ledgerModes", "اختر طريقة عرض الحركات: حسب الحساب أو كل الحركات.", {},
             "5"),
        step("ledgerFilters", "البحث وفلاتر الحركات", "statistics.ledgerFilters",
             "ابحث في الحركات وضيقها بالنوع والحساب.", {}, "5"),
        step("ledgerTable", "قراءة أثر الحركة", "statistics.ledgerTable",
             "كل صف حركة بأثرها على الحساب: زيادة أو نقص، والرصيد بعدها.", {}, "5"),
    };
}
} // namespace

namespace ShellPageTours {

// The comparison is exact, so a key has to be spelled as in ShellPages::all(). A title comes back
// for an unknown key too, so it does not prove that the page has a tour; an empty result of
// steps() is what tells that.
QString titleOf(const QString& pageKey) {
    if (pageKey == QStringLiteral("history")) return QStringLiteral("دليل السجل");
    if (pageKey == QStringLiteral("maintenance")) return QStringLiteral("دليل الصيانة");
    if (pageKey == QStringLiteral("inventory")) return QStringLiteral("دليل المخزون");
    if (pageKey == QStringLiteral("transactions")) return QStringLiteral("دليل المعاملات");
    if (pageKey == QStringLiteral("statistics")) return QStringLiteral("دليل الإحصاء");
    // Reached by "home" and by any key not matched above. A new page needs a line of its own here,
    // or its tour would open under the home title.
    return QStringLiteral("دليل الرئيسية");
}

// Tests "home" by name, unlike titleOf(), so that an unknown key gets no tour instead of the home
// one.
QList<PageHelpStep> steps(const QString& pageKey) {
    if (pageKey == QStringLiteral("home")) return homeSteps();
    if (pageKey == QStringLiteral("history")) return historySteps();
    if (pageKey == QStringLiteral("maintenance")) return maintenanceSteps();
    if (pageKey == QStringLiteral("inventory")) return inventorySteps();
    // The transactions feature supplies its own steps, so changes to that tour are not made here.
    if (pageKey == QStringLiteral("transactions")) return transactionsPageHelpSteps();
    if (pageKey == QStringLiteral("statistics")) return statisticsSteps();
    // For example, the key "no-permissions" ends here with an empty list.
    return {};
}

// The statistics steps are spread over six sections, and a control in a section that is not open
// may be absent when the tour starts. Dropping steps with absent controls would then lose parts of
// the tour. If another tour starts to use sections, its key has to be added here.
bool keepsMissingTargets(const QString& pageKey) { return pageKey == QStringLiteral("statistics"); }

} // namespace ShellPageTours
