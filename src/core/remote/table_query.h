#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class BackendClient;

// Rows and, when asked with countExact(), the total count the server reported.
struct QueryResult {
    QList<QVariantMap> rows;
    std::optional<qint64> count;
};

// Builds one request to the REST table interface, /rest/v1/<table>. Every
// filter value is percent-encoded into the query string (values are quoted
// where the filter grammar needs it), so no value can change the request.
// A query is a value: copy it freely; run it with rows()/single()/maybeSingle()/execute().
//
//   auto rows = co_await client.from("v2_products").select("id,name")
//                   .eq("shop_id", shopId).order("updated_at").limit(50).rows();
class TableQuery {
public:
    enum class Method { Select, Insert, Upsert, Update, Delete };

    TableQuery(BackendClient* client, QString table);

    // What to do. Without a call the query selects "*".
    TableQuery& select(const QString& columns = QStringLiteral("*")); // may embed: "*,items:v2_invoice_items(*)"
    TableQuery& insert(const QVariantMap& row);
    TableQuery& insert(const QList<QVariantMap>& rows);
    // Insert-or-merge on the unique columns `onConflict` (comma separated).
    TableQuery& upsert(const QVariantMap& row, const QString& onConflict = {}, bool ignoreDuplicates = false);
    TableQuery& upsert(const QList<QVariantMap>& rows, const QString& onConflict = {}, bool ignoreDuplicates = false);
    TableQuery& update(const QVariantMap& values);
    TableQuery& remove();

    // Filters (combined with AND). Values: text, numbers, booleans, null.
    TableQuery& eq(const QString& column, const QVariant& value);
    TableQuery& neq(const QString& column, const QVariant& value);
    TableQuery& gt(const QString& column, const QVariant& value);
    TableQuery& gte(const QString& column, const QVariant& value);
    TableQuery& lt(const QString& column, const QVariant& value);
    TableQuery& lte(const QString& column, const QVariant& value);
    TableQuery& like(const QString& column, const QString& pattern);
    TableQuery& ilike(const QString& column, const QString& pattern);
    // "is": value null (invalid QVariant), true or false.
    TableQuery& is(const QString& column, const QVariant& value);
    TableQuery& in(const QString& column, const QVariantList& values);
    // Array column contains every one of `values` (cs).
    TableQuery& contains(const QString& column, const QVariantList& values);
    // OR of conditions; build each with TableQuery::condition so values are quoted.
    TableQuery& orAny(const QStringList& conditions);
    // None of the conditions holds (not.or).
    TableQuery& noneOf(const QStringList& conditions);
    // One condition for orAny, e.g. condition("name", "ilike", "%x%").
    static QString condition(const QString& column, const QString& op, const QVariant& value);

    // Shape of the answer.
    TableQuery& order(const QString& column, bool ascending = false, bool nullsFirst = false);
    TableQuery& limit(int count);
    TableQuery& offset(int count);
    TableQuery& range(int from, int to); // inclusive, like the Range header
    TableQuery& countExact();
    // For insert/upsert/update/delete: return the written rows (with these columns) or nothing.
    TableQuery& returning(const QString& columns = QStringLiteral("*"));
    TableQuery& minimal();
    // Per-request time-out; the client's default otherwise.
    TableQuery& timeout(int milliseconds);

    // Runs the query.
    QCoro::Task<QueryResult> execute() const;
    QCoro::Task<QList<QVariantMap>> rows() const;
    // Exactly one row; otherwise BackendError "PGRST116".
    QCoro::Task<QVariantMap> single() const;
    // Zero or one row; more than one is BackendError "PGRST116".
    QCoro::Task<std::optional<QVariantMap>> maybeSingle() const;

    // The request as it would be sent (path + query), for logs and tests.
    QString pathAndQuery() const;

private:
    static QCoro::Task<QueryResult> run(TableQuery query, int expectOne);
    void addFilter(const QString& column, const QString& op, const QString& encodedOperand);
    // A logic group ("or", "not.or") of conditions made by condition().
    TableQuery& addGroup(const QString& logic, const QStringList& conditions);

    BackendClient* m_client;
    QString m_table;
    Method m_method = Method::Select;
    QString m_columns = QStringLiteral("*");
    bool m_columnsGiven = false;
    QVariant m_body;
    QString m_onConflict;
    bool m_ignoreDuplicates = false;
    QList<QPair<QString, QString>> m_query; // already encoded operands
    QStringList m_order;
    std::optional<int> m_limit;
    std::optional<int> m_offset;
    bool m_countExact = false;
    bool m_returnRepresentation = false;
    int m_timeoutMs = 0;
};
