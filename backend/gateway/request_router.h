#pragma once

#include "auth_service.h"
#include "http_types.h"
#include "pg_pool.h"
#include "schema_catalog.h"
#include "worker_scheduler.h"

#include <algorithm>
#include <atomic>
#include <optional>

// Turns one request into its answer on a worker thread: checks the publishable key,
// reads the caller from the bearer token and hands the request to the REST or the
// token service on a leased database connection. Safe to use from several threads.
class RequestRouter {
public:
    RequestRouter(QByteArray publishableKey, PgPool& pool, SchemaCatalogCache& catalogs, const AuthSettings& auth)
        : m_publishableKey(std::move(publishableKey)), m_pool(pool), m_catalogs(catalogs), m_auth(auth) {}

    // Whom the request's statements count against (the user of a valid access token,
    // else the publishable key it came with), and whether it calls a costly procedure.
    WorkerScheduler::Turn turnOf(const HttpCall& call) const;

    // sleepFirstMs (a test hook) keeps the request waiting in the database first, under
    // the same statement time-out.
    HttpReply handle(HttpCall call, int sleepFirstMs = 0) const;

    // At most this many rows per read (the gateway's max-rows; tests change it); 0: no cap.
    void setPageRowCap(qint64 rows) { m_pageRowCap = std::max<qint64>(rows, 0); }

private:
    std::optional<qint64> pageRowCap() const {
        const qint64 rows = m_pageRowCap;
        return rows > 0 ? std::optional<qint64>(rows) : std::nullopt;
    }
    std::optional<HttpReply> resolveIdentity(const HttpCall& call, RequestIdentity& identity) const;

    const QByteArray m_publishableKey;
    PgPool& m_pool;
    SchemaCatalogCache& m_catalogs;
    const AuthSettings& m_auth;
    std::atomic<qint64> m_pageRowCap = 0;
};
