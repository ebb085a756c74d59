/*
 * Keeps a source row in a shared record, either decoded or as JSON text with its fields already
 * read. Calling fields() never decodes, while the first map() parses the text once and then
 * applies the changes insert() has queued. An insert() into a record that has other owners first
 * splits off a copy. Snapshots made through a pool put both record and text into its large blocks.
 * Several threads may call map() at once, but insert() and the pool take no lock and need a single
 * thread.
 */
#include "ledger/ledger_snapshot.h"

#include "models/model_converters.h"
#include "models/movement_event_time.h"
#include "utils/huge_pages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

using MovementEventTime::ledgerMap;
using MovementEventTime::ledgerText;

namespace {

// As ledgerText reads a row's value.
QString trimmedText(const QVariant& value) { return ModelConverters::text(value).trimmed(); }

// The rule of each key that feeds a field.
struct FieldRule {
    QString key;
    void (*take)(LedgerSnapshotFields&, const QVariant&);
};

// The member is a template argument, so each field gets a plain function that fits the rule's
// pointer.
template <QString LedgerSnapshotFields::*member>
void takeText(LedgerSnapshotFields& fields, const QVariant& value) {
    fields.*member = trimmedText(value);
}

// The id runs up to the next space or bar: "invoice_id: 42|paid" gives "42". A note without one
// clears the field, so replacing a note leaves no stale id behind.
void takeNote(LedgerSnapshotFields& fields, const QVariant& value) {
    static const QRegularExpression pattern(QStringLiteral("invoice_id:\\s*([^\\s|]+)"));
    const QString note = trimmedText(value);
    // Most notes name no invoice: the literal is found far faster than the pattern runs.
    const QRegularExpressionMatch match =
        note.contains(QLatin1String("invoice_id:")) ? pattern.match(note) : QRegularExpressionMatch();
    fields.noteInvoiceId = match.hasMatch() ? match.captured(1) : QString();
}

void takeContext(LedgerSnapshotFields& fields, const QVariant& value) {
    const QVariantMap details = ledgerMap(ledgerMap(value).value(QStringLiteral("details")));
    fields.linkedOperationId = ledgerText(details, QStringLiteral("linked_operation_id"));
    fields.transferId = ledgerText(details, QStringLiteral("transfer_id"));
}

// Both of() and read() go by this table, so a field comes out the same from a whole row as from a
// single inserted value. A key that is not listed feeds no field.
const FieldRule kRules[] = {
    {QStringLiteral("id"), &takeText<&LedgerSnapshotFields::id>},
    {QStringLiteral("firebase_doc_id"), &takeText<&LedgerSnapshotFields::documentId>},
    {QStringLiteral("invoice_id"), &takeText<&LedgerSnapshotFields::invoiceId>},
    {QStringLiteral("note"), &takeNote},
    {QStringLiteral("person_name"), &takeText<&LedgerSnapshotFields::personName>},
    {QStringLiteral("device_id"), &takeText<&LedgerSnapshotFields::deviceId>},
    {QStringLiteral("actor_name"), &takeText<&LedgerSnapshotFields::actorName>},
    {QStringLiteral("movement_context"), &takeContext},
    {QStringLiteral("warehouse_id"), &takeText<&LedgerSnapshotFields::warehouseId>},
    {QStringLiteral("product_id"), &takeText<&LedgerSnapshotFields::productId>},
};

} // namespace

LedgerSnapshotFields LedgerSnapshotFields::of(const QVariantMap& row) {
    LedgerSnapshotFields fields;
    for (const FieldRule& rule : kRules) {
        const auto it = row.constFind(rule.key);
        if (it != row.constEnd()) rule.take(fields, *it);
    }
    return fields;
}

void LedgerSnapshotFields::read(const QString& key, const QVariant& value) {
    for (const FieldRule& rule : kRules)
        if (key == rule.key) rule.take(*this, value);
}

// While json is not null, the row is undecoded and changes wait in the list. Once it is null, row
// holds everything and the list stays empty.
struct LedgerSnapshot::Shared {
    LedgerSnapshotFields fields;
    QByteArray json; // UTF-8; null once the row is held decoded
    // Set on the row before it was decoded, in order. Loads set one or two per
    // row (the actor, the context): kept in place, not in a map of their own.
    QVarLengthArray<std::pair<QString, QVariant>, 2> changes;
    // A once_flag cannot be copied, which is why insert() builds its own record member by member.
    std::once_flag decoding;
    QVariantMap row;
};

LedgerSnapshot::LedgerSnapshot(QVariantMap row) {
    if (row.isEmpty()) return; // reads as no row: nothing to share
    m_shared = std::make_shared<Shared>();
    // The fields must be read before the row is moved away.
    m_shared->fields = LedgerSnapshotFields::of(row);
    m_shared->row = std::move(row);
}

// Each block is advised into huge pages: its first touch then costs a few
// faults, not one per small page, and no heap of the allocator grows for it.
struct LedgerSnapshotPool::Blocks {
    static constexpr size_t kAlign = size_t(2) << 20;
    static constexpr size_t kBlock = size_t(8) << 20;

    // Memory from aligned_alloc has to go back through free, not delete[].
    struct Free {
        void operator()(char* block) const { std::free(block); }
    };
    std::vector<std::unique_ptr<char[], Free>> blocks;
    char* next = nullptr;
    char* end = nullptr;

    void* take(size_t bytes, size_t align) {
        char* at = aligned(next, align);
        // A block ends on a 2 MiB boundary, so rounding up to any smaller alignment cannot pass
        // the end, and the difference never turns negative. What is left of the old block is given
        // up.
        if (!next || bytes > size_t(end - at)) {
            // aligned_alloc wants a multiple of the alignment. 100 bytes get the standard 8 MiB,
            // while 9 MiB of text with alignment 1 gets 10 MiB.
            const size_t size = std::max(kBlock, (bytes + align + kAlign - 1) / kAlign * kAlign);
            char* block = static_cast<char*>(std::aligned_alloc(kAlign, size));
            if (!block) throw std::bad_alloc();
            blocks.emplace_back(block);
            adviseHugePages(block, size);
            next = block;
            end = block + size;
            at = aligned(next, align);
        }
        next = at + bytes;
        return at;
    }

    static char* aligned(char* at, size_t align) {
        // Rounds up to the next multiple: address 13 with alignment 8 gives (13 + 7) / 8 * 8 = 16.
        return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) + align - 1) / align * align);
    }
};

namespace {

// Hands out a pool's memory; the pool lives while anything made in it does.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    // allocate_shared keeps a copy of the allocator with the record, so each snapshot holds the
    // blocks by itself, even after the pool object is gone.
    std::shared_ptr<LedgerSnapshotPool::Blocks> blocks;

    explicit PoolAllocator(std::shared_ptr<LedgerSnapshotPool::Blocks> pool) : blocks(std::move(pool)) {}
    // allocate_shared rebinds the allocator to its own internal type through this conversion.
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) : blocks(other.blocks) {}

    T* allocate(size_t n) { return static_cast<T*>(blocks->take(n * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) noexcept {} // given back with the whole pool
    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const {
        return blocks == other.blocks;
    }
};

} // namespace

LedgerSnapshotPool::LedgerSnapshotPool() : m_blocks(std::make_shared<Blocks>()) {}

LedgerSnapshot LedgerSnapshot::fromJson(QByteArrayView json, LedgerSnapshotFields fields, LedgerSnapshotPool& pool) {
    auto shared = std::allocate_shared<Shared>(PoolAllocator<Shared>(pool.m_blocks));
    shared->fields = std::move(fields);
    // A null text leaves json null, so the snapshot reads as an empty row that is already decoded.
    if (!json.isNull()) {
        char* text = static_cast<char*>(pool.m_blocks->take(size_t(json.size()), 1));
        std::memcpy(text, json.data(), size_t(json.size()));
        // fromRawData neither copies nor owns the bytes. They stay valid because the record lies
        // in the same pool and keeps it alive.
        shared->json = QByteArray::fromRawData(text, json.size());
    }
    return LedgerSnapshot(std::move(shared));
}

LedgerSnapshot LedgerSnapshot::fromJson(QByteArray json, LedgerSnapshotFields fields) {
    auto shared = std::make_shared<Shared>();
    shared->fields = std::move(fields);
    shared->json = std::move(json);
    return LedgerSnapshot(std::move(shared));
}

const LedgerSnapshotFields& LedgerSnapshot::fields() const {
    static const LedgerSnapshotFields none;
    return m_shared ? m_shared->fields : none;
}

const QVariantMap& LedgerSnapshot::map() const {
    static const QVariantMap none;
    if (!m_shared) return none;
    Shared& shared = *m_shared;
    // Threads that arrive during the decoding wait for it, and later calls go straight to the row.
    std::call_once(shared.decoding, [&shared] {
        if (shared.json.isNull()) return;
        const QJsonDocument document = QJsonDocument::fromJson(shared.json);
        // Text that is no JSON object gives an empty row, which still receives the queued changes.
        if (document.isObject()) shared.row = document.object().toVariantMap();
        for (const auto& [key, value] : shared.changes) shared.row.insert(key, value);
        // Null json tells insert() to write to the row from now on. A change queued after this
        // point would never be applied, as the decoding does not run again.
        shared.json = QByteArray();
        shared.changes.clear();
    });
    return shared.row;
}

void LedgerSnapshot::insert(const QString& key, const QVariant& value) {
    if (!m_shared) {
        m_shared = std::make_shared<Shared>();
    } else if (m_shared.use_count() > 1) {
        // Copies keep the row as it was.
        auto own = std::make_shared<Shared>();
        own->fields = m_shared->fields;
        // map() decodes the shared record if needed, so the new one starts decoded and its json
        // stays null.
        own->row = map();
        m_shared = std::move(own);
    }
    // The fields follow at once, so fields() is right even while the change still waits for the
    // decoding.
    m_shared->fields.read(key, value);
    // Decoding assigns the whole row, so a value written there before it would be lost; it is
    // queued instead.
    if (m_shared->json.isNull())
        m_shared->row.insert(key, value);
    else
        m_shared->changes.append({key, value});
}
