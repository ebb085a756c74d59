#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The live audit rows by operation and by invoice: who did an operation, and
// which operation created an invoice. Points into the rows, which must outlive it.
class LedgerAuditIndex {
public:
    explicit LedgerAuditIndex(const QList<QVariantMap>& auditRows);

    // The audit row's actor nearest in time to the operation, else "غير مسجل".
    QString actorFor(const QString& operationId, const QDateTime& time) const;
    // The operation that created the invoice known by `ids`; empty when another operation did.
    QString creationOperation(const QVariantMap& invoice, const QStringList& ids) const;

private:
    QHash<QString, QList<const QVariantMap*>> m_byOperation;
    QHash<QString, QList<const QVariantMap*>> m_byInvoice;
};
