/*
 * Sends PDF prints and drawer openings to a linked device through a backend queue, and on the
 * receiving device takes such jobs and carries them out. On the sending side the hooks ask
 * isEnabled() whether a device is linked, then submit() queues the job and polls until it is done,
 * failed or overdue. On the receiving side useThisDevice() registers a token and starts the timer,
 * whose rounds in work() claim a job, run it through carryOut() and report the result. Preferences
 * keep a copy of the links for when the backend cannot answer.
 */
#include "services/shared_print_service.h"

#include "errors/tavlem_error.h"
#include "local_db/local_outbox_service.h"
#include "remote/backend_client.h"
#include "services/device_identity_service.h"
#include "services/secret_store.h"
#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

#include <QCoroTimer>
#include <QPointer>

namespace {
const QString kTag = QStringLiteral("SharedPrint");
const QString kStoppedBeforeJob = QStringLiteral("تم إيقاف جهاز الطباعة قبل تنفيذ الطلب");
const QString kReceiverOffline = QStringLiteral("جهاز الاستقبال غير متصل أو لم يتم ربطه بهذا المحل");
const QString kTooLarge = QStringLiteral("ملف الطباعة أكبر من 8 ميجابايت");

// Null and absent values both become empty text, which the code below reads as "not set".
QString textOf(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

// Settings are kept per shop: for shop "7" the receipt target is stored under
// "shared_print_7_target_receipt", and the plain "receipt" suffix holds the printer chosen on this
// device.
QString key(const QString& shopId, const QString& suffix) {
    return QStringLiteral("shared_print_") + shopId + QLatin1Char('_') + suffix;
}
QString tokenKey(const QString& shopId) { return key(shopId, QStringLiteral("token")); }
QString targetKey(const QString& shopId, SharedPrintResource resource) {
    return key(shopId, QStringLiteral("target_") + SharedPrintResources::name(resource));
}
} // namespace

// These names are part of the backend payloads and of the stored preference keys, so changing one
// orphans saved targets and printers.
QString SharedPrintResources::name(SharedPrintResource resource) {
    switch (resource) {
    case SharedPrintResource::label:
        return QStringLiteral("label");
    case SharedPrintResource::receipt:
        return QStringLiteral("receipt");
    case SharedPrintResource::drawer:
        return QStringLiteral("drawer");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString SharedPrintResources::caption(SharedPrintResource resource) {
    switch (resource) {
    case SharedPrintResource::label:
        return QStringLiteral("طابعة الملصقات");
    case SharedPrintResource::receipt:
        return QStringLiteral("طابعة الفواتير والتقارير");
    case SharedPrintResource::drawer:
        return QStringLiteral("درج الكاشير");
    }
    return {};
}

QString SharedPrintResources::targetField(SharedPrintResource resource) {
    return name(resource) + QStringLiteral("_device_id");
}

// A resource's own field wins as soon as it is present, even when null. With {device_id: "A"} all
// three resources link to "A"; adding receipt_device_id: null unlinks receipts alone, because the
// shared device_id is then not consulted for them.
QString SharedPrintResources::linkedDevice(const QVariantMap& settings, SharedPrintResource resource) {
    const QString field = targetField(resource);
    return textOf(settings.contains(field) ? settings.value(field) : settings.value(QStringLiteral("device_id")));
}

// The drawer, secret store and printers are captured by reference and must outlive the returned
// Device and the service that holds it.
SharedPrintService::Device SharedPrintService::applicationDevice(CashDrawerService& drawer, SecretStore& secrets,
                                                                 PrintBackend& printers) {
    const auto read = [](const QString& k) -> std::optional<QString> {
        const AppPreferences& p = AppPreferences::instance();
        // A missing key and a stored empty text must stay distinct: isEnabled() falls back to the
        // shop-wide target only when the key is missing.
        if (!p.contains(k)) return std::nullopt;
        return p.getString(k);
    };
    return {
        .client = []() -> BackendClient& { return BackendClient::instance(); },
        .savedShopId = [] { return SupabaseSessionService::instance().getSavedShopId(); },
        .deviceId = [] { return DeviceIdentityService::instance().getOrCreateDeviceId(); },
        .deviceName = [] { return DeviceIdentityService::getDeviceName(); },
        .readPreference = read,
        .writePreference = [](const QString& k, const QString& v) { AppPreferences::instance().setString(k, v); },
        .readSecret = [&secrets](const QString& k) { return secrets.read(k); },
        .writeSecret = [&secrets](const QString& k, const QString& v) { secrets.write(k, v); },
        .printers = [&printers]() -> PrintBackend& { return printers; },
        .openLocalDrawer = [&drawer]() -> QCoro::Task<CashDrawerOpenResult> {
            co_return drawer.openLocalDrawer(std::nullopt);
        },
        .newUuid = [] { return LocalOutboxService::instance().generateUuidV4(); },
    };
}

// The timer is only prepared here; no round runs until start().
SharedPrintService::SharedPrintService(Device device, QObject* parent) : QObject(parent), m_device(std::move(device)) {
    m_timer.setInterval(m_timings.receiverPoll);
    connect(&m_timer, &QTimer::timeout, this, [this] { work(); });
}

void SharedPrintService::setTimings(Timings timings) {
    m_timings = timings;
    m_timer.setInterval(timings.receiverPoll);
}

SharedPrintService::~SharedPrintService() = default;

// The hooks hold a QPointer because the router and the drawer service may outlive this object.
// Once it is gone, the print route throws while the station check and the drawer hook answer
// false.
void SharedPrintService::installHooks(PdfPrintRouter& router, CashDrawerService& drawer) {
    QPointer<SharedPrintService> self(this);
    router.setRoute([self](QSizeF format, QString jobName, PdfPrintRouter::Layout onLayout, bool label) {
        if (!self) throw StateError(QStringLiteral("خدمة الطباعة غير متاحة"));
        return self->layoutPdf(format, std::move(jobName), std::move(onLayout), label);
    });
    router.setStationCheck([self]() -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await self->isEnabled(SharedPrintResource::receipt);
    });
    drawer.setRemoteDrawer([self]() -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await self->requestDrawerIfEnabled();
    });
}

// Repeated texts emit nothing, so a receiver that fails the same way in each round signals once.
void SharedPrintService::setStatus(const QString& text) {
    if (text == m_statusText) return;
    m_statusText = text;
    emit statusTextChanged(text);
}

QString SharedPrintService::preference(const QString& k) const {
    return m_device.readPreference(k).value_or(QString());
}

QCoro::Task<QString> SharedPrintService::requireShop() {
    const QString shopId = co_await m_device.savedShopId();
    if (shopId.isEmpty()) throw StateError(QStringLiteral("لم يتم اختيار المحل"));
    co_return shopId;
}

// Common path of all backend calls here. An answer that is not a map, null included, throws, so
// callers can read fields without checking the type. Parameters are taken by value because the
// coroutine outlives the caller's expressions.
QCoro::Task<QVariantMap> SharedPrintService::command(QString shopId, QString action, QVariantMap payload) {
    const QVariantMap arguments{{QStringLiteral("p_shop_id"), shopId},
                                {QStringLiteral("p_action"), action},
                                {QStringLiteral("p_payload"), payload}};
    const QVariant answer = co_await m_device.client().rpc(QStringLiteral("v2_print_command"), arguments,
                                                           int(m_timings.callTimeout.count()));
    if (answer.typeId() != QMetaType::QVariantMap)
        throw StateError(QStringLiteral("رد غير متوقع من خدمة الطباعة المشتركة"));
    co_return answer.toMap();
}

QCoro::Task<QVariantMap> SharedPrintService::settings() {
    QPointer<SharedPrintService> self(this);
    const QString shopId = co_await requireShop();
    const QVariantMap answer = co_await command(shopId, QStringLiteral("settings"), QVariantMap());
    if (!self) co_return answer;
    // Refreshes the stored copy that isEnabled() uses when the backend fails. An unlinked resource
    // is written as empty text, so an old target does not linger.
    for (SharedPrintResource resource : SharedPrintResources::all)
        m_device.writePreference(targetKey(shopId, resource), SharedPrintResources::linkedDevice(answer, resource));
    co_return answer;
}

// Asks the backend first, and a successful answer also renews the stored targets. Any exception
// from settings(), an unexpected answer as well as a lost connection, leads to the stored copy
// instead.
QCoro::Task<bool> SharedPrintService::isEnabled(SharedPrintResource resource) {
    const QString shopId = preference(SupabaseSessionService::kShopIdKey);
    if (shopId.isEmpty()) co_return false;
    QPointer<SharedPrintService> self(this);
    try {
        const QVariantMap answer = co_await settings();
        co_return !SharedPrintResources::linkedDevice(answer, resource).isEmpty();
    } catch (const std::exception& e) {
        if (!self) co_return false;
        tlog::info(kTag, QStringLiteral("Settings unreachable, stored targets decide: ") + errorText(e));
    }
    // The backend cannot be reached: the stored copy decides, so a linked
    // resource fails instead of printing where nobody expects it.
    const std::optional<QString> stored = m_device.readPreference(targetKey(shopId, resource));
    // The resource's own stored target decides even when empty; the shop-wide "target" key counts
    // only if the former was never written. So a stored "" gives false although "target" may hold
    // a device.
    co_return !(stored ? *stored : preference(key(shopId, QStringLiteral("target")))).isEmpty();
}

// Without a linked device the document goes to the local print dialog and the result is the
// dialog's. With one, true means the receiving device reported the job done; everything else
// reaches the caller as an exception from submit().
QCoro::Task<bool> SharedPrintService::layoutPdf(QSizeF format, QString jobName, PdfPrintRouter::Layout onLayout,
                                                bool label) {
    QPointer<SharedPrintService> self(this);
    const SharedPrintResource resource = label ? SharedPrintResource::label : SharedPrintResource::receipt;
    const bool enabled = co_await isEnabled(resource);
    if (!self) co_return false;
    if (!enabled) co_return m_device.printers().printWithDialog(jobName, format, onLayout(format));
    const QByteArray bytes = onLayout(format);
    // The limit applies to the raw PDF, before base64 makes it about a third larger.
    if (bytes.size() > kMaxPdfBytes) throw StateError(kTooLarge);
    const QVariantMap job{{QStringLiteral("kind"), QStringLiteral("pdf")},
                          {QStringLiteral("resource"), SharedPrintResources::name(resource)},
                          {QStringLiteral("pdf"), QString::fromLatin1(bytes.toBase64())},
                          {QStringLiteral("width"), format.width()},
                          {QStringLiteral("height"), format.height()},
                          {QStringLiteral("name"), jobName},
                          {QStringLiteral("label"), label}};
    co_await submit(job);
    co_return true;
}

// False means that no device is linked for the drawer, or that the service is gone. A linked
// device that fails to open it surfaces as an exception, not as false.
QCoro::Task<bool> SharedPrintService::requestDrawerIfEnabled() {
    QPointer<SharedPrintService> self(this);
    if (!co_await isEnabled(SharedPrintResource::drawer) || !self) co_return false;
    const QVariantMap job{{QStringLiteral("kind"), QStringLiteral("drawer")},
                          {QStringLiteral("resource"), QStringLiteral("drawer")}};
    co_await submit(job);
    co_return true;
}

QCoro::Task<void> SharedPrintService::submit(QVariantMap job) {
    QPointer<SharedPrintService> self(this);
    const QString shopId = co_await requireShop();
    // The id is made on this side so the status can be queried later without relying on the answer
    // to the enqueue call.
    const QString jobId = m_device.newUuid();
    job.insert(QStringLiteral("id"), jobId);
    try {
        co_await command(shopId, QStringLiteral("enqueue"), job);
    } catch (const BackendError& e) {
        // After a timeout the job may or may not be in the queue, so it is not sent again, which
        // could print twice. The error keeps the timeout code, letting callers tell "unconfirmed"
        // from a definite refusal; other backend errors pass unchanged.
        if (!e.isTimeout()) throw;
        const QString unconfirmed = QStringLiteral("لم يتأكد وصول الطلب؛ تحقق من جهاز الطباعة قبل إعادة الإرسال");
        if (self) setStatus(unconfirmed);
        throw BackendError(unconfirmed, BackendError::kTimeoutCode);
    }
    if (!self) co_return;
    setStatus(QStringLiteral("تم إرسال الطلب لجهاز الطباعة"));
    // Each round waits before it asks, so with 10 rounds of 2 seconds the job has at least 20
    // seconds to finish. A status other than "done" or "failed" simply leads to the next round.
    for (int round = 0; round < m_timings.statusRounds; ++round) {
        co_await QCoro::sleepFor(m_timings.statusWait);
        if (!self) co_return;
        const QVariantMap query{{QStringLiteral("id"), jobId}};
        const QVariantMap answer = co_await command(shopId, QStringLiteral("status"), query);
        if (!self) co_return;
        const QString status = textOf(answer.value(QStringLiteral("status")));
        if (status == QLatin1String("done")) {
            setStatus(QStringLiteral("تم تنفيذ الطلب على جهاز الطباعة"));
            co_return;
        }
        if (status == QLatin1String("failed")) {
            QString error = textOf(answer.value(QStringLiteral("error")));
            if (error.isEmpty()) error = QStringLiteral("فشل طلب الطباعة");
            setStatus(error);
            throw StateError(error);
        }
    }
    const QString pending = QStringLiteral("الطلب ما زال قيد الانتظار؛ تحقق من الجهاز قبل إعادة الإرسال");
    setStatus(pending);
    // Running out of rounds does not withdraw the job; it may still print later, hence the timeout
    // code rather than a plain failure.
    throw BackendError(pending, BackendError::kTimeoutCode);
}

// An empty shop id changes nothing, and a repeated call for the running shop neither restarts the
// timer nor disturbs a round in progress. For another shop the old polling is stopped first. The
// first round is tried at once; if an older one is still pending it returns immediately and a
// later tick takes over.
void SharedPrintService::start(const QString& shopId) {
    if (shopId.isEmpty()) return;
    if (shopId == m_shopId && m_timer.isActive()) return;
    stop();
    m_shopId = shopId;
    ++m_generation;
    m_timer.start();
    work();
}

void SharedPrintService::stop() {
    m_timer.stop();
    m_shopId.clear();
    // Marks a round still waiting on the backend as outdated. Comparing shop ids would not be
    // enough, since the same shop can be stopped and started again meanwhile.
    ++m_generation;
}

// One receiver round: claim a job, carry it out, report the result. m_busy keeps ticks from
// overlapping while a slow call or print is pending.
QCoro::Task<void> SharedPrintService::work() {
    if (m_busy || m_shopId.isEmpty()) co_return;
    // No round while nobody is signed in.
    bool signedIn = false;
    try {
        signedIn = m_device.client().auth().currentSession().has_value();
    } catch (const std::exception&) {}
    if (!signedIn) co_return;
    QPointer<SharedPrintService> self(this);
    // Copied because stop() clears m_shopId during an await, while the finish report must still go
    // to the shop that handed out the job.
    const QString shopId = m_shopId;
    const quint64 generation = m_generation;
    const auto stillWorking = [&] { return self && m_generation == generation; };
    m_busy = true;
    try {
        const std::optional<QString> token = m_device.readSecret(tokenKey(shopId));
        // Without a token this device was never registered for the shop, so there is nothing to
        // claim.
        if (token && !token->isEmpty()) {
            const QString deviceId = co_await m_device.deviceId();
            const QVariantMap station{{QStringLiteral("device_id"), deviceId}, {QStringLiteral("token"), *token}};
            const QVariantMap claimed = co_await command(shopId, QStringLiteral("claim"), station);
            if (!self) co_return;
            const QString jobId = textOf(claimed.value(QStringLiteral("id")));
            if (!jobId.isEmpty()) {
                // Claims are handed out once: a job claimed after a stop is
                // reported failed rather than lost.
                const bool working = stillWorking();
                QString error = kStoppedBeforeJob;
                if (working) error = co_await carryOut(shopId, claimed);
                if (!self) co_return;
                QVariantMap finish = station;
                finish.insert(QStringLiteral("id"), jobId);
                // An empty error text is the success mark from carryOut(); the backend then gets
                // success true and a null error.
                finish.insert(QStringLiteral("success"), error.isEmpty());
                finish.insert(QStringLiteral("error"), error.isEmpty() ? QVariant() : QVariant(error));
                co_await command(shopId, QStringLiteral("finish"), finish);
                if (self && working)
                    setStatus(error.isEmpty() ? QStringLiteral("تم تنفيذ آخر طلب على جهاز الاستقبال")
                                              : QStringLiteral("فشل آخر طلب: ") + error);
            }
        }
    } catch (const std::exception& e) {
        // An outdated round stays silent, so its failure does not overwrite the status of a newer
        // start or of a stopped receiver.
        if (stillWorking()) {
            tlog::info(kTag, QStringLiteral("Receiver round failed: ") + errorText(e));
            setStatus(kReceiverOffline);
        }
    }
    if (self) m_busy = false;
}

// Returns empty text on success, otherwise the error to report. Standard exceptions are turned
// into text here so that work() still reaches its finish call and the sender learns the reason.
QCoro::Task<QString> SharedPrintService::carryOut(QString shopId, QVariantMap claimed) {
    try {
        if (textOf(claimed.value(QStringLiteral("kind"))) == QLatin1String("drawer")) {
            const CashDrawerOpenResult result = co_await m_device.openLocalDrawer();
            if (!result.success) throw StateError(result.message);
            co_return QString();
        }
        const QVariantMap payload = claimed.value(QStringLiteral("payload")).toMap();
        const bool label = payload.value(QStringLiteral("label")).toBool();
        // Reads the key that useThisDevice() wrote under the resource name, so the label flag in
        // the payload must agree with the "label" and "receipt" names.
        const QString printerId = preference(key(shopId, label ? QStringLiteral("label") : QStringLiteral("receipt")));
        const QList<LocalPrinter> printers = m_device.printers().listPrinters();
        const auto printer = std::find_if(printers.begin(), printers.end(), [&](const LocalPrinter& p) {
            // An unset printer id matches nothing, so the job fails rather than going to an
            // arbitrary printer.
            return !printerId.isEmpty() && p.id == printerId;
        });
        if (printer == printers.end()) throw StateError(QStringLiteral("الطابعة المحددة غير متاحة على الجهاز"));
        const QByteArray pdf = QByteArray::fromBase64(textOf(payload.value(QStringLiteral("pdf"))).toLatin1());
        // The station holds to the same limit as the queue, whatever reached it.
        if (pdf.size() > kMaxPdfBytes) throw StateError(kTooLarge);
        const QSizeF format(payload.value(QStringLiteral("width")).toDouble(),
                            payload.value(QStringLiteral("height")).toDouble());
        QString jobName = textOf(payload.value(QStringLiteral("name")));
        // The default applies only when the field is absent; a name sent as null or empty goes on
        // to sanitizeJobName() as empty text.
        if (!payload.contains(QStringLiteral("name"))) jobName = QStringLiteral("Tavlem");
        if (!m_device.printers().printToPrinter(printer->id, PdfPrintRouter::sanitizeJobName(jobName), format, pdf))
            throw StateError(QStringLiteral("لم تقبل الطابعة المهمة"));
        co_return QString();
    } catch (const StateError& e) {
        co_return QStringLiteral("Bad state: ") + e.message();
    } catch (const std::exception& e) {
        co_return errorText(e);
    }
}

// Makes this device the receiver for one resource. The drawer needs no printer; labels and
// receipts do.
QCoro::Task<void> SharedPrintService::useThisDevice(std::optional<LocalPrinter> printer, SharedPrintResource resource) {
    QPointer<SharedPrintService> self(this);
    const bool needsPrinter = resource != SharedPrintResource::drawer;
    if (needsPrinter && !printer) throw StateError(QStringLiteral("اختر الطابعة المتصلة بهذا الجهاز"));
    const QString shopId = co_await requireShop();
    const QString deviceId = co_await m_device.deviceId();
    if (!self) co_return;
    QString token = m_device.readSecret(tokenKey(shopId)).value_or(QString());
    // One token serves all resources of a shop. It is stored before registering, so a retry after
    // a failed call sends the same token, and a second resource does not invalidate the first.
    if (token.isEmpty()) {
        token = m_device.newUuid() + m_device.newUuid();
        m_device.writeSecret(tokenKey(shopId), token);
    }
    const QString resourceName = SharedPrintResources::name(resource);
    if (needsPrinter) m_device.writePreference(key(shopId, resourceName), printer->id);
    const QVariantMap registration{{QStringLiteral("resource"), resourceName},
                                   {QStringLiteral("device_id"), deviceId},
                                   {QStringLiteral("name"), m_device.deviceName()},
                                   {QStringLiteral("token"), token}};
    co_await command(shopId, QStringLiteral("register"), registration);
    if (!self) co_return;
    // Written only after the backend accepted the registration, so the stored copy does not name
    // this device when the call failed.
    m_device.writePreference(targetKey(shopId, resource), deviceId);
    start(shopId);
    setStatus(QStringLiteral("هذا الجهاز يستقبل أوامر ") + SharedPrintResources::caption(resource));
}

// An empty device id removes the link: the backend gets null and the stored copy becomes empty
// text, which isEnabled() takes as "not linked" instead of falling back to the shop-wide target.
QCoro::Task<void> SharedPrintService::selectDevice(QString deviceId, SharedPrintResource resource) {
    QPointer<SharedPrintService> self(this);
    const QString shopId = co_await requireShop();
    const QVariantMap link{{QStringLiteral("resource"), SharedPrintResources::name(resource)},
                           {QStringLiteral("device_id"), deviceId.isEmpty() ? QVariant() : QVariant(deviceId)}};
    co_await command(shopId, QStringLiteral("configure"), link);
    if (self) m_device.writePreference(targetKey(shopId, resource), deviceId);
}

QCoro::Task<QString> SharedPrintService::currentDeviceId() { co_return co_await m_device.deviceId(); }

// The pair is receipt first, label second. A printer not chosen yet is empty text; nullopt means
// that no shop is selected.
QCoro::Task<std::optional<std::pair<QString, QString>>> SharedPrintService::localPrinterUrls() {
    const QString shopId = co_await m_device.savedShopId();
    if (shopId.isEmpty()) co_return std::nullopt;
    co_return std::make_pair(preference(key(shopId, QStringLiteral("receipt"))),
                             preference(key(shopId, QStringLiteral("label"))));
}

QList<LocalPrinter> SharedPrintService::listLocalPrinters() { return m_device.printers().listPrinters(); }
