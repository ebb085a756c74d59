/*
 * Turns one debt entry into a history invoice and a drawer row that share the same signed amount.
 * The debt type alone sets the sign, and both row ids derive from the caller's identity, so
 * planning again with the same identity gives the same ids.
 */
#include "operations/transaction_posting.h"

#include "money/money.h"
#include "utils/invoice_text_sanitizer.h"

#include <cmath>

namespace TransactionPosting {

// A missing debt type reads as empty text and therefore counts as money in.
bool isGiving(const TransactionModel& entry) {
    return InvoiceTextSanitizer::repairKnownMojibake(entry.debtType.value_or(QString())).trimmed() ==
           QStringLiteral("عليه");
}

QString invoiceDocId(const QString& identity) { return identity + QStringLiteral("_transaction_invoice"); }

QString treasuryDocId(const QString& identity) { return identity + QStringLiteral("_transaction_treasury"); }

std::optional<Plan> plan(const TransactionModel& entry, const QString& identity, const QString& invoiceNumber) {
    // The entry's own sign is dropped: an amount of -50 or 50 becomes -50 when giving and 50
    // otherwise.
    const double amount = std::abs(entry.amount);
    if (amount <= Money::kTolerance) return std::nullopt;
    const bool giving = isGiving(entry);
    const double signedAmount = giving ? -amount : amount;
    const QString name = entry.name.value_or(QString());
    Plan plan;
    plan.invoiceDocId = invoiceDocId(identity);
    InvoiceModel& invoice = plan.invoice;
    invoice.id = invoiceNumber;
    invoice.userId = entry.userId;
    invoice.invoiceType = QStringLiteral("TRANSACTION");
    invoice.customerName = name;
    invoice.customerPhone = entry.phone;
    invoice.note = entry.note;
    invoice.totalAmount = signedAmount;
    invoice.debtAmount = signedAmount;
    invoice.timestamp = entry.timestamp.value_or(QDateTime::currentDateTime());
    plan.drawer = {treasuryDocId(identity), signedAmount,
                   (giving ? QStringLiteral("أعطيت له - ") : QStringLiteral("أخذت منه - ")) + name,
                   entry.note.value_or(QString())};
    return plan;
}

} // namespace TransactionPosting
