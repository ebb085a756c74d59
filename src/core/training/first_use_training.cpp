/*
 * Holds the fixed texts of the training, its tasks and maintenance steps in order, and the record
 * of how far the user has come. next() moves the record to the following task, toJson() writes it
 * out, and restore() reads it back. Positions in both lists are part of the saved form, so their
 * order matters beyond display. restore() accepts a record as a whole or starts afresh, and it
 * also carries version 2 records over to the longer task list.
 */
#include "training/first_use_training.h"

#include <QJsonArray>

#include <cmath>

namespace {
using Task = TrainingTask;

// Accepts whole numbers only: 3.0 gives 3, while 2.5, the text "3" and a missing key give nothing.
std::optional<int> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The limit of 1e9 keeps the conversion below within a 32-bit int; converting a double that
    // does not fit would be undefined.
    if (number != std::floor(number) || std::abs(number) > 1e9) return std::nullopt;
    return int(number);
}

// One item that is not text rejects the whole list, and a missing key is rejected because it is
// not an array. Repeated items are dropped, so ["a", "b", "a"] becomes a, b.
std::optional<QStringList> textsOf(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QStringList texts;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) return std::nullopt;
        addOnce(texts, item.toString());
    }
    return texts;
}

// The task list of a saved version: version 2 had no maintenance task.
QStringList taskNamesOf(int version) {
    // Version 3 gives all 15 names. Version 2 gives 14, which puts "review" at index 13, where
    // version 3 has "maintenance".
    QStringList names;
    for (const TrainingTaskInfo& info : TrainingTaskInfo::all())
        if (version == 3 || info.task != Task::maintenance) names << info.name;
    return names;
}

QJsonArray arrayOf(const QStringList& texts) { return QJsonArray::fromStringList(texts); }
} // namespace

// Lets a list serve as a set that keeps the order of insertion. The result tells whether the value
// was new, so a caller can see if anything changed.
bool addOnce(QStringList& set, const QString& value) {
    if (set.contains(value)) return false;
    set << value;
    return true;
}

// The order must match the TrainingTask enumerators, because of() uses the enumerator as an index.
// The short names are stored in saved records: renaming one makes restore() turn down records that
// list it as completed, and moving one changes which task a saved stage stands for.
const QList<TrainingTaskInfo>& TrainingTaskInfo::all() {
    static const QList<TrainingTaskInfo> tasks = {
        {Task::google, QStringLiteral("google"), QStringLiteral("سجل الدخول بحساب جوجل"),
         QStringLiteral(
             "ربط جوجل يساعدك على الحفاظ على بيانات محلك مرتبطة بحسابك والوصول إلى محلك عند تسجيل الدخول بحسابك المصرح له.")},
        {Task::category, QStringLiteral("category"), QStringLiteral("أضف أول قسم بضاعة"),
         QStringLiteral("نظم بضاعتك حسب طبيعة عملك: جرابات، سكرينات، شواحن… ثم أضف منتجات محلك داخل كل قسم.")},
        {Task::product, QStringLiteral("product"), QStringLiteral("أضف أول منتج داخل القسم"),
         QStringLiteral(
             "المنتج يجمع الاسم والباركود والكمية وأسعار الشراء والبيع. أدخل بيانات صنف حقيقي؛ لا تضف كمية ستكررها لاحقًا في فاتورة شراء.")},
        {Task::wallet, QStringLiteral("wallet"), QStringLiteral("أضف محفظة"),
         QStringLiteral(
             "إضافة المحفظة تتيح متابعة رصيدها وعملياتها. إنشاؤها يختلف عن تحديد رصيد البداية أو شحن رصيد جديد.")},
        {Task::machine, QStringLiteral("machine"), QStringLiteral("أضف ماكينة رصيد"),
         QStringLiteral("أضف ماكينة الرصيد التي تعمل بها لتتابع رصيدها وشحنها وعملياتها بصورة مستقلة.")},
        {Task::opening, QStringLiteral("opening"), QStringLiteral("سجل جرد أول المدة"),
         QStringLiteral(
             "أدخل الأرصدة الفعلية الموجودة عند بدء التسجيل للدرج والمحفظة والماكينة. تعيين الرصيد يستبدل القيمة الحالية؛ الإضافة والخصم للحركات اللاحقة.")},
        {Task::purchase, QStringLiteral("purchase"), QStringLiteral("سجل أول فاتورة شراء"),
         QStringLiteral(
             "فاتورة الشراء تزيد البضاعة وتوثق التكلفة والسداد للمورد. اختر كميات اشتريتها فعليًا حتى لا تكرر الجرد الموجود.")},
        {Task::walletFunding, QStringLiteral("walletFunding"), QStringLiteral("اشحن رصيد المحفظة"),
         QStringLiteral(
             "الشحن يزيد رصيد المحفظة ويثبت طريقة السداد. اختر نقدي أو آجل طبقًا للعملية الفعلية، ولا تعتبر أصل الشحن ربحًا.")},
        {Task::machineFunding, QStringLiteral("machineFunding"), QStringLiteral("اشحن رصيد الماكينة"),
         QStringLiteral("سجل شحن الماكينة ومصدر السداد الفعلي، لتطابق الرصيد وتراجع حساب المندوب عند السداد الآجل.")},
        {Task::customer, QStringLiteral("customer"), QStringLiteral("أضف عميلًا في معاملات"),
         QStringLiteral("إضافة العميل تجمع عملياته ومستحقاته في حساب واحد وتيسر البحث والوصول إلى كشف حسابه.")},
        {Task::debt, QStringLiteral("debt"), QStringLiteral("سجل عملية آجل للعميل"),
         QStringLiteral(
             "حدد «أخذت منه» أو «أعطيت له» بحسب ما حدث فعلًا. المعاملة تؤثر على حساب العميل والدرج؛ لا تسجل مبلغًا وهميًا لإكمال المهمة.")},
        {Task::fullSale, QStringLiteral("fullSale"), QStringLiteral("سجل بيعًا بدفع كلي وشاهد أثره"),
         QStringLiteral(
             "أضف صنفًا للسلة واختر دفع كلي. المبلغ المستلم يحسب الفكة، بينما زيادة الدرج تساوي الفاتورة. سنفتح الفاتورة المحفوظة في السجل بعدها.")},
        {Task::partialSale, QStringLiteral("partialSale"), QStringLiteral("سجل بيعًا بدفع جزئي وشاهد أثره"),
         QStringLiteral(
             "اربط البيع بالعميل واختر دفع جزئي. الدرج يزيد بالمدفوع، والمتبقي يسجل على العميل. سنراجع الفاتورة وحساب العميل بعد الحفظ.")},
        {Task::maintenance, QStringLiteral("maintenance"), QStringLiteral("تعرّف على صفحة صيانة واستلام الأجهزة"),
         QStringLiteral(
             "تابع أجهزة العملاء وبيانات الاستلام وقطع الغيار والحساب حتى التسليم. افتح الصفحة والنموذج واتبع الشرح؛ لا يلزم حفظ طلب لإتمام التعرف على الصيانة.")},
        {Task::review, QStringLiteral("review"), QStringLiteral("راجع السجل والمعاملات والإحصاء"),
         QStringLiteral(
             "المستندات في السجل، المستحقات في معاملات، والمبيعات والربح والأرصدة في إحصاء. زر التالي لا ينفذ أي عملية بالنيابة عنك.")},
    };
    return tasks;
}

// The position is the enumerator's value, so a task added to the enum needs its entry here at the
// same place.
const TrainingTaskInfo& TrainingTaskInfo::of(TrainingTask task) { return all().at(int(task)); }

// The walk-through starts on the page, goes through the intake form and returns to the page. An id
// is not a key: maintenance.lists occurs three times with different texts, so a step is known by
// its position. That position is saved, so inserting a step shifts where an unfinished
// walk-through resumes.
const QList<FirstUseMaintenanceStep>& FirstUseMaintenanceStep::all() {
    static const QList<FirstUseMaintenanceStep> steps = {
        {QStringLiteral("maintenance.lists"), QStringLiteral("الصيانة من الاستلام إلى التسليم"),
         QStringLiteral(
             "هنا تتابع أجهزة العملاء من تسجيل العطل حتى الإصلاح وتسليم الجهاز. سنتعرف على الصفحة ونفتح نموذج الاستلام الحقيقي. اضغط التالي لشرح كل جزء، ويمكنك العودة بالسابق.")},
        {QStringLiteral("maintenance.search"), QStringLiteral("ابحث عن جهاز العميل"),
         QStringLiteral(
             "ابحث باسم العميل أو هاتفه أو نوع الجهاز. البحث يصفّي الأجهزة المعروضة؛ امسح النص لاستعادة القائمة كاملة.")},
        {QStringLiteral("maintenance.lists"), QStringLiteral("حالات الأجهزة وبطاقاتها"),
         QStringLiteral(
             "«في الصيانة» للأجهزة الجاري إصلاحها، و«في الانتظار» للجاهزة التي لم تُسلّم. على الكمبيوتر تظهر القائمتان معًا، وعلى الهاتف تبدّل من التبويبات. البطاقة تعرض العميل والعطل والموعد والإجمالي والعربون والمتبقي. اضغطها للتفاصيل أو مطولًا للإجراءات.")},
        {QStringLiteral("form.name"), QStringLiteral("استلام الجهاز واسم العميل"),
         QStringLiteral(
             "هذا نموذج الاستلام الفعلي. اسم العميل أساسي لربط الجهاز بصاحبه. يمكنك متابعة الشرح دون كتابة بيانات؛ الحفظ مخصص لجهاز استلمته بالفعل.")},
        {QStringLiteral("form.phone"), QStringLiteral("رقم التواصل"),
         QStringLiteral("سجّل هاتف العميل لتبلغه بتكلفة الإصلاح أو جاهزية الجهاز وتصل إليه عند البحث.")},
        {QStringLiteral("form.model"), QStringLiteral("نوع الجهاز والموديل"),
         QStringLiteral("اكتب النوع والموديل بدقة لتمييز الجهاز. هذا الحقل أساسي عند تسجيل طلب الصيانة.")},
        {QStringLiteral("form.password"), QStringLiteral("كلمة المرور أو النمط"),
         QStringLiteral(
             "اكتب وسيلة فتح الجهاز عند الحاجة، أو استخدم شبكة النقاط لتسجيل النمط. رمز الحذف يمسح النمط المسجل ويسمح بالعودة إلى كتابة كلمة مرور.")},
        {QStringLiteral("form.problem"), QStringLiteral("شكوى العميل والعطل"),
         QStringLiteral("صف العطل المطلوب إصلاحه بوضوح. هذا حقل أساسي، ويظهر في تفاصيل الجهاز وإيصال الاستلام.")},
        {QStringLiteral("form.delivery"), QStringLiteral("موعد التسليم"),
         QStringLiteral(
             "اختر التاريخ والوقت المتفق عليهما؛ يظهر الموعد والوقت المتبقي على بطاقة الجهاز لمتابعة التأخير.")},
        {QStringLiteral("form.note"), QStringLiteral("ملاحظات الاستلام"),
         QStringLiteral("دوّن حالة الجهاز وأي اتفاق مع العميل أو ملاحظة يحتاج إليها الفني قبل بدء العمل.")},
        {QStringLiteral("form.price"), QStringLiteral("إجمالي تكلفة الصيانة"),
         QStringLiteral(
             "أدخل إجمالي المبلغ المتفق عليه مع العميل. يجب ألا يكون سالبًا؛ راجع التكلفة قبل حفظ الطلب أو تسليم الجهاز.")},
        {QStringLiteral("form.deposit"), QStringLiteral("العربون وأثره على الدرج"),
         QStringLiteral(
             "أدخل ما دفعه العميل مقدمًا، أو اتركه فارغًا إن لم يدفع. لا يتجاوز العربون إجمالي الصيانة، ويُسجّل أثره في الدرج عند الحفظ.")},
        {QStringLiteral("form.balance"), QStringLiteral("المتبقي على العميل"),
         QStringLiteral(
             "راجع الإجمالي والعربون والمتبقي هنا. المتبقي هو الإجمالي ناقص العربون، ويُحصّل عند تسليم الجهاز.")},
        {QStringLiteral("form.accessories"), QStringLiteral("الملحقات المستلمة"),
         QStringLiteral(
             "حدد الجراب والميموري وعدد الشرائح التي استلمتها مع الجهاز لتوثيقها وإعادتها إلى العميل عند التسليم.")},
        {QStringLiteral("form.save"), QStringLiteral("حفظ الاستلام"),
         QStringLiteral(
             "هذا الزر يحفظ طلبًا حقيقيًا ويبدأ الجهاز في حالة «في الصيانة»، ثم يتيح طباعة ملصق بياناته. احفظ فقط عند استلام جهاز فعلي؛ لمتابعة التعرف على الصفحة دون حفظ اضغط التالي في كارت الجولة ثم أغلق النموذج من ×.")},
        {QStringLiteral("maintenance.lists"), QStringLiteral("قطع الغيار والإصلاح والتسليم"),
         QStringLiteral(
             "بالضغط المطول على الجهاز تجد إجراءات الصيانة. إضافة قطعة تخصم نسخة من المخزون وتسجل تكلفتها؛ إرجاعها يعيدها ويحدّث التكلفة. بعد الإصلاح انقله إلى انتظار التسليم. تسليم العميل ينهي الطلب ويسجل فاتورته ويضيف المتبقي إلى الدرج، لذا تأكد من تحصيله قبل التنفيذ.")},
        {QStringLiteral("maintenance.archive"), QStringLiteral("أرشيف الصيانة"),
         QStringLiteral(
             "الأجهزة التي سُلّمت تجدها في الأرشيف للبحث ومراجعة تفاصيلها. عند تعديل عملية أو حذفها راجع أثرها على الدرج والمخزون قبل التأكيد.")},
        {QStringLiteral("maintenance.report"), QStringLiteral("تقارير الصيانة"),
         QStringLiteral(
             "تصدير PDF يتيح اختيار الأجهزة في الصيانة أو في الانتظار أو الأرشيف، ثم معاينة التقرير وطباعته أو مشاركته. اضغط إتمام شرح الصيانة للانتقال إلى مراجعة بقية صفحات التطبيق.")},
    };
    return steps;
}

// maintenanceStep must be a valid index here. restore() checks the range of a saved value; code
// that advances the step has to stay within the list too.
const FirstUseMaintenanceStep& FirstUseTraining::currentMaintenanceStep() const {
    return FirstUseMaintenanceStep::all().at(maintenanceStep);
}

// Viewed pages, recorded names and the message do not count as progress on their own.
bool FirstUseTraining::hasProgress() const {
    return !completed.isEmpty() || !opening.isEmpty() || saleSaved || maintenanceStep > 0;
}

// Does nothing while the current task is unfinished, or on review, which is the last task. The
// completed tasks, opening balances and recorded names are kept, since later tasks look up what
// earlier ones created.
void FirstUseTraining::next() {
    if (!taskDone() || task() == TrainingTask::review) return;
    // Leaving the maintenance walk-through keeps the pages reviewed before it
    // (a version 2 record may have reviewed them already).
    if (task() != TrainingTask::maintenance) viewed.clear();
    // Has to come before the message is chosen, because task() and taskDone() are asked there
    // about the task just entered.
    ++stage;
    saleSaved = false;
    // Review can be done on arrival when its pages were viewed before the maintenance
    // walk-through. The user is then told so at once; in other cases the old message is cleared.
    message =
        task() == TrainingTask::review && taskDone()
            ? QStringLiteral("سبق أن راجعت السجل والمعاملات والإحصاء، وأتممت الآن شرح الصيانة. يمكنك إنهاء المهام.")
            : QString();
}

// Writes every key that restore() asks for. A field added here needs a matching check there, and a
// change of meaning needs a new version number.
QJsonObject FirstUseTraining::toJson() const {
    QJsonObject references;
    for (auto it = refs.cbegin(); it != refs.cend(); ++it) references.insert(it.key(), it.value());
    return {{QStringLiteral("version"), kSavedVersion},
            {QStringLiteral("stage"), stage},
            {QStringLiteral("maintenanceStep"), maintenanceStep},
            {QStringLiteral("completed"), arrayOf(completed)},
            {QStringLiteral("opening"), arrayOf(opening)},
            {QStringLiteral("viewed"), arrayOf(viewed)},
            {QStringLiteral("refs"), references},
            {QStringLiteral("saleSaved"), saleSaved},
            {QStringLiteral("message"), message}};
}

// Nothing is repaired: a missing or malformed part gives the initial record instead of a
// half-filled one. The checks run before the values are used, so a stage read from the file cannot
// index past the lists.
FirstUseTraining FirstUseTraining::restore(const std::optional<QJsonObject>& saved) {
    const FirstUseTraining initial;
    if (!saved) return initial;
    const QJsonObject& form = *saved;
    const std::optional<int> version = integerOf(form.value(QStringLiteral("version")));
    // An empty optional differs from both numbers, so a missing or non-integer version is turned
    // down here as well.
    if (version != 2 && version != 3) return initial;
    const QStringList names = taskNamesOf(*version);
    const std::optional<int> stage = integerOf(form.value(QStringLiteral("stage")));
    // The range depends on the version: stages 0 to 13 for version 2, and 0 to 14 for version 3.
    if (!stage || *stage < 0 || *stage >= names.size()) return initial;
    const std::optional<QStringList> completed = textsOf(form.value(QStringLiteral("completed")));
    if (!completed) return initial;
    // Every task before the current stage must be completed. At stage 2, both "google" and
    // "category" have to be listed.
    for (int i = 0; i < *stage; ++i)
        if (!completed->contains(names.at(i))) return initial;
    // The stage number is kept as it is: version 2's review stage is the full list's maintenance task.
    const bool atMaintenance = *stage == int(TrainingTask::maintenance);
    // The current task may be completed as well, hence the + 1. At stage 2 "product" is allowed,
    // but "wallet" would lie ahead and rejects the record.
    const QStringList reached = names.mid(0, *stage + 1);
    // Review normally lies beyond the maintenance stage. The exception admits a version 3 record
    // that began as version 2 with its review already completed.
    for (const QString& name : *completed)
        if (!reached.contains(name) && !(name == QStringLiteral("review") && atMaintenance)) return initial;

    const std::optional<QStringList> opening = textsOf(form.value(QStringLiteral("opening")));
    const std::optional<QStringList> viewed = textsOf(form.value(QStringLiteral("viewed")));
    const QJsonValue refs = form.value(QStringLiteral("refs"));
    const QJsonValue saleSaved = form.value(QStringLiteral("saleSaved"));
    const QJsonValue message = form.value(QStringLiteral("message"));
    if (!opening || !viewed || !refs.isObject() || !saleSaved.isBool() || !message.isString()) return initial;

    FirstUseTraining record;
    record.stage = *stage;
    record.completed = *completed;
    record.opening = *opening;
    record.viewed = *viewed;
    const QJsonObject references = refs.toObject();
    // A single reference that is not text discards the record, including the parts already copied.
    for (auto it = references.constBegin(); it != references.constEnd(); ++it) {
        if (!it.value().isString()) return initial;
        record.refs.insert(it.key(), it.value().toString());
    }
    record.saleSaved = saleSaved.toBool();
    record.message = message.toString();
    // The step is checked at every stage, not just during maintenance. Version 2 has no such
    // field, so its records keep the default.
    if (*version == 3) {
        const std::optional<int> step = integerOf(form.value(QStringLiteral("maintenanceStep")));
        if (!step || *step < 0 || *step >= FirstUseMaintenanceStep::all().size()) return initial;
        record.maintenanceStep = *step;
    } else if (atMaintenance) {
        // A version 2 record at index 13 stood at review and now stands at maintenance. Its
        // message belonged to the old task and is dropped with the sale flag, while the viewed
        // pages stay so that review need not be repeated.
        record.saleSaved = false;
        record.message.clear();
    }
    return record;
}
