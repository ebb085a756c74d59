#pragma once

#include "ledger/ledger_snapshot.h"
#include "statistics/statistics_period.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <iterator>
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

    // The record the leg was read from as the owner knows it ("رصيد صنف"),
    // with the operation's document number when it has one; no table or row id.
    QString sourceText() const;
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

// Legs or operations kept in blocks: their addresses stay put as the store
// grows, without an allocation for each. Blocks grow with the store, so a small
// ledger stays small.
template <typename T>
class LedgerStore {
public:
    T* add() {
        if (m_blocks.empty() || m_blocks.back().used == m_blocks.back().size) {
            const size_t size = m_blocks.empty() ? kFirstBlock : std::min(m_blocks.back().size * 2, kLastBlock);
            m_blocks.push_back({std::make_unique<T[]>(size), size});
        }
        Block& block = m_blocks.back();
        return &block.items[block.used++];
    }
    // Takes over the items of `other`, after this store's own: stores filled
    // on several threads become one.
    void adopt(LedgerStore&& other) {
        std::move(other.m_blocks.begin(), other.m_blocks.end(), std::back_inserter(m_blocks));
        other.m_blocks.clear();
    }
    // Visits the items in the order they were added.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const Block& block : m_blocks)
            for (size_t i = 0; i < block.used; ++i) visit(&block.items[i]);
    }

private:
    static constexpr size_t kFirstBlock = 16;
    static constexpr size_t kLastBlock = 4096;
    struct Block {
        std::unique_ptr<T[]> items;
        size_t size = 0;
        size_t used = 0;
    };
    std::vector<Block> m_blocks;
};

// Operations sorted newest first, accounts by their display text, legs oldest
// first. Legs and operations live as long as the ledger's storage.
struct MovementLedger {
    QList<LedgerOperation*> operations;
    QList<LedgerAccount> accounts;
    QList<LedgerLeg*> legs;
    bool refreshed = false;

    LedgerStore<LedgerOperation> operationStore;
    LedgerStore<LedgerLeg> legStore;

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
