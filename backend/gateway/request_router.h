#pragma once

#include "auth_service.h"
#include "http_types.h"
#include "pg_pool.h"
#include "schema_catalog.h"

#include <optional>

// Turns one request into its answer on a worker thread: checks the publishable key,
// reads the caller from the bearer token and hands the request to the REST or the
// token service on a leased database connection. Safe to use from several threads.
class RequestRouter {
public:
    RequestRouter(QByteArray publishableKey, PgPool &pool, SchemaCatalogCache &catalogs, const AuthSettings &auth)
        : m_publishableKey(std::move(publishableKey)), m_pool(pool), m_catalogs(catalogs), m_auth(auth) {}

    // sleepFirstMs (a test hook) keeps the request waiting in the database first, under
    // the same statement time-out.
    HttpReply handle(HttpCall call, int sleepFirstMs = 0) const;

private:
    std::optional<HttpReply> resolveIdentity(const HttpCall &call, RequestIdentity &identity) const;

    const QByteArray m_publishableKey;
    PgPool &m_pool;
    SchemaCatalogCache &m_catalogs;
    const AuthSettings &m_auth;
};
