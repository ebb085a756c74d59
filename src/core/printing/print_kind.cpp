/*
 * Holds the fixed facts about the print kinds: their order, stored names, Arabic titles and the
 * split into labels, receipts and reports. The lookups are plain switches without shared state,
 * apart from the list in all(), which fromName walks to turn a name back into a kind. A new kind
 * has to be added to the list and to the three text switches.
 */
#include "printing/print_kind.h"

namespace PrintKindInfo {

// The list is built on the first call and then shared, so the returned reference stays valid. A
// kind left out here cannot be found by fromName, even if name() knows it.
const QList<PrintKind>& all() {
    static const QList<PrintKind> kinds{
        PrintKind::invoice,          PrintKind::barcode,           PrintKind::maintenanceReceipt,
        PrintKind::maintenanceLabel, PrintKind::customerStatement, PrintKind::accountsSummary,
        PrintKind::inventory,        PrintKind::maintenanceReport, PrintKind::shortages,
    };
    return kinds;
}

// fromName compares against these exact texts, so changing one makes names saved earlier
// unreadable.
QString name(PrintKind kind) {
    switch (kind) {
    case PrintKind::invoice:
        return QStringLiteral("invoice");
    case PrintKind::barcode:
        return QStringLiteral("barcode");
    case PrintKind::maintenanceReceipt:
        return QStringLiteral("maintenanceReceipt");
    case PrintKind::maintenanceLabel:
        return QStringLiteral("maintenanceLabel");
    case PrintKind::customerStatement:
        return QStringLiteral("customerStatement");
    case PrintKind::accountsSummary:
        return QStringLiteral("accountsSummary");
    case PrintKind::inventory:
        return QStringLiteral("inventory");
    case PrintKind::maintenanceReport:
        return QStringLiteral("maintenanceReport");
    case PrintKind::shortages:
        return QStringLiteral("shortages");
    }
    // The switch has no default, which lets a compiler warn about a kind without a case. A value
    // outside the enum ends here with an empty text.
    return {};
}

// The match is exact and case-sensitive: "invoice" is found, "Invoice" gives nullopt.
std::optional<PrintKind> fromName(const QString& text) {
    for (PrintKind kind : all())
        if (name(kind) == text) return kind;
    return std::nullopt;
}

QString title(PrintKind kind) {
    switch (kind) {
    case PrintKind::invoice:
        return QStringLiteral("طباعة الفواتير");
    case PrintKind::barcode:
        return QStringLiteral("ملصقات الباركود");
    case PrintKind::maintenanceReceipt:
        return QStringLiteral("إيصال استلام صيانة");
    case PrintKind::maintenanceLabel:
        return QStringLiteral("ملصق الصيانة");
    case PrintKind::customerStatement:
        return QStringLiteral("كشف حساب العميل");
    case PrintKind::accountsSummary:
        return QStringLiteral("كشف إجمالي الحسابات");
    case PrintKind::inventory:
        return QStringLiteral("تقرير المخزون");
    case PrintKind::maintenanceReport:
        return QStringLiteral("تقرير الصيانة");
    case PrintKind::shortages:
        return QStringLiteral("طلب بضاعة — النواقص");
    }
    return {};
}

// The template defaults use this text as the label of the items or amounts block. The two label
// kinds have neither block.
QString detailsTitle(PrintKind kind) {
    switch (kind) {
    case PrintKind::invoice:
        return QStringLiteral("تفاصيل الفاتورة");
    case PrintKind::barcode:
        return QStringLiteral("التفاصيل");
    case PrintKind::maintenanceReceipt:
        return QStringLiteral("المبالغ: الإجمالي والعربون والمتبقي");
    case PrintKind::maintenanceLabel:
        return QStringLiteral("التفاصيل");
    case PrintKind::customerStatement:
        return QStringLiteral("تفاصيل كشف الحساب");
    case PrintKind::accountsSummary:
        return QStringLiteral("تفاصيل الحسابات والإجماليات");
    case PrintKind::inventory:
        return QStringLiteral("تفاصيل المخزون والإجماليات");
    case PrintKind::maintenanceReport:
        return QStringLiteral("تفاصيل تقرير الصيانة");
    case PrintKind::shortages:
        return QStringLiteral("تفاصيل طلب البضاعة");
    }
    return {};
}

bool isLabel(PrintKind kind) { return kind == PrintKind::barcode || kind == PrintKind::maintenanceLabel; }

bool isReceipt(PrintKind kind) { return kind == PrintKind::invoice || kind == PrintKind::maintenanceReceipt; }

// Reports are whatever is left, so a new kind counts as a report, with its page size and base font
// size, until it is added to one of the two tests above.
bool isReport(PrintKind kind) { return !isLabel(kind) && !isReceipt(kind); }

} // namespace PrintKindInfo
