#include "features/history/invoice_lite.h"

#include "money/money.h"
#include "ui/theme/figure_text.h"
#include "utils/invoice_text_sanitizer.h"
#include "utils/tavlem_types.h"
#include "utils/time_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {
constexpr double kReturnedEpsilon = Money::kTolerance;

bool present(const QVariant& value) { return value.isValid() && !value.isNull(); }

// The first key holding a value; a key holding null counts as absent.
QVariant firstPresent(const QVariantMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QVariant value = map.value(QLatin1String(key));
        if (present(value)) return value;
    }
    return {};
}

QString textOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    return present(value) ? value.toString() : QString();
}

std::optional<QString> optionalText(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    return present(value) ? std::optional<QString>(value.toString()) : std::nullopt;
}

double numberOf(const QVariantMap& map, const char* key) {
    return HistoryValues::numToD(map.value(QLatin1String(key)));
}

QString withoutReturnMarker(const QString& note) {
    if (!note.contains(InvoiceLite::kReturnMarker)) return note.trimmed();
    static const QRegularExpression marker(QStringLiteral(R"(\s*__RETURN_OF__:\S+)"));
    return QString(note).remove(marker).trimmed();
}

std::optional<InvoiceItemLite> readLine(const QVariantMap& line, bool purchaseKind) {
    const QString rawName = firstPresent(line, {"name", "product_name", "title"}).toString().trimmed();
    InvoiceItemLite item;
    item.itemId = textOf(line, "id");
    item.actionType = textOf(line, "action_type");
    item.categoryName = textOf(line, "category_name");
    item.name = item.categoryName == QLatin1String("wallets")
                    ? InvoiceTextSanitizer::walletDisplayName(rawName)
                    : InvoiceTextSanitizer::repairKnownMojibake(rawName).trimmed();
    if (item.name.isEmpty()) return std::nullopt;
    item.quantity = HistoryValues::numToD(firstPresent(line, {"quantity", "qty", "count"}));
    item.unitPrice = HistoryValues::numToD(firstPresent(line, {"unit_price", "price_sell", "price"}));
    item.buyPrice = HistoryValues::numToD(firstPresent(line, {"price_buy", "wholesale_price"}));
    if (purchaseKind && item.buyPrice > 0) item.unitPrice = item.buyPrice;
    const QVariant subtotal = firstPresent(line, {"subtotal", "line_total"});
    item.subtotal = present(subtotal) ? HistoryValues::numToD(subtotal) : item.quantity * item.unitPrice;
    item.returnedQty = numberOf(line, "returned_qty");
    item.productId = firstPresent(line, {"product_id", "firebase_product_doc_id"}).toString();
    item.status = optionalText(line, "status");
    item.pricingTier = optionalText(line, "pricing_tier");
    return item;
}

QVariantMap mapOf(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}
} // namespace

namespace HistoryValues {

double numToD(const QVariant& value) { return Money::readNumber(value); }

bool boolFromAny(const QVariant& value) {
    if (!present(value)) return false;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (Money::isNumber(value)) return value.toDouble() == 1;
    return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

std::optional<QDateTime> dateFromAny(const QVariant& value) {
    if (!present(value)) return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime time = value.toDateTime();
        return time.isValid() ? std::optional<QDateTime>(time.toLocalTime()) : std::nullopt;
    }
    const std::optional<QDateTime> parsed = TimeText::parse(value.toString());
    return parsed ? std::optional<QDateTime>(parsed->toLocalTime()) : std::nullopt;
}

} // namespace HistoryValues

bool InvoiceItemLite::isFinancialBalanceLine() const {
    return categoryName == QLatin1String("wallets") || categoryName == QLatin1String("pos");
}

bool InvoiceItemLite::isExtraLine() const { return TavlemTypes::isExpenseAction(actionType); }

double InvoiceItemLite::remainingQty() const { return std::max(0.0, quantity - returnedQty); }

double InvoiceItemLite::displayQty() const { return isFinancialBalanceLine() ? quantity : remainingQty(); }

bool InvoiceItemLite::isFullyReturned() const {
    return !isFinancialBalanceLine() && quantity > 0 && remainingQty() <= kReturnedEpsilon;
}

InvoiceLite InvoiceLite::fromSupabase(const QVariantMap& row, const QVariantList& items) {
    InvoiceLite invoice;
    const QVariant kind = firstPresent(row, {"invoice_type", "invoiceType", "type"});
    if (present(kind)) invoice.invoiceType = kind.toString();
    invoice.note = withoutReturnMarker(textOf(row, "note"));
    if (invoice.invoiceType == QLatin1String("CASH_AUDIT")) {
        const qsizetype at = invoice.note.indexOf(kCashAuditMarker);
        if (at >= 0) {
            const QByteArray json = invoice.note.mid(at + kCashAuditMarker.size()).trimmed().toUtf8();
            invoice.note = invoice.note.left(at).trimmed();
            const QJsonDocument document = QJsonDocument::fromJson(json);
            if (document.isObject()) invoice.auditDetails = document.object().toVariantMap();
        }
    }
    QVariantList lines = items;
    if (lines.isEmpty()) {
        const QVariant own = row.value(QStringLiteral("items"));
        if (own.typeId() == QMetaType::QVariantList) lines = own.toList();
    }
    const bool purchaseKind = invoice.isPurchaseKind();
    invoice.items.reserve(lines.size());
    invoice.itemNames.reserve(lines.size());
    for (const QVariant& element : lines) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const std::optional<InvoiceItemLite> item = readLine(element.toMap(), purchaseKind);
        if (!item) continue;
        invoice.itemNames.append(item->name);
        invoice.items.append(*item);
    }
    invoice.id = textOf(row, "id");
    invoice.firebaseDocId = textOf(row, "firebase_doc_id");
    invoice.invoiceNumber = textOf(row, "invoice_number");
    invoice.shopId = textOf(row, "shop_id");
    invoice.customerName = textOf(row, "customer_name");
    invoice.supplierName = textOf(row, "supplier_name");
    invoice.customerPhone = textOf(row, "customer_phone");
    invoice.totalAmount = numberOf(row, "total_amount");
    invoice.paidAmount = numberOf(row, "paid_amount");
    invoice.debtAmount = numberOf(row, "debt_amount");
    if (invoice.invoiceType == QLatin1String("TRANSACTION"))
        invoice.kindLabel = invoice.totalAmount < 0 ? QStringLiteral("أعطيت له") : QStringLiteral("أخذت منه");
    invoice.hasReturn = HistoryValues::boolFromAny(row.value(QStringLiteral("has_return"))) ||
                        std::any_of(invoice.items.cbegin(), invoice.items.cend(),
                                    [](const InvoiceItemLite& item) { return item.returnedQty > 0; });
    const QVariantMap cashier = mapOf(invoice.auditDetails.value(QStringLiteral("cashier")));
    invoice.cashierSystem = numberOf(cashier, "system");
    invoice.cashierActual = numberOf(cashier, "actual");
    invoice.cashierDifference = numberOf(cashier, "difference");
    if (invoice.invoiceType == QLatin1String("CASH_AUDIT")) {
        invoice.auditSystemTotal = invoice.debtAmount;
        invoice.auditActualTotal = invoice.paidAmount;
        invoice.auditDifference = invoice.totalAmount;
    }
    invoice.deviceModel = textOf(row, "device_model");
    invoice.devicePassword = textOf(row, "device_password");
    invoice.fault = textOf(row, "fault");
    invoice.eventTime = HistoryValues::dateFromAny(firstPresent(row, {"happened_at", "created_at", "updated_at"}));
    return invoice;
}

InvoiceLite InvoiceLite::fromCashAudit(const QVariantMap& record) {
    InvoiceLite invoice;
    invoice.invoiceType = QStringLiteral("CASH_AUDIT");
    invoice.auditDetails = mapOf(record.value(QStringLiteral("details")));
    invoice.id = textOf(record, "id");
    invoice.firebaseDocId = textOf(record, "firebase_doc_id");
    invoice.invoiceNumber = textOf(record, "invoice_number");
    invoice.shopId = textOf(record, "shop_id");
    invoice.note = textOf(record, "note");
    invoice.totalAmount = invoice.auditDifference = numberOf(record, "total_difference");
    invoice.paidAmount = invoice.auditActualTotal = numberOf(record, "total_actual");
    invoice.debtAmount = invoice.auditSystemTotal = numberOf(record, "total_system");
    invoice.cashierSystem = numberOf(record, "cashier_system_amount");
    invoice.cashierActual = numberOf(record, "cashier_actual_amount");
    invoice.cashierDifference = numberOf(record, "cashier_difference");
    invoice.kindLabel = QStringLiteral("جرد");
    invoice.itemNames = {QStringLiteral("تقرير جرد")};
    invoice.eventTime = HistoryValues::dateFromAny(firstPresent(record, {"happened_at", "created_at", "updated_at"}));
    return invoice;
}

QString InvoiceLite::displayId() const {
    const QString number = invoiceNumber.trimmed();
    const QString base = number.isEmpty() ? id : number;
    static const QRegularExpression shortForm(QStringLiteral(R"(^[A-Z]{1,4}-[0-9]+$)"));
    if (shortForm.match(base).hasMatch()) return base;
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
    return std::any_of(items.cbegin(), items.cend(), [](const InvoiceItemLite& item) { return !item.isExtraLine(); }) &&
           std::all_of(items.cbegin(), items.cend(),
                       [](const InvoiceItemLite& item) { return item.isExtraLine() || item.isFullyReturned(); });
}

QStringList InvoiceLite::auditEntityIds() const {
    const QString other = firebaseDocId.trimmed();
    return !other.isEmpty() && other != id ? QStringList{other} : QStringList{};
}
