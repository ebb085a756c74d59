/*
 * Wraps one libpq connection and its results. Statements go out singly through run(), as a
 * pipelined transaction through transaction(), or as plain script text through runScript(); each
 * of these first revives a broken connection. Failures of statements come back as PgError values,
 * while open() throws. A transaction() called without commit stays open on the session until
 * finish() ends it, so both must use the same connection with no other transaction between them.
 */
#include "pg_connection.h"

#include <libpq-fe.h>
#include <stdexcept>
#include <vector>

// Takes ownership: PQclear runs when the last holder lets go, so the caller must not clear the
// result too. Commands without a row count give an empty text here, which becomes 0.
PgResult::PgResult(pg_result* result) : m_result(result, PQclear) {
    affected = QByteArray(PQcmdTuples(result)).toInt();
}

int PgResult::rowCount() const { return m_result ? PQntuples(m_result.get()) : 0; }

int PgResult::columnCount() const { return m_result ? PQnfields(m_result.get()) : 0; }

QByteArray PgResult::columnName(int column) const { return QByteArray(PQfname(m_result.get(), column)); }

unsigned PgResult::columnType(int column) const { return PQftype(m_result.get(), column); }

// The raw accessors below do not check their indexes; value() does so through this.
bool PgResult::contains(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

bool PgResult::isNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column); }

const char* PgResult::data(int row, int column) const { return PQgetvalue(m_result.get(), row, column); }

int PgResult::length(int row, int column) const { return PQgetlength(m_result.get(), row, column); }

// SQL NULL and a position outside the result both give nullopt, while an empty text gives an empty
// array.
std::optional<QByteArray> PgResult::value(int row, int column) const {
    if (!contains(row, column) || isNull(row, column)) return std::nullopt;
    return QByteArray(data(row, column), length(row, column));
}

// Times come out in UTC and in ISO form, which the JSON writer relies on; a reset
// connection is a new session and needs them again.
void PgConnection::prepareSession() {
    // Replaces libpq's default processor, which prints notices to stderr.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(m_conn, "SET TIME ZONE 'UTC'; SET DateStyle = 'ISO, MDY'"));
    if (!m_sessionSql.isEmpty()) PQclear(PQexec(m_conn, m_sessionSql.constData()));
}

PgConnection::~PgConnection() {
    if (m_conn) PQfinish(m_conn);
}

void PgConnection::open(const QByteArray& conninfo, const QByteArray& sessionSql) {
    m_conninfo = conninfo;
    m_sessionSql = sessionSql;
    // The new connection is made before the old one is closed, so a failed attempt leaves the old
    // one in place.
    PGconn* conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied first, because the message text belongs to the connection that PQfinish frees.
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error(message);
    }
    if (m_conn) PQfinish(m_conn);
    m_conn = conn;
    prepareSession();
}

// Does not report a failed reset; the next statement then fails and carries the error. On a
// healthy connection it returns at once and leaves an open transaction alone.
void PgConnection::reconnectIfBroken() {
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK) return;
    if (m_conn) {
        PQreset(m_conn);
        if (PQstatus(m_conn) == CONNECTION_OK) prepareSession();
    }
}

static PgError errorOf(const PGresult* res, PGconn* conn) {
    PgError error;
    if (res) {
        error.sqlState = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        error.message = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
        error.detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
        error.hint = PQresultErrorField(res, PG_DIAG_MESSAGE_HINT);
    }
    // Without a result, as when the server has gone away, the text comes from the connection, and
    // the state becomes 08006, PostgreSQL's connection_failure, so that callers always find a
    // code.
    if (error.message.isEmpty()) error.message = QByteArray(PQerrorMessage(conn)).trimmed();
    if (error.sqlState.isEmpty()) error.sqlState = "08006";
    return error;
}

static bool sendStatement(PGconn* conn, const PgStatement& statement) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(statement.params.size());
    for (const auto& p : statement.params) {
        // A null pointer sends SQL NULL, whereas an empty array still points to a terminated empty
        // string. The pointers borrow from the statement, which has to outlive the call.
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    return PQsendQueryParams(conn, statement.sql.constData(), int(values.size()), nullptr, values.data(),
                             lengths.data(), nullptr, 0) == 1;
}

// Sends everything in one pipeline, so BEGIN, the statements and COMMIT cost one round trip. After
// a failure the server skips the rest up to the synchronisation point, and the outcome holds only
// the error.
PgOutcome PgConnection::transaction(const QList<PgStatement>& statements, bool commit) {
    reconnectIfBroken();
    PgOutcome outcome;
    if (!PQenterPipelineMode(m_conn)) {
        outcome.error = errorOf(nullptr, m_conn);
        return outcome;
    }
    QList<PgStatement> all;
    all.reserve(statements.size() + 2);
    all.append(PgStatement{"BEGIN", {}});
    all.append(statements);
    if (commit) all.append(PgStatement{"COMMIT", {}});
    bool sent = true;
    for (const auto& s : all) sent = sent && sendStatement(m_conn, s);
    sent = sent && PQpipelineSync(m_conn) == 1;
    if (!sent) {
        outcome.error = errorOf(nullptr, m_conn);
        PQexitPipelineMode(m_conn);
        reconnectIfBroken();
        return outcome;
    }

    // Results arrive in the order sent. With two statements and a commit, all has 4 entries, and
    // only those at 1 and 2 are handed out; BEGIN at 0 and COMMIT at 3 are just checked for
    // errors.
    for (int i = 0; i < all.size(); ++i) {
        PGresult* res = PQgetResult(m_conn);
        if (!res) {
            if (!outcome.error) outcome.error = errorOf(nullptr, m_conn);
            break;
        }
        const ExecStatusType status = PQresultStatus(res);
        // Statements skipped after a failure report PGRES_PIPELINE_ABORTED, match neither branch
        // and are merely cleared, so the first error is the one kept.
        if (status == PGRES_FATAL_ERROR) {
            if (!outcome.error) outcome.error = errorOf(res, m_conn);
        } else if ((status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) && i > 0 && i <= statements.size()) {
            outcome.results.append(PgResult(res));
            res = nullptr; // kept by the result
        }
        PQclear(res);
        // Each statement's results end with a null result.
        while (PGresult* extra = PQgetResult(m_conn)) PQclear(extra);
    }
    // The synchronisation point.
    while (PGresult* res = PQgetResult(m_conn)) {
        const bool isSync = PQresultStatus(res) == PGRES_PIPELINE_SYNC;
        PQclear(res);
        if (isSync) break;
    }
    // PQexec is refused in pipeline mode, so this must come before the ROLLBACK.
    PQexitPipelineMode(m_conn);
    const bool leaveOpen = !commit && !outcome.error;
    if (!leaveOpen &&
        (PQtransactionStatus(m_conn) == PQTRANS_INERROR || PQtransactionStatus(m_conn) == PQTRANS_INTRANS))
        PQclear(PQexec(m_conn, "ROLLBACK"));
    // Results from before the failure describe work that was rolled back.
    if (outcome.error) outcome.results.clear();
    reconnectIfBroken();
    return outcome;
}

// Does not reconnect first: a reset session would no longer hold the transaction that is to be
// ended.
std::optional<PgError> PgConnection::finish(bool commit) {
    PGresult* res = PQexec(m_conn, commit ? "COMMIT" : "ROLLBACK");
    std::optional<PgError> error;
    if (PQresultStatus(res) != PGRES_COMMAND_OK) error = errorOf(res, m_conn);
    PQclear(res);
    return error;
}

// On success results holds exactly one entry, also for a command without rows, so callers may read
// results[0] after checking ok().
PgOutcome PgConnection::run(const PgStatement& statement) {
    reconnectIfBroken();
    PgOutcome outcome;
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& p : statement.params) {
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    PGresult* res = PQexecParams(m_conn, statement.sql.constData(), int(values.size()), nullptr, values.data(),
                                 lengths.data(), nullptr, 0);
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        outcome.results.append(PgResult(res));
        return outcome;
    }
    outcome.error = errorOf(res, m_conn);
    PQclear(res);
    return outcome;
}

// Uses the simple protocol, which accepts several statements in one text but no parameters; values
// must be embedded with escapeLiteral(). The server stops at the first error, and an empty script
// counts as success.
std::optional<PgError> PgConnection::runScript(const QByteArray& script) {
    reconnectIfBroken();
    PGresult* res = PQexec(m_conn, script.constData());
    std::optional<PgError> error;
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY)
        error = errorOf(res, m_conn);
    PQclear(res);
    while (PGresult* extra = PQgetResult(m_conn)) PQclear(extra);
    return error;
}

// The returned text includes the surrounding quotes: it's.sql becomes 'it''s.sql'. It needs an
// open connection, whose encoding decides how the bytes are read.
QByteArray PgConnection::escapeLiteral(const QByteArray& text) const {
    char* escaped = PQescapeLiteral(m_conn, text.constData(), size_t(text.size()));
    QByteArray out(escaped);
    PQfreemem(escaped);
    return out;
}
