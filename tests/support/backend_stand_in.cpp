/*
 * Gives each test a throwaway backend: a newly created database and a gateway child process that
 * migrates and serves it, both removed again by stop(). The constructor draws random keys, start()
 * hands them to the child through its environment, and the mint functions sign with those same
 * keys. The database conninfo and base URL are set by start(), so sql(), clientConfig() and the
 * gateway hooks depend on it having run. sql() talks straight to PostgreSQL, past the gateway,
 * while the hooks are HTTP calls to the gateway's own test paths.
 */
#include "support/backend_stand_in.h"

#include "remote/backend_client.h"
#include "support/build_paths.h"

#include <QCoroTask>

#include <libpq-fe.h>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QUuid>
#include <stdexcept>
#include <vector>

namespace {
// Hex doubles the length, so randomText(6) gives 12 characters. They are only 0-9 and a-f, which
// lets the result stand unquoted in an SQL name.
QByteArray randomText(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw) c = char(QRandomGenerator::global()->bounded(256));
    return raw.toHex();
}

struct PgHandle {
    PGconn* conn = nullptr;
    explicit PgHandle(const QByteArray& conninfo) : conn(PQconnectdb(conninfo.constData())) {
        if (PQstatus(conn) != CONNECTION_OK)
            throw std::runtime_error("PostgreSQL unreachable (" + conninfo.toStdString() +
                                     "): " + PQerrorMessage(conn));
    }
    ~PgHandle() { PQfinish(conn); }
    void exec(const QByteArray& sql) const {
        PGresult* res = PQexec(conn, sql.constData());
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
        // The message is copied before PQclear, because libpq frees the text together with the
        // result.
        const std::string message = PQresultErrorMessage(res);
        PQclear(res);
        if (!ok) throw std::runtime_error(message);
    }
};

// One round trip to the gateway's admin endpoint, waited on by its finished signal.
void postAdmin(const QString& url, const QByteArray& verb, const QByteArray& body) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, so entering the loop then
    // would wait forever.
    if (!reply->isFinished()) loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    // Only 204 counts as success. When no HTTP answer arrived at all the attribute is unset and
    // reads as 0, so a dead gateway ends up here too.
    if (status != 204) throw std::runtime_error("fault hook refused: " + std::to_string(status));
}
} // namespace

// The keys are made here and not in start(), so they stay the same for the object's whole life.
BackendStandIn::BackendStandIn()
    : m_anonKey("test-publishable-" + randomText(8)), m_jwtSecret(randomText(32)), m_idTokenKey(randomText(16)) {}

BackendStandIn::~BackendStandIn() { stop(); }

void BackendStandIn::start(const QStringList& gatewayArguments) {
    m_serverConninfo = qgetenv("TAVLEM_TEST_PG");
    if (m_serverConninfo.isEmpty())
        throw std::runtime_error("TAVLEM_TEST_PG is not set: run the tests through scripts/test");
    // The name is stored before the database exists, so stop() also cleans up after a start() that
    // threw partway.
    m_databaseName = "tavlem_test_" + randomText(6);
    {
        const PgHandle server(m_serverConninfo);
        server.exec("CREATE DATABASE " + m_databaseName);
    }
    m_databaseConninfo = m_serverConninfo + " dbname=" + m_databaseName;

    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVLEM_JWT_SECRET", QString::fromUtf8(m_jwtSecret));
    env.insert("TAVLEM_BACKEND_KEY", QString::fromUtf8(m_anonKey));
    env.insert("TAVLEM_ID_TOKEN_KEY", QString::fromUtf8(m_idTokenKey));
    env.insert("TAVLEM_BACKEND_DB", QString::fromUtf8(m_databaseConninfo));
    m_process->setProcessEnvironment(env);
    // Keeps stderr out of the output searched for the ready line, and leaves it to be quoted when
    // the start fails.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(buildPath(QStringLiteral("backend/gateway/tavlem-backend")),
                     QStringList{"--port", "0", "--migrate", "--test-hooks"} + gatewayArguments);
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("tavlem-backend did not start: " + m_process->errorString().toStdString());

    QByteArray output;
    // The line may arrive in pieces, so output is gathered until a newline appears. The 60 seconds
    // apply to each wait, not to the whole start, and the wait also fails when the child exits
    // early.
    while (!output.contains('\n')) {
        if (!m_process->waitForReadyRead(60000)) {
            const std::string err = m_process->readAllStandardError().toStdString();
            throw std::runtime_error("tavlem-backend did not become ready: " + err);
        }
        output += m_process->readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    if (!line.startsWith("listening on ")) throw std::runtime_error("unexpected gateway output: " + line.toStdString());
    m_baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromUtf8(line.mid(13)));
}

// Can be called repeatedly: the process pointer and the database name are cleared, so the
// destructor's call after TearDown does nothing. The gateway is ended before its database is
// dropped.
void BackendStandIn::stop() {
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(10000);
        m_process.reset();
    }
    if (!m_databaseName.isEmpty()) {
        try {
            const PgHandle server(m_serverConninfo);
            // Runs over the server conninfo, since PostgreSQL refuses to drop the database a
            // session is connected to. FORCE ends sessions still open on it, which would otherwise
            // block the drop.
            server.exec("DROP DATABASE IF EXISTS " + m_databaseName + " WITH (FORCE)");
        } catch (const std::exception&) {
            // The server is going away with the test run; nothing to keep.
        }
        m_databaseName.clear();
    }
}

// Builds header.payload.signature, each part base64url without padding as JWT requires. The MAC
// covers the first two parts exactly as they are sent, so they must not be serialised again after
// signing.
QByteArray BackendStandIn::signHs256(const QJsonObject& claims, const QByteArray& key) {
    constexpr auto b64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray header =
        QJsonDocument(QJsonObject{{"alg", "HS256"}, {"typ", "JWT"}}).toJson(QJsonDocument::Compact).toBase64(b64);
    const QByteArray body = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(b64);
    const QByteArray input = header + '.' + body;
    return input + '.' + QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256).toBase64(b64);
}

// extraClaims go in last and replace defaults of the same name, so a test can override "role" or
// "exp". A negative lifetime makes an expired token: -60 puts exp one minute before iat.
QByteArray BackendStandIn::mintUserJwt(const QString& userId, const QJsonObject& extraClaims,
                                       qint64 lifetimeSeconds) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{"sub", userId},
                       {"role", "authenticated"},
                       {"aud", "authenticated"},
                       {"iat", now},
                       {"exp", now + lifetimeSeconds},
                       {"session_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    for (auto it = extraClaims.begin(); it != extraClaims.end(); ++it) claims.insert(it.key(), it.value());
    return signHs256(claims, m_jwtSecret);
}

// Signed with the key the gateway receives as TAVLEM_ID_TOKEN_KEY, not with the one for access
// tokens. An empty name leaves the claim out altogether instead of sending "".
QByteArray BackendStandIn::mintIdToken(const QString& subject, const QString& email, const QString& name) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{"iss", "https://accounts.google.com"},
                       {"sub", subject},
                       {"email", email},
                       {"email_verified", true},
                       {"iat", now},
                       {"exp", now + 3600}};
    if (!name.isEmpty()) claims.insert("name", name);
    return signHs256(claims, m_idTokenKey);
}

// Each call opens its own connection, so temporary tables, SET values or an open transaction do
// not carry over to the next call. A statement that returns no rows gives an empty list.
QList<QVariantMap> BackendStandIn::sql(const QString& statement, const QList<QVariant>& params) const {
    const PgHandle db(m_databaseConninfo);
    // Owns the bytes that `values` points into, so it is filled first and must outlive
    // PQexecParams.
    std::vector<QByteArray> storage;
    for (const QVariant& p : params) storage.push_back(p.toString().toUtf8());
    std::vector<const char*> values;
    // A null QVariant becomes a null pointer, which libpq sends as SQL NULL; an empty text still
    // goes out as ''.
    for (size_t i = 0; i < storage.size(); ++i)
        values.push_back(params[qsizetype(i)].isNull() ? nullptr : storage[i].constData());
    const QByteArray text = statement.toUtf8();
    // With no parameter types given the server infers them from the statement, so an ambiguous $1
    // needs a cast such as $1::int. The final 0 asks for results as text.
    PGresult* res =
        PQexecParams(db.conn, text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const std::string message = PQresultErrorMessage(res);
        PQclear(res);
        throw std::runtime_error(message);
    }
    QList<QVariantMap> rows;
    for (int r = 0; r < PQntuples(res); ++r) {
        // Keyed by column name: of two columns with the same name only the later survives, so
        // joins need aliases.
        QVariantMap row;
        for (int c = 0; c < PQnfields(res); ++c)
            row.insert(QString::fromUtf8(PQfname(res, c)),
                       PQgetisnull(res, r, c) ? QVariant() : QVariant(QString::fromUtf8(PQgetvalue(res, r, c))));
        rows.append(row);
    }
    PQclear(res);
    return rows;
}

void BackendStandIn::armFault(const QJsonObject& fault) const {
    postAdmin(m_baseUrl + "/__test__/faults", "POST", QJsonDocument(fault).toJson(QJsonDocument::Compact));
}

void BackendStandIn::clearFaults() const { postAdmin(m_baseUrl + "/__test__/faults", "DELETE", {}); }

// Zero or a negative count removes the cap with DELETE; capPageRows(2) posts {"rows": 2}.
void BackendStandIn::capPageRows(int rows) const {
    if (rows <= 0)
        postAdmin(m_baseUrl + "/__test__/page_cap", "DELETE", {});
    else
        postAdmin(m_baseUrl + "/__test__/page_cap", "POST", QJsonDocument(QJsonObject{{"rows", rows}}).toJson());
}

void BackendStandIn::dropRealtimeSockets(int refuseMs) const {
    postAdmin(m_baseUrl + "/__test__/realtime/drop", "POST",
              QJsonDocument(QJsonObject{{"refuse_ms", refuseMs}}).toJson(QJsonDocument::Compact));
}

// Turns the exception into a fatal failure carrying its reason. googletest then skips the test
// body but still runs TearDown, which clears whatever start() had already made.
void BackendStandInTest::SetUp() {
    try {
        backend.start();
    } catch (const std::exception& e) {
        FAIL() << "backend stand-in could not start: " << e.what();
    }
}

void BackendStandInTest::TearDown() { backend.stop(); }

BackendConfig BackendStandIn::clientConfig() const {
    BackendConfig config;
    config.url = m_baseUrl;
    config.publishableKey = QString::fromUtf8(m_anonKey);
    return config;
}

QString signInWithNewShop(BackendClient& client) {
    QCoro::waitFor(client.auth().signInAnonymously());
    // Read only after the sign-in has completed, since the id belongs to the user it creates.
    const QString userId = client.auth().currentUser()->id;
    const QString shopId = QCoro::waitFor(client.rpc(QStringLiteral("v2_ensure_current_shop"),
                                                     {{QStringLiteral("p_firebase_user_id"), userId}}))
                               .toString();
    if (shopId.isEmpty()) throw std::runtime_error("the backend made no shop for the new user");
    return shopId;
}
