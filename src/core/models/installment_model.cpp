/*
 * Reads installment plans from maps that may use snake_case or camelCase keys, writes them back as
 * snake_case rows, and derives the paid, remaining and overdue figures.
 * InstallmentModel::fromMap() builds its nested payments through InstallmentPayment::fromMap(), so
 * one unreadable payment fails its whole plan; listFromRows() confines that failure to the row.
 * The totals are not cached: they are summed from the payments at each call, so a change to a
 * payment shows at once. Settled, not merely flagged as paid, is the test behind the due and
 * overdue figures.
 */
#include "models/installment_model.h"

#include "errors/tavlem_error.h"
#include "models/model_converters.h"
#include "utils/log.h"
#include "utils/time_text.h"

#include <algorithm>
#include <cmath>

using namespace ModelConverters;

namespace {

// Clamping into [0, upper] has no meaning when the upper end is negative.
double clampPaid(double value, double upper) {
    // std::clamp is undefined when its lower bound exceeds its upper one, so a negative amount has
    // to throw before the clamp below.
    if (upper < 0.0) throw InvalidArgumentError(QStringLiteral("مبلغ القسط لا يمكن أن يكون سالبًا: %1").arg(upper));
    return std::clamp(value, 0.0, upper);
}

QList<QVariantMap> mapElements(const QVariant& value) {
    QList<QVariantMap> out;
    // Null or any other kind than a QVariantList gives an empty list. Elements that are not maps
    // are dropped without an error, so positions in the result can differ from the source.
    if (value.typeId() != QMetaType::QVariantList) return out;
    for (const QVariant& item : value.toList())
        if (isMap(item)) out << textKeyedMap(item);
    return out;
}

// Strict rules apply to every key read, so a wrong kind under either key fails.
double strictRealOf(const QVariantMap& map, const char* first, const char* second) {
    const QVariant a = map.value(QLatin1String(first));
    // A value under the first spelling wins, and the second is then not looked at. The key
    // actually read is passed along with its value.
    if (!isAbsent(a)) return strictReal(a, first);
    return strictReal(map.value(QLatin1String(second)), second);
}

qint64 strictIntOf(const QVariantMap& map, const char* first, const char* second) {
    const QVariant a = map.value(QLatin1String(first));
    if (!isAbsent(a)) return strictInt(a, first);
    return strictInt(map.value(QLatin1String(second)), second);
}

bool strictBoolOf(const QVariantMap& map, const char* first, const char* second) {
    const QVariant a = map.value(QLatin1String(first));
    if (!isAbsent(a)) return strictBool(a, first);
    return strictBool(map.value(QLatin1String(second)), second);
}

} // namespace

InstallmentPayment InstallmentPayment::fromMap(const QVariantMap& map) {
    InstallmentPayment p;
    p.amount = strictReal(map.value(QStringLiteral("amount")), "amount");
    const bool paidFlag = strictBoolOf(map, "is_paid", "isPaid");
    const QVariant paidValue = pick(map, {"paid_amount", "paidAmount"});
    // With no stored paid amount the flag decides: for an amount of 100, a flagged payment counts
    // 100 as paid and an unflagged one 0.
    const double paid = isAbsent(paidValue) ? (paidFlag ? p.amount : 0.0) : strictReal(paidValue, "paid_amount");
    p.number = strictInt(map.value(QStringLiteral("number")), "number");
    // Without a due date the payment falls due now. isOverdue() compares whole days, so it is not
    // overdue on the day it is read.
    p.dueDate = parseDate(pick(map, {"due_date", "dueDate"})).value_or(QDateTime::currentDateTime());
    p.paidAt = parseDate(pick(map, {"paid_at", "paidAt"}));
    // Either sign is enough: 100 paid of 100 counts as paid without the flag, and a flagged
    // payment with 40 of 100 stays paid while keeping 40 as its paid amount. An amount of 0 is
    // paid from the start.
    p.isPaid = paidFlag || paid >= p.amount;
    // Must follow the isPaid test only in meaning, not in result: 120 paid of 100 is paid either
    // way and is kept as 100. A negative amount throws here.
    p.paidAmount = clampPaid(paid, p.amount);
    p.paymentHistory = mapElements(pick(map, {"payment_history", "paymentHistory"}));
    return p;
}

// Clamps the paid amount again because the fields are public and may have changed since reading; a
// negative amount therefore throws here as well.
QVariantMap InstallmentPayment::toMap() const {
    QVariantList history;
    for (const QVariantMap& entry : paymentHistory) history << entry;
    return {
        {QStringLiteral("number"), number},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("due_date"), TimeText::format(dueDate)},
        {QStringLiteral("paid_at"), paidAt ? QVariant(TimeText::format(*paidAt)) : QVariant()},
        {QStringLiteral("is_paid"), isPaid},
        {QStringLiteral("paid_amount"), clampPaid(paidAmount, amount)},
        {QStringLiteral("payment_history"), history},
    };
}

double InstallmentPayment::remainingAmount() const { return std::max(0.0, amount - paidAmount); }

double InstallmentPayment::progress() const {
    // Avoids dividing by zero. A payment of amount 0 thus shows no progress although fromMap()
    // marks it paid.
    if (amount <= 0.0) return 0.0;
    return std::clamp(paidAmount / amount, 0.0, 1.0);
}

bool InstallmentPayment::isSettled() const { return isPaid || remainingAmount() < kSettledBelow; }

// Compares calendar days, not times: a payment due today becomes overdue only tomorrow, whatever
// hour its due date holds.
bool InstallmentPayment::isOverdue() const { return !isSettled() && dueDate.date() < QDate::currentDate(); }

InstallmentModel InstallmentModel::fromMap(const QVariantMap& map, const QString& id) {
    InstallmentModel m;
    const QVariant ownId = map.value(QStringLiteral("id"));
    // The map's own id wins over the argument. listFromRows() passes an empty fallback, so a row
    // without an id yields a plan with an empty one.
    m.id = isAbsent(ownId) ? id : textForm(ownId);
    m.deviceName = text(pick(map, {"device_name", "deviceName"}));
    m.imei = nonBlankText(map.value(QStringLiteral("imei")));
    m.customerId = text(pick(map, {"customer_id", "customerId"}));
    m.customerName = text(pick(map, {"customer_name", "customerName"}));
    m.customerPhone = optionalText(pick(map, {"customer_phone", "customerPhone"}));
    m.financierId = optionalText(pick(map, {"financier_id", "financierId"}));
    m.financierName = text(pick(map, {"financier_name", "financierName"}));
    m.financierPhone = optionalText(pick(map, {"financier_phone", "financierPhone"}));
    // The strict reads throw out of this function, and the half-filled plan is discarded with
    // them.
    m.totalAmount = strictRealOf(map, "total_amount", "totalAmount");
    m.downPayment = strictRealOf(map, "down_payment", "downPayment");
    m.interestEnabled = installmentBool(pick(map, {"interest_enabled", "interestEnabled"}));
    m.interestRate = strictRealOf(map, "interest_rate", "interestRate");
    m.interestAmount = strictRealOf(map, "interest_amount", "interestAmount");
    m.financedAmount = strictRealOf(map, "financed_amount", "financedAmount");
    m.installmentValue = strictRealOf(map, "installment_value", "installmentValue");
    m.monthsCount = strictIntOf(map, "months_count", "monthsCount");
    m.collectionDay = strictIntOf(map, "collection_day", "collectionDay");
    m.notes = nonBlankText(map.value(QStringLiteral("notes")));
    m.collectionType = text(pick(map, {"collection_type", "collectionType"}));
    m.isCompleted = strictBoolOf(map, "is_completed", "isCompleted");
    m.createdAt = parseDate(pick(map, {"created_at", "createdAt"}));
    for (const QVariantMap& payment : mapElements(map.value(QStringLiteral("payments"))))
        m.payments << InstallmentPayment::fromMap(payment);
    return m;
}

// The result can be shorter than `rows`, so the two must not be matched by index. The try sits
// inside the loop to lose only the failing plan; an exception not derived from TavlemError still
// ends the whole read.
QList<InstallmentModel> InstallmentModel::listFromRows(const QList<QVariantMap>& rows) {
    QList<InstallmentModel> plans;
    plans.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        try {
            plans << fromMap(row, QString());
        } catch (const TavlemError& e) {
            tlog::warn(QStringLiteral("Installments"), QStringLiteral("Skipped unreadable plan %1: %2")
                                                           .arg(text(row.value(QStringLiteral("id"))), e.message()));
        }
    }
    return plans;
}

// The shop and user come from the caller because the plan holds neither. An empty customerId is
// written as null, as that field has no optional to mark it missing. A payment with a negative
// amount makes the whole call throw.
QVariantMap InstallmentModel::toInsertMap(const QString& shopId, const QString& userId) const {
    QVariantList paymentMaps;
    for (const InstallmentPayment& payment : payments) paymentMaps << payment.toMap();
    return {
        {QStringLiteral("shop_id"), shopId},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("device_name"), deviceName},
        {QStringLiteral("imei"), orNull(imei)},
        {QStringLiteral("customer_id"), customerId.isEmpty() ? QVariant() : QVariant(customerId)},
        {QStringLiteral("customer_name"), customerName},
        {QStringLiteral("customer_phone"), orNull(customerPhone)},
        {QStringLiteral("financier_id"), orNull(financierId)},
        {QStringLiteral("financier_name"), financierName},
        {QStringLiteral("financier_phone"), orNull(financierPhone)},
        {QStringLiteral("total_amount"), totalAmount},
        {QStringLiteral("down_payment"), downPayment},
        {QStringLiteral("interest_enabled"), interestEnabled},
        {QStringLiteral("interest_rate"), interestRate},
        {QStringLiteral("interest_amount"), interestAmount},
        {QStringLiteral("financed_amount"), financedAmount},
        {QStringLiteral("installment_value"), installmentValue},
        {QStringLiteral("months_count"), monthsCount},
        {QStringLiteral("collection_day"), collectionDay},
        {QStringLiteral("notes"), orNull(notes)},
        {QStringLiteral("collection_type"), collectionType},
        {QStringLiteral("is_completed"), isCompleted},
        {QStringLiteral("payments"), paymentMaps},
    };
}

// Starts from the down payment: 200 down with payments of 100 and 50 gives 350.
double InstallmentModel::paidTotal() const {
    double total = downPayment;
    for (const InstallmentPayment& p : payments) total += p.paidAmount;
    return total;
}

// Continuing that case, a total of 1000 leaves 650; paying more than the total leaves 0, not a
// negative rest.
double InstallmentModel::remainingTotal() const { return std::max(0.0, totalAmount - paidTotal()); }

double InstallmentModel::progress() const {
    if (totalAmount <= 0.0) return 0.0;
    return std::clamp(paidTotal() / totalAmount, 0.0, 1.0);
}

// The added 1e-9 lifts 28.999999999999996 to 29 before the floor, yet leaves 99.5 at 99. A much
// larger addend could show 100 for a plan with money still owed.
int InstallmentModel::progressPercent() const { return static_cast<int>(std::floor(progress() * 100.0 + 1e-9)); }

// Overdue payments take part, so the result may lie in the past. The strict comparison keeps the
// first listed payment when due dates are equal; nothing is returned when all are settled or there
// are none.
std::optional<InstallmentPayment> InstallmentModel::nextDuePayment() const {
    std::optional<InstallmentPayment> next;
    for (const InstallmentPayment& p : payments)
        if (!p.isSettled() && (!next || p.dueDate < next->dueDate)) next = p;
    return next;
}

int InstallmentModel::overduePaymentsCount() const {
    return static_cast<int>(
        std::count_if(payments.cbegin(), payments.cend(), [](const InstallmentPayment& p) { return p.isOverdue(); }));
}

bool InstallmentModel::hasOverduePayments() const { return overduePaymentsCount() > 0; }

// Counts only the unpaid part: an overdue payment of 100 with 40 paid adds 60.
double InstallmentModel::overdueAmount() const {
    double total = 0.0;
    for (const InstallmentPayment& p : payments)
        if (p.isOverdue()) total += p.remainingAmount();
    return total;
}

bool InstallmentModel::isFullyPaid() const {
    // std::all_of is true for an empty list, so a plan without payments needs the explicit check
    // to not pass as paid. The down payment and isCompleted play no part.
    return !payments.isEmpty() &&
           std::all_of(payments.cbegin(), payments.cend(), [](const InstallmentPayment& p) { return p.isSettled(); });
}
