#pragma once

#include "ledger/ledger_operation_index.h"
#include "ledger/movement_ledger.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <vector>

class LedgerInvoiceIndex;

// Attaches every leg to its operation: its invoice's, its link's, a
// correction's or its own source row's.
class LedgerLegAttachment {
public:
    // The operations each link's corrections joined, in the order of those legs.
    using Corrections = QHash<QString, QList<LedgerOperation*>>;

    LedgerLegAttachment(const LedgerInvoiceIndex& invoices, LedgerOperationIndex& operations)
        : m_invoices(invoices), m_operations(operations) {}

    // Attaches the legs in their order and appends them to `attached`.
    Corrections attach(const std::vector<LedgerLeg*>& legs, QList<LedgerLeg*>& attached);

private:
    // Where a leg goes, as far as the leg and the invoices tell: nothing here
    // depends on the legs attached before it.
    struct Placement {
        QString link;
        QVariantMap* invoice = nullptr;
        bool correction = false;
        QString key; // empty for a correction: its key depends on the operations before it
        size_t keyHash = 0;
        // Picks the leg's shard: its key's hash, or for a correction that of the operation it may join.
        size_t home = 0;
        QString kind;
        QString titlePrefix;
    };

    Placement placement(const LedgerLeg& leg) const;
    LedgerOperation* attachPlaced(LedgerOperationIndex::Shard& shard, LedgerLeg* leg, const Placement& placed) const;

    const LedgerInvoiceIndex& m_invoices;
    LedgerOperationIndex& m_operations;
};
