/*
 * Turns events from the application's pages into progress through the training tasks. Events reach
 * observe() through the listener registered in the constructor; one that fits the current task
 * updates the record, which is then saved and announced with changed(). Completing a task does not
 * advance the stage: next() does that in a separate call. A failed save leaves m_saveError set,
 * which blocks next() and the maintenance steps until a save succeeds or begin() starts afresh.
 * The page, drawer, lock and help flags are set from outside and decide which page views and steps
 * count.
 */
#include "training/real_first_use_controller.h"

#include "errors/tavlem_error.h"
#include "training/application_help_preferences.h"

#include <QLocale>

#include <cmath>

namespace {
using Task = TrainingTask;
using Type = GuidedTaskEventType;

QString text(const QVariantMap& data, const char* key) { return guidedValueText(data.value(QLatin1String(key))); }

// A missing or non-numeric value counts as 0, so reviewSale() handles a sale without a readable
// total like a zero-total one.
double number(const QVariantMap& data, const char* key) {
    bool ok = false;
    const double value = data.value(QLatin1String(key)).toDouble(&ok);
    return ok ? value : 0;
}

// The step after the last one that belongs to the receive form.
int stepAfterForm() {
    // Looks for the last form step, so other steps lying between form steps are skipped too. With
    // form steps at indexes 3 to 7 the result is 8. It is a valid index only when some step
    // follows the form.
    const QList<FirstUseMaintenanceStep>& steps = FirstUseMaintenanceStep::all();
    int last = 0;
    for (int i = 0; i < steps.size(); ++i)
        if (steps.at(i).inForm()) last = i;
    return last + 1;
}
} // namespace

QString guidedValueText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double real = value.toDouble();
        QString written = QString::number(real, 'g', QLocale::FloatingPointShortest);
        // Only finite numbers written as plain digits get the suffix: 12.5 stays "12.5", and a
        // number with an exponent, an infinity or NaN is left as written.
        if (std::isfinite(real) && !written.contains(QLatin1Char('.')) && !written.contains(QLatin1Char('e')))
            written += QStringLiteral(".0");
        return written;
    }
    // Integer types end here, so an int 150 gives "150" while a double 150 gives "150.0". Values
    // compared as text must therefore arrive in the same type.
    return value.toString();
}

RealFirstUseController::RealFirstUseController(QObject* parent) : QObject(parent) {
    // The lambda captures this, so the destructor has to remove the listener by this number;
    // otherwise a later event would call into a destroyed object.
    m_subscription = GuidedTaskEvents::instance().listen([this](const GuidedTaskEvent& event) { observe(event); });
}

RealFirstUseController::~RealFirstUseController() { GuidedTaskEvents::instance().removeListener(m_subscription); }

void RealFirstUseController::attach(QObject* shell, ApplicationHelpPreferences* preferences) {
    m_shell = shell;
    // Held as a plain pointer and not owned, so the preferences must outlive their use here;
    // detach() leaves the pointer set.
    m_preferences = preferences;
    // A running coach keeps its in-memory record, because rereading the saved one could drop
    // progress whose save had failed.
    if (!m_running) m_training = FirstUseTraining::restore(preferences ? preferences->progress() : std::nullopt);
}

void RealFirstUseController::detach(QObject* shell) {
    // A shell that detaches after another has attached must not stop the new one's run. Call this
    // while the shell still exists: QPointer turns null on destruction, and the callbacks would
    // then stay set.
    if (!m_shell || m_shell != shell) return;
    m_running = false;
    m_onExit = nullptr;
    m_onShowTasks = nullptr;
    m_shell = nullptr;
    emit changed();
}

void RealFirstUseController::begin(GoogleSignIn google, bool restart) {
    m_training = restart ? FirstUseTraining()
                         : FirstUseTraining::restore(m_preferences ? m_preferences->progress() : std::nullopt);
    // Must come before observe(), which ignores events while the coach is stopped.
    m_running = true;
    m_presenting = false;
    m_saveError.reset();
    if (m_training.task() == Task::google && google == GoogleSignIn::signedIn) {
        // A device already signed in is fed the same event as a fresh sign-in, so the task
        // completes and is saved through the usual path. If the restored record has the task done
        // already, observe() returns at once.
        observe({Type::googleConnected, {}});
    } else if (m_training.task() == Task::google && google == GoogleSignIn::unavailable) {
        // A task this installation cannot do counts as done, so the list can move on.
        markDone(QStringLiteral(
            "تسجيل الدخول بحساب جوجل غير متاح على هذا الجهاز، لذلك تُحسب هذه المهمة منجزة. اضغط التالي لبدء تجهيز البضاعة."));
        saveObserved();
    } else {
        // Only this branch passes a failed save on to the caller; the Google branches go through
        // saveObserved(), which leaves the failure in m_saveError.
        try {
            persist();
        } catch (const std::exception&) {
            emit changed();
            throw;
        }
    }
    emit changed();
}

// Changes the record in memory only, so the caller has to save afterwards.
void RealFirstUseController::markDone(const QString& message) {
    addOnce(m_training.completed, m_training.info().name);
    m_training.message = message;
}

// The keys are built from `kind`: "wallet" with id 7 and name "Cash" fills walletId and
// walletName. An empty field is skipped and so keeps the earlier reference instead of blanking it.
void RealFirstUseController::remember(const QString& kind, const QVariantMap& data) {
    const QString id = text(data, "id");
    const QString name = text(data, "name");
    if (!id.isEmpty()) m_training.refs.insert(kind + QStringLiteral("Id"), id);
    if (!name.isEmpty()) m_training.refs.insert(kind + QStringLiteral("Name"), name);
}

// For callers that cannot handle an exception. When the save fails, the changed record stays in
// memory, and a later persist() writes it.
void RealFirstUseController::saveObserved() {
    try {
        persist();
    } catch (const std::exception&) {
        // Shown as the save error, with its retry.
    }
    emit changed();
}

void RealFirstUseController::observe(const GuidedTaskEvent& event) {
    // A finished task ignores further events until next() moves on, so a second category created
    // meanwhile does not replace the remembered one.
    if (!m_running || m_training.taskDone()) return;
    FirstUseTraining& t = m_training;
    const QVariantMap& data = event.data;
    const Task task = t.task();
    // An absent reference matches anything, so a name that was never stored does not block a task;
    // a stored one must equal the field exactly.
    const auto refDiffers = [&t, &data](const QString& key, const char* field) {
        return t.refs.contains(key) && t.refs.value(key) != text(data, field);
    };
    switch (task) {
    case Task::review: {
        // A page opened beneath a dialog, the lock or a page tour has not really been looked at,
        // so it does not count.
        if (event.type != Type::pageViewed || m_presenting || m_accessLocked || m_pageHelpActive) return;
        const QString page = text(data, "page");
        const QStringList pages = {QStringLiteral("history"), QStringLiteral("transactions"),
                                   QStringLiteral("statistics")};
        // Other pages and repeated visits end here without a save; the task completes at the third
        // distinct page, in whatever order they come.
        if (!pages.contains(page) || !addOnce(t.viewed, page)) return;
        if (std::all_of(pages.cbegin(), pages.cend(), [&t](const QString& p) { return t.viewed.contains(p); }))
            markDone(QStringLiteral(
                "راجعت صفحات السجل والمعاملات والإحصاء. يمكنك الرجوع لأي صفحة ومراجعة بياناتك الفعلية في أي وقت."));
        saveObserved();
        return;
    }
    case Task::maintenance:
        // A saved request counts only while the walk-through is inside the form, and the jump then
        // skips the remaining form steps. The task stays open: maintenanceNext() completes it at
        // the last step.
        if (event.type != Type::maintenanceSaved || !t.currentMaintenanceStep().inForm()) return;
        t.maintenanceStep = stepAfterForm();
        t.message = QStringLiteral(
            "تم حفظ طلب الصيانة بالفعل. أغلق رسالة الطباعة بعد اختيارك لنكمل متابعة الجهاز؛ لا تكرر تسجيل الطلب.");
        saveObserved();
        return;
    case Task::google:
        if (event.type != Type::googleConnected) return;
        markDone(QStringLiteral("حساب جوجل متصل بالفعل. بيانات المحل مرتبطة بحسابك؛ اضغط التالي لبدء تجهيز البضاعة."));
        saveObserved();
        return;
    case Task::category:
        if (event.type != Type::categoryCreated) return;
        remember(QStringLiteral("category"), data);
        markDone(QStringLiteral("تم حفظ قسم «%1» فعليًا. الخطوة التالية إضافة منتج داخله.").arg(text(data, "name")));
        saveObserved();
        return;
    case Task::product:
        // A product placed in a category other than the remembered one leaves the task open.
        if (event.type != Type::productCreated || refDiffers(QStringLiteral("categoryName"), "category")) return;
        remember(QStringLiteral("product"), data);
        markDone(QStringLiteral("تم حفظ المنتج «%1» داخل قسمه.").arg(text(data, "name")));
        saveObserved();
        return;
    case Task::wallet:
        if (event.type != Type::walletCreated) return;
        remember(QStringLiteral("wallet"), data);
        markDone(QStringLiteral("تمت إضافة المحفظة «%1». سنحدد رصيدها الفعلي عند الجرد.").arg(text(data, "name")));
        saveObserved();
        return;
    case Task::machine:
        if (event.type != Type::machineCreated) return;
        remember(QStringLiteral("machine"), data);
        markDone(QStringLiteral("تمت إضافة الماكينة «%1».").arg(text(data, "name")));
        saveObserved();
        return;
    case Task::opening: {
        QString kind;
        if (event.type == Type::drawerOpeningSet)
            kind = QStringLiteral("drawer");
        else if (event.type == Type::walletOpeningSet)
            kind = QStringLiteral("wallet");
        else if (event.type == Type::machineOpeningSet)
            kind = QStringLiteral("machine");
        else
            return;
        // The drawer has no name to match. With walletName "A", an edit renaming "A" to "B" fits
        // by its previous name, while an edit of an unrelated wallet returns.
        if (kind != QStringLiteral("drawer")) {
            const QString nameKey = kind + QStringLiteral("Name");
            // A wallet or machine renamed by this edit is followed under its new name.
            if (t.refs.contains(nameKey) && t.refs.value(nameKey) != text(data, "previousName") &&
                t.refs.value(nameKey) != text(data, "name"))
                return;
            // Runs even when this kind is already in `opening`, so after a rename the funding
            // tasks compare with the new name.
            remember(kind, data);
        }
        const bool isNew = addOnce(t.opening, kind);
        if (t.opening.contains(QStringLiteral("drawer")) && t.opening.contains(QStringLiteral("wallet")) &&
            t.opening.contains(QStringLiteral("machine")))
            markDone(QStringLiteral("تم تعيين أرصدة البداية للدرج والمحفظة والماكينة من شاشة إدارة السيولة والرصيد."));
        // Setting the same kind of balance again does not trigger a save; a reference refreshed
        // above is written with the next one.
        if (isNew) saveObserved();
        return;
    }
    case Task::purchase:
        // Any saved purchase completes the task; it is not compared with the remembered product.
        if (event.type != Type::purchaseSaved) return;
        markDone(QStringLiteral("تم حفظ فاتورة الشراء الفعلية. راجع الكمية والسداد في السجل عند الحاجة."));
        saveObserved();
        return;
    case Task::walletFunding:
    case Task::machineFunding: {
        // Picks both the expected event and the reference, so charging a machine during the wallet
        // task does nothing.
        const bool wallet = task == Task::walletFunding;
        if (event.type != (wallet ? Type::walletCharged : Type::machineCharged)) return;
        if (refDiffers(wallet ? QStringLiteral("walletName") : QStringLiteral("machineName"), "name")) return;
        markDone(QStringLiteral("تم شحن الرصيد بمبلغ %1 حسب طريقة السداد التي اخترتها.").arg(text(data, "amount")));
        saveObserved();
        return;
    }
    case Task::customer:
        if (event.type != Type::customerCreated) return;
        remember(QStringLiteral("customer"), data);
        markDone(QStringLiteral("تم حفظ العميل «%1». يمكن ربط معاملاته وبيعه الآجل بحسابه.").arg(text(data, "name")));
        saveObserved();
        return;
    case Task::debt:
        // The entry must belong to the remembered customer, but either direction of the debt is
        // accepted.
        if (event.type != Type::creditSaved || refDiffers(QStringLiteral("customerName"), "name")) return;
        markDone(QStringLiteral("تم حفظ عملية الآجل للعميل. اتجاه المعاملة: %1، والمبلغ %2.")
                     .arg(text(data, "direction"), text(data, "amount")));
        saveObserved();
        return;
    case Task::fullSale:
    case Task::partialSale:
        reviewSale(event);
        return;
    }
}

// Works in two phases separated by saleSaved: first a fitting sale is accepted, then its invoice
// must be viewed, and for a partial sale its customer as well. Views that come before the sale are
// ignored.
void RealFirstUseController::reviewSale(const GuidedTaskEvent& event) {
    FirstUseTraining& t = m_training;
    const QVariantMap& data = event.data;
    const bool partial = t.task() == Task::partialSale;
    bool changedSomething = false;
    if (event.type == Type::saleSaved) {
        // The first accepted sale is the one to be looked at; a later sale must not replace its
        // invoice reference.
        if (t.saleSaved) return;
        const double total = number(data, "total");
        // A sale that does not fit only leaves a message. saleSaved stays false, so the next sale
        // is judged afresh.
        if (total <= 0) {
            t.message =
                QStringLiteral(
                    "الفاتورة السابقة محفوظة بإجمالي %1. لا تعِد حفظها. راجع سعر البيع والكمية قبل عمليتك الفعلية التالية؛ هذه المهمة تحتاج إجماليًا أكبر من صفر لإظهار أثر الدفع.")
                    .arg(text(data, "total"));
            saveObserved();
            return;
        }
        // Flags missing from the event read as false, so a sale without `goods` fits neither task.
        if (!data.value(QStringLiteral("goods")).toBool() ||
            data.value(QStringLiteral("partial")).toBool() != partial) {
            t.message =
                QStringLiteral(
                    "تم حفظ العملية السابقة، لكنها لا تطابق مهمة %1. لا تكرر الفاتورة المحفوظة؛ اتبع الإرشاد عند عمليتك الفعلية المناسبة.")
                    .arg(partial ? QStringLiteral("بيع البضاعة بدفع جزئي") : QStringLiteral("بيع البضاعة بدفع كلي"));
            saveObserved();
            return;
        }
        t.saleSaved = true;
        // Unlike remember(), this overwrites even with an empty text, so references from an
        // earlier sale cannot linger.
        t.refs.insert(QStringLiteral("invoiceId"), text(data, "id"));
        t.refs.insert(QStringLiteral("saleCustomerName"), text(data, "name"));
        t.message =
            QStringLiteral("تم حفظ الفاتورة: الإجمالي %1، المدفوع %2، المتبقي %3. افتحها من السجل لمراجعة أثر العملية.")
                .arg(text(data, "total"), text(data, "paid"), text(data, "debt"));
        changedSomething = true;
    } else if (event.type == Type::invoiceViewed) {
        if (!t.saleSaved || !t.refs.contains(QStringLiteral("invoiceId"))) return;
        const QString invoice = t.refs.value(QStringLiteral("invoiceId"));
        // The event may identify the invoice by id or by number; either one equal to the stored id
        // is enough.
        if (text(data, "id") == invoice || text(data, "number") == invoice)
            changedSomething = addOnce(t.viewed, QStringLiteral("invoice"));
    } else if (event.type == Type::customerViewed) {
        if (!t.saleSaved || !t.refs.contains(QStringLiteral("saleCustomerName"))) return;
        // Compared with the customer of this sale, who need not be the one created in the customer
        // task.
        if (text(data, "name") == t.refs.value(QStringLiteral("saleCustomerName")))
            changedSomething = addOnce(t.viewed, QStringLiteral("customer"));
    } else {
        return;
    }
    // The two views may come in either order. The message still holds the totals written when the
    // sale was accepted, and the closing line is added below them.
    if (t.saleSaved && t.viewed.contains(QStringLiteral("invoice")) &&
        (!partial || t.viewed.contains(QStringLiteral("customer"))))
        markDone(t.message + QLatin1Char('\n') +
                 QStringLiteral("تمت مراجعة %1 فعليًا.")
                     .arg(partial ? QStringLiteral("الفاتورة وحساب العميل والمتبقي عليه")
                                  : QStringLiteral("الفاتورة المحفوظة")));
    if (changedSomething) saveObserved();
}

bool RealFirstUseController::navigable() const { return m_running && !m_saveError; }

void RealFirstUseController::next() {
    if (!navigable() || !m_training.taskDone()) return;
    // The stage moves before the save, so after a failure the record is already at the new task,
    // and the save error holds back any further move.
    m_training.next();
    try {
        persist();
    } catch (const std::exception&) {
        // Shown as the save error, with its retry.
    }
    emit changed();
}

bool RealFirstUseController::learningMaintenance() const {
    return m_running && m_training.task() == Task::maintenance && !m_training.taskDone();
}

void RealFirstUseController::maintenanceNext(const std::function<bool(const QString&)>& isMounted) {
    if (!learningMaintenance() || m_saveError || m_presenting || m_accessLocked || m_pageHelpActive || m_drawerOpen ||
        m_page != QStringLiteral("maintenance"))
        return;
    // A step can be left only while its target is on screen, so form steps are not passed with the
    // form closed. An empty function would throw here.
    if (!isMounted(m_training.currentMaintenanceStep().id)) return;
    // With 10 steps, index 8 becomes 9, and at index 9 the task is marked done while the index
    // stays.
    if (m_training.maintenanceStep == FirstUseMaintenanceStep::all().size() - 1)
        markDone(QStringLiteral(
            "أتممت شرح صفحة صيانة: استلام الجهاز وبياناته وحسابه، ثم قطع الغيار والإصلاح والتسليم والأرشيف والتقرير. يمكنك الرجوع للشرح التفصيلي من زر «؟» في أي وقت."));
    else
        ++m_training.maintenanceStep;
    saveObserved();
}

// Going back requires neither the maintenance page nor a visible target, so a step whose target
// has gone can still be left. At step 0 only the save happens.
void RealFirstUseController::maintenancePrevious() {
    if (!learningMaintenance() || m_saveError || m_presenting || m_accessLocked || m_pageHelpActive) return;
    if (m_training.maintenanceStep > 0) --m_training.maintenanceStep;
    saveObserved();
}

void RealFirstUseController::persist() {
    // Without preferences the progress lives in memory only, and the call counts as a success.
    if (!m_preferences) return;
    // Captured now: later changes of the record do not alter this save.
    const QJsonObject captured = m_training.toJson();
    try {
        m_preferences->saveProgress(captured);
        // Cleared only after the write went through, so calling persist() again serves as the
        // retry that unlocks navigation.
        m_saveError.reset();
    } catch (const std::exception&) {
        // Set before the signal, so that listeners reading saveError() already see the failure.
        m_saveError = QString::fromUtf8(kSaveErrorText);
        emit changed();
        throw;
    }
    emit changed();
}

void RealFirstUseController::stop(bool finished, bool suppress) {
    if (finished && !(m_training.task() == Task::review && m_training.taskDone())) return;
    // Saving comes before m_running is cleared: an exception here or in the next call leaves the
    // coach running, and stopping can be tried again.
    persist();
    // Finishing ends the automatic offer even when `suppress` is false; leaving early does so only
    // on request.
    if ((suppress || finished) && m_preferences) m_preferences->stopAutomaticTraining(finished);
    m_running = false;
    emit changed();
}

void RealFirstUseController::pageChanged(const QString& pageId) {
    m_page = pageId;
    emit changed();
}

void RealFirstUseController::setDrawer(bool open) {
    m_drawerOpen = open;
    emit changed();
}

void RealFirstUseController::setAccessLocked(bool locked) {
    // An unchanged lock emits nothing, whereas the neighbouring setters signal on every call.
    if (locked == m_accessLocked) return;
    m_accessLocked = locked;
    emit changed();
}

void RealFirstUseController::setPageHelpActive(bool active) {
    m_pageHelpActive = active;
    // Passes the current value back in just for the changed() signal.
    presentation(m_presenting);
}

void RealFirstUseController::presentation(bool presenting) {
    m_presenting = presenting;
    emit changed();
}

bool RealFirstUseController::shouldOfferTraining() const {
    return !m_preferences || m_preferences->shouldOfferTraining();
}

std::optional<QString> RealFirstUseController::salePreparationError(const QString& customerName, bool partial,
                                                                    double paid, double total) const {
    const Task task = m_training.task();
    // Sales outside an unfinished sale task pass unchecked, and so do further sales once one has
    // been accepted.
    if (!m_running || m_pageHelpActive || m_training.taskDone() || m_training.saleSaved ||
        (task != Task::fullSale && task != Task::partialSale))
        return std::nullopt;
    const bool partialTask = task == Task::partialSale;
    // NaN compares false with everything, so `total <= 0` alone would let it through.
    if (!std::isfinite(total) || total <= 0)
        return QStringLiteral(
            "هذه المهمة تحتاج فاتورة بإجمالي أكبر من صفر. راجع سعر البيع والكمية أولًا؛ الفاتورة الصفرية لا تُظهر أثر البيع أو الدفع الجزئي.");
    if (partial != partialTask)
        return partialTask ? QStringLiteral("المهمة الحالية تخص الدفع الجزئي. اختر تبويب دفع جزئي قبل إصدار الفاتورة.")
                           : QStringLiteral("المهمة الحالية تخص الدفع الكلي. اختر تبويب دفع كلي قبل إصدار الفاتورة.");
    // For a total of 100, a payment of 40 passes while 0 and 100 are refused, since paying
    // everything leaves no remainder to show.
    if (partialTask && (!std::isfinite(paid) || paid <= 0 || paid >= total))
        return QStringLiteral(
            "لهذه المهمة، أدخل مدفوعًا أكبر من صفر وأقل من إجمالي الفاتورة، ليظهر المدفوع والمتبقي على العميل.");
    // A name of spaces counts as empty; a full sale needs no name.
    if (partialTask && customerName.trimmed().isEmpty())
        return QStringLiteral("اختر اسم العميل لربط المتبقي بحسابه، ثم أصدر الفاتورة.");
    return std::nullopt;
}
