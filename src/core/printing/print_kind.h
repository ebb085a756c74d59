#pragma once

#include <QList>
#include <QString>

#include <optional>

// Everything the system prints: two roll-paper receipts, two sticker labels
// and five A4 reports, in this order.
enum class PrintKind {
    invoice,
    barcode,
    maintenanceReceipt,
    maintenanceLabel,
    customerStatement,
    accountsSummary,
    inventory,
    maintenanceReport,
    shortages,
};

// Names, titles and classes of the print kinds.
namespace PrintKindInfo {
const QList<PrintKind>& all();
QString name(PrintKind kind); // "invoice", "barcode", ...
std::optional<PrintKind> fromName(const QString& name);
QString title(PrintKind kind);        // shown in the template list
QString detailsTitle(PrintKind kind); // label of the kind's details block
bool isReport(PrintKind kind);
bool isLabel(PrintKind kind);   // barcode and maintenanceLabel
bool isReceipt(PrintKind kind); // invoice and maintenanceReceipt
} // namespace PrintKindInfo
