#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <memory>

// The values of a source row the ledger reads for every leg, as it compares
// them: trimmed texts, empty when absent.
struct LedgerSnapshotFields {
    QString id;
    QString documentId; // "firebase_doc_id"
    QString invoiceId;
    QString noteInvoiceId; // the id after "invoice_id:" in the row's "note"
    QString personName;
    QString deviceId;
    QString actorName;
    QString linkedOperationId; // from "movement_context" → "details"
    QString transferId;        // from "movement_context" → "details"
    QString warehouseId;
    QString productId;

    // Every field, in one fixed order, for stores that keep them apart.
    static constexpr std::array<QString LedgerSnapshotFields::*, 11> kAll{
        &LedgerSnapshotFields::id,         &LedgerSnapshotFields::documentId,
        &LedgerSnapshotFields::invoiceId,  &LedgerSnapshotFields::noteInvoiceId,
        &LedgerSnapshotFields::personName, &LedgerSnapshotFields::deviceId,
        &LedgerSnapshotFields::actorName,  &LedgerSnapshotFields::linkedOperationId,
        &LedgerSnapshotFields::transferId, &LedgerSnapshotFields::warehouseId,
        &LedgerSnapshotFields::productId};

    static LedgerSnapshotFields of(const QVariantMap& row);
    // Takes the row's value under `key` into the fields it feeds, if any.
    void read(const QString& key, const QVariant& value);

    bool operator==(const LedgerSnapshotFields&) const = default;
};

// Memory for the snapshots one reader makes of text (a part of the journal:
// tens of thousands in a row), taken in large blocks and given back at once
// when the last snapshot made in it goes. Used by one thread at a time.
class LedgerSnapshotPool {
public:
    LedgerSnapshotPool();
    // Not shared between readers: each takes from its own blocks.
    LedgerSnapshotPool(const LedgerSnapshotPool&) = delete;
    LedgerSnapshotPool& operator=(const LedgerSnapshotPool&) = delete;

    struct Blocks; // defined where the snapshots are made

private:
    friend class LedgerSnapshot;
    std::shared_ptr<Blocks> m_blocks;
};

// The source row behind a leg. Its fields are at hand; the whole row, when it
// came as JSON text, is decoded only when first asked for: a ledger carries
// hundreds of thousands and shows a page of them. Copies share one row, so a
// row is decoded at most once, from any thread.
class LedgerSnapshot {
public:
    LedgerSnapshot() = default;
    LedgerSnapshot(QVariantMap row); // implicit: local rows are their own snapshots
    // A row kept as UTF-8 JSON text, with the fields read from it when it was stored.
    static LedgerSnapshot fromJson(QByteArray json, LedgerSnapshotFields fields);
    static LedgerSnapshot fromJson(const QString& json, LedgerSnapshotFields fields) {
        return fromJson(json.toUtf8(), std::move(fields));
    }
    // The same, the snapshot and a copy of its text kept in `pool`.
    static LedgerSnapshot fromJson(QByteArrayView json, LedgerSnapshotFields fields, LedgerSnapshotPool& pool);

    const LedgerSnapshotFields& fields() const;
    const QVariantMap& map() const;
    QVariant value(const QString& key) const { return map().value(key); }
    void insert(const QString& key, const QVariant& value);

    bool operator==(const LedgerSnapshot& other) const { return map() == other.map(); }

private:
    struct Shared;
    explicit LedgerSnapshot(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared> m_shared;
};
