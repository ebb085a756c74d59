/*
 * Answers one gateway request in stages: the API key is compared first, an optional wait runs in
 * the database, and the path prefix then picks the service. Auth paths leave before the bearer
 * token is examined, while REST paths pass through resolveIdentity(), whose result goes to
 * RestService with the request. turnOf() reads the same headers separately to yield scheduling
 * data and refuses nothing. Each database step takes its own lease in its own block.
 */
#include "request_router.h"

#include "rest_service.h"

#include <QJsonDocument>

namespace {
HttpReply unauthorized(const QByteArray& code, const QString& message) {
    return HttpReply::error({401, code, message, {}, {}});
}

QByteArray bearerToken(const HttpCall& call) {
    const QByteArray authorization = call.headers.value("authorization");
    // The scheme is matched on a lower-cased copy, but the token is cut from the original because
    // a JWT is case-sensitive. Seven is the length of "bearer ", so "Bearer abc" gives "abc";
    // another scheme counts as no token.
    return authorization.toLower().startsWith("bearer ") ? authorization.mid(7).trimmed() : QByteArray();
}

QByteArray apiKeyOf(const HttpCall& call) {
    const QByteArray header = call.headers.value("apikey");
    return header.isEmpty() ? call.queryValue("apikey").toUtf8() : header;
}

const QString kAuthPrefix = QStringLiteral("/auth/v1/");
// This prefix itself begins with kTablePrefix, so handle() has to test it before the table prefix.
const QString kRpcPrefix = QStringLiteral("/rest/v1/rpc/");
const QString kTablePrefix = QStringLiteral("/rest/v1/");
} // namespace

WorkerScheduler::Turn RequestRouter::turnOf(const HttpCall& call) const {
    WorkerScheduler::Turn turn{WorkerScheduler::keyCaller(apiKeyOf(call))};
    const QByteArray token = bearerToken(call);
    if (!token.isEmpty() && token != m_publishableKey) {
        const JwtCodec::Verdict verdict = m_auth.accessTokens.check(token);
        const QString user = verdict.claims.value("sub").toString();
        // An expired or invalid token leaves the turn on the key's caller; refusing it is left to
        // handle().
        if (verdict.status == JwtCodec::Status::Valid && !user.isEmpty())
            turn.caller = WorkerScheduler::userCaller(user);
    }
    turn.costly = call.path.startsWith(kRpcPrefix) && m_catalogs.current()->isCostly(call.path.mid(kRpcPrefix.size()));
    return turn;
}

std::optional<HttpReply> RequestRouter::resolveIdentity(const HttpCall& call, RequestIdentity& identity) const {
    const QByteArray token = bearerToken(call);
    // Here nullopt means "not refused". Without a user token the identity keeps the defaults the
    // caller gave it.
    if (token.isEmpty() || token == m_publishableKey) return std::nullopt;
    const JwtCodec::Verdict verdict = m_auth.accessTokens.check(token);
    if (verdict.status == JwtCodec::Status::Expired) return unauthorized("PGRST303", "JWT expired");
    if (verdict.status == JwtCodec::Status::Invalid) return unauthorized("PGRST301", "JWT could not be verified");
    const QString role = verdict.claims.value("role").toString();
    // A verified signature is not enough: a token with no role, or with one outside these two, is
    // refused before the role is copied.
    if (role != "anon" && role != "authenticated")
        return unauthorized("PGRST301", "role \"" + role + "\" is not allowed");
    identity.role = role.toUtf8();
    identity.claims = QJsonDocument(verdict.claims).toJson(QJsonDocument::Compact);
    identity.userId = verdict.claims.value("sub").toString();
    return std::nullopt;
}

HttpReply RequestRouter::handle(HttpCall call, int sleepFirstMs) const {
    if (apiKeyOf(call) != m_publishableKey)
        return HttpReply::json(401, R"({"message":"Invalid API key","hint":"Double check your API key."})");
    // The key is the gateway's, never a filter or a procedure argument.
    call.query.removeIf([](const QPair<QString, QString>& item) { return item.first == "apikey"; });

    const QString& path = call.path;
    try {
        if (sleepFirstMs > 0) {
            // This lease ends with the block, before a branch below takes another, so one request
            // does not hold two connections at once.
            const PgPool::Lease db = m_pool.acquire();
            const PgOutcome slept =
                db->transaction({{"SELECT pg_sleep($1::double precision / 1000)", {QByteArray::number(sleepFirstMs)}}});
            if (!slept.ok()) return HttpReply::error(RestService::errorFromPg(*slept.error, RequestIdentity()));
        }
        if (path.startsWith(kAuthPrefix)) {
            // Since no identity is resolved on this branch, a request carrying an expired access
            // token still reaches the auth service.
            const PgPool::Lease db = m_pool.acquire();
            return AuthService(*db, m_auth).handle(call, path.mid(kAuthPrefix.size()));
        }
        RequestIdentity identity;
        if (auto refused = resolveIdentity(call, identity)) return *refused;
        if (path.startsWith(kRpcPrefix)) {
            const PgPool::Lease db = m_pool.acquire();
            return RestService(*db, m_catalogs, pageRowCap()).handleRpc(call, path.mid(kRpcPrefix.size()), identity);
        }
        // Only a single non-empty segment is a table: "/rest/v1/" and "/rest/v1/a/b" both fall
        // through to the 404.
        const QString table = path.startsWith(kTablePrefix) ? path.mid(kTablePrefix.size()) : QString();
        if (!table.isEmpty() && !table.contains('/')) {
            const PgPool::Lease db = m_pool.acquire();
            return RestService(*db, m_catalogs, pageRowCap()).handleTable(call, table, identity);
        }
    } catch (const std::runtime_error& e) {
        return HttpReply::error(
            {503, "PGRST000", "Could not connect to the database", QString::fromUtf8(e.what()), {}});
    }
    return HttpReply::error({404, "PGRST125", "Invalid path specified in request URL", {}, {}});
}
