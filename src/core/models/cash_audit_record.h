#pragma once

#include "models/invoice_model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// How the cashier's part texts read: "," counts as ".", unreadable text as 0.
namespace CashAuditAmounts {
double parse(const QString& text);
double sum(const QStringList& parts);
// The amounts other than 0, in order.
QList<double> asNumbers(const QStringList& parts);
} // namespace CashAuditAmounts

// One counted place of a cash audit: the drawer, a machine or a wallet.
struct CashAuditCount {
    QString id; // empty for the drawer
    QString name;
    double system = 0; // the recorded balance
    QStringList parts; // the amounts as typed, one per field

    // The typed parts that read as a number other than 0; the rest count as 0.
    QList<double> partAmounts() const;
    double actual() const;
};

// A finished count turned into the numbered CASH_AUDIT invoice: its totals,
// the details document carried in the note, and the outbox payload.
class CashAuditRecord {
public:
    static inline const QString kDetailsMarker = QStringLiteral("__CASH_AUDIT_DETAILS__");

    CashAuditRecord(CashAuditCount drawer, QList<CashAuditCount> machines, QList<CashAuditCount> wallets);

    double expectedTotal() const;
    double actualTotal() const;
    double finalDifference() const { return actualTotal() - expectedTotal(); }

    // The compact JSON document of every count; throws InvalidArgumentError for
    // an amount too large to be written as a number.
    QString detailsDocument() const;
    // The user's trimmed note (when any), then the marker and the document.
    QString note(const QString& userNote) const;

    InvoiceModel invoice(const QString& number, const QString& shopId, const QString& userNote,
                         const QDateTime& savedAt) const;
    QVariantMap outboxPayload(const InvoiceModel& invoice, const QString& documentId) const;

private:
    CashAuditCount m_drawer;
    QList<CashAuditCount> m_machines;
    QList<CashAuditCount> m_wallets;
};
