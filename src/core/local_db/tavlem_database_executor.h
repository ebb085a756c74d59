#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

using DbRow = QVariantMap;
using DbRows = QList<QVariantMap>;

// One row of a running query: values as select() gives them, read without a
// map per row. Valid only inside the visit that received it.
class DbRowView {
public:
    DbRowView(sqlite3_stmt* stmt, const QHash<QString, int>& columns) : m_stmt(stmt), m_columns(columns) {}
    // The named column's value; null when the query has no such column.
    QVariant value(const QString& column) const;
    // The value of the query's column at `index` (from 0), for readers that know their column order.
    QVariant at(int index) const;
    // The column at `index` read as the type its reader expects, without a
    // QVariant between (SQLite converts as its column accessors do): SQL NULL
    // reads as a null text and as 0.
    QString text(int index) const;
    // The column's text as SQLite holds it, valid until the next step; null for SQL NULL.
    QByteArrayView utf8(int index) const;
    double real(int index) const;
    qint64 integer(int index) const;
    bool isNull(int index) const;
    // The query's number of columns, and the index of a named one (-1 for none).
    int count() const;
    int indexOf(const QString& column) const;
    // The query's column positions by name.
    const QHash<QString, int>& columns() const { return m_columns; }
    // The same row with its columns named by `columns`: the tables of a join
    // that share column names are read apart.
    DbRowView named(const QHash<QString, int>& columns) const { return DbRowView(m_stmt, columns); }

private:
    sqlite3_stmt* m_stmt;
    const QHash<QString, int>& m_columns;
};

// A running query's row read once into its values, looked up by name like a
// map row but without a map: for rules that ask for the same columns several
// times. Valid only inside the visit that received the view.
class DbRowValues {
public:
    explicit DbRowValues(const DbRowView& row);
    // The named column's value; null when the query has no such column.
    QVariant value(const QString& column) const;

private:
    const DbRowView& m_row;
    QVarLengthArray<QVariant, 16> m_values;
};

// Rows of one query kept as their values after the query ran, for readers
// that read them later: the values of all rows lie in one list, so keeping a
// row makes no allocation of its own.
class DbKeptRows {
public:
    // A kept row, looked up by name like DbRowValues.
    class Row {
    public:
        Row(const DbKeptRows& rows, qsizetype first) : m_rows(rows), m_first(first) {}
        // The named column's value; null when the query has no such column.
        QVariant value(const QString& column) const;

    private:
        const DbKeptRows& m_rows;
        qsizetype m_first;
    };

    // Keeps the values of `row`; every row kept must come from queries of the same columns.
    void add(const DbRowView& row);
    // Keeps the rows of `more` after these, as add() would have.
    void append(DbKeptRows more);
    qsizetype size() const { return m_width == 0 ? 0 : m_values.size() / m_width; }
    Row at(qsizetype index) const { return Row(*this, index * m_width); }

private:
    QHash<QString, int> m_columns;
    int m_width = 0;
    QList<QVariant> m_values;
};

// Raw SQL over the one SQLite connection. Statements run synchronously on the
// calling thread, one at a time; prepared statements are cached per SQL text.
// A null QVariant is SQL NULL; rows come back as column -> value maps
// (INTEGER as qint64, REAL as double, TEXT as QString, BLOB as QByteArray).
class TavlemDatabaseExecutor {
public:
    explicit TavlemDatabaseExecutor(sqlite3* connection);
    ~TavlemDatabaseExecutor();
    TavlemDatabaseExecutor(const TavlemDatabaseExecutor&) = delete;
    TavlemDatabaseExecutor& operator=(const TavlemDatabaseExecutor&) = delete;

    // Runs one statement (several when separated by ';' and no arguments are given).
    // Rejects date-time, map and list arguments: times travel as ISO-8601 text.
    void execute(const QString& sql, const QVariantList& args = {}) { executeArgs(sql, Args(args)); }
    // Runs one query. Date-time arguments bind as whole Unix seconds.
    DbRows select(const QString& sql, const QVariantList& args = {}) { return selectArgs(sql, Args(args)); }
    // First row of a query, or an empty map.
    DbRow selectOne(const QString& sql, const QVariantList& args = {}) { return selectOneArgs(sql, Args(args)); }
    // Runs one query and hands each row to `visit` as it is stepped (long reads).
    void forEachRow(const QString& sql, const QVariantList& args, const std::function<void(const DbRowView&)>& visit) {
        forEachRowArgs(sql, Args(args), visit);
    }
    // The same with the arguments written at the call: they are read where
    // they stand, with no list built (a bulk write would build one per row).
    void execute(const QString& sql, std::initializer_list<QVariant> args) { executeArgs(sql, Args(args)); }
    DbRows select(const QString& sql, std::initializer_list<QVariant> args) { return selectArgs(sql, Args(args)); }
    DbRow selectOne(const QString& sql, std::initializer_list<QVariant> args) { return selectOneArgs(sql, Args(args)); }
    void forEachRow(const QString& sql, std::initializer_list<QVariant> args,
                    const std::function<void(const DbRowView&)>& visit) {
        forEachRowArgs(sql, Args(args), visit);
    }

    // Runs `action` in one transaction; nested calls become savepoints. The
    // action must not wait on the event loop: it runs to its end before commit.
    template <class F>
    auto transaction(F&& action) -> std::invoke_result_t<F> {
        begin();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                std::forward<F>(action)();
                commit();
            } else {
                auto result = std::forward<F>(action)();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // A transaction whose commit does not wait for the disk, for writes a
    // power cut may take without harm (rows pulled from the server again,
    // upload marks). The write-ahead log keeps commits in order, so the next
    // commit that waits makes these durable too. Inside an outer transaction
    // it is an ordinary savepoint.
    template <class F>
    auto transactionWithoutDiskWait(F&& action) -> std::invoke_result_t<F> {
        const int level = m_depth > 0 ? 0 : synchronousLevel();
        if (level <= 1) return transaction(std::forward<F>(action));
        setSynchronousLevel(1);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                transaction(std::forward<F>(action));
                setSynchronousLevel(level);
            } else {
                auto result = transaction(std::forward<F>(action));
                setSynchronousLevel(level);
                return result;
            }
        } catch (...) {
            setSynchronousLevel(level);
            throw;
        }
    }

    // A transaction held by scope, for writers that run several steps: rolled
    // back on destruction unless commit() ran (a savepoint when nested).
    class Transaction {
    public:
        explicit Transaction(TavlemDatabaseExecutor& database) : m_database(database) { m_database.begin(); }
        ~Transaction() {
            if (!m_done) m_database.rollback();
        }
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit() {
            m_database.commit();
            m_done = true;
        }

    private:
        TavlemDatabaseExecutor& m_database;
        bool m_done = false;
    };

    bool inTransaction() const { return m_depth > 0; }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    qint64 lastInsertRowId() const;

    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

private:
    enum class BindMode { Execute, Select };
    using Args = std::span<const QVariant>;

    void executeArgs(const QString& sql, Args args);
    DbRows selectArgs(const QString& sql, Args args);
    DbRow selectOneArgs(const QString& sql, Args args);
    void forEachRowArgs(const QString& sql, Args args, const std::function<void(const DbRowView&)>& visit);

    sqlite3_stmt* prepared(const QString& sql, bool* cached, QString* tail);
    void bindAll(sqlite3_stmt* stmt, Args args, BindMode mode, const QString& sql);
    // `visit` (none for a statement without rows) sees each row with the positions of its columns.
    using RowVisit = std::function<void(sqlite3_stmt*, const QHash<QString, int>&)>;
    void runStatement(const QString& sql, Args args, BindMode mode, const RowVisit* visit);
    [[noreturn]] void fail(const QString& sql, int code) const;
    int synchronousLevel();
    void setSynchronousLevel(int level);
    void begin();
    void commit();
    void rollback();

    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_cache;
    int m_depth = 0;
};
