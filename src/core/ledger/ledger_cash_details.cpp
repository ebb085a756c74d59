/*
 * Turns cash legs of the ledger into what the owner reads: a category, the two ends, the payment
 * method and a one-line narrative. LedgerCashDetails works these out for one leg from its recorded
 * details first, then from the operation and its first invoice. LedgerCashTotals sums a statement
 * with the help of its adjustment test, and LedgerTableEntry uses its narrative for table rows.
 * The last part picks the rows of a period and sorts them newest first.
 */
#include "ledger/ledger_cash_details.h"

#include "ledger/pool_blocks.h"
#include "models/movement_event_time.h"
#include "money/money.h"
#include "statistics/statistics_period.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using MovementEventTime::ledgerMap;
using MovementEventTime::ledgerText;

namespace {

QString twoDecimals(double value) { return Money::text(value); }

std::optional<qint64> trailingNumber(const LedgerLeg* leg) { return leg ? ledgerKeyNumber(leg->key) : std::nullopt; }

// The first matching rule wins, so the order matters. The fields are joined into one text, so two
// words of a rule may come from different fields.
std::optional<QString> textCategory(const LedgerCashTexts& texts) {
    const QString text =
        QStringList{texts.description, texts.title, texts.note, texts.movementDescription, texts.detailsNote}.join(
            QLatin1Char(' '));
    auto has = [&text](QStringView part) { return text.contains(part); };
    if (has(u"تحويل من الدرج إلى خزنة") || has(u"تحويل من خزنة إلى الدرج")) return QStringLiteral("تحويل داخلي");
    // Must stay ahead of the deposit rule below: a text with "استرجاع عربون" and "صيانة" satisfies
    // both, and would otherwise be taken for a deposit received.
    if (has(u"صيانة") && has(u"استرجاع عربون")) return QStringLiteral("رد عربون صيانة");
    if (has(u"عربون") && has(u"صيانة")) return QStringLiteral("عربون صيانة");
    if (has(u"تسليم صيانة")) return QStringLiteral("باقي صيانة");
    if (has(u"تعيين رصيد الدرج")) return QStringLiteral("تسوية جرد");
    if (has(u"إضافة يدوية للدرج") || has(u"إيداع في الدرج")) return QStringLiteral("إضافة نقدية");
    if (has(u"خصم يدوي من الدرج") || has(u"سحب من الدرج")) return QStringLiteral("سحب نقدية");
    return std::nullopt;
}

} // namespace

// Texts that match no rule are remembered too, as an empty optional, so they are searched once.
// The reference points into the memo's own table; findCategory copies the value at once.
const std::optional<QString>& LedgerCashCategoryMemo::of(const LedgerCashTexts& texts) {
    auto it = m_known.constFind(texts);
    if (it == m_known.cend()) it = m_known.insert(texts, textCategory(texts));
    return *it;
}

LedgerCashDetails::LedgerCashDetails(const LedgerLeg& leg, LedgerCashCategoryMemo* memo) : m_leg(leg), m_memo(memo) {
    m_context = ledgerMap(leg.snapshot.value(QStringLiteral("movement_context")));
    m_details = ledgerMap(m_context.value(QStringLiteral("details")));
    // Points into the operation's invoice list, which must stay unchanged while this object is
    // used. Further invoices of the operation are not looked at.
    if (leg.operation && !leg.operation->invoices.isEmpty()) m_invoice = &leg.operation->invoices.first();
}

// True when the leg belongs to the operation that created the invoice, as opposed to a later
// payment on it. A linked operation id takes the place of the leg's own: with creation "A" and leg
// "A" the answer is true, but a link to "B" makes it false.
bool LedgerCashDetails::originalDocument() const {
    if (!m_invoice) return false;
    const QString creation = ledgerText(*m_invoice, QStringLiteral("movement_creation_operation_id"));
    // Without this, an invoice with no known creation would match a leg that has no operation id.
    if (creation.isEmpty()) return false;
    const QString linked = ledgerText(m_details, QStringLiteral("linked_operation_id"));
    return creation == (linked.isEmpty() ? m_leg.operationId : linked);
}

// Goes from the most specific record to the least: the leg's details, the operation, the first
// transaction with a name, then the invoice, supplier before customer. Empty when none of them
// names anybody.
QString LedgerCashDetails::person() const {
    QString person = ledgerText(m_details, QStringLiteral("person"));
    if (!person.isEmpty()) return person;
    if (m_leg.operation) {
        if (!m_leg.operation->person.isEmpty()) return m_leg.operation->person;
        for (const LedgerSnapshot& row : m_leg.operation->transactions)
            if (!row.fields().personName.isEmpty()) return row.fields().personName;
    }
    if (!m_invoice) return {};
    person = ledgerText(*m_invoice, QStringLiteral("supplier_name"));
    return person.isEmpty() ? ledgerText(*m_invoice, QStringLiteral("customer_name")) : person;
}

// A recorded account name wins. Otherwise money going out comes from the leg's own account, and
// money coming in comes from the person; destination() mirrors this.
QString LedgerCashDetails::source() const {
    const QString named = ledgerText(m_details, QStringLiteral("source_account"));
    if (!named.isEmpty()) return named;
    if (m_leg.delta < 0) return m_leg.account.display();
    const QString who = person();
    return who.isEmpty() ? QStringLiteral("غير مسجل") : who;
}

QString LedgerCashDetails::destination() const {
    const QString named = ledgerText(m_details, QStringLiteral("destination_account"));
    if (!named.isEmpty()) return named;
    if (m_leg.delta > 0) return m_leg.account.display();
    const QString who = person();
    return who.isEmpty() ? QStringLiteral("غير مسجل") : who;
}

QString LedgerCashDetails::method() const {
    const QString named = ledgerText(m_details, QStringLiteral("payment_method"));
    if (!named.isEmpty()) return named;
    // The invoice's method counts only for the operation that created it, so a later payment is
    // not given the method of the original document. A true answer also means m_invoice is set.
    if (originalDocument()) {
        const QString method = ledgerText(*m_invoice, QStringLiteral("payment_method"));
        if (!method.isEmpty()) return method;
    }
    return QStringLiteral("غير مسجلة");
}

// Decides whether the leg corrects a balance rather than moving real money, which sets both the
// narrative's verb and the column in LedgerCashTotals. The cheap tests come first, and category()
// is worked out only when they fail.
bool LedgerCashDetails::isAdjustment() const {
    if (m_leg.checkpoint) return false;
    if (m_leg.action == QLatin1String("delete")) return true;
    // An update counts here only on the drawer; on other accounts it goes on to the tests below.
    if (m_leg.action == QLatin1String("update") && m_leg.account.key == QLatin1String("drawer")) return true;
    if (m_leg.operation && m_leg.operation->kind == QStringLiteral("تسويات")) return true;
    return category() == QStringLiteral("تسوية جرد");
}

QList<const LedgerLeg*> LedgerCashDetails::personLegs() const {
    QList<const LedgerLeg*> legs;
    if (!m_leg.operation) return legs;
    for (const LedgerLeg* leg : m_leg.operation->legs)
        if (leg->account.kind == QLatin1String("person")) legs.append(leg);
    return legs;
}

// Worked out on the first call and kept, since narrative() and isAdjustment() both ask for it. A
// later change to the leg is not noticed.
QString LedgerCashDetails::category() const {
    if (!m_category) m_category = findCategory();
    return *m_category;
}

// Runs from the firmest evidence to the weakest and stops at the first answer: the kind of leg,
// the recorded category, known phrases, the operation's kind, the invoice it created, and last the
// effect on the person's balance.
QString LedgerCashDetails::findCategory() const {
    if (m_leg.checkpoint) return QStringLiteral("رصيد مرحّل");
    if (m_leg.action == QLatin1String("delete")) return QStringLiteral("أثر حذف");
    if (m_leg.action == QLatin1String("update") && m_leg.account.key == QLatin1String("drawer"))
        return QStringLiteral("تعديل نقدية");
    const QString named = ledgerText(m_details, QStringLiteral("cash_category"));
    if (!named.isEmpty()) return named;

    const LedgerCashTexts texts{m_leg.description, ledgerText(m_leg.snapshot.map(), QStringLiteral("title")),
                                ledgerText(m_leg.snapshot.map(), QStringLiteral("note")),
                                ledgerText(m_details, QStringLiteral("movement_description")),
                                ledgerText(m_details, QStringLiteral("note"))};
    const std::optional<QString> byText = m_memo ? m_memo->of(texts) : textCategory(texts);
    if (byText) return *byText;

    if (m_leg.operation && m_leg.operation->kind == QStringLiteral("تسويات")) return QStringLiteral("تسوية نقدية");
    const QString type = m_invoice ? ledgerText(*m_invoice, QStringLiteral("invoice_type")) : QString();
    if (originalDocument()) {
        static const QHash<QString, QString> byType{
            {QStringLiteral("SALE"), QStringLiteral("تحصيل بيع")},
            {QStringLiteral("PURCHASE"), QStringLiteral("دفع شراء")},
            {QStringLiteral("RETURN_SALE"), QStringLiteral("رد مبلغ بيع")},
            {QStringLiteral("RETURN_PURCHASE"), QStringLiteral("تحصيل مرتجع شراء")},
            {QStringLiteral("EXPENSE"), QStringLiteral("مصروف")},
            {QStringLiteral("RETURN_EXPENSE"), QStringLiteral("استرداد مصروف")},
            {QStringLiteral("MAINTENANCE"), QStringLiteral("تحصيل صيانة")},
        };
        const auto it = byType.constFind(type);
        // A type not in the table, such as TRANSACTION, falls through to the tests on person legs.
        if (it != byType.constEnd()) return *it;
    }
    const QList<const LedgerLeg*> people = personLegs();
    const double delta = m_leg.delta;
    // No person's balance moved, so there is no debt to explain the cash by.
    if (people.isEmpty())
        return type.startsWith(QLatin1String("RETURN_")) ? QStringLiteral("مرتجع") : QStringLiteral("غير مصنف");
    if (people.size() == 1) {
        const LedgerLeg* p = people.first();
        // Cash in that lowers a positive balance, by no more than that balance, is a customer
        // settling a debt. With 500 owed, receiving 500 fits; receiving 600 does not and goes on
        // to the rules below. The tolerance absorbs small rounding differences.
        if (delta > 0 && p->delta < 0 && p->balanceBefore > 0 && delta <= p->balanceBefore + kLedgerTolerance)
            return QStringLiteral("سداد عميل");
        // The mirror case, with a negative balance: at -300, paying out 200 settles part of what
        // the shop owes, while paying 350 is more than was due and falls through.
        if (delta < 0 && p->delta > 0 && p->balanceBefore < 0 &&
            std::abs(delta) <= -p->balanceBefore + kLedgerTolerance)
            return QStringLiteral("سداد مستحقات");
    }
    // Here the amount did not fit a settlement, or several people are involved, so the invoice
    // type only tells supplier from customer.
    if (m_invoice && type != QLatin1String("TRANSACTION")) {
        const bool purchase = type == QLatin1String("PURCHASE");
        if (delta > 0) return purchase ? QStringLiteral("تحصيل من مورد") : QStringLiteral("سداد عميل");
        return purchase ? QStringLiteral("سداد مورد") : QStringLiteral("دفع لعميل");
    }
    return delta > 0 ? QStringLiteral("قبض من عميل / مورد") : QStringLiteral("صرف لعميل / مورد");
}

QString LedgerCashDetails::narrative() const {
    const QString unit = m_leg.account.unit;
    // A carried-over balance keeps its sign, as no verb gives its direction, and the remaining
    // parts are left out.
    if (m_leg.checkpoint) return QStringLiteral("رصيد مرحّل ") + twoDecimals(m_leg.delta) + QLatin1Char(' ') + unit;
    const bool positive = m_leg.delta > 0;
    // The verb carries the direction, so the amount below is written without its sign.
    const QString verb = isAdjustment() ? (positive ? QStringLiteral("زيادة رصيد") : QStringLiteral("تخفيض رصيد"))
                                        : (positive ? QStringLiteral("قبض") : QStringLiteral("صرف"));
    const QString cat = category();
    QStringList parts{verb + QLatin1Char(' ') + twoDecimals(std::abs(m_leg.delta)) + QLatin1Char(' ') + unit, cat};
    const QString who = person();
    if (!who.isEmpty()) parts << (positive ? QStringLiteral("من ") : QStringLiteral("إلى ")) + who;
    if (cat == QStringLiteral("تحويل داخلي"))
        parts << QStringLiteral("من ") + source() + QStringLiteral(" إلى ") + destination();
    const bool original = originalDocument();
    const QList<const LedgerLeg*> people = personLegs();
    // A later payment shows how the person's balance moved. With several person legs there is no
    // single balance to show, so the part is left out.
    if (!original && people.size() == 1)
        parts << QStringLiteral("رصيد حساب الطرف: قبل ") + twoDecimals(people.first()->balanceBefore) +
                     QStringLiteral(" وبعد ") + twoDecimals(people.first()->balanceAfter);
    // The creating operation shows the document's figures instead. The invoice can be read
    // unchecked because originalDocument() is true only when there is one.
    if (original && ledgerText(*m_invoice, QStringLiteral("invoice_type")) != QLatin1String("TRANSACTION")) {
        parts << QStringLiteral("إجمالي المستند ") +
                     twoDecimals(statisticsNumber(m_invoice->value(QStringLiteral("total_amount"))));
        const QVariant debt = m_invoice->value(QStringLiteral("debt_amount"));
        // A missing debt is left out, while a recorded zero is still written.
        if (debt.isValid() && !debt.isNull())
            parts << QStringLiteral("المتبقي المسجل ") + twoDecimals(statisticsNumber(debt));
    }
    return parts.join(QStringLiteral(" • "));
}

// Payments are added up as a positive number and adjustments keep their sign. Legs of +100 and -30
// and an adjustment of -5 add 100 to receipts, 30 to payments and -5 to adjustments, so receipts -
// payments + adjustments gives the net change of 65. Carried-over balances are not counted.
LedgerCashTotals::LedgerCashTotals(const LedgerStatement& statement) {
    for (const LedgerLeg* leg : statement.legs) {
        if (leg->checkpoint) continue;
        if (LedgerCashDetails(*leg).isAdjustment())
            adjustments += leg->delta;
        else if (leg->delta > 0)
            receipts += leg->delta;
        else
            payments -= leg->delta;
    }
}

QDateTime LedgerTableEntry::time() const { return leg ? leg->time : operation->time; }

// A caller that already has the details of this same leg can pass them to avoid working them out
// again; they are used only for a cash leg.
QString LedgerTableEntry::description(const LedgerCashDetails* cash) const {
    QStringList parts;
    if (leg && leg->account.isCash()) parts << (cash ? cash->narrative() : LedgerCashDetails(*leg).narrative());
    parts << operation->title;
    // A description equal to the title would read twice in the joined line.
    if (leg && !leg->description.isEmpty() && leg->description != operation->title) parts << leg->description;
    if (leg && leg->checkpoint) parts << QStringLiteral("رصيد مرحّل");
    if ((leg && leg->pending) || operation->pending) parts << QStringLiteral("محلي مؤقت • ينتظر المزامنة");
    return parts.join(QStringLiteral(" • "));
}

// Falls back to the first maintenance job that has a serial number.
QString LedgerTableEntry::reference() const {
    if (!operation->reference.isEmpty()) return operation->reference;
    for (const QVariantMap& job : operation->maintenanceJobs) {
        const QString serial = ledgerText(job, QStringLiteral("serial_number"));
        if (!serial.isEmpty()) return serial;
    }
    // The operation's key is an internal id (a UUID, "local:<table>:<id>"): no number the owner knows.
    return QString();
}

namespace {

// An entry beside what it is sorted by. Times are compared as numbers:
// comparing local date-times converts them on every comparison.
struct SortedEntry {
    qint64 at;
    std::optional<qint64> number;
    LedgerTableEntry entry;
};

// An entry's instant beside where the entry is: the sort moves these, not
// whole entries. The same comparisons give the same order, with far fewer
// bytes moved; equal instants are decided by the entries.
struct Place {
    qint64 at;
    const SortedEntry* sorted;
};

// The places point into entries, so the vector must be complete before this call and stay
// untouched until newestFirst has copied the entries out.
void addPlaces(std::vector<Place>& places, const std::vector<SortedEntry>& entries) {
    for (const SortedEntry& sorted : entries) places.push_back({sorted.at, &sorted});
}

QList<LedgerTableEntry> newestFirst(std::vector<Place>& places) {
    std::stable_sort(places.begin(), places.end(), [](const Place& first, const Place& second) {
        if (first.at != second.at) return first.at > second.at;
        const SortedEntry& a = *first.sorted;
        const SortedEntry& b = *second.sorted;
        // Numbers are compared as numbers, so 10 comes before 9, which a comparison of the key
        // texts would turn round. They decide only when both entries have one and they differ.
        if (a.number && b.number && *a.number != *b.number) return *a.number > *b.number;
        if (a.entry.operation->key != b.entry.operation->key) return a.entry.operation->key > b.entry.operation->key;
        // An entry without a leg counts as an empty key and so comes after those with one.
        return (a.entry.leg ? a.entry.leg->key : QString()) > (b.entry.leg ? b.entry.leg->key : QString());
    });
    QList<LedgerTableEntry> entries;
    entries.reserve(qsizetype(places.size()));
    for (const Place& place : places) entries.append(place.sorted->entry);
    return entries;
}

} // namespace

// Gives a row for each leg in the period, or one row without a leg for an operation that has none
// there but whose own time falls inside. An empty accountKey means every account. With an account
// given, rows without a leg are left out, as they belong to no account.
QList<LedgerTableEntry> LedgerTableEntry::forPeriod(const QList<LedgerOperation*>& operations,
                                                    const StatisticsRange& range, const QString& accountKey) {
    // The bounds as numbers, so each time is converted once, and kept for the sort.
    const qint64 start = range.start.isValid() ? range.start.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    // An invalid bound leaves that side of the period open.
    const qint64 end = range.end.isValid() ? range.end.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    auto instant = [start, end](const QDateTime& time) -> std::optional<qint64> {
        if (!time.isValid()) return std::nullopt;
        const qint64 at = ledgerMSecs(time);
        // The start is included and the end is not, so periods that meet share no row: with bounds
        // 1000 and 2000, 1000 and 1999 are in and 2000 is out.
        if (at < start || at >= end) return std::nullopt;
        return at;
    };
    // Each block of operations gives its rows on the pool; the blocks' rows, in
    // order, are sorted.
    std::vector<std::vector<SortedEntry>> blocks((size_t(operations.size()) + kPoolBlock - 1) / kPoolBlock);
    forEachBlockOnPool(size_t(operations.size()), [&](size_t first, size_t last) {
        // Each block writes to its own vector, so the workers need no lock, and the input order
        // survives whichever block ends first. This relies on blocks that start at multiples of
        // kPoolBlock.
        std::vector<SortedEntry>& rows = blocks[first / kPoolBlock];
        rows.reserve(last - first); // an operation nearly always gives a row
        for (size_t o = first; o < last; ++o) {
            LedgerOperation* op = operations[qsizetype(o)];
            bool any = false;
            for (LedgerLeg* leg : op->legs) {
                if (!accountKey.isEmpty() && leg->account.key != accountKey) continue;
                const std::optional<qint64> at = instant(leg->time);
                if (!at) continue;
                rows.push_back({*at, trailingNumber(leg), {op, leg}});
                any = true;
            }
            if (any || !accountKey.isEmpty()) continue;
            if (const std::optional<qint64> at = instant(op->time)) rows.push_back({*at, std::nullopt, {op, nullptr}});
        }
    });
    size_t count = 0;
    for (const std::vector<SortedEntry>& rows : blocks) count += rows.size();
    // From here on the block vectors must not change, as the places point into them.
    std::vector<Place> places;
    places.reserve(count);
    for (const std::vector<SortedEntry>& rows : blocks) addPlaces(places, rows);
    return newestFirst(places);
}

// Sorts by the same rules as forPeriod, but filters nothing. The entries are copied into order
// first, so the places do not point into the list that is replaced at the end.
void LedgerTableEntry::sortNewestFirst(QList<LedgerTableEntry>& entries) {
    std::vector<SortedEntry> order;
    order.reserve(size_t(entries.size()));
    for (const LedgerTableEntry& e : entries) order.push_back({ledgerMSecs(e.time()), trailingNumber(e.leg), e});
    std::vector<Place> places;
    places.reserve(order.size());
    addPlaces(places, order);
    entries = newestFirst(places);
}
