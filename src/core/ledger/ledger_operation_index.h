#pragma once

#include "ledger/flat_index.h"
#include "ledger/ledger_build_names.h"
#include "ledger/movement_ledger.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <array>
#include <limits>

class LedgerAuditIndex;

// Operations by key, in shards: the legs of one shard are attached on one
// thread, beside the other shards'. The operations stay in their shard's store
// until the ledger takes them.
class LedgerOperationIndex {
public:
    static constexpr size_t kShardBits = 5;
    static constexpr size_t kShards = size_t(1) << kShardBits;

    struct Shard {
        FlatIndex<LedgerOperation> index;
        LedgerStore<LedgerOperation> store;
    };

    // What a new operation is made of.
    struct Opening {
        const QString& operationId;
        const QDateTime& time;
        const QString& kind;
    };

    LedgerOperationIndex(const LedgerAuditIndex& audits, const QSet<QString>& pendingOperationIds);

    // A hash's shard, read from its high bits: an index's slots are found by the low ones.
    static size_t shardOf(size_t hash) { return hash >> (std::numeric_limits<size_t>::digits - kShardBits); }

    Shard& shard(size_t s) { return m_shards[s]; }
    void reserve(size_t count);
    size_t size() const;

    static LedgerOperation* find(const Shard& shard, const QString& key) {
        return shard.index.find(LedgerBuild::textHash(key),
                                [&key](const LedgerOperation& op) { return op.key == key; });
    }

    // One lookup finds the operation or the place of the new one.
    LedgerOperation* getOrCreate(const QString& key, const QString& operationId, const QDateTime& time,
                                 const QString& title, const QString& kind) {
        const size_t keyHash = LedgerBuild::textHash(key);
        return getOrCreate(m_shards[shardOf(keyHash)], key, keyHash, {operationId, time, kind},
                           [&title] { return title; });
    }

    // As above, in a given shard, with the key's hash at hand and the title made only for a new operation.
    template <typename Title>
    LedgerOperation* getOrCreate(Shard& shard, const QString& key, size_t keyHash, const Opening& opening,
                                 const Title& title) const {
        const auto sameKey = [&key](const LedgerOperation& op) { return op.key == key; };
        const auto made = [&] { return make(shard, key, opening, title()); };
        return shard.index.findOrAdd(keyHash, sameKey, made);
    }

    // Hands every shard's operations to the ledger's store.
    void moveInto(MovementLedger& ledger);

private:
    LedgerOperation* make(Shard& shard, const QString& key, const Opening& opening, const QString& title) const;

    const LedgerAuditIndex& m_audits;
    const QSet<QString>& m_pendingOperationIds;
    std::array<Shard, kShards> m_shards;
};

namespace LedgerBuild {

// Adds a transaction row to the operation unless one of its id is there.
inline void addTransaction(LedgerOperation* op, const LedgerSnapshot& row) {
    for (const LedgerSnapshot& existing : op->transactions)
        if (existing.fields().id == row.fields().id) return;
    op->transactions.append(row);
}

} // namespace LedgerBuild
