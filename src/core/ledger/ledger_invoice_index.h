#pragma once

#include "ledger/ledger_snapshot.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

class LedgerAuditIndex;
class LedgerOperationIndex;

// The shop's invoices by id and by the operation that created them, each with
// an operation of its own. Points into the invoices, which must not change after.
class LedgerInvoiceIndex {
public:
    // Marks each invoice's "movement_creation_operation_id", indexes the
    // invoices and opens their operations.
    void open(QList<QVariantMap>& invoices, const LedgerAuditIndex& audits, LedgerOperationIndex& operations);

    // The invoice a leg's snapshot names, else the only one its link created.
    QVariantMap* invoiceOf(const LedgerSnapshotFields& snapshot, const QString& link) const;

private:
    QHash<QString, QVariantMap*> m_byId;
    QHash<QString, QList<QVariantMap*>> m_byCreation;
};
