/*
 * Holds the texts of the guided tours for the repair sheets and turns a section name into its
 * steps or its frame title. Small builders fill the step records, one function per sheet lists
 * them in order, and two public lookups choose among them. A step finds its control by a string id
 * that the sheet attaches to the widget, so an id changed on one side must be changed on the
 * other. Section names are shared too: the action ids on the cards name sections that the previews
 * open.
 */
#include "features/maintenance/maintenance_help_steps.h"

#include "errors/tavlem_error.h"

namespace {

using Actions = QList<PageHelpAction>;

// The last three fields stay empty: an intro card points at no control and offers no actions. The
// initialiser is positional, so reordering the fields of PageHelpStep would silently mix up texts
// of the same type.
PageHelpStep intro(const char* title, const char* body) {
    return {QStringLiteral("intro"), QString::fromUtf8(title), QString::fromUtf8(body), {}, {}, {}};
}

// A step whose control carries the step's own id.
PageHelpStep at(const char* id, const char* title, const char* body, Actions actions = {}) {
    // One key fills both the step id and the target id. For example "form.name" names the step and
    // also the control it points at.
    const QString key = QString::fromUtf8(id);
    return {key, QString::fromUtf8(title), QString::fromUtf8(body), key, {}, std::move(actions)};
}

// The id is a section name such as "addPart", which showMaintenanceHelpPreview compares with its
// branches; a misspelt id would match none of them and open nothing.
PageHelpAction action(const char* id, const char* label) { return {QString::fromUtf8(id), QString::fromUtf8(label)}; }

// Shared by the menu and details tours, so both offer the same explanation under the same label.
const PageHelpAction kAddPart = action("addPart", "اشرح إضافة قطعة");
const PageHelpAction kParts = action("parts", "اشرح إدارة القطع");

// Receiving and editing share one form, so `editing` changes just the intro title; every other
// step and the intro text are the same for both.
QList<PageHelpStep> formSteps(bool editing) {
    const char* introBody =
        "املأ بيانات الاستلام بعناية؛ الحقول المعلمة بنجمة أساسية لا يتم الحفظ بدونها. "
        "يمكنك فتح الشرح أثناء الكتابة، ثم تكمل من حيث توقفت.";
    // The texts state the form's rules to the user, such as required fields, no negative total and
    // a deposit no larger than the total. They are plain strings with no link to the validation,
    // so a changed rule needs its text changed here too.
    return {
        intro(editing ? "تعديل بيانات الجهاز" : "استلام جهاز صيانة", introBody),
        at("form.name", "اسم العميل", "حقل أساسي: يحدد صاحب الجهاز، وبه تجد العملية لاحقًا عند البحث."),
        at("form.phone", "رقم الهاتف", "رقم التواصل مع العميل، لتبلغه بتكلفة الإصلاح أو بأن جهازه جاهز للاستلام."),
        at("form.model", "نوع الجهاز", "اكتب النوع والموديل بدقة؛ هذا حقل أساسي لتمييز الجهاز."),
        at("form.password", "كلمة المرور أو النمط",
           "اكتب كلمة المرور، أو اضغط زر النمط لترسم نمط القفل. بعد تسجيل نمط يصبح حقل كلمة المرور للقراءة فقط، "
           "وزر حذف النمط يمسحه لتعود إلى كتابة كلمة مرور.",
           {action("pattern", "اشرح تسجيل النمط")}),
        at("form.problem", "وصف العطل", "اكتب شكوى العميل والعطل المطلوب إصلاحه بوضوح. هذا حقل أساسي."),
        at("form.delivery", "موعد التسليم",
           "اضغط لاختيار التاريخ ثم الوقت. يظهر الموعد على بطاقة الجهاز، ومنه يحسب الوقت المتبقي للتسليم."),
        at("form.note", "ملاحظات الاستلام", "سجل حالة الجهاز عند الاستلام وأي اتفاق أو ملاحظة يحتاجها الفني."),
        at("form.price", "إجمالي تكلفة الصيانة", "المبلغ المتفق عليه للإصلاح كاملًا؛ لا يقبل مبلغًا سالبًا."),
        at("form.deposit", "العربون المدفوع",
           "ما دفعه العميل مقدمًا، ويترك فارغًا إن لم يدفع شيئًا. لا يزيد على الإجمالي، ويسجل أثره على الدرج عند الحفظ."),
        at("form.balance", "راجع الحساب قبل الحفظ",
           "يعرض الإجمالي والعربون والمتبقي. المتبقي هو الإجمالي ناقص العربون، ويحصّل عند تسليم الجهاز."),
        at("form.accessories", "ملحقات الجهاز",
           "علّم الجراب والميموري وحدد عدد الشرائح المستلمة، لتسجل في تفاصيل الجهاز وفي إيصال الاستلام."),
        at("form.save", "حفظ البيانات وطباعة الملصق",
           "راجع البيانات ثم احفظ. الجهاز الجديد يبدأ في قائمة الصيانة، وبعد الحفظ تسألك رسالة هل تطبع ملصق الجهاز الآن "
           "أم لاحقًا. التعديل يحفظ على نفس العملية."),
    };
}

// One list serves both the "menu" and "ready" sections, so it covers the rows of both states. A
// ready job's sheet has no "menu.MARK_READY" button, and the other sheet has neither
// "menu.DELIVER" nor "menu.MARK_REPAIRING", so a step's target may be absent from the open sheet.
QList<PageHelpStep> menuSteps() {
    // The part after "menu." is the action name that showMaintenanceMenuSheet returns to its
    // caller. Renaming an action there breaks the link to its step here.
    return {
        intro(
            "إجراءات الجهاز بالضغط المطول",
            "تفتح هذه القائمة بالضغط المطول على بطاقة الجهاز، وتتغير بنودها حسب حالته. نشرح أثر كل إجراء قبل استخدامه."),
        at("menu.MARK_READY", "انتهى الإصلاح؟",
           "ينقل الجهاز إلى انتظار التسليم: يصبح جاهزًا وتبقى العملية مفتوحة حتى يستلمه العميل."),
        at("menu.DELIVER", "تسليم العميل وإنهاء العملية",
           "يسلم الجهاز فورًا: تسجل فاتورة الصيانة، ويحصل المتبقي في الدرج، وتنتقل العملية من القوائم النشطة إلى الأرشيف. "
           "راجع المبلغ والبيانات أولًا."),
        at("menu.MARK_REPAIRING", "إعادة الجهاز للصيانة",
           "الجهاز الجاهز الذي يحتاج عملًا إضافيًا يعود إلى قائمة الصيانة دون إغلاق العملية."),
        at("menu.ADD_PART", "إضافة قطعة من المخزون",
           "ابحث عن القطعة واخترها ثم أكد: تضاف نسخة واحدة إلى الجهاز، وتخصم من المخزون، وتسجل تكلفة شرائها في مصروف القطع.",
           {kAddPart}),
        at("menu.MANAGE_PARTS", "مراجعة القطع وإرجاعها",
           "يعرض القطع المستخدمة؛ الضغط على قطعة ثم قبول التأكيد يعيدها إلى المخزون ويعدل تكلفة القطع.", {kParts}),
        at("menu.EDIT", "تعديل بيانات الاستلام",
           "يفتح النموذج لمراجعة العميل والعطل وموعد التسليم والمبالغ والملحقات؛ التعديل يحدث نفس العملية.",
           {action("edit", "اشرح نموذج التعديل")}),
        at("menu.RECEIPT", "إيصال استلام الجهاز",
           "يفتح معاينة إيصال الاستلام بالعميل والجهاز والعطل والملحقات والمبالغ، لطباعته أو مشاركته."),
        at("menu.PRINT_LABEL", "ملصق الجهاز", "يطبع ملصق معلومات الجهاز الذي يربط الجهاز بعمليته."),
        at("menu.DELETE", "حذف جهاز نشط",
           "يطلب تأكيدًا قبل الحذف. الحذف ليس تسليمًا: التسليم يغلق العملية ويسجل فاتورتها، أما الحذف فيزيلها."),
    };
}

// The steps follow the details sheet from top to bottom. The target "details.password" exists just
// when maySeeUnlockCode() lets the sheet build that block; the other targets are attached
// unconditionally.
QList<PageHelpStep> detailsSteps() {
    return {
        intro(
            "ملف الجهاز كاملًا",
            "تفتح التفاصيل بالضغط على بطاقة الجهاز، وتعرض بيانات الاستلام والمبالغ والقطع المستخدمة دون أن تغير شيئًا."),
        at("details.actions", "الرقم والطباعة",
           "رقم العملية يميز الجهاز؛ زر الطباعة يطبع ملصقه، وزر الإيصال يفتح معاينة إيصال الاستلام."),
        at("details.delivery", "موعد التسليم", "موعد التسليم المتفق عليه؛ يغير من تعديل بيانات الجهاز."),
        at("details.customer", "صاحب الجهاز", "راجع اسم العميل المسجل عند الاستلام."),
        at("details.phone", "رقم التواصل", "هذا رقم الهاتف المسجل للتواصل مع صاحب الجهاز."),
        at("details.device", "نوع الجهاز", "راجع نوع الجهاز والموديل المسجلين عند الاستلام."),
        at("details.problem", "العطل المطلوب إصلاحه", "راجع وصف شكوى العميل المطلوب معالجتها قبل إنهاء الإصلاح."),
        at("details.parts", "القطع المستخدمة", "القطع المسجلة على الجهاز. الإضافة والإرجاع من قائمة الضغط المطول.",
           {kAddPart, kParts}),
        at("details.password", "وسيلة فتح الجهاز", "كلمة المرور أو رسم النمط المسجل، ليختبر الفني الجهاز."),
        at("details.accessories", "ملحقات الجهاز", "راجع ما استلمته من جراب وميموري وشرائح قبل تسليم الجهاز."),
        at("details.note", "ملاحظات العملية", "حالة الجهاز عند الاستلام وأي اتفاق أو ملاحظة سجلت على العملية."),
        at("details.money", "ملخص المبالغ",
           "الإجمالي تكلفة الإصلاح، والعربون ما دفع مقدمًا، والمتبقي يستحق عند التسليم."),
    };
}

// These cards follow the order of work: search, choose a result, confirm. The last text promises
// one unit per confirmation, so it has to change if the sheet ever takes a quantity.
QList<PageHelpStep> addPartSteps() {
    return {
        intro("قطعة غيار مرتبطة بالجهاز", "تضيف هذه النافذة قطعة من مخزونك إلى عملية الصيانة الحالية."),
        at("part.search", "ابحث عن القطعة", "اكتب اسم القطعة لعرض نتائج المخزون المتاحة."),
        at("part.results", "اختر النتيجة المناسبة",
           "كل نتيجة تعرض الاسم والكمية المتاحة وسعر الجملة؛ الضغط عليها يختارها بعلامة ويضع اسمها في خانة البحث."),
        at("part.confirm", "تأكيد إضافة نسخة واحدة",
           "يضيف نسخة واحدة من القطعة المختارة إلى الجهاز، ويخصمها من المخزون، ويزيد تكلفة القطع بسعر شرائها. "
           "لا توجد خانة للكمية."),
    };
}

// The list as a whole is the single target, since the number of part rows differs from job to job
// and a step needs a fixed id.
QList<PageHelpStep> partsSteps() {
    return {
        intro("مراجعة قطع الغيار المستخدمة",
              "كل قطعة مستخدمة تظهر في سطر خاص بها؛ إذا لم تسجل قطع يظهر تنبيه بدل القائمة."),
        at("parts.list", "إرجاع نسخة للمخزون",
           "اضغط القطعة لإرجاعها. قبول التأكيد يعيدها إلى المخزون ويعدل تكلفة القطع، والإلغاء يبقيها على الجهاز."),
    };
}

// Both targets are attached in showMaintenancePatternSheet. The text says that completing the
// drawing closes the sheet, which matches its patternChanged handler: there is no confirm button
// to explain.
QList<PageHelpStep> patternSteps() {
    return {
        intro("تسجيل نمط قفل الجهاز", "تفتح هذه النافذة من رمز شبكة النقاط بجوار الباسورد."),
        at("pattern.grid", "ارسم النمط",
           "اسحب عبر النقاط بنفس ترتيب نمط الجهاز. عند اكتمال الرسم يسجل النمط وتغلق النافذة ويظهر في النموذج أنه مسجل."),
        at("pattern.cancel", "العودة دون تغيير",
           "الإلغاء يغلق الرسم ويبقي النموذج كما هو؛ ويمكن لاحقًا مسح نمط مسجل بزر الحذف بجوار كلمة المرور."),
    };
}

// The three list choices come before the create button because, as its text says, the button
// becomes available after a list is chosen.
QList<PageHelpStep> reportSteps() {
    return {
        intro("تصدير تقرير الصيانة", "اختر القائمة التي تريد مراجعتها، ثم أنشئ التقرير لفتحه في معاينة PDF."),
        at("report.repairing", "الأجهزة قيد الصيانة", "يشمل التقرير الأجهزة التي لا تزال في مرحلة الإصلاح."),
        at("report.ready", "الأجهزة في انتظار التسليم", "يشمل الأجهزة الجاهزة التي لم يتم تسليمها للعميل بعد."),
        at("report.archive", "الأجهزة المسلّمة", "يشمل تقرير الأرشيف عمليات الصيانة المكتملة بالتسليم."),
        at("report.create", "إنشاء ومعاينة PDF",
           "يتاح بعد اختيار قائمة. إذا لم تكن فيها أجهزة يظهر تنبيه، وإلا تفتح المعاينة للطباعة أو المشاركة."),
    };
}

// Marked noreturn so that the lookups below can end with this call and need no dummy return value.
// A section "foo" gives the message "Invalid argument (kind): foo".
[[noreturn]] void unknownSection(const QString& section) {
    throw InvalidArgumentError(QStringLiteral("Invalid argument (kind): ") + section);
}

} // namespace

// The comparison is exact and case-sensitive, so "addpart" throws although "addPart" works. The
// list is built anew on each call and belongs to the caller.
QList<PageHelpStep> maintenanceSheetHelpSteps(const QString& section) {
    if (section == QLatin1String("add") || section == QLatin1String("edit"))
        return formSteps(section == QLatin1String("edit"));
    if (section == QLatin1String("menu") || section == QLatin1String("ready")) return menuSteps();
    if (section == QLatin1String("details")) return detailsSteps();
    if (section == QLatin1String("addPart")) return addPartSteps();
    if (section == QLatin1String("parts")) return partsSteps();
    if (section == QLatin1String("pattern")) return patternSteps();
    if (section == QLatin1String("report")) return reportSteps();
    unknownSection(section);
}

// MaintenanceHelpBody asks for both the steps and the title of its section. A new section
// therefore needs an entry in this table as well as a branch above, or building its body throws.
QString maintenanceHelpSectionTitle(const QString& section) {
    // Built once, on the first call. Unlike the steps, "ready" has its own title here, which tells
    // the user which of the two menus is open.
    static const QList<std::pair<QString, QString>> titles = {
        {QStringLiteral("add"), QStringLiteral("استلام جهاز صيانة")},
        {QStringLiteral("edit"), QStringLiteral("تعديل بيانات الجهاز")},
        {QStringLiteral("menu"), QStringLiteral("إجراءات الجهاز")},
        {QStringLiteral("ready"), QStringLiteral("إجراءات الجهاز الجاهز")},
        {QStringLiteral("details"), QStringLiteral("تفاصيل الصيانة")},
        {QStringLiteral("addPart"), QStringLiteral("إضافة قطعة من المخزون")},
        {QStringLiteral("parts"), QStringLiteral("إدارة قطع الغيار")},
        {QStringLiteral("pattern"), QStringLiteral("تسجيل النمط")},
        {QStringLiteral("report"), QStringLiteral("تقرير الصيانة")},
    };
    for (const auto& [key, title] : titles)
        if (key == section) return title;
    unknownSection(section);
}
