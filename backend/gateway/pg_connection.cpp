#include "pg_connection.h"

#include <libpq-fe.h>
#include <stdexcept>
#include <vector>

std::optional<QByteArray> PgResult::value(int row, int column) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size())
        return std::nullopt;
    return rows[row][column];
}

// Times come out in UTC and in ISO form, which the JSON writer relies on; a reset
// connection is a new session and needs them again.
void PgConnection::prepareSession()
{
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    PQclear(PQexec(m_conn, "SET TIME ZONE 'UTC'; SET DateStyle = 'ISO, MDY'"));
    if (!m_sessionSql.isEmpty())
        PQclear(PQexec(m_conn, m_sessionSql.constData()));
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

void PgConnection::open(const QByteArray &conninfo, const QByteArray &sessionSql)
{
    m_conninfo = conninfo;
    m_sessionSql = sessionSql;
    PGconn *conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error(message);
    }
    if (m_conn)
        PQfinish(m_conn);
    m_conn = conn;
    prepareSession();
}

void PgConnection::reconnectIfBroken()
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return;
    if (m_conn) {
        PQreset(m_conn);
        if (PQstatus(m_conn) == CONNECTION_OK)
            prepareSession();
    }
}

static PgError errorOf(const PGresult *res, PGconn *conn)
{
    PgError error;
    if (res) {
        error.sqlState = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        error.message = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
        error.detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
        error.hint = PQresultErrorField(res, PG_DIAG_MESSAGE_HINT);
    }
    if (error.message.isEmpty())
        error.message = QByteArray(PQerrorMessage(conn)).trimmed();
    if (error.sqlState.isEmpty())
        error.sqlState = "08006";
    return error;
}

static PgResult resultOf(const PGresult *res)
{
    PgResult out;
    const int rows = PQntuples(res);
    const int cols = PQnfields(res);
    out.rows.reserve(rows);
    for (int c = 0; c < cols; ++c) {
        out.columnNames.append(QByteArray(PQfname(res, c)));
        out.columnTypes.append(PQftype(res, c));
    }
    for (int r = 0; r < rows; ++r) {
        QList<std::optional<QByteArray>> row;
        row.reserve(cols);
        for (int c = 0; c < cols; ++c) {
            if (PQgetisnull(res, r, c))
                row.append(std::nullopt);
            else
                row.append(QByteArray(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
        }
        out.rows.append(std::move(row));
    }
    out.affected = QByteArray(PQcmdTuples(const_cast<PGresult *>(res))).toInt();
    return out;
}

static bool sendStatement(PGconn *conn, const PgStatement &statement)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(statement.params.size());
    for (const auto &p : statement.params) {
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    return PQsendQueryParams(conn, statement.sql.constData(), int(values.size()), nullptr,
                             values.data(), lengths.data(), nullptr, 0) == 1;
}

PgOutcome PgConnection::transaction(const QList<PgStatement> &statements, bool commit)
{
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
    if (commit)
        all.append(PgStatement{"COMMIT", {}});
    bool sent = true;
    for (const auto &s : all)
        sent = sent && sendStatement(m_conn, s);
    sent = sent && PQpipelineSync(m_conn) == 1;
    if (!sent) {
        outcome.error = errorOf(nullptr, m_conn);
        PQexitPipelineMode(m_conn);
        reconnectIfBroken();
        return outcome;
    }

    for (int i = 0; i < all.size(); ++i) {
        PGresult *res = PQgetResult(m_conn);
        if (!res) {
            if (!outcome.error)
                outcome.error = errorOf(nullptr, m_conn);
            break;
        }
        const ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_FATAL_ERROR) {
            if (!outcome.error)
                outcome.error = errorOf(res, m_conn);
        } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            if (i > 0 && i <= statements.size())
                outcome.results.append(resultOf(res));
        }
        PQclear(res);
        // Each statement's results end with a null result.
        while (PGresult *extra = PQgetResult(m_conn))
            PQclear(extra);
    }
    // The synchronisation point.
    while (PGresult *res = PQgetResult(m_conn)) {
        const bool isSync = PQresultStatus(res) == PGRES_PIPELINE_SYNC;
        PQclear(res);
        if (isSync)
            break;
    }
    PQexitPipelineMode(m_conn);
    const bool leaveOpen = !commit && !outcome.error;
    if (!leaveOpen && (PQtransactionStatus(m_conn) == PQTRANS_INERROR || PQtransactionStatus(m_conn) == PQTRANS_INTRANS))
        PQclear(PQexec(m_conn, "ROLLBACK"));
    if (outcome.error)
        outcome.results.clear();
    reconnectIfBroken();
    return outcome;
}

std::optional<PgError> PgConnection::finish(bool commit)
{
    PGresult *res = PQexec(m_conn, commit ? "COMMIT" : "ROLLBACK");
    std::optional<PgError> error;
    if (PQresultStatus(res) != PGRES_COMMAND_OK)
        error = errorOf(res, m_conn);
    PQclear(res);
    return error;
}

PgOutcome PgConnection::run(const PgStatement &statement)
{
    reconnectIfBroken();
    PgOutcome outcome;
    std::vector<const char *> values;
    std::vector<int> lengths;
    for (const auto &p : statement.params) {
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    PGresult *res = PQexecParams(m_conn, statement.sql.constData(), int(values.size()), nullptr,
                                 values.data(), lengths.data(), nullptr, 0);
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        outcome.results.append(resultOf(res));
    else
        outcome.error = errorOf(res, m_conn);
    PQclear(res);
    return outcome;
}

std::optional<PgError> PgConnection::runScript(const QByteArray &script)
{
    reconnectIfBroken();
    PGresult *res = PQexec(m_conn, script.constData());
    std::optional<PgError> error;
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY)
        error = errorOf(res, m_conn);
    PQclear(res);
    while (PGresult *extra = PQgetResult(m_conn))
        PQclear(extra);
    return error;
}

QByteArray PgConnection::escapeLiteral(const QByteArray &text) const
{
    char *escaped = PQescapeLiteral(m_conn, text.constData(), size_t(text.size()));
    QByteArray out(escaped);
    PQfreemem(escaped);
    return out;
}
