#pragma once

#include "models/history_row.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// One line of a stored operation as the history pages read it.
struct InvoiceItemLite {
    QString itemId; // the line's row id, which a return's line names
    QString name;   // never empty
    QString productId;
    QString categoryName; // as stored
    double quantity = 0;
    double unitPrice = 0; // the buy price on purchase kinds when one is stored
    double subtotal = 0;
    double returnedQty = 0;
    double buyPrice = 0;
    std::optional<QString> status; // "سليم" / "هالك" on return lines
    std::optional<QString> pricingTier;
    QString actionType;

    // Wallet and machine lines move money, not goods: never returned.
    bool isFinancialBalanceLine() const;
    // An invoice discount or an expense written on the sale: nothing to take back.
    bool isExtraLine() const;
    double remainingQty() const;
    double displayQty() const;
    bool isFullyReturned() const;

    bool operator==(const InvoiceItemLite&) const = default;
};

// One stored operation (an invoice row with its lines) as the history list, the
// details sheet and the return flows share it. The reader never fails: every
// field has its keys in order and a default, so local rows, server rows, cash
// audit records and example rows read alike.
struct InvoiceLite {
    QString id;
    QString firebaseDocId;
    QString invoiceNumber;
    QString shopId;
    QString invoiceType = QStringLiteral("SALE");
    QString customerName;
    QString supplierName;
    QString customerPhone;
    QString note; // without the return marker and the cash-audit details
    QString kindLabel;
    double totalAmount = 0;
    double paidAmount = 0;
    double debtAmount = 0;
    bool hasReturn = false;
    QVariantMap auditDetails;
    double cashierSystem = 0;
    double cashierActual = 0;
    double cashierDifference = 0;
    double auditSystemTotal = 0;
    double auditActualTotal = 0;
    double auditDifference = 0;
    QString deviceModel;
    QString devicePassword;
    QString fault;
    std::optional<QDateTime> eventTime; // device local time, in LocalClock's fixed-offset form
    QStringList itemNames;
    QList<InvoiceItemLite> items;

    static inline const QString kReturnMarker = QStringLiteral("__RETURN_OF__:");
    static inline const QString kCashAuditMarker = QStringLiteral("__CASH_AUDIT_DETAILS__");

    // An invoice row; `items` when given and not empty, else the row's own "items" list.
    static InvoiceLite fromSupabase(const QVariantMap& row, const QVariantList& items = {});
    // An invoice row without its lines, which addLine() then adds one by one
    // as fromSupabase() reads them: a stored row read in place and a server
    // row read as a map become the same record.
    static InvoiceLite fromRow(const HistoryRow& row);
    // A line row; one without a name is no line.
    void addLine(const HistoryRow& line);
    // A cash-audit record (the columns of v2_cash_audits, `details` as a map).
    static InvoiceLite fromCashAudit(const QVariantMap& record);

    // The short reference: "S-12" as stored, else the last five characters.
    QString displayId() const;
    QString titleLine(const QString& displayId) const;
    QString timeText() const;
    // The one colour by which the history marks this kind.
    QColor deepTheme() const;
    bool hasReturnableItems() const;
    bool isFullyReturned() const;
    // Other ids under which the audit log may name this invoice.
    QStringList auditEntityIds() const;

    bool isPurchaseKind() const;

    bool operator==(const InvoiceLite&) const = default;
};

// Tolerant readers of row values shared by the history pages.
namespace HistoryValues {
// A number as it is; any other value parsed from its text; 0 otherwise.
double numToD(const QVariant& value);
// true, 1, or a text "true" in any letter case.
bool boolFromAny(const QVariant& value);
// A date-time value or ISO-8601 text, in device local time (LocalClock's
// fixed-offset form: the local date() and time() at the same instant).
std::optional<QDateTime> dateFromAny(const QVariant& value);
} // namespace HistoryValues
