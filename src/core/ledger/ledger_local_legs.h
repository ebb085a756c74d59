#pragma once

#include "ledger/movement_ledger.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVarLengthArray>
#include <QVariantMap>

#include <utility>
#include <vector>

class LedgerJournalSources;

// The legs of the shop's local rows: what the journal does not cover yet, or
// what still waits in the outbox, as the difference from what it booked.
class LedgerLocalLegs {
public:
    // A local row gives no leg, nearly always, or one, or more when it moved to another account.
    using Legs = QVarLengthArray<LedgerLeg, 1>;

    struct Table {
        QString name;
        const QList<QVariantMap>* rows = nullptr;
    };

    struct Context {
        const LedgerJournalSources& sources;
        const QSet<QString>& pendingOperationIds;
        QDateTime journalStartedAt; // invalid when unknown
        QDateTime now;
    };

    explicit LedgerLocalLegs(Context context) : m_context(std::move(context)) {}

    // Each row's legs, every table's rows in order, made on the pool.
    std::vector<Legs> of(const std::vector<Table>& tables) const;
    Legs of(const QString& table, const QVariantMap& row) const;

private:
    QDateTime pendingTime(const QVariantMap& row) const;

    Context m_context;
};
