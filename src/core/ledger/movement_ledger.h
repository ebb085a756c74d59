#pragma once

#include "ledger/ledger_snapshot.h"
#include "statistics/statistics_period.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// One balance the ledger follows: the drawer, a treasury account, a person, a
// product's stock, a product in a warehouse, a wallet or a machine.
struct LedgerAccount {
    QString key;
    QString label;
    QString kind;
    QString unit;

    QString kindLabel() const;
    bool isCash() const;
    QString display() const;
    // Accounts that hold a current balance rather than movements.
    bool isBalanceKind() const;
    bool operator==(const LedgerAccount& other) const { return key == other.key; }
};

struct LedgerOperation;

// One signed change of one account's balance.
struct LedgerLeg {
    QString key;
    LedgerAccount account;
    double delta = 0;
    QDateTime time;
    QString description;
    QString sourceTable;
    QString sourceId;
    QString operationId;
    QString action;
    LedgerSnapshot snapshot;
    bool checkpoint = false;
    bool pending = false;
    double balanceBefore = 0;
    double balanceAfter = 0;
    // Owned by the ledger; set when the leg is attached.
    LedgerOperation* operation = nullptr;
};

// The business operation behind a group of legs and the documents it touched.
struct LedgerOperation {
    QString key;
    QDateTime time;
    QString title;
    QString kind;
    QString reference;
    QString person;
    QString actor = QStringLiteral("غير مسجل");
    QString device;
    bool pending = false;
    QString operationId;
    QList<LedgerLeg*> legs;
    QList<QVariantMap> invoices;
    QList<LedgerSnapshot> transactions;
    QList<QVariantMap> maintenanceJobs;
    QList<QVariantMap> auditRows;
    QList<QVariantMap> stockMovements;

    QString searchText() const;
};

// An account's movements over a period with its balances around them.
struct LedgerStatement {
    LedgerAccount account;
    QList<LedgerLeg*> legs;
    double opening = 0;
    double inflow = 0;
    double outflow = 0;
    double closing = 0;
    double carried = 0;
    bool openingKnown = true;
    bool closingKnown = true;
    QDateTime firstCheckpointAt;
};

// Operations sorted newest first, accounts by their display text, legs oldest
// first. Legs and operations live as long as the ledger's storage.
struct MovementLedger {
    QList<LedgerOperation*> operations;
    QList<LedgerAccount> accounts;
    QList<LedgerLeg*> legs;
    bool refreshed = false;

    std::vector<std::unique_ptr<LedgerOperation>> operationStore;
    std::vector<std::unique_ptr<LedgerLeg>> legStore;

    LedgerStatement statement(const LedgerAccount& account, const StatisticsRange& range) const;
    bool hasPendingLegs() const;
};

// The integer after the last ":" of a leg key ("journal:12" gives 12), when there is one.
std::optional<qint64> ledgerKeyNumber(const QString& key);

// A ledger time's instant. Local readings go through LocalClock: QDateTime asks
// the C library for each one, and the ledger sorts hundreds of thousands.
qint64 ledgerMSecs(const QDateTime& time);

// Two ledger balances closer than this are equal.
inline constexpr double kLedgerTolerance = 1e-6;
