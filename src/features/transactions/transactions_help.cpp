/*
 * Builds the help tours of the customer accounts as plain lists of steps, in the order they are
 * walked. Small helpers turn UTF-8 literals into steps; one function lists the page's steps, and
 * another picks a sheet's list by its section name. Steps and sheets are tied together only by
 * strings: a target names a control, and an action names the section to open next. The help body
 * at the end feeds the chosen list to the shared sheet help and supplies the launcher for further
 * previews.
 */
#include "features/transactions/transactions_help.h"

#include "errors/tavlem_error.h"
#include "features/transactions/transactions_help_previews.h"

namespace {
using Actions = QList<PageHelpAction>;

// The id has to be spelled exactly like a section of `transactionsSheetHelpSteps`. The compiler
// can't check this, and a wrong one only shows when that function is asked for it and throws.
PageHelpAction action(const char* id, const char* label) { return {QString::fromUtf8(id), QString::fromUtf8(label)}; }

// Leaves the target and the actions empty, so the opening card points at no control and offers no
// further preview.
PageHelpStep intro(const char* title, const char* body) {
    return {QStringLiteral("intro"), QString::fromUtf8(title), QString::fromUtf8(body), {}, {}, {}};
}

// A step of the accounts page: its control answers to a dotted id of its own.
PageHelpStep pageStep(const char* id, const char* title, const char* target, const char* body, Actions actions = {}) {
    // The parameters and the struct fields come in a different order: the target precedes the body
    // in the call but follows it in the step. All are plain strings, so a swap would compile and
    // put the body text where a control id belongs.
    return {QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(body), QString::fromUtf8(target), {},
            std::move(actions)};
}

// In these sheets every control answers to the id of its step.
PageHelpStep step(const char* id, const char* title, const char* body, Actions actions = {}) {
    // One key fills both the step id and the target. Renaming "tx.amount" here therefore also
    // changes which control the step looks for, and the sheet's control must be renamed with it.
    const QString key = QString::fromUtf8(id);
    return {key, QString::fromUtf8(title), QString::fromUtf8(body), key, {}, std::move(actions)};
}

// Adding and editing share the same steps and targets, so both forms need the same control ids.
// The flag changes only the opening title and the text of the save step: an edit corrects the
// existing transaction instead of recording a new one.
QList<PageHelpStep> transactionForm(bool edit) {
    return {
        intro(
            edit ? "تعديل المعاملة" : "إضافة معاملة مالية",
            "راجع اتجاه الحركة والعميل والمبلغ قبل الحفظ. يمكنك فتح الشرح أثناء الكتابة والخروج منه لتعود إلى ما كتبته كما هو، دون تنفيذ أي شيء."),
        step(
            "tx.received", "أخذت منه",
            "اختر هذا الاتجاه عندما تستلم مالًا من العميل. عند الحفظ يزيد إجمالي ما أخذته منه، ويسجل دخول المبلغ إلى الدرج."),
        step(
            "tx.gave", "أعطيت له",
            "اختر هذا الاتجاه عندما تدفع مالًا للعميل. عند الحفظ يزيد إجمالي ما أعطيته له، ويسجل خروج المبلغ من الدرج. اختيار الاتجاه وحده لا ينفذ شيئًا."),
        step("tx.customer", "اسم العميل والاقتراحات",
             "اكتب اسمًا أو رقم هاتف لتظهر اقتراحات العملاء، ثم اختر الحساب. الاسم الجديد ينشئ حسابًا عند حفظ المعاملة."),
        step("tx.amount", "مبلغ الحركة", "اكتب مبلغًا أكبر من صفر بدون علامة سالب؛ الاتجاه يحدده اختيارك بالأعلى."),
        step("tx.reason", "سبب المعاملة", "اكتب سبب استلام المبلغ أو دفعه، ليسهل فهم كشف الحساب عند قراءته لاحقًا."),
        step("tx.note", "تفاصيل إضافية", "ملاحظة اختيارية تحفظ مع السبب، مثل الاتفاق أو أي تفاصيل أخرى."),
        step("tx.save", "حفظ المعاملة",
             edit
                 ? "يحفظ التعديل على المعاملة نفسها ويصحح أثرها المالي دون إنشاء نسخة ثانية منها."
                 : "راجع العميل والاتجاه والمبلغ. الحفظ يسجل الحركة بأثرها على حساب العميل والدرج والفاتورة المرتبطة."),
    };
}

// The flag changes only the opening title here. The remaining texts serve both cases and say that
// saving a customer never adds an amount, which is what separates this form from the transaction
// form.
QList<PageHelpStep> customerForm(bool edit) {
    return {
        intro(edit ? "تعديل بيانات العميل" : "إضافة عميل",
              "هذه النافذة لبيانات الحساب والتواصل فقط؛ المبالغ تسجل بإضافة معاملة."),
        step("customer.name", "اسم العميل", "مطلوب لإنشاء الحساب أو حفظ التعديل. اختر اسمًا واضحًا يسهل البحث عنه."),
        step("customer.phone", "رقم الهاتف", "سجل رقم التواصل ليظهر مع بيانات العميل."),
        step("customer.address", "العنوان", "يمكنك إضافة عنوان العميل لتسهيل التواصل أو التوصيل."),
        step("customer.note", "ملاحظة الحساب", "معلومات عامة عن العميل تحفظ في ملفه؛ هي ملاحظة وليست حركة مالية."),
        step("customer.save", "حفظ بيانات العميل",
             "يحفظ الاسم وبيانات التواصل. إنشاء الحساب أو تعديله لا يضيف إليه أي مبلغ."),
    };
}

// This tour branches the most, with actions leading to seven other sections. Its table step
// describes the tap, the held press and the row menu that `StatementTable` reports through its
// `Actions`, so a change to those gestures has to be carried over to this text. The running net is
// said to include archived entries, which is why a visible row's net can differ from the sum of
// the rows above it.
QList<PageHelpStep> statementSteps() {
    return {
        intro("كشف حساب العميل",
              "يعرض حركات العميل بترتيبها، والصافي بعد كل حركة، واختيار الفواتير للطباعة أو الأرشفة."),
        step(
            "statement.table", "قراءة جدول الحركات",
            "لكل حركة التاريخ والسبب وما أخذته وما أعطيته والصافي بعدها. الصافي الجاري يحسب الحركات المؤرشفة أيضًا ليبقى الحساب متسقًا. "
            "الضغط على حركة مرتبطة بفاتورة يفتحها، وقائمة السطر للتعديل، والضغط المطول للحذف.",
            {action("editTransaction", "اشرح تعديل معاملة"), action("deleteTransaction", "اشرح حذف معاملة"),
             action("invoice", "اشرح نافذة الفاتورة")}),
        step(
            "statement.archive", "الأرشيف وإدارته",
            "افتح الفواتير المؤرشفة لمراجعتها، أو زر الأرشفة لاختيار فواتير تخفيها من الكشف الحالي. الأرشفة لا تغير الرصيد ولا السجلات.",
            {action("archive", "اشرح اختيار الأرشفة"), action("archived", "اشرح عرض الأرشيف")}),
        step("statement.pdf", "تحديد فواتير PDF", "اختر الفواتير التي تدخل التقرير، ويمكنك إرفاق المؤرشفة معها.",
             {action("statementPdf", "اشرح اختيار الفواتير")}),
        step(
            "statement.summary", "إجمالي الحساب وبيانات التواصل",
            "إجمالي ما أخذته وما أعطيته والصافي، ورقم الهاتف وآخر تعامل. الحساب يشمل الجزء المؤرشف وإن كان الجدول يعرض غير المؤرشف فقط."),
        step("statement.add", "إضافة معاملة لهذا العميل", "يفتح النموذج باسم العميل الحالي لتسجيل حركة جديدة في حسابه.",
             {action("transaction", "اشرح إضافة المعاملة")}),
    };
}
} // namespace

// Step ids are short while targets carry a "transactions." prefix, so a step and its control can
// be renamed separately. Every sheet section can be reached from here through actions, directly or
// through another sheet. The longest chain is "statement", "archived", "archive", and no section
// leads back to itself. The card step defines the net as received minus given: 500 received and
// 700 given make -200, shown in red.
QList<PageHelpStep> transactionsPageHelpSteps() {
    return {
        intro(
            "حسابات العملاء والمعاملات",
            "هنا تراجع تعاملاتك المالية مع كل عميل، وتضيف حسابًا أو تسجل مبلغًا أخذته منه أو أعطيته له. سنشرح البحث والفلترة والبطاقات والإجماليات، ثم ننتقل إلى نماذج النوافذ وكشف الحساب."),
        pageStep(
            "search", "البحث عن حساب", "transactions.search",
            "اكتب اسم العميل لتصفية الحسابات. البحث يعمل مع تبويب الرصيد وخيارات الفلترة الحالية، امسح النص لإظهار الحسابات مجددًا."),
        pageStep(
            "tabs", "أي حسابات تريد مراجعتها؟", "transactions.tabs",
            "الكل يعرض جميع الحسابات. أعطيت له يعرض أصحاب الرصيد السالب، وأخذت منه أصحاب الرصيد الموجب، وحسابه صفر الحسابات المتعادلة. هذه تبويبات عرض ولا تسجل معاملات."),
        pageStep("filter", "ترتيب الحسابات وإخفاء الصفر", "transactions.filter",
                 "افتح خيارات الفلترة لترتيب الحسابات حسب أكبر مبلغ أو آخر تعامل، مع إمكانية إخفاء الحسابات المتعادلة.",
                 {action("filter", "اشرح الترتيب والفلترة")}),
        pageStep(
            "accounts", "قائمة حسابات العملاء", "transactions.accounts",
            "اضغط بطاقة العميل لفتح كشف حسابه. تبقى أمثلة الشرح التالية متاحة حتى لو كانت القائمة فارغة أو لم يطابق البحث أي حساب.",
            {action("statement", "اشرح كشف حساب العميل")}),
        pageStep(
            "card", "قراءة بطاقة العميل", "transactions.card",
            "تجمع البطاقة الاسم ورقم الهاتف وعدد المعاملات وآخر تعامل والصافي. الصافي يساوي مجموع أخذت منه ناقص مجموع أعطيت له؛ الأخضر للموجب والأحمر للسالب. زر الإضافة يسجل معاملة لهذا العميل، وقائمة النقاط تتيح تعديل بياناته أو حذفه عندما يكون رصيده صفرًا.",
            {action("transaction", "اشرح إضافة معاملة"), action("customerOptions", "اشرح خيارات العميل")}),
        pageStep(
            "totals", "إجماليات الحسابات والصافي", "transactions.totals",
            "يعرض الأسفل مجموع أخذت منه ومجموع أعطيت له والصافي بينهما. هذه إجماليات الحسابات المحملة، ولا تتحول إلى إجماليات نتائج البحث أو التبويب المحدد."),
        pageStep(
            "addTransaction", "تسجيل حركة مالية", "transactions.addTransaction",
            "ابدأ من إضافة معاملة ثم اختر الاتجاه والعميل والمبلغ والسبب. الحفظ يسجل المعاملة ويحدّث حساب العميل والدرج وينشئ سجل الفاتورة المرتبط.",
            {action("transaction", "اشرح نافذة المعاملة")}),
        pageStep("addCustomer", "إنشاء حساب عميل", "transactions.addCustomer",
                 "أضف الاسم وبيانات التواصل أولًا، ثم سجل معاملاته عند الحاجة. إنشاء الحساب وحده لا يسجل مبلغًا.",
                 {action("customer", "اشرح إضافة عميل")}),
        pageStep(
            "pdf", "كشف PDF للحسابات", "transactions.pdf",
            "اختر الحسابات التي تريد تضمينها في التقرير: أعطيت له أو أخذت منه أو كل الحسابات. يفتح التقرير في المعاينة قبل الطباعة.",
            {action("summaryPdf", "اشرح خيارات كشف PDF")}),
        pageStep(
            "installments", "إدارة التقسيط", "transactions.installments",
            "يفتح هذا الزر صفحة التقسيط لمتابعة الأجهزة والعملاء والممولين ومواعيد الأقساط وتحصيلها. معاملات الحسابات هنا تختلف عن جدول الأقساط داخل تلك الصفحة."),
    };
}

// Names are compared exactly, including case, and each match returns at once. A new section needs
// a branch here as well as an action that names it, or nothing in these tours leads to it.
QList<PageHelpStep> transactionsSheetHelpSteps(const QString& section) {
    // Both names lead to the same builder, and the second comparison becomes its flag:
    // "editTransaction" passes true, "transaction" passes false.
    if (section == u"transaction" || section == u"editTransaction")
        return transactionForm(section == u"editTransaction");
    if (section == u"customer" || section == u"editCustomer") return customerForm(section == u"editCustomer");
    if (section == u"filter")
        return {
            // The amount order ignores the sign, so an account at -900 comes before one at 400.
            // Hiding zero accounts is described as having no effect on the zero tab, which would
            // otherwise be empty.
            intro("ترتيب وفلترة الحسابات", "جهز خيارات العرض ثم طبقها. الرجوع قبل التطبيق يبقي الخيارات السابقة."),
            step("filter.amount", "أكبر مبلغ",
                 "يرتب الحسابات حسب قيمة الصافي دون إشارته، الأكبر أولًا؛ لذلك قد يأتي حساب سالب كبير في المقدمة."),
            step("filter.recent", "آخر تعامل", "يضع الحسابات ذات التعامل الأحدث أولًا."),
            step("filter.zero", "إخفاء حسابه صفر",
                 "يخفي الحسابات المتعادلة، ولا يطبق عند اختيار تبويب الحسابات الصفرية نفسه."),
            step("filter.apply", "تطبيق الخيارات", "يطبق الترتيب والإخفاء على الصفحة دون تغيير العملاء أو المعاملات."),
        };
    if (section == u"summaryPdf")
        return {
            // The choices split accounts by the sign of their net: -300 belongs to the first and
            // 300 to the second, while an account at exactly 0 appears only under the third.
            intro("كشف PDF للحسابات", "اختر نطاق الحسابات لتقرير مستقل؛ الاختيار لا يغير أي رصيد."),
            step("summary.gaveToCustomer", "أعطيت له", "يشمل الحسابات ذات الصافي السالب فقط."),
            step("summary.receivedFromCustomer", "أخذت منه", "يشمل الحسابات ذات الصافي الموجب فقط."),
            step("summary.all", "كل الحسابات",
                 "كل الحسابات مع الإجماليات والصافي؛ الاختيار يفتح معاينة التقرير قبل الطباعة."),
        };
    if (section == u"customerOptions")
        return {
            // Only the edit step offers a further preview. Deletion is explained in place, with
            // its condition that the balance is zero.
            intro("خيارات حساب العميل", "تتيح قائمة العميل تعديل بياناته أو طلب حذفه."),
            step("account.edit", "تعديل بيانات العميل", "يفتح الاسم والهاتف والعنوان والملاحظة لتعديلها.",
                 {action("editCustomer", "اشرح تعديل العميل")}),
            step(
                "account.delete", "حذف حساب متعادل",
                "الحذف متاح فقط عندما يكون رصيد العميل صفرًا، ويطلب التأكيد. المعاملات القديمة تبقى في السجلات لكنها لا تعيد بطاقة العميل المحذوف."),
        };
    if (section == u"statement") return statementSteps();
    if (section == u"archived")
        return {
            // The target keeps the "statement." prefix although this is a section of its own. Its
            // action opens the same "archive" section that explains archiving, because an invoice
            // is restored there by clearing its tick.
            intro("فواتير العميل المؤرشفة", "حركات أخفيتها من الكشف بالأرشفة؛ قيمتها ما زالت محسوبة في الرصيد."),
            step("statement.archivedTable", "مراجعة المؤرشف",
                 "الفواتير والحركات القديمة. لإظهار إحداها في الكشف مرة أخرى افتح إدارة الأرشيف وألغ تحديدها.",
                 {action("archive", "اشرح استعادة فاتورة من الأرشيف")}),
        };
    if (section == u"archive")
        return {
            // A tick means archived, so the saved selection describes the whole state and not just
            // additions: leaving an archived invoice unticked brings it back to the statement.
            intro("إدارة أرشيف كشف الحساب", "الأرشفة تنظم العرض فقط: الفاتورة المحددة تؤرشف، وإلغاء تحديدها يعيدها."),
            step("archive.all", "أرشفة كل الفواتير", "يحدد جميع مجموعات الفواتير أو يزيل تحديدها دفعة واحدة."),
            step(
                "archive.list", "اختيار الفواتير",
                "لكل فاتورة رقمها أو وصف مجموعتها وتاريخها ومبالغها؛ الحركات المرتبطة بفاتورة واحدة تعامل كمجموعة واحدة."),
            step("archive.save", "حفظ حالة الأرشفة",
                 "يطبق التحديد ويحدث الكشف؛ الرجوع قبل الحفظ يبقي حالة الأرشفة السابقة."),
        };
    if (section == u"statementPdf")
        return {
            // Shown and archived invoices are chosen separately: shown ones group by group,
            // archived ones all together. The preview can open with no shown invoice ticked as
            // long as a non-empty archive is attached; with neither there is nothing to print.
            intro("فواتير ملف PDF", "اختر الفواتير ثم افتح المعاينة؛ الاختيار للتقرير فقط ولا يغير حالة الأرشفة."),
            step("statementPdf.all", "تحديد الفواتير الظاهرة", "يحدد جميع الفواتير غير المؤرشفة أو يلغي تحديدها."),
            step("statementPdf.archived", "إرفاق المؤرشف",
                 "يضيف الفواتير المؤرشفة إلى التقرير، ولا يتاح عندما لا توجد فواتير مؤرشفة."),
            step("statementPdf.list", "اختيار فواتير بعينها",
                 "يمكنك تحديد مجموعة من الفواتير الظاهرة بدل تصديرها جميعًا."),
            step("statementPdf.open", "فتح المعاينة",
                 "يتاح عند اختيار فواتير ظاهرة أو إرفاق أرشيف غير فارغ. راجع ملف PDF قبل الطباعة أو المشاركة."),
        };
    if (section == u"deleteTransaction")
        return {
            // The target shares the "tx." prefix with the transaction form but is not one of that
            // form's steps. The text warns that deletion is immediate, so it must change if a
            // confirmation is ever added to the sheet.
            intro("إجراء حذف المعاملة", "تفتح هذه النافذة بالضغط المطول على سطر في كشف الحساب."),
            step(
                "tx.delete", "حذف المعاملة",
                "الزر يحذف المعاملة فورًا دون تأكيد آخر في هذه النافذة، والحذف يؤثر على الحساب والسجلات المالية المرتبطة."),
        };
    if (section == u"invoice")
        return {
            // The only control explained is the printer button. The text also tells the reader
            // that the example holds no real invoice and prints nothing.
            intro("نافذة الفاتورة المرتبطة",
                  "تفتح من حركة تحمل رقم فاتورة، وتعرض مرجع الفاتورة وتطبعها. التفاصيل الكاملة في صفحة السجل."),
            step("invoice.print", "طباعة الفاتورة",
                 "زر الطابعة يطلب طباعة الفاتورة المرتبطة؛ المثال لا يحمل فاتورة حقيقية ولا يفتح الطباعة."),
        };
    // An empty name or one in different case ends here too. The message says "kind" although the
    // parameter is called `section`.
    throw InvalidArgumentError(QStringLiteral("Invalid argument (kind): \"%1\"").arg(section));
}

// The steps are looked up while the base class's arguments are prepared, so an unknown section
// throws before the base is constructed and before it receives `content`. The config is taken by
// value, which lets its callbacks and title be moved on without touching the caller's copy. The
// launcher is the same for every section, so an action on any card opens a preview from this same
// family. The designated fields must stay in the order in which the struct declares them.
TransactionsHelpBody::TransactionsHelpBody(const QString& section, QWidget* content, Config config, QWidget* parent)
    : SheetHelpBody(transactionsSheetHelpSteps(section), content,
                    {.controllerTitle = QStringLiteral("دليل المعاملات"),
                     .frameTitle = {},
                     .launcher = showTransactionsHelpPreview,
                     .educationalPreview = config.educationalPreview,
                     .onExitAllHelp = std::move(config.onExitAllHelp),
                     .parentTitle = std::move(config.parentTitle),
                     .canStart = config.canStart,
                     .onController = std::move(config.onController),
                     .onDispose = {}},
                    parent) {}
