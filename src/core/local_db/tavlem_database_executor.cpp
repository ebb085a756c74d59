#include "local_db/tavlem_database_executor.h"

#include "errors/tavlem_error.h"

#include <sqlite3.h>
#include <QDateTime>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

TavlemDatabaseExecutor::TavlemDatabaseExecutor(sqlite3* connection) : m_db(connection) {}

TavlemDatabaseExecutor::~TavlemDatabaseExecutor() { close(); }

void TavlemDatabaseExecutor::close() {
    for (auto* stmt : std::as_const(m_cache)) sqlite3_finalize(stmt);
    m_cache.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_depth = 0;
}

void TavlemDatabaseExecutor::fail(const QString& sql, int code) const {
    const QString engine = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database is closed");
    Q_UNUSED(sql);
    throw DatabaseError(QStringLiteral("SqliteException(%1): %2").arg(code).arg(engine), code);
}

sqlite3_stmt* TavlemDatabaseExecutor::prepared(const QString& sql, bool* cached, QString* tail) {
    if (!m_db) throw StateError(QStringLiteral("TavlemLocalDatabase is not initialized yet."));
    tail->clear();
    if (auto it = m_cache.constFind(sql); it != m_cache.constEnd()) {
        *cached = true;
        return it.value();
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    const int rc =
        sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &rest);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(sql, rc);
    }
    const QString remaining = rest ? QString::fromUtf8(rest).trimmed() : QString();
    // PRAGMA programs are built from the schema at prepare time and are not
    // re-prepared when it changes, so a cached one would answer stale columns.
    const bool pragma = sql.trimmed().startsWith(QLatin1String("PRAGMA"), Qt::CaseInsensitive);
    if (remaining.isEmpty() && stmt && !pragma) {
        m_cache.insert(sql, stmt);
        *cached = true;
    } else {
        *cached = false;
        *tail = remaining;
    }
    return stmt;
}

namespace {
// The bound texts of the statements running on this thread, one buffer per
// statement nested in another's rows (each keeps its capacity for the next).
thread_local std::vector<QByteArray> t_boundTexts;
thread_local size_t t_running = 0;
} // namespace

void TavlemDatabaseExecutor::bindAll(sqlite3_stmt* stmt, Args args, BindMode mode, const QString& sql) {
    // Every text's UTF-8 in one buffer, sized once (its place must not move
    // while bound), that SQLite reads in place until the statement is reset
    // instead of copying each.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    qsizetype space = 0;
    for (const QVariant& v : args)
        if (v.typeId() == QMetaType::QString)
            space += utf8.requiredSpace(static_cast<const QString*>(v.constData())->size());
    if (t_boundTexts.size() < t_running) t_boundTexts.resize(t_running);
    QByteArray& texts = t_boundTexts[t_running - 1];
    texts.resize(space);
    char* next = texts.data();
    for (int i = 0; i < int(args.size()); ++i) {
        const QVariant& v = args[size_t(i)];
        const int pos = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, pos);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, pos, v.toBool() ? 1 : 0);
                break;
            // The common integers are read in place, not through a conversion.
            case QMetaType::Int:
                rc = sqlite3_bind_int64(stmt, pos, *static_cast<const int*>(v.constData()));
                break;
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(stmt, pos, *static_cast<const qlonglong*>(v.constData()));
                break;
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                rc = sqlite3_bind_int64(stmt, pos, v.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                const qulonglong u = v.toULongLong();
                if (u > qulonglong(std::numeric_limits<qint64>::max()))
                    throw InvalidArgumentError(
                        QStringLiteral("Invalid argument at position %1: integer out of range").arg(i));
                rc = sqlite3_bind_int64(stmt, pos, qint64(u));
                break;
            }
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, pos, *static_cast<const double*>(v.constData()));
                break;
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, pos, v.toDouble());
                break;
            case QMetaType::QString: {
                char* const end = utf8.appendToBuffer(next, *static_cast<const QString*>(v.constData()));
                rc = sqlite3_bind_text(stmt, pos, next, int(end - next), SQLITE_STATIC);
                next = end;
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob(stmt, pos, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDateTime:
                if (mode == BindMode::Select) {
                    rc = sqlite3_bind_int64(stmt, pos, v.toDateTime().toSecsSinceEpoch());
                    break;
                }
                [[fallthrough]];
            default:
                if (mode == BindMode::Execute)
                    throw InvalidArgumentError(QStringLiteral("Invalid argument at position %1: unsupported type %2")
                                                   .arg(i)
                                                   .arg(QString::fromLatin1(v.typeName())));
                {
                    const QByteArray text = v.toString().toUtf8();
                    rc = sqlite3_bind_text(stmt, pos, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                }
            }
        }
        if (rc != SQLITE_OK) fail(sql, rc);
    }
    // A cached statement keeps its last values after a reset: parameters this
    // call leaves out are bound to NULL here rather than every binding cleared
    // after each run.
    for (int pos = int(args.size()) + 1, count = sqlite3_bind_parameter_count(stmt); pos <= count; ++pos)
        if (const int rc = sqlite3_bind_null(stmt, pos); rc != SQLITE_OK) fail(sql, rc);
}

static QVariant columnValue(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                                          sqlite3_column_bytes(stmt, col)));
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, col)), sqlite3_column_bytes(stmt, col)));
    default:
        return QVariant();
    }
}

namespace {
// Positions by name for row views, and what builds row maps fast: the names
// in map order (each row is appended, never searched) and, per column, the
// last text read, handed out again while the column repeats (a shop id, a
// type, a category) instead of decoding and storing one copy per row.
struct StatementColumns {
    QHash<QString, int> byName;
    std::vector<std::pair<QString, int>> ordered;
    struct LastText {
        std::string utf8;
        QVariant value;
    };
    std::vector<LastText> lastText;

    explicit StatementColumns(sqlite3_stmt* stmt) {
        const int n = sqlite3_column_count(stmt);
        // Of two equal names the later column wins, as in a map row.
        for (int c = 0; c < n; ++c) byName.insert(QString::fromUtf8(sqlite3_column_name(stmt, c)), c);
        ordered.reserve(byName.size());
        for (auto it = byName.cbegin(); it != byName.cend(); ++it) ordered.emplace_back(it.key(), it.value());
        std::sort(ordered.begin(), ordered.end());
        lastText.resize(n);
    }

    QVariant value(sqlite3_stmt* stmt, int col) {
        if (sqlite3_column_type(stmt, col) != SQLITE_TEXT) return columnValue(stmt, col);
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        const auto size = size_t(sqlite3_column_bytes(stmt, col));
        LastText& last = lastText[size_t(col)];
        if (last.value.isValid() && last.utf8.size() == size && std::memcmp(last.utf8.data(), text, size) == 0)
            return last.value;
        last.utf8.assign(text, size);
        last.value = QVariant(QString::fromUtf8(text, qsizetype(size)));
        return last.value;
    }

    DbRow row(sqlite3_stmt* stmt) {
        std::map<QString, QVariant> row;
        for (const auto& [name, col] : ordered) row.emplace_hint(row.end(), name, value(stmt, col));
        return DbRow(std::move(row));
    }
};

// The columns of the statement whose rows this thread is visiting (statements
// may run inside a visit: each restores the one it interrupted).
thread_local StatementColumns* t_visited = nullptr;
} // namespace

void TavlemDatabaseExecutor::runStatement(const QString& sql, Args args, BindMode mode, const RowVisit* visit) {
    QString current = sql;
    bool first = true;
    // This statement's bound texts stay in their buffer until it is reset, past
    // any statement run within its rows.
    ++t_running;
    struct Leave {
        ~Leave() { --t_running; }
    } leave;
    while (!current.isEmpty()) {
        bool cached = false;
        QString tail;
        sqlite3_stmt* stmt = prepared(current, &cached, &tail);
        if (!stmt) { // only white space or a comment
            current = tail;
            continue;
        }
        struct Cleanup {
            sqlite3_stmt* stmt;
            bool cached;
            ~Cleanup() {
                if (cached) {
                    sqlite3_reset(stmt);
                } else {
                    sqlite3_finalize(stmt);
                }
            }
        } cleanup{stmt, cached};
        // Refuse before anything runs, so a statement list with arguments never half-applies.
        if (!args.empty() && !tail.isEmpty())
            throw InvalidArgumentError(QStringLiteral("Arguments need a single statement"));
        if (first) bindAll(stmt, args, mode, current);
        first = false;

        int rc;
        std::optional<StatementColumns> columns;
        if (visit) columns.emplace(stmt);
        StatementColumns* const interrupted = std::exchange(t_visited, columns ? &*columns : nullptr);
        struct Restore {
            StatementColumns* previous;
            ~Restore() { t_visited = previous; }
        } restore{interrupted};
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            if (visit) (*visit)(stmt, columns->byName);
        if (rc != SQLITE_DONE) fail(current, rc);
        current = tail;
    }
}

void TavlemDatabaseExecutor::executeArgs(const QString& sql, Args args) {
    runStatement(sql, args, BindMode::Execute, nullptr);
}

DbRows TavlemDatabaseExecutor::selectArgs(const QString& sql, Args args) {
    DbRows rows;
    const RowVisit visit = [&rows](sqlite3_stmt* stmt, const QHash<QString, int>&) {
        rows.append(t_visited->row(stmt));
    };
    runStatement(sql, args, BindMode::Select, &visit);
    return rows;
}

void TavlemDatabaseExecutor::forEachRowArgs(const QString& sql, Args args,
                                            const std::function<void(const DbRowView&)>& visit) {
    const RowVisit each = [&visit](sqlite3_stmt* stmt, const QHash<QString, int>& columns) {
        visit(DbRowView(stmt, columns));
    };
    runStatement(sql, args, BindMode::Select, &each);
}

QVariant DbRowView::value(const QString& column) const {
    const auto it = m_columns.constFind(column);
    return it == m_columns.constEnd() ? QVariant() : columnValue(m_stmt, it.value());
}

QVariant DbRowView::at(int index) const { return columnValue(m_stmt, index); }

QString DbRowView::text(int index) const {
    const QByteArrayView bytes = utf8(index);
    return bytes.isNull() ? QString() : QString::fromUtf8(bytes);
}

QByteArrayView DbRowView::utf8(int index) const {
    // The column's value is fetched once and asked for its text and length:
    // each sqlite3_column_* call fetches it again. The value is only read here,
    // on the statement's thread, as sqlite3_column_text would read it.
    sqlite3_value* value = sqlite3_column_value(m_stmt, index);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? QByteArrayView(text, sqlite3_value_bytes(value)) : QByteArrayView();
}

double DbRowView::real(int index) const { return sqlite3_column_double(m_stmt, index); }

qint64 DbRowView::integer(int index) const { return sqlite3_column_int64(m_stmt, index); }

bool DbRowView::isNull(int index) const { return sqlite3_column_type(m_stmt, index) == SQLITE_NULL; }

int DbRowView::count() const { return sqlite3_column_count(m_stmt); }

int DbRowView::indexOf(const QString& column) const { return m_columns.value(column, -1); }

DbRowValues::DbRowValues(const DbRowView& row) : m_row(row) {
    const int count = row.count();
    m_values.reserve(count);
    for (int index = 0; index < count; ++index) m_values.append(row.at(index));
}

QVariant DbRowValues::value(const QString& column) const {
    const int index = m_row.indexOf(column);
    return index < 0 ? QVariant() : m_values.at(index);
}

void DbKeptRows::add(const DbRowView& row) {
    if (m_width == 0) {
        m_columns = row.columns();
        m_width = row.count();
    }
    Q_ASSERT(row.count() == m_width);
    for (int index = 0; index < m_width; ++index) m_values.append(row.at(index));
}

void DbKeptRows::append(DbKeptRows more) {
    if (m_width == 0) {
        *this = std::move(more);
        return;
    }
    Q_ASSERT(more.m_width == 0 || more.m_width == m_width);
    m_values.append(std::move(more.m_values));
}

QVariant DbKeptRows::Row::value(const QString& column) const {
    const int index = m_rows.m_columns.value(column, -1);
    return index < 0 ? QVariant() : m_rows.m_values.at(m_first + index);
}

DbRow TavlemDatabaseExecutor::selectOneArgs(const QString& sql, Args args) {
    const DbRows rows = selectArgs(sql, args);
    return rows.isEmpty() ? DbRow() : rows.first();
}

int TavlemDatabaseExecutor::synchronousLevel() {
    return int(selectOne(QStringLiteral("PRAGMA synchronous")).value(QStringLiteral("synchronous")).toLongLong());
}

void TavlemDatabaseExecutor::setSynchronousLevel(int level) {
    execute(QStringLiteral("PRAGMA synchronous = %1").arg(level));
}

int TavlemDatabaseExecutor::changes() const { return m_db ? sqlite3_changes(m_db) : 0; }

qint64 TavlemDatabaseExecutor::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

void TavlemDatabaseExecutor::begin() {
    if (m_depth == 0)
        execute(QStringLiteral("BEGIN IMMEDIATE"));
    else
        execute(QStringLiteral("SAVEPOINT tavlem_sp_%1").arg(m_depth));
    ++m_depth;
}

void TavlemDatabaseExecutor::commit() {
    --m_depth;
    try {
        if (m_depth == 0)
            execute(QStringLiteral("COMMIT"));
        else
            execute(QStringLiteral("RELEASE tavlem_sp_%1").arg(m_depth));
    } catch (...) {
        ++m_depth; // the caller's rollback unwinds this level
        throw;
    }
}

void TavlemDatabaseExecutor::rollback() {
    --m_depth;
    if (!m_db) return;
    // A failed rollback (SQLite may already have ended the transaction) must
    // not hide the error that caused it.
    if (m_depth == 0) {
        if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const QByteArray sp = QStringLiteral("ROLLBACK TO tavlem_sp_%1; RELEASE tavlem_sp_%1").arg(m_depth).toUtf8();
        sqlite3_exec(m_db, sp.constData(), nullptr, nullptr, nullptr);
    }
}
