#include "local_db/ledger_journal_cache.h"

#include "errors/tavlem_error.h"
#include "models/movement_event_time.h"
#include "utils/huge_pages.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

const QString LedgerJournalCache::kTable = QStringLiteral("local_movement_journal_cache");

namespace {

QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

std::optional<QString> optionalText(const DbRowView& view, int column) {
    if (view.isNull(column)) return std::nullopt;
    return view.text(column);
}

QString columnList() {
    QStringList names;
    for (const LedgerJournalCache::Column& column : LedgerJournalCache::typedColumns())
        names << QString::fromLatin1(column.name);
    return names.join(QLatin1Char(','));
}

// The typed columns' values, in their order.
QVariantList typedValues(const LedgerJournalRow& row) {
    QVariantList values{1,
                        row.number,
                        row.id,
                        row.sourceTable,
                        row.sourceId,
                        row.account.key,
                        row.account.label,
                        row.account.kind,
                        row.account.unit,
                        row.delta,
                        row.action,
                        row.description,
                        row.operationId,
                        row.actorUserId,
                        optionalText(row.happenedAt),
                        optionalText(row.createdAt),
                        optionalText(row.clientHappenedAt),
                        row.checkpoint ? 1 : 0,
                        LedgerJournalCache::encode(row.snapshot.map()),
                        1};
    for (QString LedgerSnapshotFields::*field : LedgerSnapshotFields::kAll) values.append(row.snapshot.fields().*field);
    return values;
}

// Same text, SQL NULL apart from empty.
bool sameText(QByteArrayView a, QByteArrayView b) { return a.isNull() == b.isNull() && a == b; }

// Converts each distinct text of the columns that repeat across rows (tables,
// kinds, units, actions, actors, descriptions) once; the rows share it. A
// column's previous text is tried before the hash: most columns keep their
// text from one row to the next.
class RepeatedTexts {
public:
    explicit RepeatedTexts(int columns) : m_last(columns) {}

    QString text(const DbRowView& view, int column) {
        const QByteArrayView utf8 = view.utf8(column);
        if (utf8.isNull()) return QString();
        Held& last = m_last[column];
        if (sameText(utf8, last.utf8)) return last.text;
        auto it = m_texts.constFind(QByteArray::fromRawData(utf8.data(), utf8.size()));
        if (it == m_texts.constEnd()) it = m_texts.insert(utf8.toByteArray(), QString::fromUtf8(utf8));
        last = {it.key(), *it};
        return *it;
    }

private:
    struct Held {
        QByteArray utf8;
        QString text;
    };
    QHash<QByteArray, QString> m_texts;
    std::vector<Held> m_last;
};

// The account columns. The key is looked up once; its label nearly always
// stays the same from row to row, so each key keeps its latest label.
class RepeatedAccounts {
public:
    LedgerAccount account(const DbRowView& view, RepeatedTexts& texts) {
        const QByteArrayView key = view.utf8(kKey);
        if (key.isNull()) return {QString(), view.text(kLabel), texts.text(view, kKind), texts.text(view, kUnit)};
        auto it = m_labels.find(QByteArray::fromRawData(key.data(), key.size()));
        if (it == m_labels.end()) it = m_labels.insert(key.toByteArray(), {QString::fromUtf8(key), {}, {}});
        Held& held = *it;
        const QByteArrayView label = view.utf8(kLabel);
        if (!sameText(label, held.labelUtf8)) {
            held.labelUtf8 = label.toByteArray();
            held.label = label.isNull() ? QString() : QString::fromUtf8(label);
        }
        return {held.key, held.label, texts.text(view, kKind), texts.text(view, kUnit)};
    }

private:
    static constexpr int kKey = 5, kLabel = 6, kKind = 7, kUnit = 8;

    struct Held {
        QString key;
        QByteArray labelUtf8;
        QString label;
    };
    QHash<QByteArray, Held> m_labels;
};

// Reads typed rows, sharing the texts that repeat.
class TypedRows {
public:
    explicit TypedRows(int columns) : m_texts(columns) {}

    LedgerJournalRow row(const DbRowView& view) {
        LedgerJournalRow row;
        row.number = view.real(1);
        row.id = view.text(2);
        row.sourceTable = m_texts.text(view, 3);
        row.sourceId = view.text(4);
        row.account = m_accounts.account(view, m_texts);
        row.delta = view.real(9);
        row.action = m_texts.text(view, 10);
        row.description = m_texts.text(view, 11);
        row.operationId = view.text(12);
        row.actorUserId = m_texts.text(view, 13);
        row.happenedAt = optionalText(view, 14);
        row.createdAt = optionalText(view, 15);
        row.clientHappenedAt = optionalText(view, 16);
        row.checkpoint = view.integer(17) != 0;
        // The snapshot stays text until someone asks for more than its fields.
        LedgerSnapshotFields fields;
        int column = kFirstField;
        for (QString LedgerSnapshotFields::*field : LedgerSnapshotFields::kAll) {
            // The snapshot's id is nearly always the source id.
            if (field == &LedgerSnapshotFields::id && sameText(view.utf8(column), view.utf8(4)))
                fields.id = row.sourceId;
            else
                fields.*field = view.text(column);
            ++column;
        }
        row.snapshot = LedgerSnapshot::fromJson(view.utf8(18), std::move(fields), m_snapshots);
        return row;
    }

private:
    static constexpr int kFirstField = 20;
    RepeatedTexts m_texts;
    RepeatedAccounts m_accounts;
    LedgerSnapshotPool m_snapshots;
};

} // namespace

const QList<LedgerJournalCache::Column>& LedgerJournalCache::typedColumns() {
    static const QList<Column> columns{
        {"typed", "INTEGER NOT NULL DEFAULT 0"},
        {"number", "REAL"},
        {"ledger_id", "TEXT"},
        {"source_table", "TEXT"},
        {"source_id", "TEXT"},
        {"account_key", "TEXT"},
        {"account_label", "TEXT"},
        {"account_kind", "TEXT"},
        {"unit", "TEXT"},
        {"delta", "REAL"},
        {"action", "TEXT"},
        {"description", "TEXT"},
        {"operation_id", "TEXT"},
        {"actor_user_id", "TEXT"},
        {"happened_at", "TEXT"},
        {"created_at", "TEXT"},
        {"client_happened_at", "TEXT"},
        {"is_checkpoint", "INTEGER"},
        {"snapshot", "TEXT"},
        // Set when the snapshot's fields below are filled (rows typed before they were not).
        {"snapshot_typed", "INTEGER NOT NULL DEFAULT 0"},
        // The snapshot's fields, in the order of LedgerSnapshotFields::kAll.
        {"snapshot_id", "TEXT"},
        {"snapshot_document_id", "TEXT"},
        {"snapshot_invoice_id", "TEXT"},
        {"snapshot_note_invoice_id", "TEXT"},
        {"snapshot_person_name", "TEXT"},
        {"snapshot_device_id", "TEXT"},
        {"snapshot_actor_name", "TEXT"},
        {"snapshot_linked_operation_id", "TEXT"},
        {"snapshot_transfer_id", "TEXT"},
        {"snapshot_warehouse_id", "TEXT"},
        {"snapshot_product_id", "TEXT"},
    };
    return columns;
}

void LedgerJournalCache::prepare(TavlemDatabaseExecutor& db) {
    QStringList columns{QStringLiteral("shop_id TEXT NOT NULL"), QStringLiteral("id TEXT NOT NULL"),
                        QStringLiteral("payload TEXT NOT NULL")};
    for (const Column& column : typedColumns())
        columns << QString::fromLatin1(column.name) + QLatin1Char(' ') + QString::fromLatin1(column.definition);
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2, PRIMARY KEY(shop_id,id))").arg(kTable, columns.join(QLatin1Char(','))));
}

QString LedgerJournalCache::encode(const QVariantMap& row) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact));
}

void LedgerJournalCache::store(TavlemDatabaseExecutor& db, const QString& shopId, const QList<QVariantMap>& rows) {
    QHash<QString, std::pair<QString, bool>> stored;  // id -> payload, every column filled
    const QString sql =
        QStringLiteral("SELECT id,payload,typed=1 AND snapshot_typed=1 AS filled FROM %1 WHERE shop_id=?");
    for (const DbRow& row : db.select(sql.arg(kTable), {shopId}))
        stored.insert(
            row.value(QStringLiteral("id")).toString(),
            {row.value(QStringLiteral("payload")).toString(), row.value(QStringLiteral("filled")).toLongLong() != 0});
    QString placeholders;
    for (qsizetype i = 0; i < typedColumns().size(); ++i) placeholders += QStringLiteral(",?");
    QString updates;
    for (const Column& column : typedColumns())
        updates += QStringLiteral(",%1=excluded.%1").arg(QString::fromLatin1(column.name));
    const QString upsert = QStringLiteral(
                               "INSERT INTO %1(shop_id,id,payload,%2) VALUES(?,?,?%3) "
                               "ON CONFLICT(shop_id,id) DO UPDATE SET payload=excluded.payload%4")
                               .arg(kTable, columnList(), placeholders, updates);
    for (const QVariantMap& row : rows) {
        const QString id = row.value(QStringLiteral("id")).toString();
        const QString payload = encode(row);
        const auto it = stored.constFind(id);
        if (it != stored.constEnd() && it->first == payload && it->second) continue;
        // The columns come from the payload as a later read would decode it.
        db.execute(upsert, QVariantList{shopId, id, payload} +
                               typedValues(LedgerJournalRow::fromMap(MovementEventTime::ledgerMap(payload))));
    }
}

namespace {

// The rows of one range of the key, [from, to), an end open when null.
struct KeyRange {
    QString from;
    QString to;
    qsizetype rows = 0;
};

// Reads the range's rows, in key order, into `out`, which holds exactly as many.
void readRange(TavlemDatabaseExecutor& db, const QString& shopId, const KeyRange& range, std::span<LedgerJournalRow> out) {
    QString where = QStringLiteral("shop_id=?");
    QVariantList args{shopId};
    if (!range.from.isNull()) {
        where += QStringLiteral(" AND id>=?");
        args << range.from;
    }
    if (!range.to.isNull()) {
        where += QStringLiteral(" AND id<?");
        args << range.to;
    }
    // Key order comes from the primary key's index, without a sort.
    const QString sql = QStringLiteral(
                            "SELECT %1, "
                            "CASE WHEN typed=1 AND snapshot_typed=1 THEN NULL ELSE payload END "
                            "FROM %2 WHERE %3 ORDER BY id")
                            .arg(columnList(), LedgerJournalCache::kTable, where);
    TypedRows typed(int(LedgerJournalCache::typedColumns().size()));
    const int payloadColumn = int(LedgerJournalCache::typedColumns().size());
    auto next = out.begin();
    // The rows were counted in this same snapshot: a different count is a fault, not a change.
    const auto miscounted = [] { return StateError(QStringLiteral("the journal cache's rows were miscounted")); };
    db.forEachRow(sql, args, [&](const DbRowView& view) {
        if (next == out.end()) throw miscounted();
        *next++ = view.isNull(payloadColumn)
                      ? typed.row(view)
                      : LedgerJournalRow::fromMap(MovementEventTime::ledgerMap(view.at(payloadColumn)));
    });
    if (next != out.end()) throw miscounted();
}

qsizetype cachedRows(TavlemDatabaseExecutor& db, const QString& shopId) {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE shop_id=?").arg(LedgerJournalCache::kTable),
                        {shopId})
        .value(QStringLiteral("n"))
        .toLongLong();
}

// About as many rows in each of `parts` ranges; each bound is found by
// stepping the key's index on from the one before.
QList<KeyRange> keyRanges(TavlemDatabaseExecutor& db, const QString& shopId, int parts) {
    const qsizetype total = cachedRows(db, shopId);
    parts = int(std::clamp<qsizetype>(parts, 1, std::max<qsizetype>(total, 1)));
    const QString next = QStringLiteral("SELECT id FROM %1 WHERE shop_id=? AND id>=? ORDER BY id LIMIT 1 OFFSET ?")
                             .arg(LedgerJournalCache::kTable);
    QList<KeyRange> ranges;
    KeyRange range;
    qsizetype start = 0;
    for (int part = 1; part < parts; ++part) {
        const qsizetype end = total * part / parts;
        range.rows = end - start;
        range.to = db.selectOne(next, {shopId, range.from.isNull() ? QStringLiteral("") : range.from, range.rows})
                       .value(QStringLiteral("id"))
                       .toString();
        ranges << range;
        range = {range.to, QString(), 0};
        start = end;
    }
    range.rows = total - start;
    ranges << range;
    return ranges;
}

// The list the rows are read into, its `count` rows made and waiting.
QList<LedgerJournalRow> sizedRows(qsizetype count) {
    QList<LedgerJournalRow> rows;
    rows.reserve(count);
    adviseHugePages(rows.data(), size_t(count) * sizeof(LedgerJournalRow));
    rows.resize(count);
    return rows;
}

} // namespace

QList<LedgerJournalRow> LedgerJournalCache::read(TavlemDatabaseExecutor& db, const QString& shopId) {
    QList<LedgerJournalRow> rows = sizedRows(cachedRows(db, shopId));
    readRange(db, shopId, {QString(), QString(), rows.size()}, rows);
    return rows;
}

LedgerJournalParts::LedgerJournalParts(LocalSnapshot& snapshot, const QString& shopId, int parts, PartStep eachPart) {
    const QList<KeyRange> ranges = keyRanges(snapshot.db(), shopId, parts);
    for (const KeyRange& range : ranges) m_count += range.rows;
    m_rows = Block(QTypedArrayData<LedgerJournalRow>::allocate(m_count));
    adviseHugePages(m_rows.data(), size_t(m_count) * sizeof(LedgerJournalRow));
    LedgerJournalRow* next = m_rows.data();
    // Reserved: the parts' addresses below stay put.
    m_parts.reserve(size_t(ranges.size()));
    for (const KeyRange& range : ranges) {
        Part& part = m_parts.emplace_back();
        part.slice = std::span<LedgerJournalRow>(next, size_t(range.rows));
        next += range.rows;
        std::function<void(TavlemDatabaseExecutor&)> read = [shopId, range, &part, eachPart](TavlemDatabaseExecutor& db) {
            std::uninitialized_default_construct(part.slice.begin(), part.slice.end());
            part.made = true;
            readRange(db, shopId, range, part.slice);
            if (eachPart) eachPart(part.slice);
        };
        part.task = std::make_unique<LocalSiblingTask>(snapshot, std::move(read));
    }
}

LedgerJournalParts::~LedgerJournalParts() {
    // Every part is over once its task is gone.
    for (Part& part : m_parts) part.task.reset();
    if (m_taken) return;
    // Not counted in the block, so not destroyed with it.
    for (const Part& part : m_parts)
        if (part.made) std::destroy(part.slice.begin(), part.slice.end());
}

LedgerJournalParts::Rows LedgerJournalParts::take() {
    for (const Part& part : m_parts) part.task->wait();
    // Every row is made now: the block counts them, and the list owns it.
    m_rows.size = m_count;
    m_taken = true;
    return Rows(std::move(m_rows));
}
