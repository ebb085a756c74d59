#pragma once

#include "http_types.h"
#include "pg_connection.h"
#include "rest_query.h"
#include "schema_catalog.h"

// The REST table interface and the remote procedures. Every request runs in its own
// transaction as the caller's role with the caller's claims, so row-level security decides.
// One object serves one request on the connection leased for it.
class RestService {
public:
    // pageRowCap: at most this many rows per read (tests: a server that answers short pages).
    RestService(PgConnection& db, SchemaCatalogCache& catalogs, std::optional<qint64> pageRowCap = std::nullopt)
        : m_db(db), m_catalogs(catalogs), m_pageRowCap(pageRowCap) {}

    HttpReply handleTable(const HttpCall& call, const QString& table, const RequestIdentity& identity);
    HttpReply handleRpc(const HttpCall& call, const QString& function, const RequestIdentity& identity);

    static PgStatement identityStatement(const RequestIdentity& identity);
    static ApiError errorFromPg(const PgError& error, const RequestIdentity& identity);

private:
    const TableInfo& requireTable(const QString& name);
    void reloadCatalog();
    HttpReply read(const HttpCall& call, const TableInfo& table, const RequestIdentity& identity);
    HttpReply insert(const HttpCall& call, const TableInfo& table, const RequestIdentity& identity);
    HttpReply update(const HttpCall& call, const TableInfo& table, const RequestIdentity& identity);
    HttpReply remove(const HttpCall& call, const TableInfo& table, const RequestIdentity& identity);
    HttpReply runMutation(const HttpCall& call, const QString& mutationSql, SqlParams& params, const RestQuery& query,
                          const RequestIdentity& identity, int successStatus);

    PgConnection& m_db;
    SchemaCatalogCache& m_catalogs;
    std::shared_ptr<const SchemaCatalog> m_catalog = m_catalogs.current();
    std::optional<qint64> m_pageRowCap;
};
