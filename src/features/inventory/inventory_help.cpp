/*
 * Builds the texts of the inventory's guided tours as lists of PageHelpStep and wraps a sheet's
 * content so that its tour can run. Small helpers turn UTF-8 literals into steps and actions,
 * builders put these in tour order, and two public functions hand out the lists: one kept for the
 * add sheet, one built per call for the other sections. A step's id is also the name of the
 * control it points at, so it has to match the name a widget attaches through PageHelpTarget.
 * InventoryHelpBody joins a section's steps to showInventoryHelpPreview, which opens the examples
 * that the steps' actions name.
 */
#include "features/inventory/inventory_help.h"

#include "errors/tavlem_error.h"
#include "features/inventory/inventory_help_previews.h"

#include <array>
#include <utility>

namespace {
using Actions = QList<PageHelpAction>;

// Both lookups scan from the top and stop at the first hit, so keys and names must each stay
// unique for a key to survive the trip to its name and back. A charging key has to be its adding
// key plus "Charge", because addBalanceTasks composes it that way: "wallet" gives "walletCharge".
// The array size must equal the number of rows, as a larger one would leave null pointers for the
// lookups to read.
constexpr std::array<std::pair<const char*, const char*>, 6> kTaskNames{{
    {"category", "قسم جديد"},
    {"purchase", "شراء بضاعة"},
    {"wallet", "إضافة محفظة"},
    {"walletCharge", "شحن محفظة"},
    {"machine", "إضافة ماكينة"},
    {"machineCharge", "شحن ماكينة"},
}};

// `id` is the name of a preview section, not of a step. A new one needs a branch in
// showInventoryHelpPreview, which opens nothing for a name it does not handle.
PageHelpAction action(const char* id, const char* label) { return {QString::fromUtf8(id), QString::fromUtf8(label)}; }

// The three empty fields are the target, the section and the actions, so an intro points at no
// control and offers no preview. Fields are filled by position here and in step(), and must follow
// PageHelpStep's order.
PageHelpStep intro(const char* title, const char* body) {
    return {QStringLiteral("intro"), QString::fromUtf8(title), QString::fromUtf8(body), {}, {}, {}};
}

// A step pointing at the control of its own id.
PageHelpStep step(const QString& id, const QString& title, const QString& body, const QString& section = {},
                  Actions actions = {}) {
    // `id` goes in twice, first as the step's own name and then as the name of the control to
    // point at.
    return {id, title, body, id, section, std::move(actions)};
}

// Calls with plain literals land here, since a char array fits `const char*` without the
// user-defined conversion QString needs; calls with QString arguments take the overload above.
// Mind the fourth argument: it is the actions here but the section there. Steps made through this
// overload have an empty section.
PageHelpStep step(const char* id, const char* title, const char* body, Actions actions = {}) {
    return step(QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(body), {}, std::move(actions));
}

// A step as bare literals, so that a task can be written as a braced table; addTask converts the
// texts and adds the section. The struct holds pointers only, so the strings must outlive the
// call.
struct TaskRecord {
    const char* id;
    const char* title;
    const char* body;
};

// One task of the add sheet: its steps carry the task's name as section.
void addTask(QList<PageHelpStep>& steps, const char* key, std::initializer_list<TaskRecord> records) {
    // Dereferenced without a check: `key` has to be a row of kTaskNames, as reading an empty
    // optional is undefined behaviour.
    const QString section = *inventoryHelpSectionTitle(QString::fromLatin1(key));
    for (const TaskRecord& record : records) {
        const QString id = QString::fromUtf8(record.id);
        Actions actions;
        // These two steps get their buttons by comparing the full id. Renaming one of the records
        // in buildAddSteps without changing it here drops its button without any error.
        if (id == u"add.purchase.confirm") actions = {action("purchaseReview", "اشرح المورد والدفع")};
        if (id == u"add.purchase.cartAdd") actions = {action("purchase", "اشرح مثالًا لسلة الشراء")};
        steps << step(id, QString::fromUtf8(record.title), QString::fromUtf8(record.body), section, std::move(actions));
    }
}

// Adding and charging a wallet or a machine (`kind`), named `word`.
void addBalanceTasks(QList<PageHelpStep>& steps, const QString& kind, const QString& word) {
    // Both tasks of a kind share this prefix: for "machine" the amount step is
    // "add.machine.amount", although it belongs to the "machineCharge" task. The id alone
    // therefore does not tell adding from charging; the section does.
    const QString prefix = QStringLiteral("add.") + kind + QLatin1Char('.');
    const QString adding = *inventoryHelpSectionTitle(kind);
    // The adding task has three steps. The mode step describes both choices but is listed once,
    // under adding, because ids are not repeated between the two tasks.
    steps << step(prefix + QStringLiteral("mode"), QStringLiteral("إضافة أو شحن ") + word,
                  QStringLiteral("اختر إضافة لإنشاء ") + word +
                      QStringLiteral(" جديدة، أو شحن لإضافة مبلغ إلى رصيد موجود."),
                  adding)
          << step(prefix + QStringLiteral("name"), QStringLiteral("اسم ") + word,
                  QStringLiteral("اكتب اسمًا مميزًا يسهل التعرف عليه عند البيع أو إجراء المعاملات."), adding)
          << step(prefix + QStringLiteral("save"), QStringLiteral("حفظ ") + word + QStringLiteral(" الجديدة"),
                  QStringLiteral("يحفظ الاسم لتظهر ") + word +
                      QStringLiteral(" في القوائم. استخدم الشحن بعد ذلك لإضافة رصيد."),
                  adding);
    // From here the steps belong to the charging task, so `kind` + "Charge" must be a key of
    // kTaskNames too. The person step comes after the payment step because, as its text says, that
    // field shows only once deferred payment is chosen.
    const QString charging = *inventoryHelpSectionTitle(kind + QStringLiteral("Charge"));
    steps
        << step(prefix + QStringLiteral("select"), QStringLiteral("اختر ") + word + QStringLiteral(" المراد شحنها"),
                QStringLiteral("حدد الاسم من القائمة قبل كتابة مبلغ الشحن حتى تضاف القيمة للرصيد الصحيح."), charging)
        << step(prefix + QStringLiteral("amount"), QStringLiteral("قيمة الشحن"),
                QStringLiteral("أدخل مبلغًا أكبر من صفر. هذا المبلغ يضاف إلى رصيد ") + word +
                    QStringLiteral(" عند التأكيد."),
                charging)
        << step(
               prefix + QStringLiteral("payment"), QStringLiteral("الشحن نقدًا أو بالآجل"),
               QStringLiteral(
                   "اختر نقدي أو آجل حسب طريقة السداد. عند اختيار آجل يجب تسجيل اسم المندوب أو العميل المرتبط بالمبلغ."),
               charging)
        << step(prefix + QStringLiteral("person"), QStringLiteral("المندوب أو العميل"),
                QStringLiteral("هذا الحقل مطلوب للشحن الآجل لتحديد الطرف المرتبط بالمبلغ. يظهر فقط عند اختيار آجل."),
                charging)
        << step(
               prefix + QStringLiteral("confirm"), QStringLiteral("تأكيد الشحن"),
               QStringLiteral(
                   "راجع الاسم والمبلغ وطريقة الدفع قبل التأكيد. يحدّث التطبيق الرصيد ويسجل العملية المالية حسب طريقة الدفع المختارة."),
               charging);
}

// The order of the calls is the order of the tour and follows kTaskNames. The list has 33 steps:
// the intro and the tabs step, 3 for a category, 12 for a purchase, and 8 each for wallet and
// machine. The first two belong to no single task and keep an empty section.
QList<PageHelpStep> buildAddSteps() {
    QList<PageHelpStep> steps{
        intro("نافذة إضافة المخزون",
              "تجمع هذه النافذة ست مهام: قسم جديد، شراء بضاعة، إضافة محفظة وشحنها، وإضافة ماكينة وشحنها. "
              "تصل إلى أي مهمة من قائمة الشرح، وأثناء الشرح تظهر الحقول المطلوبة ثم تعود اختياراتك السابقة في نهايته."),
        step("add.tabs", "تبويبات الإضافة",
             "اختر البضاعة أو المحافظ أو الماكينات، ثم نوع العملية داخل التبويب. الشرح ينتقل بينها بنفسه."),
    };
    addTask(steps, "category",
            {{"add.category.mode", "قسم جديد أو شراء بضاعة",
              "القسم الجديد وعاء ينظم الأصناف، أما شراء البضاعة فيجهز فاتورة واردة تدخل المخزون."},
             {"add.category.name", "اسم القسم", "اكتب اسمًا واضحًا مثل الإكسسوارات أو قطع الغيار، ثم احفظ لإنشاء القسم."},
             {"add.category.save", "حفظ القسم", "يحفظ القسم ويُفرغ حقل الاسم لتتمكن من إضافة قسم آخر."}});
    // The group step has to follow the classification step, since its text says the field appears
    // after a classification is typed.
    addTask(
        steps, "purchase",
        {{"add.purchase.category", "القسم الذي سيستقبل الصنف",
          "اختر القسم أولًا. تغيير القسم يفرغ الصنف الجاري إدخاله حتى لا يسجل في قسم خاطئ."},
         {"add.purchase.classification", "التصنيف داخل القسم",
          "تصنيف اختياري ينظم الأصناف، مثل الشواحن داخل الإكسسوارات، ويمكنك اختيار اقتراح موجود."},
         {"add.purchase.group", "المجموعة داخل التصنيف",
          "بعد كتابة التصنيف تظهر المجموعة الاختيارية، مثل الشواحن السريعة داخل الشواحن."},
         {"add.purchase.name", "اسم الصنف واقتراحات الكتالوج",
          "اكتب الاسم أو الباركود للبحث عن صنف موجود. اختيار اقتراح يملأ بياناته ويربط الشراء بهذا الصنف فتزيد كميته."},
         {"add.purchase.count", "الكمية الواردة", "الكمية المشتراة الآن، وتضاف إلى المخزون عند حفظ الفاتورة."},
         {"add.purchase.barcode", "الباركود والمسح",
          "اكتب الباركود أو امسحه بالكاميرا في الهاتف أو بقارئ الباركود في غيره. إن تركته فارغًا يولد باركود داخلي عند إضافة الصنف للسلة ويجهز للطباعة."},
         {"add.purchase.buy", "سعر شراء الوحدة", "تكلفة الوحدة؛ الكمية في سعر الشراء هي قيمة الصنف في فاتورة الشراء."},
         {"add.purchase.sell", "سعر البيع", "سعر بيع الوحدة، وهو سعر القطاعي عند تفعيل التسعير المزدوج."},
         {"add.purchase.wholesale", "سعر البيع جملة",
          "يظهر عند تفعيل التسعير المزدوج: سعر بيع الجملة الاختياري، وليس سعر الشراء."},
         {"add.purchase.cartAdd", "إضافة للسلة",
          "ينقل الصنف إلى سلة الشراء ويفرغ حقوله للصنف التالي. لا يزيد المخزون إلا عند تأكيد الفاتورة وحفظها."},
         {"add.purchase.cart", "مراجعة سلة الشراء",
          "راجع الأصناف والكميات وأسعار الشراء والباركود. أيقونة الحذف تزيل السطر، وأيقونة الطابعة تجهز ملصقات الصنف جديدًا كان أو موجودًا في المخزون."},
         {"add.purchase.confirm", "الإجمالي ومراجعة الفاتورة",
          "الإجمالي مجموع تكلفة الأصناف. التأكيد يفتح نافذة المورد والدفع مع مراجعة عدد ملصقات الباركود."}});
    // The word is spliced into sentences whose adjectives and pronouns are feminine, so a further
    // kind needs a feminine singular noun or texts of its own.
    addBalanceTasks(steps, QStringLiteral("wallet"), QStringLiteral("محفظة"));
    addBalanceTasks(steps, QStringLiteral("machine"), QStringLiteral("ماكينة"));
    return steps;
}

// Adding and editing share the intro and nine steps for the fields and the save buttons. Editing
// has one more, so the tour is 11 steps long with `edit` and 10 without.
QList<PageHelpStep> productForm(bool edit) {
    QList<PageHelpStep> steps{intro(
        "بيانات الصنف", "راجع الاسم والتصنيف والمجموعة والباركود والكميات والأسعار. الحفظ يحدث الصنف داخل قسمه.")};
    // Governs this one streamed statement only; the steps after it go into both tours. Its place
    // right after the intro puts the buttons at the top of the form before the fields.
    if (edit)
        steps << step("product.actions", "إجراءات أعلى النموذج",
                      "أيقونة الحذف تطلب التأكيد، وأيقونة الطابعة تفتح عدد الملصقات وتولد الباركود الناقص وتحفظه أولًا، "
                      "وأيقونة الإغلاق تخرج من النموذج دون تطبيق باقي التعديلات.",
                      {action("print", "اشرح عدد الملصقات")});
    steps << step("product.name", "اسم الصنف",
                  "اسم واضح للصنف. عند الإضافة يمكن أن يملأ اقتراح من الكتالوج بيانات الصنف.")
          << step("product.classification", "التصنيف", "تصنيف اختياري داخل القسم لتنظيم الأصناف.")
          << step("product.group", "المجموعة", "مجموعة اختيارية داخل التصنيف. تُحفظ المجموعة عند وجود تصنيف.")
          << step("product.barcode", "الباركود والكاميرا",
                  "اكتب الباركود أو امسحه. يمكن تركه فارغًا وتوليده لاحقًا من إجراء الطباعة.")
          << step("product.count", "الكمية المسجلة", "عدد الوحدات المحفوظ للصنف. تغييره يستبدل الكمية المسجلة.")
          << step("product.buy", "سعر الشراء", "سعر تكلفة الوحدة المستخدم لحساب قيمة البضاعة.")
          << step("product.wholesale", "سعر البيع جملة", "يظهر عند تفعيل التسعير المزدوج: سعر الجملة الاختياري.")
          << step("product.sell", "سعر البيع", "سعر البيع المعتاد، أو سعر القطاعي عند تفعيل التسعير المزدوج.")
          << step("product.save", "حفظ أو إلغاء", "الحفظ يطبق البيانات، والإلغاء يغلق النموذج دون تطبيق التعديلات.");
    return steps;
}

// Seven steps: the intro, the tile that selects everything, one per report part and the create
// button.
QList<PageHelpStep> reportSteps() {
    QList<PageHelpStep> steps{intro("اختر بيانات تقرير المخزون", "حدد قسمًا أو عدة أقسام لتضمينها في PDF."),
                              step("report.all", "تحديد الكل", "يحدد الأقسام الأربعة معًا أو يلغي تحديدها.")};
    // InventoryPdfOptionsSheet names its tiles "report." plus InventoryPdfSections::valueName, so
    // these keys have to equal those names for a step to find its tile. A further report part
    // needs a pair here, and the text of "report.all" above, which speaks of four parts, has to
    // change with it.
    const std::pair<const char*, const char*> parts[] = {
        {"mainStock", "المخزون الرئيسي"}, {"warehouses", "المخازن"}, {"wallets", "المحافظ"}, {"machines", "الماكينات"}};
    for (const auto& [key, name] : parts)
        steps << step(QStringLiteral("report.") + QLatin1String(key), QString::fromUtf8(name),
                      QStringLiteral("أضف قسم ") + QString::fromUtf8(name) +
                          QStringLiteral(" إلى التقرير أو أزل تحديده. الوصف أسفل الخيار يعرض عدد العناصر."));
    steps << step("report.create", "إنشاء PDF",
                  "يتاح بعد اختيار جزء واحد على الأقل، ويفتح التقرير للمعاينة أو الطباعة أو المشاركة.");
    return steps;
}
} // namespace

// Compares whole keys, case included, so "wallet" does not hit the "walletCharge" row. An unknown
// or empty key gives nullopt.
std::optional<QString> inventoryHelpSectionTitle(const QString& key) {
    for (const auto& [taskKey, name] : kTaskNames)
        if (key == QLatin1String(taskKey)) return QString::fromUtf8(name);
    return std::nullopt;
}

// Matches the exact title without trimming. The empty section of the add tour's first two steps
// gives nullopt, so callers have to expect steps without a task.
std::optional<QString> inventoryHelpSectionKey(const QString& name) {
    for (const auto& [taskKey, taskName] : kTaskNames)
        if (name == QString::fromUtf8(taskName)) return QString::fromLatin1(taskKey);
    return std::nullopt;
}

// The first call builds the list, and the language makes that initialisation thread-safe. The
// reference stays valid until the program's static objects are destroyed, so callers need no copy.
const QList<PageHelpStep>& inventoryAddHelpSteps() {
    static const QList<PageHelpStep> steps = buildAddSteps();
    return steps;
}

// Builds a fresh list on each call. Task keys of the add sheet, such as "purchase" or "wallet",
// are not accepted here; their steps come from inventoryAddHelpSteps. The sections that are
// accepted also have a branch in showInventoryHelpPreview, so a new one that an action should open
// belongs in both.
QList<PageHelpStep> inventoryDetailHelpSteps(const QString& section) {
    if (section == u"purchaseReview")
        return {
            intro("مراجعة فاتورة الشراء",
                  "أكمل بيانات المورد والدفع قبل تحديث المخزون وحفظ فاتورة الشراء. الرجوع دون حفظ يعيدك إلى السلة."),
            step("review.supplier", "اسم المورد", "اكتب اسم المورد أو اختر اقتراحًا؛ الاسم مطلوب للتأكيد."),
            step("review.tabs", "الدفع الكلي والجزئي",
                 "الدفع الكلي يسجل الإجمالي كله مدفوعًا، والجزئي يظهر حقلي المدفوع والمتبقي."),
            step("review.total", "إجمالي الشراء", "هذا مجموع كميات الأصناف مضروبة في أسعار شرائها."),
            step("review.paid", "المدفوع للمورد", "في الدفع الجزئي: ما تدفعه الآن، والمتبقي يحسب من الإجمالي تلقائيًا."),
            step("review.debt", "المتبقي على الفاتورة",
                 "يمكن تعديل المتبقي فيتبعه المدفوع؛ مجموعهما دائمًا يساوي الإجمالي."),
            step(
                "review.print", "ملصقات الأصناف ذات الباركود المولّد",
                "تظهر كل الأصناف المشتراة، الموجودة وذات الباركود المكتوب أيضًا. حدد عدد الملصقات لكل صنف، والصفر يعني بدون ملصقات."),
            step("review.confirm", "تأكيد وحفظ الفاتورة",
                 "التأكيد يحدث الأصناف والكميات ويسجل فاتورة الشراء، ثم يفتح طباعة الملصقات المجهزة إن وجدت."),
        };
    // The list and add steps carry actions for "productEdit", "productMenu" and "productAdd",
    // which lets this tour lead into the tours of the forms opened from the page.
    if (section == u"products")
        return {
            intro(
                "منتجات القسم",
                "أصناف القسم مع البحث والتنظيم والتعديل والجرد والطباعة. الضغط على الصنف يعدله، والضغط المطول يفتح إجراءاته."),
            step("products.search", "البحث داخل القسم",
                 "ابحث باسم الصنف أو الباركود، مع طريقة العرض والتصنيف والمجموعة المختارة."),
            step("products.mode", "عرض الكل أو التصنيفات",
                 "الكل يعرض كل أصناف القسم، والتصنيفات تعرض الأصناف المصنفة مفلترة بالتصنيف ثم المجموعة."),
            step("products.classifications", "اختيار تصنيف",
                 "اختر تصنيفًا للفلترة، والكل يعرض كل الأصناف المصنفة في القسم."),
            step("products.groups", "اختيار مجموعة", "بعد اختيار التصنيف ضيّق العرض إلى إحدى مجموعاته أو اعرضها كلها."),
            step("products.list", "الصنف والكمية وسعر البيع",
                 "كل سطر يعرض الاسم والكمية والباركود إن وجد وسعر البيع. اضغط للتعديل، واضغط مطولًا للإجراءات.",
                 {action("productEdit", "اشرح تعديل المنتج"), action("productMenu", "اشرح إجراءات المنتج")}),
            step("products.add", "إضافة صنف مباشرة",
                 "يفتح نموذج صنف داخل هذا القسم يحفظه مباشرة. أما تسجيل فاتورة شراء فيتم من نافذة إضافة المخزون.",
                 {action("productAdd", "اشرح إضافة منتج")}),
        };
    if (section == u"productMenu")
        return {
            intro("إجراءات الصنف", "تظهر هذه القائمة بالضغط مطولًا على صنف داخل القسم."),
            step("productMenu.count", "الجرد وتعديل الكمية",
                 "أدخل الكمية الفعلية الجديدة لتحل محل المسجلة، وليس الفرق بينهما.",
                 {action("count", "اشرح تعديل الكمية")}),
            step("productMenu.edit", "تعديل بيانات الصنف", "عدّل الاسم والتنظيم والباركود والكميات والأسعار للصنف نفسه.",
                 {action("productEdit", "اشرح نموذج التعديل")}),
            step("productMenu.print", "طباعة الباركود",
                 "إن لم يكن للصنف باركود يولد ويحفظ أولًا، ثم تختار عدد الملصقات.",
                 {action("print", "اشرح عدد الملصقات")}),
            step("productMenu.delete", "حذف الصنف", "يطلب التأكيد قبل الحذف."),
        };
    // The second comparison picks the variant: "productEdit" passes true and gets the step for the
    // form's top buttons, "productAdd" passes false.
    if (section == u"productAdd" || section == u"productEdit") return productForm(section == u"productEdit");
    if (section == u"count")
        return {
            intro("جرد كمية الصنف", "استخدم الجرد لمطابقة المسجل مع العدد الفعلي."),
            step("count.value", "الكمية الفعلية الجديدة",
                 "اكتب العدد الفعلي النهائي: إذا كان المسجل 10 والموجود 8 فاكتب 8."),
            step("count.confirm", "تطبيق الجرد", "التطبيق يستبدل الكمية القديمة بالجديدة، والإلغاء يغلق دون تغيير."),
        };
    if (section == u"print")
        return {
            intro("طباعة ملصقات الباركود", "هذه النافذة تخص الصنف المحدد والباركود المسجل له."),
            step("print.value", "عدد الملصقات", "عدد صحيح أكبر من صفر: عدد الملصقات المطبوعة، ولا يغير كمية الصنف."),
            step("print.confirm", "الطباعة أو الإلغاء", "الطباعة تبدأ طباعة الملصقات، والإلغاء يغلق دون طباعة."),
        };
    if (section == u"categoryEdit")
        return {
            intro("إدارة القسم", "تفتح هذه النافذة بالضغط مطولًا على بطاقة القسم."),
            step("category.name", "اسم القسم", "عدّل الاسم ثم احفظ التعديل."),
            step("category.save", "حفظ الاسم", "يعتمد الاسم الجديد للقسم."),
            step("category.delete", "حذف القسم",
                 "يطلب التأكيد. القسم الذي يحتوي على منتجات لا يحذف حتى تنقل منتجاته أو تحذف."),
        };
    if (section == u"report") return reportSteps();
    // Reached by a misspelt or empty section as well. InventoryHelpBody calls this while
    // initialising its base, so there the exception leaves the constructor and no help body comes
    // into being.
    throw InvalidArgumentError(QStringLiteral("Invalid argument (kind): \"%1\"").arg(section));
}

// `config` is taken by value, so its callbacks and title can be moved on. Each member is read just
// once, which keeps the moves independent of each other. The launcher is the same for every
// section; what it opens depends on the section name it is given.
InventoryHelpBody::InventoryHelpBody(const QString& section, QWidget* content, Config config, QWidget* parent)
    : SheetHelpBody(inventoryDetailHelpSteps(section), content,
                    {.controllerTitle = QStringLiteral("دليل المخزون"),
                     .frameTitle = {},
                     .launcher = showInventoryHelpPreview,
                     .educationalPreview = config.educationalPreview,
                     .onExitAllHelp = std::move(config.onExitAllHelp),
                     .parentTitle = std::move(config.parentTitle),
                     .canStart = true,
                     .onController = {},
                     .onDispose = std::move(config.onDispose)},
                    parent) {}
