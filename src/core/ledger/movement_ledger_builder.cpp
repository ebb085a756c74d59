#include "ledger/movement_ledger_builder.h"

#include "ledger/flat_index.h"
#include "ledger/pool_blocks.h"
#include "models/movement_event_time.h"
#include "utils/release_beside.h"

#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

using MovementEventTime::ledgerDate;
using MovementEventTime::ledgerText;

namespace {

const QString kUnknownActor = QStringLiteral("غير مسجل");
const QString kSettlements = QStringLiteral("تسويات");
const QString kLiquidity = QStringLiteral("سيولة");
const QString kDebts = QStringLiteral("ديون وسداد");
const QString kWarehouseStocks = QStringLiteral("v2_warehouse_product_stocks");

// A transaction moves a person's balance only as a debt one way or the other.
bool isDebt(const QVariantMap& transaction) {
    const QString debtType = ledgerText(transaction, QStringLiteral("debt_type"));
    return debtType == QStringLiteral("له") || debtType == QStringLiteral("عليه");
}

// The summed deltas of one source row per account key. A row nearly always
// moves one account, so a short list in place beats a hash per row.
class AccountTotals {
public:
    void add(const QString& key, double delta) {
        for (auto& [account, total] : m_totals)
            if (account == key) {
                total += delta;
                return;
            }
        m_totals.append({key, delta});
    }
    double value(const QString& key) const {
        for (const auto& [account, total] : m_totals)
            if (account == key) return total;
        return 0;
    }
    auto begin() const { return m_totals.begin(); }
    auto end() const { return m_totals.end(); }

private:
    QVarLengthArray<std::pair<QString, double>, 1> m_totals;
};

// A source row of the journal: its table and its id or document id.
struct SourceKey {
    QString table;
    QString id;
    bool operator==(const SourceKey&) const = default;
    size_t hash() const { return qHashMulti(QHashSeed::globalSeed(), table, id); }
};

// The hash of a key text in the flat indexes.
size_t textHash(const QString& text) { return qHash(text, QHashSeed::globalSeed()); }

// False when the set held the key already.
bool insertNew(QSet<QString>& set, const QString& key) {
    const qsizetype before = set.size();
    set.insert(key);
    return set.size() != before;
}

struct JournalSource {
    SourceKey key;
    AccountTotals totals;
    const LedgerJournalRow* last = nullptr; // the source's latest journal row
};

auto sameSource(const SourceKey& key) {
    return [&key](const JournalSource& source) { return source.key == key; };
}

// Operations by key, in shards: the legs of one shard are attached on one
// thread, beside the other shards'. The operations stay in their shard's store
// until the ledger takes them.
struct OperationShard {
    FlatIndex<LedgerOperation> index;
    LedgerStore<LedgerOperation> store;
};
constexpr size_t kShardBits = 5;
constexpr size_t kShards = size_t(1) << kShardBits;

// A hash's shard, read from its high bits: an index's slots are found by the low ones.
size_t shardOf(size_t hash) { return hash >> (std::numeric_limits<size_t>::digits - kShardBits); }

class Build {
public:
    explicit Build(MovementLedgerBuilder::Inputs& in) : m_in(in) {
        m_now = in.now.isValid() ? in.now : QDateTime::currentDateTime();
        m_ledger.refreshed = in.refreshed;
    }

    MovementLedger run() {
        indexAudits();
        invoices();
        journal();
        localLegs();
        attachLegs();
        accountlessTransactions();
        maintenanceJobs();
        stockMovements();
        audits();
        for (OperationShard& shard : m_shards) m_ledger.operationStore.adopt(std::move(shard.store));
        balances();
        return std::move(m_ledger);
    }

private:
    static LedgerOperation* operation(const OperationShard& shard, const QString& key) {
        return shard.index.find(textHash(key), [&key](const LedgerOperation& op) { return op.key == key; });
    }

    // One lookup finds the operation or the place of the new one.
    LedgerOperation* getOrCreate(const QString& key, const QString& operationId, const QDateTime& time,
                                 const QString& title, const QString& kind) {
        const size_t keyHash = textHash(key);
        return getOrCreate(m_shards[shardOf(keyHash)], key, keyHash, operationId, time, [&title] { return title; }, kind);
    }

    // As above, in a given shard, with the key's hash at hand and the title made only for a new operation.
    template <typename Title>
    LedgerOperation* getOrCreate(OperationShard& shard, const QString& key, size_t keyHash, const QString& operationId,
                                 const QDateTime& time, const Title& title, const QString& kind) const {
        const auto sameKey = [&key](const LedgerOperation& op) { return op.key == key; };
        const auto made = [&] { return make(shard, key, operationId, time, title(), kind); };
        return shard.index.findOrAdd(keyHash, sameKey, made);
    }

    LedgerOperation* make(OperationShard& shard, const QString& key, const QString& operationId, const QDateTime& time,
                          const QString& title, const QString& kind) const {
        LedgerOperation* op = shard.store.add();
        op->key = key;
        op->operationId = operationId;
        op->time = time;
        op->title = title;
        op->kind = kind;
        op->pending = !operationId.isEmpty() && m_in.pendingOperationIds.contains(operationId);
        op->actor = actorFor(operationId, time);
        return op;
    }

    QString actorFor(const QString& operationId, const QDateTime& time) const {
        if (operationId.isEmpty()) return kUnknownActor;
        const auto it = m_auditsByOperation.constFind(operationId);
        if (it == m_auditsByOperation.constEnd()) return kUnknownActor;
        QString best;
        qint64 bestDistance = 0;
        for (const QVariantMap* row : *it) {
            QString name = ledgerText(*row, QStringLiteral("actor_name"));
            if (name.isEmpty()) name = ledgerText(*row, QStringLiteral("actor_email"));
            if (name.isEmpty()) continue;
            const qint64 distance = std::llabs(ledgerDate(*row).msecsTo(time));
            if (best.isEmpty() || distance < bestDistance) {
                best = name;
                bestDistance = distance;
            }
        }
        return best.isEmpty() ? kUnknownActor : best;
    }

    void indexAudits() {
        for (const QVariantMap& row : std::as_const(m_in.auditRows)) {
            const QString id = ledgerText(row, QStringLiteral("operation_id"));
            if (!id.isEmpty()) m_auditsByOperation[id].append(&row);
            const QString entity = ledgerText(row, QStringLiteral("entity"));
            if (entity == QLatin1String("v2_invoices") || entity == QLatin1String("invoices"))
                m_invoiceAudits[ledgerText(row, QStringLiteral("entity_id"))].append(&row);
        }
    }

    static QStringList idsOf(const QVariantMap& row) {
        QStringList ids;
        for (const char* key : {"id", "firebase_doc_id"}) {
            const QString id = ledgerText(row, QLatin1String(key));
            if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
        }
        return ids;
    }

    QString creationOperation(const QVariantMap& invoice, const QStringList& ids) const {
        const QString type = ledgerText(invoice, QStringLiteral("invoice_type"));
        const QVariantMap* first = nullptr;
        for (const QString& id : ids)
            for (const QVariantMap* row : m_invoiceAudits.value(id))
                if (MovementEventTime::ledgerInvoiceCreation(type, ledgerText(*row, QStringLiteral("action"))) &&
                    (!first || row < first))
                    first = row;  // rows are addressed in input order
        if (first) return ledgerText(*first, QStringLiteral("operation_id"));
        if (statisticsDeleted(invoice)) return {};
        const QString own = ledgerText(invoice, QStringLiteral("operation_id"));
        for (const QVariantMap* row : m_auditsByOperation.value(own)) {
            const QString entity = ledgerText(*row, QStringLiteral("entity"));
            if ((entity == QLatin1String("v2_invoices") || entity == QLatin1String("invoices")) &&
                ids.contains(ledgerText(*row, QStringLiteral("entity_id"))) &&
                !MovementEventTime::ledgerInvoiceCreation(type, ledgerText(*row, QStringLiteral("action"))))
                return {};
        }
        return own;
    }

    void invoices() {
        for (QVariantMap& invoice : m_in.invoices) {
            const QStringList ids = idsOf(invoice);
            const QString creation = creationOperation(invoice, ids);
            invoice.insert(QStringLiteral("movement_creation_operation_id"), creation);
        }
        // Indexes point into the list, which is no longer changed.
        for (QVariantMap& invoice : m_in.invoices) {
            const QStringList ids = idsOf(invoice);
            for (const QString& id : ids) m_invoiceById.insert(id, &invoice);
            const QString creation = ledgerText(invoice, QStringLiteral("movement_creation_operation_id"));
            if (!creation.isEmpty()) m_invoicesByCreation[creation].append(&invoice);
            const QString id = ledgerText(invoice, QStringLiteral("id"));
            const QString key = creation.isEmpty() ? QStringLiteral("invoice:") + id : QStringLiteral("op:") + creation;
            const QString kind = MovementLedgerBuilder::invoiceType(ledgerText(invoice, QStringLiteral("invoice_type")));
            QString number = ledgerText(invoice, QStringLiteral("invoice_number"));
            if (number.isEmpty()) number = id;
            LedgerOperation* op = getOrCreate(key, creation, ledgerDate(invoice), kind + QStringLiteral(" #") + number, kind);
            op->invoices.append(invoice);
            op->reference = number;
            const QString supplier = ledgerText(invoice, QStringLiteral("supplier_name"));
            op->person = supplier.isEmpty() ? ledgerText(invoice, QStringLiteral("customer_name")) : supplier;
            op->device = ledgerText(invoice, QStringLiteral("device_id"));
            if (statisticsDeleted(invoice)) op->title += QStringLiteral(" • محذوفة");
        }
    }

    void journal() {
        for (const QVariantMap& row : std::as_const(m_in.journalRows)) m_in.journal.append(LedgerJournalRow::fromMap(row));
        // Nearly every row gives a leg and an operation: size them once. The
        // sources, often far fewer than the rows, grow with their index, which
        // stays small enough to look up fast and rereads no key as it grows.
        const qsizetype localRows = m_in.transactions.size() + m_in.products.size();
        m_seenLegs.reserve(localRows);
        m_ledger.legs.reserve(m_in.journal.size() + localRows);
        m_attachments.reserve(size_t(m_in.journal.size() + localRows));
        for (OperationShard& shard : m_shards) shard.index.reserve(size_t(m_in.journal.size() + m_in.invoices.size()) / kShards);
        const std::vector<const LedgerJournalRow*> rows = distinctJournalRows();
        // The sources read the rows alone: indexed beside the legs' making.
        QFuture<void> sources = QtConcurrent::run([this, &rows] {
            for (const LedgerJournalRow* row : rows) {
                addToSource({row->sourceTable, row->sourceId}, *row);
                const QString& docId = row->snapshot.fields().documentId;
                if (!docId.isEmpty() && docId != row->sourceId) addToSource({row->sourceTable, docId}, *row);
                if (row->sourceTable == kWarehouseStocks) addToSource({row->sourceTable, row->account.key}, *row);
            }
        });
        // A journal leg reads its row alone: made on the pool, each block of
        // rows in a store of its own, so that the legs' memory is first touched
        // by several threads.
        m_attachments.resize(rows.size());
        std::vector<LedgerStore<LedgerLeg>> stores((rows.size() + kPoolBlock - 1) / kPoolBlock);
        forEachBlockOnPool(rows.size(), [&](size_t first, size_t last) {
            LedgerStore<LedgerLeg>& store = stores[first / kPoolBlock];
            for (size_t i = first; i < last; ++i) {
                LedgerLeg* leg = store.add();
                fillJournalLeg(*leg, *rows[i]);
                leg->key = QStringLiteral("journal:") + rows[i]->id;
                leg->time = rows[i]->time();
                m_attachments[i].leg = leg;
            }
        });
        for (LedgerStore<LedgerLeg>& store : stores) m_ledger.legStore.adopt(std::move(store));
        sources.waitForFinished();
    }

    static void fillJournalLeg(LedgerLeg& leg, const LedgerJournalRow& row) {
        leg.account = row.account;
        leg.delta = row.delta;
        leg.description = row.description;
        leg.sourceTable = row.sourceTable;
        leg.sourceId = row.sourceId;
        leg.operationId = row.operationId;
        leg.action = row.action;
        leg.snapshot = row.snapshot;
        leg.checkpoint = row.checkpoint;
    }

    // The journal rows in id order, each id's first row only. Journal leg keys
    // never meet local ones, so they need no entry in the seen-legs set.
    std::vector<const LedgerJournalRow*> distinctJournalRows() const {
        // Sorted by numbers kept beside the rows, not read through them; the
        // journal usually arrives in order already. The rows lie far apart:
        // their numbers and ids are read on the pool.
        const QList<LedgerJournalRow>& journal = m_in.journal;
        std::vector<std::pair<double, const LedgerJournalRow*>> numbered(size_t(journal.size()));
        std::vector<char> blocksReadAsNumbers((numbered.size() + kPoolBlock - 1) / kPoolBlock);
        forEachBlockOnPool(numbered.size(), [&](size_t first, size_t last) {
            bool readAsNumbers = true;
            for (size_t i = first; i < last; ++i) {
                const LedgerJournalRow& row = journal[qsizetype(i)];
                numbered[i] = {row.number, &row};
                readAsNumbers = readAsNumbers && idValue(row.id) == row.number;
            }
            blocksReadAsNumbers[first / kPoolBlock] = readAsNumbers;
        });
        // Whether every journal id reads as its row's number, the journal's usual case.
        const bool idsReadAsTheirNumbers = std::all_of(blocksReadAsNumbers.begin(), blocksReadAsNumbers.end(),
                                                       [](char readAsNumbers) { return readAsNumbers != 0; });
        // In order when each number is at most the next; a NaN is never, so it gets sorted as before.
        const auto outOfOrder = [](const auto& a, const auto& b) { return !(a.first <= b.first); };
        if (std::adjacent_find(numbered.begin(), numbered.end(), outOfOrder) != numbered.end())
            std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<const LedgerJournalRow*> distinct;
        distinct.reserve(numbered.size());
        if (!idsReadAsTheirNumbers) {
            QSet<QString> seen;
            seen.reserve(qsizetype(numbered.size()));
            for (const auto& [number, row] : numbered)
                if (insertNew(seen, row->id)) distinct.push_back(row);
            return distinct;
        }
        // Equal ids have equal numbers here, so a repeated id lies in the run
        // of its first row's number: only that run's kept rows are compared.
        size_t runStart = 0;
        for (size_t i = 0; i < numbered.size(); ++i) {
            if (i > 0 && numbered[i].first != numbered[i - 1].first) runStart = distinct.size();
            const QString& id = numbered[i].second->id;
            if (std::none_of(distinct.begin() + qsizetype(runStart), distinct.end(),
                             [&id](const LedgerJournalRow* kept) { return kept->id == id; }))
                distinct.push_back(numbered[i].second);
        }
        return distinct;
    }

    // An id's value, decided by its text alone. Whole numbers in digits ("12",
    // "12.0"), the usual ids, are read here: a text to double conversion for
    // each would cost more than the set it saves.
    static std::optional<double> idValue(const QString& id) {
        qint64 whole = 0;
        qsizetype digits = 0;
        for (; digits < id.size() && digits < 16; ++digits) {
            const char16_t c = id[digits].unicode();
            if (c < u'0' || c > u'9') break;
            whole = whole * 10 + (c - u'0');
        }
        if (digits > 0 && digits < 16 && (digits == id.size() || QStringView(id).sliced(digits) == u".0"))
            return double(whole);
        bool ok = false;
        const double value = id.toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }

    void addToSource(const SourceKey& key, const LedgerJournalRow& row) {
        const auto made = [this, &key] {
            JournalSource* source = m_sourceStore.add();
            source->key = key;
            return source;
        };
        JournalSource* source = m_journal.findOrAdd(key.hash(), sameSource(key), made);
        source->totals.add(row.account.key, row.delta);
        source->last = &row;
    }

    const JournalSource* journalSource(const SourceKey& key) const {
        return m_journal.find(key.hash(), sameSource(key));
    }

    QDateTime pendingTime(const QVariantMap& row) const {
        for (const char* key : {"movement_event_at", "updated_at"}) {
            const QDateTime time = statisticsDate(row.value(QLatin1String(key)));
            if (time.isValid()) return time;
        }
        return m_now;
    }

    void localLegs() {
        const std::pair<QString, const QList<QVariantMap>*> tables[] = {
            {QStringLiteral("v2_treasuries"), &m_in.treasuries},
            {QStringLiteral("v2_transactions"), &m_in.transactions},
            {QStringLiteral("v2_products"), &m_in.products},
            {QStringLiteral("v2_wallets"), &m_in.wallets},
            {QStringLiteral("v2_machines"), &m_in.machines},
            {QStringLiteral("v2_warehouse_product_stocks"), &m_in.warehouseStocks}};
        // A row's legs depend on the row and the journal alone: made on the
        // pool, every table's rows at once, then kept here in row order.
        std::vector<std::pair<const QString*, const QVariantMap*>> rows;
        for (const auto& [table, list] : tables)
            for (const QVariantMap& row : *list) rows.push_back({&table, &row});
        std::vector<LocalLegs> made(rows.size());
        forEachIndexOnPool(made.size(), [&](size_t i) { made[i] = localLegsOf(*rows[i].first, *rows[i].second); });
        for (LocalLegs& legs : made)
            for (LedgerLeg& leg : legs) keep(std::move(leg));
    }

    // A local row gives no leg, nearly always, or one, or more when it moved to another account.
    using LocalLegs = QVarLengthArray<LedgerLeg, 1>;

    LocalLegs localLegsOf(const QString& table, const QVariantMap& row) const {
        LocalLegs legs;
        const QString id = ledgerText(row, QStringLiteral("id"));
        const JournalSource* source = journalSource({table, id});
        if (!source) {
            const QString docId = ledgerText(row, QStringLiteral("firebase_doc_id"));
            if (!docId.isEmpty()) source = journalSource({table, docId});
        }
        if (!source && table == kWarehouseStocks) {
            // A warehouse's stock of a product is one row on every device and on the server,
            // each side with an id of its own: the journal knows it by its account.
            if (const auto stock = MovementLedgerBuilder::account(table, row))
                source = journalSource({table, stock->key});
        }
        // A settled row the journal covers adds nothing: most rows stop here, before their account is
        // read, and with nothing waiting for upload before their operation is.
        if (source && m_in.pendingOperationIds.isEmpty()) return legs;
        const QString operationId = ledgerText(row, QStringLiteral("operation_id"));
        const bool pending = m_in.pendingOperationIds.contains(operationId);
        if (source && !pending) return legs;
        std::optional<LedgerAccount> account = MovementLedgerBuilder::account(table, row);
        if (!account) return legs;
        static const QStringList kept{QStringLiteral("stock"), QStringLiteral("wallet"), QStringLiteral("machine"),
                                      QStringLiteral("treasury")};
        if (source && source->last->account.kind == account->kind && kept.contains(account->kind))
            account->key = source->last->account.key;
        const bool balanceKind = account->isBalanceKind();
        const double diff = MovementLedgerBuilder::contribution(table, row) -
                            (source ? source->totals.value(account->key) : 0.0);
        QDateTime time;
        if (pending && (source || balanceKind)) {
            time = pendingTime(row);
        } else if (balanceKind) {
            const QDateTime start = m_in.journalStartedAt.isValid() ? m_in.journalStartedAt : m_now;
            const QDateTime created = statisticsDate(row.value(QStringLiteral("created_at")));
            time = created.isValid() && created > start ? created : start;
        } else {
            time = ledgerDate(row);
        }
        if (std::abs(diff) >= kLedgerTolerance || (!source && balanceKind && !statisticsDeleted(row))) {
            LedgerLeg leg;
            leg.key = QStringLiteral("local:") + table + QLatin1Char(':') + id;
            leg.account = *account;
            leg.delta = diff;
            leg.time = time;
            if (pending) {
                leg.description =
                    (balanceKind && !source ? QStringLiteral("رصيد محلي مؤقت") : QStringLiteral("حركة محلية مؤقتة")) +
                    QStringLiteral(" • ") + account->label;
            } else if (balanceKind) {
                leg.description = QStringLiteral("رصيد مرحّل محلي • ") + account->label;
            } else {
                leg.description = ledgerText(row, QStringLiteral("title"));
                if (leg.description.isEmpty()) leg.description = ledgerText(row, QStringLiteral("transaction_type"));
            }
            leg.sourceTable = table;
            leg.sourceId = id;
            leg.operationId = operationId;
            leg.action = pending ? QStringLiteral("pending") : QStringLiteral("legacy");
            leg.snapshot = LedgerSnapshot(row);
            leg.pending = pending;
            leg.checkpoint = balanceKind && !(pending && source);
            legs.append(std::move(leg));
        }
        if (!pending || !source) return legs;
        for (const auto& [accountKey, total] : source->totals) {
            if (accountKey == account->key || std::abs(total) <= kLedgerTolerance) continue;
            std::optional<LedgerAccount> old = MovementLedgerBuilder::account(table, source->last->snapshot.map());
            LedgerLeg leg;
            leg.key = QStringLiteral("local:") + table + QLatin1Char(':') + id + QLatin1Char(':') + accountKey;
            leg.account = old && old->key == accountKey ? *old : source->last->account;
            leg.account.key = accountKey;
            leg.delta = -total;
            leg.time = time;
            leg.description = QStringLiteral("نقل حساب محلي مؤقت");
            leg.sourceTable = table;
            leg.sourceId = id;
            leg.operationId = operationId;
            leg.action = QStringLiteral("pending");
            leg.snapshot = LedgerSnapshot(row);
            leg.pending = true;
            legs.append(std::move(leg));
        }
        return legs;
    }

    QVariantMap* invoiceOf(const LedgerSnapshotFields& snapshot, const QString& link) const {
        if (QVariantMap* byId = m_invoiceById.value(snapshot.invoiceId)) return byId;
        if (!snapshot.noteInvoiceId.isEmpty())
            if (QVariantMap* named = m_invoiceById.value(snapshot.noteInvoiceId)) return named;
        if (!link.isEmpty()) {
            const QList<QVariantMap*> created = m_invoicesByCreation.value(link);
            if (created.size() == 1) return created.first();
        }
        return nullptr;
    }

    // Keeps a local leg for attaching unless one of its key was kept before.
    void keep(LedgerLeg&& built) {
        if (!insertNew(m_seenLegs, built.key)) return;
        LedgerLeg* leg = m_ledger.legStore.add();
        *leg = std::move(built);
        m_attachments.push_back({leg, {}});
    }

    // Attaches every leg to its operation. An operation is made by its first
    // leg and changed by its own legs alone, in their order, so each shard's
    // operations are filled on one thread, beside the others'.
    void attachLegs() {
        forEachIndexOnPool(m_attachments.size(), [this](size_t i) {
            m_attachments[i].placed = placement(*m_attachments[i].leg);
        });
        std::array<std::vector<size_t>, kShards> waiting;
        for (size_t i = 0; i < m_attachments.size(); ++i) waiting[shardOf(m_attachments[i].placed.home)].push_back(i);
        std::array<std::vector<std::pair<size_t, LedgerOperation*>>, kShards> corrected;
        std::vector<size_t> shards(kShards);
        std::iota(shards.begin(), shards.end(), 0);
        QtConcurrent::blockingMap(shards, [&](size_t s) {
            for (size_t i : waiting[s]) {
                const Attachment& attachment = m_attachments[i];
                LedgerOperation* op = attachPlaced(m_shards[s], attachment.leg, attachment.placed);
                if (attachment.placed.correction) corrected[s].push_back({i, op});
            }
        });
        // The operations a link's corrections joined, in the order of those legs.
        std::vector<std::pair<size_t, LedgerOperation*>> corrections;
        for (const auto& shard : corrected) corrections.insert(corrections.end(), shard.begin(), shard.end());
        std::sort(corrections.begin(), corrections.end());
        for (const auto& [i, op] : corrections) {
            QList<LedgerOperation*>& ops = m_corrections[m_attachments[i].placed.link];
            if (!ops.contains(op)) ops.append(op);
        }
        for (const Attachment& attachment : m_attachments) m_ledger.legs.append(attachment.leg);
        m_attachments = {};
    }

    // Where a leg goes, as far as the leg and the invoices tell: nothing here
    // depends on the legs attached before it.
    struct Placement {
        QString link;
        QVariantMap* invoice = nullptr;
        bool correction = false;
        QString key;  // empty for a correction: its key depends on the operations before it
        size_t keyHash = 0;
        // Picks the leg's shard: its key's hash, or for a correction that of the operation it may join.
        size_t home = 0;
        QString kind;
        QString titlePrefix;
    };

    Placement placement(const LedgerLeg& leg) const {
        Placement placed;
        const LedgerSnapshotFields& fields = leg.snapshot.fields();
        placed.link = fields.linkedOperationId;
        if (placed.link.isEmpty()) placed.link = fields.transferId;
        if (placed.link.isEmpty()) placed.link = leg.operationId;
        const QString& link = placed.link;

        placed.invoice = invoiceOf(fields, link);
        const QVariantMap* invoice = placed.invoice;
        const bool isUpdate = leg.action == QLatin1String("update");
        placed.correction = leg.action == QLatin1String("delete") ||
                            (isUpdate && leg.sourceTable == QLatin1String("v2_transactions")) ||
                            (isUpdate && leg.sourceTable == QLatin1String("v2_treasuries") &&
                             leg.account.key == QLatin1String("drawer"));
        const bool correction = placed.correction;
        const QString creation = invoice ? ledgerText(*invoice, QStringLiteral("movement_creation_operation_id")) : QString();
        const bool document = invoice && !correction && !leg.checkpoint && !statisticsDeleted(*invoice) &&
                              (link.isEmpty() || link == creation);

        if (leg.checkpoint) {
            placed.key = QStringLiteral("checkpoint:") + leg.key;
        } else if (correction) {
            // Keyed when attached: see correctionKey().
        } else if (!link.isEmpty()) {
            placed.key = QStringLiteral("op:") + link;
        } else if (document) {
            placed.key = creation.isEmpty() ? QStringLiteral("invoice:") + ledgerText(*invoice, QStringLiteral("id"))
                                            : QStringLiteral("op:") + creation;
        } else {
            placed.key = leg.sourceTable + QLatin1Char(':') + leg.sourceId;
        }
        if (!placed.key.isEmpty()) placed.keyHash = textHash(placed.key);
        placed.home = correction ? textHash(QStringLiteral("op:") + (link.isEmpty() ? leg.sourceId : link)) : placed.keyHash;

        if (leg.checkpoint) placed.kind = QStringLiteral("رصيد مرحّل");
        else if (document) placed.kind = MovementLedgerBuilder::invoiceType(ledgerText(*invoice, QStringLiteral("invoice_type")));
        else if (correction) placed.kind = kSettlements;
        else if (leg.account.kind == QLatin1String("person")) placed.kind = kDebts;
        else if (leg.account.kind == QLatin1String("stock") || leg.account.kind == QLatin1String("warehouse"))
            placed.kind = QStringLiteral("مخزون");
        else placed.kind = kLiquidity;

        if (leg.action == QLatin1String("delete")) placed.titlePrefix = QStringLiteral("أثر حذف • ");
        else if (correction) placed.titlePrefix = QStringLiteral("تعديل رصيد • ");
        return placed;
    }

    // A correction joins the operation it corrects while that one is a settlement; else its own.
    // Either key has its place in the shard of Placement::home.
    static QString correctionKey(const OperationShard& shard, const LedgerLeg& leg, const QString& link) {
        const LedgerOperation* existing = link.isEmpty() ? nullptr : operation(shard, QStringLiteral("op:") + link);
        if (link.isEmpty() || (existing && existing->kind != kSettlements))
            return QStringLiteral("correction:") + (link.isEmpty() ? leg.sourceId : link) + QLatin1Char(':') +
                   QString::number(leg.time.toSecsSinceEpoch());
        return QStringLiteral("op:") + link;
    }

    LedgerOperation* attachPlaced(OperationShard& shard, LedgerLeg* leg, const Placement& placed) const {
        const LedgerSnapshotFields& fields = leg->snapshot.fields();
        const QString& link = placed.link;
        QVariantMap* invoice = placed.invoice;
        const bool correction = placed.correction;
        const QString key = correction ? correctionKey(shard, *leg, link) : placed.key;
        const size_t keyHash = correction ? textHash(key) : placed.keyHash;
        const auto title = [&]() -> QString {
            return placed.titlePrefix.isEmpty() ? leg->description : placed.titlePrefix + leg->description;
        };
        LedgerOperation* op = getOrCreate(shard, key, keyHash, link, leg->time, title, placed.kind);
        if (op->invoices.isEmpty() && invoice && !leg->checkpoint) {
            op->invoices.append(*invoice);
            op->reference = ledgerText(*invoice, QStringLiteral("invoice_number"));
        }
        if (leg->sourceTable == QLatin1String("v2_transactions")) addTransaction(op, leg->snapshot);
        if (leg->pending) op->pending = true;
        if (op->invoices.isEmpty() && op->kind == kLiquidity && leg->account.kind == QLatin1String("person"))
            op->kind = kDebts;
        if (op->person.isEmpty()) op->person = fields.personName;
        if (op->device.isEmpty()) op->device = fields.deviceId;
        if (op->actor == kUnknownActor && !fields.actorName.isEmpty()) op->actor = fields.actorName;
        leg->operation = op;
        op->legs.append(leg);
        return op;
    }

    static void addTransaction(LedgerOperation* op, const LedgerSnapshot& row) {
        for (const LedgerSnapshot& existing : op->transactions)
            if (existing.fields().id == row.fields().id) return;
        op->transactions.append(row);
    }

    static QString keyFor(const QVariantMap& row, const QString& prefix) {
        const QString operationId = ledgerText(row, QStringLiteral("operation_id"));
        return operationId.isEmpty() ? prefix + ledgerText(row, QStringLiteral("id")) : QStringLiteral("op:") + operationId;
    }

    void accountlessTransactions() {
        // Nearly every transaction moves a balance: which do not is read on the pool.
        const QList<QVariantMap>& transactions = m_in.transactions;
        std::vector<char> accountless(size_t(transactions.size()));
        forEachIndexOnPool(accountless.size(), [&](size_t i) {
            const QVariantMap& row = transactions.at(qsizetype(i));
            accountless[i] = !isDebt(row) && !statisticsDeleted(row);
        });
        for (qsizetype i = 0; i < transactions.size(); ++i) {
            if (!accountless[size_t(i)]) continue;
            const QVariantMap& row = transactions.at(i);
            LedgerOperation* op = getOrCreate(keyFor(row, QStringLiteral("v2_transactions:")),
                                              ledgerText(row, QStringLiteral("operation_id")), ledgerDate(row),
                                              ledgerText(row, QStringLiteral("transaction_type")), QStringLiteral("معاملات"));
            addTransaction(op, LedgerSnapshot(row));
            if (op->person.isEmpty()) op->person = ledgerText(row, QStringLiteral("person_name"));
        }
    }

    void maintenanceJobs() {
        for (const QVariantMap& job : std::as_const(m_in.maintenanceJobs)) {
            QDateTime time = statisticsDate(job.value(QStringLiteral("updated_at")));
            if (!time.isValid()) time = statisticsDate(job.value(QStringLiteral("created_at")));
            if (!time.isValid()) time = m_now;
            QString serial = ledgerText(job, QStringLiteral("serial_number"));
            if (serial.isEmpty()) serial = ledgerText(job, QStringLiteral("id"));
            LedgerOperation* op = getOrCreate(
                keyFor(job, QStringLiteral("job:")), ledgerText(job, QStringLiteral("operation_id")), time,
                QStringLiteral("صيانة #") + serial + QStringLiteral(" • ") + ledgerText(job, QStringLiteral("device_model")),
                QStringLiteral("صيانة"));
            op->maintenanceJobs.append(job);
            if (op->invoices.isEmpty()) op->kind = QStringLiteral("صيانة");
            if (op->person.isEmpty()) op->person = ledgerText(job, QStringLiteral("customer_name"));
        }
    }

    void stockMovements() {
        for (const QVariantMap& row : std::as_const(m_in.stockMovements)) {
            LedgerOperation* op = getOrCreate(
                keyFor(row, QStringLiteral("stockmove:")), ledgerText(row, QStringLiteral("operation_id")), ledgerDate(row),
                QStringLiteral("حركة مخزون • ") + ledgerText(row, QStringLiteral("product_name_snapshot")),
                QStringLiteral("مخزون"));
            op->stockMovements.append(row);
        }
    }

    void audits() {
        static const QSet<QString> entities{
            QStringLiteral("v2_invoices"),     QStringLiteral("v2_transactions"),     QStringLiteral("v2_products"),
            QStringLiteral("v2_wallets"),      QStringLiteral("v2_machines"),         QStringLiteral("v2_treasuries"),
            QStringLiteral("v2_maintenance_jobs"), QStringLiteral("v2_stock_movements"), QStringLiteral("invoices"),
            QStringLiteral("maintenance")};
        for (const QVariantMap& row : std::as_const(m_in.auditRows)) {
            if (!entities.contains(ledgerText(row, QStringLiteral("entity")))) continue;
            const QString operationId = ledgerText(row, QStringLiteral("operation_id"));
            const QString action = ledgerText(row, QStringLiteral("action"));
            const QString summary = ledgerText(row, QStringLiteral("summary"));
            const QDateTime time = ledgerDate(row);
            const bool maintenance = action.contains(QLatin1String("maintenance"));
            LedgerOperation* op = nullptr;
            if (!action.startsWith(QLatin1String("create_")))
                for (LedgerOperation* candidate : m_corrections.value(operationId))
                    if (std::llabs(candidate->time.msecsTo(time)) <= 120000) {
                        op = candidate;
                        break;
                    }
            const QString key = operationId.isEmpty() ? QStringLiteral("audit:") + ledgerText(row, QStringLiteral("id"))
                                                      : QStringLiteral("op:") + operationId;
            if (!op)
                op = getOrCreate(key, operationId, time, summary.isEmpty() ? QStringLiteral("تعديل مسجل") : summary,
                                 maintenance ? QStringLiteral("صيانة") : kSettlements);
            op->auditRows.append(row);
            if (op->invoices.isEmpty() || op->kind == kSettlements) {
                const QString label = ledgerText(row, QStringLiteral("action_label"));
                if (!label.isEmpty()) op->title = summary.isEmpty() ? label : label + QStringLiteral(" • ") + summary;
                if (maintenance) op->kind = QStringLiteral("صيانة");
            }
        }
    }

    void balances() {
        // The operations' order needs nothing of the legs': sorted beside them.
        QFuture<void> operations = QtConcurrent::run([this] { sortOperations(); });
        sortLegs();
        operations.waitForFinished();
    }

    void sortLegs() {
        // Times are compared as numbers: comparing local date-times converts them on every comparison.
        struct Sorted {
            qint64 at = 0;
            std::optional<qint64> number;
            LedgerLeg* leg = nullptr;
            size_t accountHash = 0;
        };
        // Each leg's instant, key number and account hash are read on the pool:
        // reading them is much of the sort's work.
        const QList<LedgerLeg*>& unsorted = m_ledger.legs;
        std::vector<Sorted> order(size_t(unsorted.size()));
        forEachIndexOnPool(order.size(), [&](size_t i) {
            LedgerLeg* leg = unsorted.at(qsizetype(i));
            order[i] = {ledgerMSecs(leg->time), ledgerKeyNumber(leg->key), leg, textHash(leg->account.key)};
        });
        std::stable_sort(order.begin(), order.end(), [](const Sorted& a, const Sorted& b) {
            if (a.at != b.at) return a.at < b.at;
            if (a.number && b.number) return *a.number < *b.number;
            return a.leg->key < b.leg->key;
        });
        auto& legs = m_ledger.legs;
        for (size_t i = 0; i < order.size(); ++i) legs[qsizetype(i)] = order[i].leg;
        // Per account key: the running balance and the account of its first leg.
        struct Running {
            double balance = 0;
            const LedgerAccount* account = nullptr;
        };
        LedgerStore<Running> runningStore;
        FlatIndex<Running> running;
        for (const Sorted& sorted : order) {
            LedgerLeg* leg = sorted.leg;
            const QString& key = leg->account.key;
            const auto sameAccount = [&key](const Running& r) { return r.account->key == key; };
            const auto made = [&runningStore, leg] {
                Running* first = runningStore.add();
                first->account = &leg->account;
                return first;
            };
            Running* account = running.findOrAdd(sorted.accountHash, sameAccount, made);
            leg->balanceBefore = account->balance;
            account->balance += leg->delta;
            leg->balanceAfter = account->balance;
        }
        // Each display text is built once, not on every comparison. Accounts
        // shown alike stay in the order of their first legs.
        std::vector<std::pair<QString, const LedgerAccount*>> accounts;
        accounts.reserve(running.size());
        runningStore.forEach([&accounts](const Running* account) {
            accounts.push_back({account->account->display(), account->account});
        });
        std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        m_ledger.accounts.reserve(qsizetype(accounts.size()));
        for (const auto& [display, account] : accounts) m_ledger.accounts.append(*account);
    }

    void sortOperations() {
        std::vector<std::pair<qint64, LedgerOperation*>> ops;
        size_t count = 0;
        for (const OperationShard& shard : m_shards) count += shard.index.size();
        ops.reserve(count);
        m_ledger.operationStore.forEach([&ops](LedgerOperation* op) { ops.push_back({ledgerMSecs(op->time), op}); });
        std::sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first > b.first;
            return a.second->key > b.second->key;
        });
        m_ledger.operations.reserve(qsizetype(ops.size()));
        for (const auto& [at, op] : ops) m_ledger.operations.append(op);
    }

    MovementLedgerBuilder::Inputs& m_in;
    MovementLedger m_ledger;
    QDateTime m_now;
    QHash<QString, QList<const QVariantMap*>> m_auditsByOperation;
    QHash<QString, QList<const QVariantMap*>> m_invoiceAudits;
    QHash<QString, QVariantMap*> m_invoiceById;
    QHash<QString, QList<QVariantMap*>> m_invoicesByCreation;
    std::array<OperationShard, kShards> m_shards;
    LedgerStore<JournalSource> m_sourceStore;
    FlatIndex<JournalSource> m_journal;  // by source key
    QHash<QString, QList<LedgerOperation*>> m_corrections;
    QSet<QString> m_seenLegs;
    // A leg and where it goes.
    struct Attachment {
        LedgerLeg* leg = nullptr;
        Placement placed;
    };
    // The legs in the order they are attached: the journal's in id order, then local ones in row order.
    std::vector<Attachment> m_attachments;
};

} // namespace

MovementLedger MovementLedgerBuilder::build(Inputs inputs) {
    MovementLedger ledger = Build(inputs).run();
    // A shop's read takes as long to free as to build from: not while a load waits.
    releaseBeside(std::move(inputs));
    return ledger;
}

std::optional<LedgerAccount> MovementLedgerBuilder::account(const QString& table, const QVariantMap& row) {
    const QString money = QStringLiteral("ج.م");
    const QString goods = QStringLiteral("وحدة");
    const QString id = ledgerText(row, QStringLiteral("id"));
    if (table == QLatin1String("v2_treasuries")) {
        const QString type = ledgerText(row, QStringLiteral("type")).toUpper();
        if (type == QLatin1String("IN") || type == QLatin1String("OUT"))
            return LedgerAccount{QStringLiteral("drawer"), QStringLiteral("درج الكاشير"), QStringLiteral("drawer"), money};
        if (type == QLatin1String("ACCOUNT"))
            return LedgerAccount{QStringLiteral("treasury:") + id, ledgerText(row, QStringLiteral("title")),
                                 QStringLiteral("treasury"), money};
        return std::nullopt;
    }
    if (table == QLatin1String("v2_transactions")) {
        if (!isDebt(row)) return std::nullopt;
        const QString customer = ledgerText(row, QStringLiteral("customer_id"));
        const QString name = ledgerText(row, QStringLiteral("person_name"));
        return LedgerAccount{customer.isEmpty() ? QStringLiteral("person:legacy:") + name : QStringLiteral("person:") + customer,
                             name.isEmpty() ? QStringLiteral("حساب عميل / مورد") : name, QStringLiteral("person"), money};
    }
    if (table == QLatin1String("v2_products"))
        return LedgerAccount{QStringLiteral("stock:") + id, ledgerText(row, QStringLiteral("name")), QStringLiteral("stock"), goods};
    if (table == QLatin1String("v2_warehouse_product_stocks"))
        return LedgerAccount{QStringLiteral("warehouse:") + ledgerText(row, QStringLiteral("warehouse_id")) +
                                 QLatin1Char(':') + ledgerText(row, QStringLiteral("product_id")),
                             ledgerText(row, QStringLiteral("account_label")), QStringLiteral("warehouse"), goods};
    if (table == QLatin1String("v2_wallets"))
        return LedgerAccount{QStringLiteral("wallet:") + id, ledgerText(row, QStringLiteral("name")), QStringLiteral("wallet"), money};
    if (table == QLatin1String("v2_machines"))
        return LedgerAccount{QStringLiteral("machine:") + id, ledgerText(row, QStringLiteral("name")), QStringLiteral("machine"), money};
    return std::nullopt;
}

double MovementLedgerBuilder::contribution(const QString& table, const QVariantMap& row) {
    if (statisticsDeleted(row)) return 0;
    if (table == QLatin1String("v2_products")) return statisticsNumber(row.value(QStringLiteral("count")));
    if (table == QLatin1String("v2_warehouse_product_stocks")) return statisticsNumber(row.value(QStringLiteral("quantity")));
    if (table == QLatin1String("v2_wallets")) return statisticsNumber(row.value(QStringLiteral("current_balance")));
    if (table == QLatin1String("v2_machines")) return statisticsNumber(row.value(QStringLiteral("balance")));
    if (table == QLatin1String("v2_transactions")) {
        const double amount = std::abs(statisticsNumber(row.value(QStringLiteral("amount"))));
        return ledgerText(row, QStringLiteral("debt_type")) == QStringLiteral("عليه") ? amount : -amount;
    }
    if (table == QLatin1String("v2_treasuries")) {
        const double amount = statisticsNumber(row.value(QStringLiteral("amount")));
        return ledgerText(row, QStringLiteral("type")) == QLatin1String("OUT") ? -amount : amount;
    }
    return 0;
}

QString MovementLedgerBuilder::invoiceType(const QString& code) {
    static const QHash<QString, QString> kinds{
        {QStringLiteral("SALE"), QStringLiteral("بيع")},
        {QStringLiteral("PURCHASE"), QStringLiteral("شراء")},
        {QStringLiteral("RETURN_SALE"), QStringLiteral("مرتجع بيع")},
        {QStringLiteral("RETURN_PURCHASE"), QStringLiteral("مرتجع شراء")},
        {QStringLiteral("MAINTENANCE"), QStringLiteral("صيانة")},
        {QStringLiteral("EXPENSE"), QStringLiteral("مصروفات")},
        {QStringLiteral("RETURN_EXPENSE"), QStringLiteral("مرتجع مصروفات")},
    };
    return kinds.value(code, QStringLiteral("معاملات"));
}
