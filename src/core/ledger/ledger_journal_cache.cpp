#include "ledger/ledger_journal_cache.h"

#include "errors/tavlem_error.h"
#include "models/movement_event_time.h"
#include "utils/huge_pages.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

QString columnList() {
    QStringList names;
    for (const LedgerJournalTable::Column& column : LedgerJournalTable::typedColumns())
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
// stays the same from row to row, so each key keeps its latest label. The
// previous row's account is tried before the hash: an operation's rows, next
// to each other in key order, often move the same account.
class RepeatedAccounts {
public:
    LedgerAccount account(const DbRowView& view, RepeatedTexts& texts) {
        const QByteArrayView key = view.utf8(kKey);
        if (key.isNull()) return {QString(), view.text(kLabel), texts.text(view, kKind), texts.text(view, kUnit)};
        // Still in place: nothing was inserted since it was found.
        if (!m_last || !sameText(key, m_lastKey)) {
            auto it = m_labels.find(QByteArray::fromRawData(key.data(), key.size()));
            if (it == m_labels.end()) it = m_labels.insert(key.toByteArray(), {QString::fromUtf8(key), {}, {}});
            m_last = &*it;
            m_lastKey = it.key();
        }
        Held& held = *m_last;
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
    Held* m_last = nullptr;
    QByteArray m_lastKey;
};

// One column's previous text, beside a copy of its bytes when they are short:
// where the text repeats from one row to the next (an operation's id, time or
// person on each of its rows) it is converted once for the run.
class RepeatedColumn {
public:
    QString text(QByteArrayView utf8) {
        if (utf8.isNull()) return QString();
        if (m_size == utf8.size() && std::memcmp(m_bytes.data(), utf8.data(), size_t(m_size)) == 0) return m_text;
        m_text = QString::fromUtf8(utf8);
        m_size = utf8.size() <= qsizetype(m_bytes.size()) ? utf8.size() : -1;
        if (m_size > 0) std::memcpy(m_bytes.data(), utf8.data(), size_t(m_size));
        return m_text;
    }
    std::optional<QString> optionalText(QByteArrayView utf8) {
        if (utf8.isNull()) return std::nullopt;
        return text(utf8);
    }

private:
    std::array<char, 64> m_bytes;
    qsizetype m_size = -1; // none kept
    QString m_text;
};

// Reads typed rows, sharing the texts that repeat.
class TypedRows {
public:
    explicit TypedRows(int columns) : m_texts(columns), m_columns(size_t(columns)) {}

    LedgerJournalRow row(const DbRowView& view) {
        LedgerJournalRow row;
        row.number = view.real(1);
        row.id = view.text(2);
        row.sourceTable = m_texts.text(view, 3);
        const QByteArrayView sourceId = view.utf8(4);
        row.sourceId = repeated(4, sourceId);
        row.account = m_accounts.account(view, m_texts);
        row.delta = view.real(9);
        row.action = m_texts.text(view, 10);
        row.description = m_texts.text(view, 11);
        row.operationId = repeated(12, view.utf8(12));
        row.actorUserId = m_texts.text(view, 13);
        for (const auto& [time, column] :
             {std::pair{&LedgerJournalRow::happenedAt, 14}, std::pair{&LedgerJournalRow::createdAt, 15},
              std::pair{&LedgerJournalRow::clientHappenedAt, 16}})
            row.*time = m_columns[size_t(column)].optionalText(view.utf8(column));
        row.checkpoint = view.integer(17) != 0;
        // The snapshot stays text until someone asks for more than its fields.
        LedgerSnapshotFields fields;
        int column = kFirstField;
        for (QString LedgerSnapshotFields::*field : LedgerSnapshotFields::kAll) {
            const QByteArrayView utf8 = view.utf8(column);
            // The snapshot's id is nearly always the source id.
            if (field == &LedgerSnapshotFields::id && sameText(utf8, sourceId))
                fields.id = row.sourceId;
            else
                fields.*field = repeated(column, utf8);
            ++column;
        }
        row.snapshot = LedgerSnapshot::fromJson(view.utf8(18), std::move(fields), m_snapshots);
        return row;
    }

private:
    static constexpr int kFirstField = 20;

    QString repeated(int column, QByteArrayView utf8) { return m_columns[size_t(column)].text(utf8); }

    RepeatedTexts m_texts;
    RepeatedAccounts m_accounts;
    std::vector<RepeatedColumn> m_columns;
    LedgerSnapshotPool m_snapshots;
};

} // namespace

QString LedgerJournalCache::encode(const QVariantMap& row) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact));
}

void LedgerJournalCache::store(TavlemDatabaseExecutor& db, const QString& shopId, const QList<QVariantMap>& rows) {
    QHash<QString, std::pair<QString, bool>> stored; // id -> payload, every column filled
    const QString sql =
        QStringLiteral("SELECT id,payload,typed=1 AND snapshot_typed=1 AS filled FROM %1 WHERE shop_id=?");
    for (const DbRow& row : db.select(sql.arg(LedgerJournalTable::kName), {shopId}))
        stored.insert(
            row.value(QStringLiteral("id")).toString(),
            {row.value(QStringLiteral("payload")).toString(), row.value(QStringLiteral("filled")).toLongLong() != 0});
    QString placeholders;
    for (qsizetype i = 0; i < LedgerJournalTable::typedColumns().size(); ++i) placeholders += QStringLiteral(",?");
    QString updates;
    for (const LedgerJournalTable::Column& column : LedgerJournalTable::typedColumns())
        updates += QStringLiteral(",%1=excluded.%1").arg(QString::fromLatin1(column.name));
    const QString upsert = QStringLiteral(
                               "INSERT INTO %1(shop_id,id,payload,%2) VALUES(?,?,?%3) "
                               "ON CONFLICT(shop_id,id) DO UPDATE SET payload=excluded.payload%4")
                               .arg(LedgerJournalTable::kName, columnList(), placeholders, updates);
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

// A stretch of the shop's rows in key order: `rows` rows after the first `skipped`.
struct KeyStretch {
    qsizetype skipped = 0;
    qsizetype rows = 0;
};

// Makes the stretch's rows, in key order, in the raw memory `out`, which has
// room for exactly as many; `made` counts the rows made there so far. Each is
// made in its place, not made empty and then assigned.
void readStretch(TavlemDatabaseExecutor& db, const QString& shopId, const KeyStretch& stretch,
                 std::span<LedgerJournalRow> out, qsizetype& made) {
    // Key order comes from the primary key's index, without a sort. The rows
    // skipped are stepped over in the index alone: none of them is looked up
    // in the table.
    static const QString sql = QStringLiteral(
                                   "SELECT %1, "
                                   "CASE WHEN typed=1 AND snapshot_typed=1 THEN NULL ELSE payload END "
                                   "FROM %2 WHERE shop_id=? ORDER BY id LIMIT ? OFFSET ?")
                                   .arg(columnList(), LedgerJournalTable::kName);
    TypedRows typed(int(LedgerJournalTable::typedColumns().size()));
    const int payloadColumn = int(LedgerJournalTable::typedColumns().size());
    // The rows were counted in this same snapshot: a different count is a fault, not a change.
    const auto miscounted = [] { return StateError(QStringLiteral("the journal cache's rows were miscounted")); };
    db.forEachRow(sql, {shopId, stretch.rows, stretch.skipped}, [&](const DbRowView& view) {
        if (made == qsizetype(out.size())) throw miscounted();
        void* place = &out[size_t(made)];
        if (view.isNull(payloadColumn))
            ::new (place) LedgerJournalRow(typed.row(view));
        else
            ::new (place)
                LedgerJournalRow(LedgerJournalRow::fromMap(MovementEventTime::ledgerMap(view.at(payloadColumn))));
        ++made;
    });
    if (made != qsizetype(out.size())) throw miscounted();
}

// A file that caches one shop, the usual till's, is counted from the table's
// pages (SQLite counts a whole table without stepping its rows); stepping the
// shop's stretch of the key costs several times as much.
qsizetype cachedRows(TavlemDatabaseExecutor& db, const QString& shopId) {
    static const QString sql = QStringLiteral(
                                   "SELECT CASE WHEN (SELECT MIN(shop_id) FROM %1)=?1 AND "
                                   "(SELECT MAX(shop_id) FROM %1)=?1 THEN (SELECT COUNT(*) FROM %1) "
                                   "ELSE (SELECT COUNT(*) FROM %1 WHERE shop_id=?1) END AS n")
                                   .arg(LedgerJournalTable::kName);
    return db.selectOne(sql, {shopId}).value(QStringLiteral("n")).toLongLong();
}

// About as many rows in each of `parts` stretches. Each part finds its own
// start, so no bound is looked for before the parts begin.
QList<KeyStretch> keyStretches(TavlemDatabaseExecutor& db, const QString& shopId, int parts) {
    const qsizetype total = cachedRows(db, shopId);
    parts = int(std::clamp<qsizetype>(parts, 1, std::max<qsizetype>(total, 1)));
    QList<KeyStretch> stretches;
    qsizetype start = 0;
    for (int part = 1; part <= parts; ++part) {
        const qsizetype end = total * part / parts;
        stretches.append({start, end - start});
        start = end;
    }
    return stretches;
}

} // namespace

QList<LedgerJournalRow> LedgerJournalCache::read(TavlemDatabaseExecutor& db, const QString& shopId) {
    // One part, read here on the caller's connection.
    LocalSnapshot alone(db, {}, *QThreadPool::globalInstance());
    return LedgerJournalParts(alone, shopId, 1).take();
}

LedgerJournalParts::LedgerJournalParts(LocalSnapshot& snapshot, const QString& shopId, int parts, PartStep eachPart) {
    const QList<KeyStretch> stretches = keyStretches(snapshot.db(), shopId, parts);
    for (const KeyStretch& stretch : stretches) m_count += stretch.rows;
    m_rows = Block(QTypedArrayData<LedgerJournalRow>::allocate(m_count));
    adviseHugePages(m_rows.data(), size_t(m_count) * sizeof(LedgerJournalRow));
    LedgerJournalRow* next = m_rows.data();
    // Reserved: the parts' addresses below stay put.
    m_parts.reserve(size_t(stretches.size()));
    for (const KeyStretch& stretch : stretches) {
        Part& part = m_parts.emplace_back();
        part.slice = std::span<LedgerJournalRow>(next, size_t(stretch.rows));
        next += stretch.rows;
        std::function<void(TavlemDatabaseExecutor&)> read = [shopId, stretch, &part,
                                                             eachPart](TavlemDatabaseExecutor& db) {
            readStretch(db, shopId, stretch, part.slice, part.made);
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
    for (const Part& part : m_parts) std::destroy_n(part.slice.begin(), part.made);
}

LedgerJournalParts::Rows LedgerJournalParts::take() {
    for (const Part& part : m_parts) part.task->wait();
    // Every row is made now: the block counts them, and the list owns it.
    m_rows.size = m_count;
    m_taken = true;
    return Rows(std::move(m_rows));
}
