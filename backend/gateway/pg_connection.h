#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

// One statement of a pipeline: SQL text with $n placeholders and its text parameters
// (std::nullopt is SQL NULL).
struct PgStatement {
    QByteArray sql;
    QList<std::optional<QByteArray>> params;
};

struct PgError {
    QByteArray sqlState;
    QByteArray message;
    QByteArray detail;
    QByteArray hint;
};

// The rows of one statement, read where libpq keeps them: values are copied only
// when asked for as QByteArray.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* result);

    int rowCount() const;
    int columnCount() const;
    QByteArray columnName(int column) const;
    unsigned columnType(int column) const; // type identifier (oid)
    // These three want a row and a column within the result.
    bool isNull(int row, int column) const;
    // The value's text in libpq's buffer (valid while this result lives) and its length.
    const char* data(int row, int column) const;
    int length(int row, int column) const;

    // Any row and column; outside the result the value is NULL.
    std::optional<QByteArray> value(int row, int column) const;
    QByteArray text(int row, int column) const { return value(row, column).value_or(QByteArray()); }
    int affected = 0;

private:
    bool contains(int row, int column) const;

    std::shared_ptr<pg_result> m_result;
};

// Outcome of running statements: every result, or the first error.
struct PgOutcome {
    QList<PgResult> results;
    std::optional<PgError> error;
    bool ok() const { return !error.has_value(); }
};

// A blocking libpq connection, used by one thread at a time.
class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Throws std::runtime_error with libpq's message when the server cannot be reached.
    // sessionSql runs on every new session, also after a broken connection is reset.
    void open(const QByteArray& conninfo, const QByteArray& sessionSql = {});
    bool isOpen() const { return m_conn != nullptr; }
    pg_conn* raw() const { return m_conn; }

    // Runs the statements in one transaction and one round trip; an error rolls all back.
    // With commit false the transaction stays open for finish() to commit or roll back.
    PgOutcome transaction(const QList<PgStatement>& statements, bool commit = true);
    std::optional<PgError> finish(bool commit);
    // Runs one statement outside an explicit transaction.
    PgOutcome run(const PgStatement& statement);
    // Runs a script of several statements with no parameters.
    std::optional<PgError> runScript(const QByteArray& script);

    QByteArray escapeLiteral(const QByteArray& text) const;

private:
    void reconnectIfBroken();

    void prepareSession();

    pg_conn* m_conn = nullptr;
    QByteArray m_conninfo;
    QByteArray m_sessionSql;
};
