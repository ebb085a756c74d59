/*
 * Keeps installment plans in a server table: it creates, edits, deletes and watches them and
 * records payments. The writes check their right first, then await the shop id and put it in the
 * request. Edits are optimistic: updateInstallment reads the plan with its sync_version, rebuilds
 * the schedule from the stored payments, and updateAtVersion writes if the version still matches;
 * otherwise the loop reads again. Payments go through a server function instead, keyed by an
 * operation id. Inserts and updates both fall back to a row without interest columns when the
 * server lacks them.
 */
#include "repositories/installment_repository.h"

#include "errors/tavlem_error.h"
#include "models/installment_schedule.h"
#include "money/money.h"
#include "remote/backend_client.h"
#include "remote/backend_error.h"
#include "services/permission_access.h"
#include "services/permission_denied.h"
#include "services/shop_scope.h"
#include "utils/time_text.h"

#include <QUuid>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// One list serves both to recognise the missing-column error and to strip the row for the retry,
// so the two cannot drift apart.
const QStringList kInterestColumns{u"interest_enabled"_s, u"interest_rate"_s, u"interest_amount"_s,
                                   u"financed_amount"_s};
// An edit that keeps meeting newer versions of its plan gives up after this many reads.
constexpr int kEditAttempts = 5;

QVariant orNull(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

// The plan's own columns as a sheet gives them.
QVariantMap planColumns(const InstallmentInput& input) {
    // Holds neither payments, is_completed nor updated_at; updateInstallment adds those after
    // building the schedule. An unset collection type goes out as empty text, unlike the other
    // optional fields, as it does on create.
    return {
        {u"device_name"_s, input.deviceName},
        {u"imei"_s, orNull(input.imei)},
        {u"customer_name"_s, input.customerName},
        {u"customer_phone"_s, orNull(input.customerPhone)},
        {u"financier_name"_s, input.financierName},
        {u"financier_phone"_s, orNull(input.financierPhone)},
        {u"total_amount"_s, input.totalAmount},
        {u"down_payment"_s, input.downPayment},
        {u"interest_enabled"_s, input.interestEnabled},
        {u"interest_rate"_s, input.interestRate},
        {u"interest_amount"_s, input.interestAmount},
        {u"financed_amount"_s, input.financedAmount},
        {u"installment_value"_s, input.installmentValue},
        {u"months_count"_s, input.monthsCount},
        {u"collection_day"_s, input.collectionDay},
        {u"notes"_s, orNull(input.notes)},
        {u"collection_type"_s, input.collectionType.value_or(QString())},
    };
}

QVariantList paymentMaps(const QList<InstallmentPayment>& payments) {
    QVariantList maps;
    for (const InstallmentPayment& payment : payments) maps << payment.toMap();
    return maps;
}

bool isMissingInterestColumn(const std::exception& error) {
    // The cast gives null for exceptions of other types, so they are not taken for a missing
    // column and reach the caller.
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    return backend && backend->isMissingColumn(kInterestColumns);
}

QVariantMap withoutInterestColumns(QVariantMap row) {
    for (const QString& column : kInterestColumns) row.remove(column);
    return row;
}

// A non-finite amount never reaches a stored plan.
void requireFinite(const InstallmentInput& input) {
    // NaN or infinity in one of these amounts throws; the whole-number fields cannot hold either.
    // Both callers run this before their first await, so nothing has been sent yet.
    for (double value : {input.totalAmount, input.downPayment, input.interestRate, input.interestAmount,
                         input.financedAmount, input.installmentValue})
        if (!std::isfinite(value)) throw InvalidArgumentError(u"قيمة غير صالحة في بيانات التقسيط"_s);
}

QCoro::Task<void> insertPlan(QVariantMap row) {
    // C++ forbids co_await inside a catch block, so the handler just sets a flag and the second
    // insert runs after it.
    bool retryWithoutInterest = false;
    try {
        co_await BackendClient::instance().from(InstallmentRepository::kTable).insert(row).minimal().execute();
    } catch (const std::exception& e) {
        if (!isMissingInterestColumn(e)) throw;
        retryWithoutInterest = true;
    }
    if (retryWithoutInterest)
        co_await BackendClient::instance()
            .from(InstallmentRepository::kTable)
            .insert(withoutInterestColumns(row))
            .minimal()
            .execute();
}

// Writes `values` when the plan is still at `version`; false when it moved on.
QCoro::Task<bool> updateAtVersion(QString shopId, QString installmentId, QVariant version, QVariantMap values) {
    // Both attempts share the same shop, id and version filters, so the fallback write is as
    // conditional as the first. Asking for the id back makes the server list the rows it changed.
    const auto query = [=](const QVariantMap& columns) {
        return BackendClient::instance()
            .from(InstallmentRepository::kTable)
            .update(columns)
            .eq(u"shop_id"_s, shopId)
            .eq(u"id"_s, installmentId)
            .eq(u"sync_version"_s, version)
            .returning(u"id"_s);
    };
    QList<QVariantMap> written;
    bool retryWithoutInterest = false;
    try {
        written = co_await query(values).rows();
    } catch (const std::exception& e) {
        if (!isMissingInterestColumn(e)) throw;
        retryWithoutInterest = true;
    }
    if (retryWithoutInterest) written = co_await query(withoutInterestColumns(values)).rows();
    // An empty answer does not say whether the version moved on or the server refused;
    // updateInstallment tells these apart by reading again.
    co_return !written.isEmpty();
}

} // namespace

InstallmentsWatch::InstallmentsWatch(QObject* parent) : QObject(parent) {
    // The coroutine runs at once up to its first suspension and goes on after the task object is
    // dropped. Nobody awaits it, so a failed shop lookup has to be caught inside start() and
    // reported by signal.
    auto task = start();
    Q_UNUSED(task);
}

QCoro::Task<void> InstallmentsWatch::start() {
    // The watch may be deleted while the shop id is awaited; the QPointer then reads null and the
    // coroutine ends without touching members.
    QPointer<InstallmentsWatch> self(this);
    QString shopId;
    try {
        shopId = co_await ShopScope::requireShopId();
    } catch (const std::exception& e) {
        if (self) emit self->failed(errorText(e));
        co_return;
    }
    if (!self) co_return;
    m_rows = m_realtime.watchShopRows(shopId, this);
    connect(m_rows, &ShopRowsStream::rowsChanged, this, [this](const QList<QVariantMap>& rows) {
        // While m_lastRows is unset the comparison is false, so the first read is emitted even
        // when it is an empty list.
        if (m_lastRows == rows) return;
        m_lastRows = rows;
        emit plansChanged(InstallmentModel::listFromRows(rows));
    });
    connect(m_rows, &ShopRowsStream::readFailed, this, [this](const QString& message) {
        m_lastRows.reset(); // the next read is shown again, even unchanged
        emit failed(message);
    });
}

InstallmentRepository::InstallmentRepository(std::function<QDateTime()> now) : m_now(std::move(now)) {}

QString InstallmentRepository::requireUserId() {
    const std::optional<AuthUser> user = BackendClient::instance().auth().currentUser();
    if (!user || user->id.trimmed().isEmpty()) throw BusinessError(u"لم يتم تسجيل الدخول إلى السيرفر"_s);
    return user->id;
}

QCoro::Task<void> InstallmentRepository::createInstallment(InstallmentInput input) {
    PermissionAccess::require(u"installment.create"_s);
    requireFinite(input);
    const QString shopId = co_await ShopScope::requireShopId();
    const QString userId = requireUserId();
    InstallmentModel plan;
    plan.deviceName = input.deviceName;
    plan.imei = input.imei;
    plan.customerName = input.customerName;
    plan.customerPhone = input.customerPhone;
    plan.financierName = input.financierName;
    plan.financierPhone = input.financierPhone;
    plan.totalAmount = input.totalAmount;
    plan.downPayment = input.downPayment;
    plan.interestEnabled = input.interestEnabled;
    plan.interestRate = input.interestRate;
    plan.interestAmount = input.interestAmount;
    plan.financedAmount = input.financedAmount;
    plan.installmentValue = input.installmentValue;
    plan.monthsCount = input.monthsCount;
    plan.collectionDay = input.collectionDay;
    plan.notes = input.notes;
    plan.collectionType = input.collectionType.value_or(QString());
    // A new plan has no earlier payments and no stored collection day, so the schedule is built
    // from the input and today's date alone.
    plan.payments = InstallmentSchedule::build({.collectionDay = input.collectionDay,
                                                .months = input.monthsCount,
                                                .installmentValue = input.installmentValue,
                                                .existingPayments = {},
                                                .storedCollectionDay = std::nullopt,
                                                .today = m_now().date()});
    co_await insertPlan(plan.toInsertMap(shopId, userId));
}

QCoro::Task<void> InstallmentRepository::updateInstallment(QString installmentId, InstallmentInput input) {
    PermissionAccess::require(u"installment.update"_s);
    requireFinite(input);
    const QString shopId = co_await ShopScope::requireShopId();
    const std::function<QDateTime()> now = m_now;
    std::optional<QVariant> refusedAt; // the version a write found no row at
    // For example, pass one reads version 7 and its write matches no row. If pass two reads 7
    // again, the edit is taken as refused and PermissionDenied is thrown; if it reads 8, the
    // schedule is rebuilt from the newer payments and written against 8. After five unmatched
    // writes the loop ends in the error below.
    for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
        // Payments and version come from the same read, so the version check on the write also
        // covers the payments the schedule was built on.
        const std::optional<QVariantMap> row = co_await BackendClient::instance()
                                                   .from(kTable)
                                                   .select(u"payments,collection_day,sync_version"_s)
                                                   .eq(u"shop_id"_s, shopId)
                                                   .eq(u"id"_s, installmentId)
                                                   .limit(1)
                                                   .maybeSingle();
        if (!row) throw BusinessError(u"Installment not found"_s);
        // Unchanged since the write found no row: the server refused the edit.
        if (refusedAt && *refusedAt == row->value(u"sync_version"_s)) throw PermissionDenied(u"installment.update"_s);
        QList<InstallmentPayment> stored;
        const QVariant list = row->value(u"payments"_s);
        for (const QVariant& entry : list.toList())
            if (entry.typeId() == QMetaType::QVariantMap) stored << InstallmentPayment::fromMap(entry.toMap());
        // A null day is passed on as no value, because toLongLong() would turn it into 0, a day
        // the plan never stored.
        const QVariant storedDay = row->value(u"collection_day"_s);
        const QList<InstallmentPayment> schedule = InstallmentSchedule::build(
            {.collectionDay = input.collectionDay,
             .months = input.monthsCount,
             .installmentValue = input.installmentValue,
             .existingPayments = stored,
             .storedCollectionDay = storedDay.isNull() ? std::nullopt : std::optional<qint64>(storedDay.toLongLong()),
             .today = now().date()});
        QVariantMap values = planColumns(input);
        // all_of is true for an empty list, so without the first test a plan with no payments
        // would be marked completed.
        values.insert(u"is_completed"_s,
                      !schedule.isEmpty() && std::all_of(schedule.cbegin(), schedule.cend(),
                                                         [](const InstallmentPayment& p) { return p.isSettled(); }));
        values.insert(u"payments"_s, paymentMaps(schedule));
        values.insert(u"updated_at"_s, TimeText::format(now().toUTC()));
        const bool written = co_await updateAtVersion(shopId, installmentId, row->value(u"sync_version"_s), values);
        if (written) co_return;
        refusedAt = row->value(u"sync_version"_s);
    }
    throw BusinessError(u"تغيرت عملية التقسيط على جهاز آخر أثناء الحفظ، حاول مرة أخرى"_s);
}

QCoro::Task<void> InstallmentRepository::recordPayment(QString installmentId, qint64 number, double amount,
                                                       QString operationId) {
    PermissionAccess::require(u"installment.collect"_s);
    const QString shopId = co_await ShopScope::requireShopId();
    // NaN and infinity become 0 and are refused by the next test, together with negative amounts
    // and those that round to zero. Testing after the rounding means the value checked is the
    // value sent.
    const double rounded = std::isfinite(amount) ? Money::asWritten(amount) : 0.0;
    if (!(rounded > 0.0)) throw BusinessError(u"Payment amount must be greater than zero"_s);
    // An empty operation id gets a fresh UUID that is not handed back, so a caller that wants to
    // repeat a payment after a lost answer must supply its own id from the first call.
    const QVariantMap args{{u"p_shop_id"_s, shopId},
                           {u"p_installment_id"_s, installmentId},
                           {u"p_number"_s, number},
                           {u"p_amount"_s, rounded},
                           {u"p_paid_at"_s, TimeText::format(m_now())},
                           {u"p_operation_id"_s,
                            operationId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : operationId}};
    co_await BackendClient::instance().rpc(u"v2_record_installment_payment"_s, args);
}

QCoro::Task<void> InstallmentRepository::deleteInstallment(QString installmentId) {
    PermissionAccess::require(u"installment.delete"_s);
    const QString shopId = co_await ShopScope::requireShopId();
    // Filtering by shop as well as id keeps the delete within the current shop. minimal() asks for
    // no rows back, so the caller does not learn whether a plan matched.
    co_await BackendClient::instance()
        .from(kTable)
        .remove()
        .eq(u"shop_id"_s, shopId)
        .eq(u"id"_s, installmentId)
        .minimal()
        .execute();
}

InstallmentsWatch* InstallmentRepository::watchInstallments(QObject* parent) { return new InstallmentsWatch(parent); }

std::optional<InstallmentModel> InstallmentRepository::planWithId(const QList<InstallmentModel>& plans,
                                                                  const QString& installmentId) {
    for (const InstallmentModel& plan : plans)
        if (plan.id == installmentId) return plan;
    return std::nullopt;
}

bool InstallmentRepository::answerWasLost(const std::exception& error) {
    // Status 0 stands for no answer from the server. With 500, say, the server did answer and the
    // result is false, as it is for exceptions that are not a BackendError.
    const auto* failure = dynamic_cast<const BackendError*>(&error);
    return failure && failure->httpStatus() == 0;
}
