#pragma once

#include "ledger/ledger_journal_row.h"
#include "ledger/movement_ledger.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

// Turns the server's movement journal and the shop's local rows into one
// ledger: journal legs first, then local legs for what the journal does not
// cover yet or what still waits in the outbox. Pure: reads nothing itself.
class MovementLedgerBuilder {
public:
    struct Inputs {
        QList<QVariantMap> auditRows; // live audit rows, each with "action_label"
        QDateTime journalStartedAt;   // invalid when unknown
        QList<QVariantMap> invoices;  // with "v2_invoice_items"; gains "movement_creation_operation_id"
        QList<QVariantMap> maintenanceJobs;
        QList<LedgerJournalRow> journal;
        QList<QVariantMap> journalRows; // as the server sends them; read like `journal`
        QList<QVariantMap> machines;
        QSet<QString> pendingOperationIds;
        QList<QVariantMap> products;
        bool refreshed = false;
        QList<QVariantMap> stockMovements;
        QList<QVariantMap> transactions;
        QList<QVariantMap> treasuries;
        QList<QVariantMap> wallets;
        QList<QVariantMap> warehouseStocks;
        QDateTime now; // invalid: the current time
    };

    static MovementLedger build(Inputs inputs);

    static std::optional<LedgerAccount> account(const QString& table, const QVariantMap& row);
    static double contribution(const QString& table, const QVariantMap& row);
    static QString invoiceType(const QString& code);
};
