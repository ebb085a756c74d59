/*
 * Turns stored rows into one InvoiceLite record and derives from it the texts, colour and return
 * state that can be shown for it. fromSupabase() reads the header through fromRow() and then
 * passes each line to addLine(), while fromCashAudit() fills the record directly from a cash-audit
 * row. The order matters: the kind must be known before a line is read, because it decides which
 * price the line carries. Absent or null values fall back to defaults on the way, so later code
 * tests for empty text and zero instead of errors.
 */
#include "features/history/invoice_lite.h"

#include "money/money.h"
#include "ui/theme/figure_text.h"
#include "utils/invoice_text_sanitizer.h"
#include "utils/local_clock.h"
#include "utils/tavlem_types.h"
#include "utils/time_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {
// What is left of a line counts as nothing at or below this tolerance. hasReturnableItems() and
// isFullyReturned() both compare with it, from opposite sides, so one line can't be returnable and
// fully returned at once.
constexpr double kReturnedEpsilon = Money::kTolerance;

bool present(const QVariant& value) { return value.isValid() && !value.isNull(); }

// The first key holding a value; a key holding null counts as absent.
// Keys are QString literals: a key made from Latin-1 text at each lookup
// allocates, and a whole history looks up tens of millions.
// `Row` is a map or a HistoryRow: both look a value up by its key.
template <class Row>
QVariant firstPresent(const Row& map, std::initializer_list<QString> keys) {
    for (const QString& key : keys) {
        const QVariant value = map.value(key);
        // Presence decides here, not content: a stored zero or an empty, non-null text ends the
        // search and the later keys are not asked.
        if (present(value)) return value;
    }
    return {};
}

template <class Row>
QString textOf(const Row& map, const QString& key) {
    const QVariant value = map.value(key);
    return present(value) ? value.toString() : QString();
}

// Keeps an absent value apart from an empty one, a difference that textOf() drops by giving empty
// text for both.
template <class Row>
std::optional<QString> optionalText(const Row& map, const QString& key) {
    const QVariant value = map.value(key);
    return present(value) ? std::optional<QString>(value.toString()) : std::nullopt;
}

template <class Row>
double numberOf(const Row& map, const QString& key) {
    return HistoryValues::numToD(map.value(key));
}

QString withoutReturnMarker(const QString& note) {
    // Notes without the marker skip the regular expression, which matters when a whole history is
    // read.
    if (!note.contains(InvoiceLite::kReturnMarker)) return note.trimmed();
    // Takes the marker, the blanks before it and the unbroken text after it: "abc __RETURN_OF__:17
    // def" becomes "abc def". The marker is spelled out again in the pattern, so a change to
    // kReturnMarker has to be made here too.
    static const QRegularExpression marker(QStringLiteral(R"(\s*__RETURN_OF__:\S+)"));
    return QString(note).remove(marker).trimmed();
}

// Reads one line, or gives nothing when no name is left after cleaning; addLine() then drops the
// line, which is what keeps InvoiceItemLite::name from being empty.
std::optional<InvoiceItemLite> readLine(const HistoryRow& line, bool purchaseKind) {
    const QString rawName = firstPresent(line, {u"name"_s, u"product_name"_s, u"title"_s}).toString().trimmed();
    InvoiceItemLite item;
    item.itemId = textOf(line, u"id"_s);
    item.actionType = textOf(line, u"action_type"_s);
    item.categoryName = textOf(line, u"category_name"_s);
    item.name = item.categoryName == QLatin1String("wallets")
                    ? InvoiceTextSanitizer::walletDisplayName(rawName)
                    : InvoiceTextSanitizer::repairKnownMojibake(rawName).trimmed();
    if (item.name.isEmpty()) return std::nullopt;
    item.quantity = HistoryValues::numToD(firstPresent(line, {u"quantity"_s, u"qty"_s, u"count"_s}));
    item.unitPrice = HistoryValues::numToD(firstPresent(line, {u"unit_price"_s, u"price_sell"_s, u"price"_s}));
    item.buyPrice = HistoryValues::numToD(firstPresent(line, {u"price_buy"_s, u"wholesale_price"_s}));
    // Must run before the subtotal is worked out, since that may multiply by unitPrice. On a
    // purchase of 3 with price 12, buy price 10 and no stored subtotal, the unit price becomes 10
    // and the subtotal 30. A buy price of zero leaves the other price in place.
    if (purchaseKind && item.buyPrice > 0) item.unitPrice = item.buyPrice;
    const QVariant subtotal = firstPresent(line, {u"subtotal"_s, u"line_total"_s});
    // A stored subtotal wins even when it is zero or differs from quantity times price; the
    // product only stands in for an absent one.
    item.subtotal = present(subtotal) ? HistoryValues::numToD(subtotal) : item.quantity * item.unitPrice;
    item.returnedQty = numberOf(line, u"returned_qty"_s);
    item.productId = firstPresent(line, {u"product_id"_s, u"firebase_product_doc_id"_s}).toString();
    item.status = optionalText(line, u"status"_s);
    item.pricingTier = optionalText(line, u"pricing_tier"_s);
    return item;
}

// "S-12": one to four capital Latin letters, a dash, digits (checked by hand:
// the history's search asks it of every record).
bool isShortReference(QStringView text) {
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    // Refuses a missing dash (-1), no letters ("-12"), five letters ("ABCDE-1") and no digits
    // ("S-"). The empty parts have to be caught here because all_of is true for an empty range.
    if (dash < 1 || dash > 4 || dash == text.size() - 1) return false;
    const auto all = [](QStringView part, char16_t from, char16_t to) {
        return std::all_of(part.begin(), part.end(),
                           [from, to](QChar c) { return c.unicode() >= from && c.unicode() <= to; });
    };
    // Plain code ranges keep out digits of other scripts, and a second dash fails the digit test,
    // so "S-1-2" is not a short reference.
    return all(text.left(dash), u'A', u'Z') && all(text.mid(dash + 1), u'0', u'9');
}

QVariantMap mapOf(const QVariant& value) {
    // A value of another type gives an empty map, from which every number then reads as 0.
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}
} // namespace

namespace HistoryValues {

double numToD(const QVariant& value) { return Money::readNumber(value); }

bool boolFromAny(const QVariant& value) {
    if (!present(value)) return false;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // Only exactly 1 is true among numbers; 2 or -1 is false.
    if (Money::isNumber(value)) return value.toDouble() == 1;
    return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

std::optional<QDateTime> dateFromAny(const QVariant& value) {
    if (!present(value)) return std::nullopt;
    std::optional<qint64> instant;
    if (value.typeId() == QMetaType::QDateTime) {
        // An invalid date-time leaves the instant unset, so the caller gets no time rather than a
        // made-up one.
        if (const QDateTime time = value.toDateTime(); time.isValid()) instant = time.toMSecsSinceEpoch();
    } else {
        instant = TimeText::epochMs(value.toString());
    }
    // Through LocalClock's kept offsets: a whole history reads one time per
    // invoice, and a local QDateTime asks the C library for each.
    return instant ? std::optional<QDateTime>(LocalClock::dateTime(*instant)) : std::nullopt;
}

} // namespace HistoryValues

bool InvoiceItemLite::isFinancialBalanceLine() const {
    return categoryName == QLatin1String("wallets") || categoryName == QLatin1String("pos");
}

bool InvoiceItemLite::isExtraLine() const { return TavlemTypes::isExpenseAction(actionType); }

// Held at zero when more was returned than the line had: quantity 2 with 3 returned leaves 0, not
// -1.
double InvoiceItemLite::remainingQty() const { return std::max(0.0, quantity - returnedQty); }

// Balance lines show their whole quantity, whatever returnedQty says.
double InvoiceItemLite::displayQty() const { return isFinancialBalanceLine() ? quantity : remainingQty(); }

bool InvoiceItemLite::isFullyReturned() const {
    // The quantity test keeps a line of zero quantity from passing as returned merely because
    // nothing remains of it.
    return !isFinancialBalanceLine() && quantity > 0 && remainingQty() <= kReturnedEpsilon;
}

InvoiceLite InvoiceLite::fromSupabase(const QVariantMap& row, const QVariantList& items) {
    InvoiceLite invoice = fromRow(HistoryMapRow(row));
    QVariantList lines = items;
    if (lines.isEmpty()) {
        const QVariant own = row.value(QStringLiteral("items"));
        if (own.typeId() == QMetaType::QVariantList) lines = own.toList();
    }
    invoice.items.reserve(lines.size());
    invoice.itemNames.reserve(lines.size());
    // Elements that are not maps are skipped, so the record may hold fewer lines than the list
    // given.
    for (const QVariant& element : lines)
        if (element.typeId() == QMetaType::QVariantMap) {
            const QVariantMap line = element.toMap();
            invoice.addLine(HistoryMapRow(line));
        }
    return invoice;
}

InvoiceLite InvoiceLite::fromRow(const HistoryRow& row) {
    InvoiceLite invoice;
    const QVariant kind = firstPresent(row, {u"invoice_type"_s, u"invoiceType"_s, u"type"_s});
    // Without a stored kind the record keeps its default, "SALE". This comes first because the
    // note, the label and the audit totals below depend on the kind.
    if (present(kind)) invoice.invoiceType = kind.toString();
    invoice.note = withoutReturnMarker(textOf(row, u"note"_s));
    if (invoice.invoiceType == QLatin1String("CASH_AUDIT")) {
        const qsizetype at = invoice.note.indexOf(kCashAuditMarker);
        if (at >= 0) {
            // The details are cut out before the note is shortened, since `at` is a position in
            // the full note.
            const QByteArray json = invoice.note.mid(at + kCashAuditMarker.size()).trimmed().toUtf8();
            invoice.note = invoice.note.left(at).trimmed();
            const QJsonDocument document = QJsonDocument::fromJson(json);
            // Text that doesn't parse to a JSON object leaves the details empty, though the note
            // has already lost it.
            if (document.isObject()) invoice.auditDetails = document.object().toVariantMap();
        }
    }
    invoice.id = textOf(row, u"id"_s);
    invoice.firebaseDocId = textOf(row, u"firebase_doc_id"_s);
    invoice.invoiceNumber = textOf(row, u"invoice_number"_s);
    invoice.shopId = textOf(row, u"shop_id"_s);
    invoice.customerName = textOf(row, u"customer_name"_s);
    invoice.supplierName = textOf(row, u"supplier_name"_s);
    invoice.customerPhone = textOf(row, u"customer_phone"_s);
    invoice.totalAmount = numberOf(row, u"total_amount"_s);
    invoice.paidAmount = numberOf(row, u"paid_amount"_s);
    invoice.debtAmount = numberOf(row, u"debt_amount"_s);
    if (invoice.invoiceType == QLatin1String("TRANSACTION"))
        invoice.kindLabel = invoice.totalAmount < 0 ? QStringLiteral("أعطيت له") : QStringLiteral("أخذت منه");
    // A line some of which was returned marks it too (addLine).
    invoice.hasReturn = HistoryValues::boolFromAny(row.value(QStringLiteral("has_return")));
    // Reads the details taken from the note above, so it has to follow that step. With no cashier
    // map the three figures are 0.
    const QVariantMap cashier = mapOf(invoice.auditDetails.value(QStringLiteral("cashier")));
    invoice.cashierSystem = numberOf(cashier, u"system"_s);
    invoice.cashierActual = numberOf(cashier, u"actual"_s);
    invoice.cashierDifference = numberOf(cashier, u"difference"_s);
    // An audit stored as an invoice row keeps its figures in the ordinary money columns: debt 500,
    // paid 480 and total -20 read as system 500, actual 480 and difference -20. fromCashAudit()
    // fills the same pairs, so both sources agree.
    if (invoice.invoiceType == QLatin1String("CASH_AUDIT")) {
        invoice.auditSystemTotal = invoice.debtAmount;
        invoice.auditActualTotal = invoice.paidAmount;
        invoice.auditDifference = invoice.totalAmount;
    }
    invoice.deviceModel = textOf(row, u"device_model"_s);
    invoice.devicePassword = textOf(row, u"device_password"_s);
    invoice.fault = textOf(row, u"fault"_s);
    // The key is chosen by presence alone: if its value can't be read as a time, the later keys
    // are not tried and the time stays unset.
    invoice.eventTime =
        HistoryValues::dateFromAny(firstPresent(row, {u"happened_at"_s, u"created_at"_s, u"updated_at"_s}));
    return invoice;
}

void InvoiceLite::addLine(const HistoryRow& line) {
    std::optional<InvoiceItemLite> item = readLine(line, isPurchaseKind());
    if (!item) return;
    if (item->returnedQty > 0) hasReturn = true;
    // The name is copied before the item is moved from. Both lists grow together, so the same
    // index means the same line in each.
    itemNames.append(item->name);
    items.append(std::move(*item));
}

InvoiceLite InvoiceLite::fromCashAudit(const QVariantMap& record) {
    InvoiceLite invoice;
    invoice.invoiceType = QStringLiteral("CASH_AUDIT");
    invoice.auditDetails = mapOf(record.value(QStringLiteral("details")));
    invoice.id = textOf(record, u"id"_s);
    invoice.firebaseDocId = textOf(record, u"firebase_doc_id"_s);
    invoice.invoiceNumber = textOf(record, u"invoice_number"_s);
    invoice.shopId = textOf(record, u"shop_id"_s);
    invoice.note = textOf(record, u"note"_s);
    invoice.totalAmount = invoice.auditDifference = numberOf(record, u"total_difference"_s);
    invoice.paidAmount = invoice.auditActualTotal = numberOf(record, u"total_actual"_s);
    invoice.debtAmount = invoice.auditSystemTotal = numberOf(record, u"total_system"_s);
    invoice.cashierSystem = numberOf(record, u"cashier_system_amount"_s);
    invoice.cashierActual = numberOf(record, u"cashier_actual_amount"_s);
    invoice.cashierDifference = numberOf(record, u"cashier_difference"_s);
    invoice.kindLabel = QStringLiteral("جرد");
    // A title for display with no item behind it: here itemNames has one entry while items stays
    // empty.
    invoice.itemNames = {QStringLiteral("تقرير جرد")};
    invoice.eventTime =
        HistoryValues::dateFromAny(firstPresent(record, {u"happened_at"_s, u"created_at"_s, u"updated_at"_s}));
    return invoice;
}

QString InvoiceLite::displayId() const {
    const QString number = invoiceNumber.trimmed();
    const QString base = number.isEmpty() ? id : number;
    // Tested before the cut to five characters, so "ABCD-123" is shown whole while "1234567"
    // becomes "34567".
    if (isShortReference(base)) return base;
    if (base.size() > 5) return base.right(5);
    return base.isEmpty() ? QStringLiteral("00000") : base;
}

QString InvoiceLite::titleLine(const QString& shownId) const {
    const QString ref = QStringLiteral("#") + shownId;
    if (invoiceType == QLatin1String("MAINTENANCE")) return QStringLiteral("🛠️ صيانة جهاز: ") + ref;
    if (invoiceType == QLatin1String("PURCHASE")) return QStringLiteral("📦 فاتورة شراء: ") + ref;
    if (invoiceType == QLatin1String("RETURN_PURCHASE")) return QStringLiteral("↩️ مرتجع شراء: ") + ref;
    if (invoiceType == QLatin1String("TRANSACTION"))
        return QStringLiteral("💸 معاملة: ") + (kindLabel.isEmpty() ? QStringLiteral("مالية") : kindLabel);
    if (invoiceType == QLatin1String("CASH_AUDIT")) return QStringLiteral("🧾 تقرير جرد: ") + ref;
    if (invoiceType == QLatin1String("EXPENSE")) return QStringLiteral("💸 مصاريف: ") + ref;
    if (invoiceType == QLatin1String("RETURN_EXPENSE")) return QStringLiteral("↩️ مرتجع مصاريف: ") + ref;
    if (invoiceType == QLatin1String("RETURN_SALE")) return QStringLiteral("↩️ مرتجع بيع: ") + ref;
    // Sales end here, and so does any kind not named above.
    return QStringLiteral("🛒 فاتورة بيع: ") + ref;
}

QString InvoiceLite::timeText() const {
    if (!eventTime) return QStringLiteral("تاريخ غير محدد");
    return eventTime->toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("  ") + clockText(eventTime->time());
}

QColor InvoiceLite::deepTheme() const {
    static const QHash<QString, QRgb> colours{
        {QStringLiteral("MAINTENANCE"), 0xFFBF360C},     {QStringLiteral("PURCHASE"), 0xFF01579B},
        {QStringLiteral("RETURN_PURCHASE"), 0xFF00695C}, {QStringLiteral("TRANSACTION"), 0xFF880E4F},
        {QStringLiteral("CASH_AUDIT"), 0xFF0F766E},      {QStringLiteral("RETURN_SALE"), 0xFFE65100},
        {QStringLiteral("EXPENSE"), 0xFFB91C1C},         {QStringLiteral("RETURN_EXPENSE"), 0xFF047857}};
    // fromRgba reads the alpha byte, so each colour needs its leading FF to be opaque. The default
    // serves sales and unlisted kinds.
    return QColor::fromRgba(colours.value(invoiceType, 0xFF1B5E20));
}

bool InvoiceLite::isPurchaseKind() const {
    return invoiceType == QLatin1String("PURCHASE") || invoiceType == QLatin1String("RETURN_PURCHASE");
}

bool InvoiceLite::hasReturnableItems() const {
    if (invoiceType != QLatin1String("SALE") && invoiceType != QLatin1String("PURCHASE")) return false;
    return std::any_of(items.cbegin(), items.cend(), [](const InvoiceItemLite& item) {
        return !item.isFinancialBalanceLine() && !item.isExtraLine() && item.remainingQty() > kReturnedEpsilon;
    });
}

bool InvoiceLite::isFullyReturned() const {
    if (invoiceType != QLatin1String("SALE") && invoiceType != QLatin1String("PURCHASE")) return false;
    // The any_of guards against an invoice with no lines or only extra lines, for which the all_of
    // alone would be true. A wallet or machine line that is not an extra line never counts as
    // returned, so it keeps the whole invoice from counting.
    return std::any_of(items.cbegin(), items.cend(), [](const InvoiceItemLite& item) { return !item.isExtraLine(); }) &&
           std::all_of(items.cbegin(), items.cend(),
                       [](const InvoiceItemLite& item) { return item.isExtraLine() || item.isFullyReturned(); });
}

QStringList InvoiceLite::auditEntityIds() const {
    const QString other = firebaseDocId.trimmed();
    // At most one id, and not the record's own: a blank or identical one gives an empty list.
    return !other.isEmpty() && other != id ? QStringList{other} : QStringList{};
}
