/*
 * Turns HTTP calls on tables and stored functions into PostgreSQL statements and the results back
 * into HTTP replies. A table call is resolved against the schema catalogue, then dispatched by
 * method; reads build their own SELECT, while inserts, updates and deletes build their SQL and
 * share runMutation for execution and the reply. Function calls pick an overload by argument names
 * and build a call in named notation. Each transaction starts with the identity statement, so the
 * caller's own statements are at result index 1 and above. Helpers report refusals by throwing
 * ApiError, which the two public handlers turn into error replies, whereas database errors are
 * returned through errorFromPg.
 */
#include "rest_service.h"

#include "rest_query.h"
#include "row_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// Defaults apply when the header says nothing: no rows are returned after a change, no total is
// counted, and a conflicting insert is left to fail.
struct Preferences {
    QString returns = "minimal";
    QString count;
    QString resolution;
};

// Preferences may be separated by commas or semicolons, so "return=representation, count=exact"
// sets two fields. A part without exactly one '=' is skipped, unknown keys are ignored, and a
// repeated key keeps its last value.
Preferences preferencesOf(const HttpCall& call) {
    Preferences prefs;
    for (const QByteArray& token : call.headers.value("prefer").split(',')) {
        for (const QByteArray& part : token.split(';')) {
            const QList<QByteArray> kv = part.trimmed().split('=');
            if (kv.size() != 2) continue;
            const QString key = QString::fromUtf8(kv[0].trimmed());
            const QString value = QString::fromUtf8(kv[1].trimmed());
            if (key == "return")
                prefs.returns = value;
            else if (key == "count")
                prefs.count = value;
            else if (key == "resolution")
                prefs.resolution = value;
        }
    }
    return prefs;
}

bool wantsObject(const HttpCall& call) {
    return call.headers.value("accept").contains("application/vnd.pgrst.object+json");
}

ApiError singleObjectError(qint64 rows) {
    return ApiError{406,
                    "PGRST116",
                    "JSON object requested, multiple (or no) rows returned",
                    QStringLiteral("The result contains %1 rows").arg(rows),
                    {}};
}

// Range: items=0-499 (or 0-499, or 10-). One that cannot be read, or ends before it
// starts, is refused rather than ignored.
std::optional<std::pair<qint64, std::optional<qint64>>> rangeOf(const HttpCall& call) {
    QByteArray range = call.headers.value("range").trimmed();
    if (range.isEmpty()) return std::nullopt;
    const ApiError unsatisfiable{416,
                                 "PGRST103",
                                 "Requested range not satisfiable",
                                 "The Range header must be items=<first>-<last> with first <= last",
                                 {}};
    if (range.startsWith("items=")) range = range.mid(6);
    const QList<QByteArray> bounds = range.split('-');
    bool ok = false;
    // An open start such as "-5" splits into an empty first bound, which fails to parse and is
    // refused, so suffix ranges are not supported.
    const qint64 start = bounds.value(0).toLongLong(&ok);
    if (!ok || start < 0 || bounds.size() != 2) throw unsatisfiable;
    // Stays unset for an open range: "10-" gives start 10 and no limit. Both bounds are inclusive,
    // so "0-499" gives 499 - 0 + 1 = 500 rows.
    std::optional<qint64> limit;
    if (!bounds[1].isEmpty()) {
        const qint64 end = bounds[1].toLongLong(&ok);
        if (!ok || end < start) throw unsatisfiable;
        // A range to the largest number asks for every row from its first.
        if (end - start < std::numeric_limits<qint64>::max()) limit = end - start + 1;
    }
    return std::make_pair(start, limit);
}

QByteArray contentRange(qint64 offset, qint64 rows, std::optional<qint64> total) {
    const QByteArray totalText = total ? QByteArray::number(*total) : QByteArray("*");
    if (rows == 0) return "*/" + totalText;
    return QByteArray::number(offset) + '-' + QByteArray::number(offset + rows - 1) + '/' + totalText;
}

// Gives the text form PostgreSQL parses for a parameter of the given type, with nullopt standing
// for SQL NULL. A JSON array becomes an array literal only when the type ends in "[]"; for other
// types, such as jsonb, it stays JSON text.
std::optional<QByteArray> textOfJson(const QJsonValue& value, const QString& type) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::Bool:
        return value.toBool() ? QByteArray("true") : QByteArray("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest).toUtf8();
    case QJsonValue::String:
        return value.toString().toUtf8();
    case QJsonValue::Array:
        if (type.endsWith("[]")) {
            QStringList items;
            for (const QJsonValue& item : value.toArray()) {
                QString text =
                    item.isString() ? item.toString() : QString::fromUtf8(textOfJson(item, {}).value_or("NULL"));
                // Backslashes must be doubled before quotes are escaped; in the other order the
                // backslash added before each quote would itself be doubled and the quote would
                // end the element early.
                text.replace('\\', QStringLiteral("\\\\"));
                text.replace('"', QStringLiteral("\\\""));
                // Elements are quoted so that commas and braces inside them stay data, and NULL is
                // left bare because a quoted "NULL" would be the four-letter text. For text[],
                // ["a,b", null] becomes {"a,b",NULL}.
                items.append(item.isNull() ? QStringLiteral("NULL") : '"' + text + '"');
            }
            return ('{' + items.join(',') + '}').toUtf8();
        }
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    case QJsonValue::Object:
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    return std::nullopt;
}

// PostgreSQL keeps "NaN" and "Infinity" given as text in numeric and floating
// columns (JSON has no such numbers); no quantity or amount of the shop is either.
bool holdsNumbers(const QString& type) {
    // An array is judged by its element type, and the prefix test lets a precision through:
    // "numeric(10,2)[]" loses its brackets and still starts with "numeric".
    const QString base = type.endsWith("[]") ? type.chopped(2) : type;
    return base.startsWith("numeric") || base == "real" || base == "double precision";
}

// Looks into arrays at any depth, so one bad element is enough. Text is trimmed, lower-cased and
// stripped of one sign first: " -Infinity " becomes "infinity" and is caught. A JSON number has no
// string value and passes.
bool isNonFinite(const QJsonValue& value) {
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        return std::any_of(items.begin(), items.end(), [](const QJsonValue& item) { return isNonFinite(item); });
    }
    QString text = value.toString().trimmed().toLower();
    if (text.startsWith('+') || text.startsWith('-')) text.remove(0, 1);
    return text == "nan" || text == "inf" || text == "infinity";
}

void requireFinite(const QString& name, const QString& type, const QJsonValue& value) {
    if (holdsNumbers(type) && isNonFinite(value))
        throw ApiError{400, "22P02", QStringLiteral("%1 must be a finite number").arg(name), {}, {}};
}

} // namespace

// The third argument of set_config, true, limits both settings to the current transaction. The
// statement must therefore run first in the same transaction as the work it covers; in a
// transaction of its own, the role would be gone before the next statement. Role and claims travel
// as parameters, never as SQL text.
PgStatement RestService::identityStatement(const RequestIdentity& identity) {
    return PgStatement{"SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
                       {identity.role, identity.claims}};
}

// Keeps PostgreSQL's code and texts and only chooses the HTTP status, with 400 for whatever is not
// listed. Unique and foreign key violations and serialization failures are conflicts (409).
ApiError RestService::errorFromPg(const PgError& error, const RequestIdentity& identity) {
    ApiError api{400, error.sqlState, QString::fromUtf8(error.message), QString::fromUtf8(error.detail),
                 QString::fromUtf8(error.hint)};
    const QByteArray& s = error.sqlState;
    if (s == "23505" || s == "23503" || s == "40001")
        api.status = 409;
    else if (s == "42501")
        api.status = identity.role == "anon" ? 401 : 403;
    else if (s == "42883" || s == "42P01")
        api.status = 404;
    else if (s.startsWith("08") || s.startsWith("53") || s.startsWith("57"))
        api.status = 503;
    else if (s.startsWith("XX"))
        api.status = 500;
    return api;
}

// If the reload throws a runtime_error, the assignment never happens and m_catalog keeps the
// previous snapshot; the caller gets a 503.
void RestService::reloadCatalog() {
    try {
        m_catalog = m_catalogs.reload(m_db);
    } catch (const std::runtime_error& e) {
        throw ApiError{
            503, "PGRST002", "Could not query the database for the schema cache", QString::fromUtf8(e.what()), {}};
    }
}

// The reference points into the snapshot that m_catalog holds, so it must not be used after
// another reloadCatalog. A name still unknown after one reload is answered with 404, which means
// each request for a missing table costs a catalogue query.
const TableInfo& RestService::requireTable(const QString& name) {
    const TableInfo* table = m_catalog->table(name);
    if (!table) {
        // The schema may have changed since start-up.
        reloadCatalog();
        table = m_catalog->table(name);
    }
    if (!table)
        throw ApiError{404,
                       "PGRST205",
                       QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name),
                       {},
                       {}};
    return *table;
}

// ApiErrors thrown while parsing the query, the range or the body end here, so the private methods
// may throw before they reach the database without building a reply.
HttpReply RestService::handleTable(const HttpCall& call, const QString& tableName, const RequestIdentity& identity) {
    try {
        const TableInfo& table = requireTable(tableName);
        if (call.method == "GET" || call.method == "HEAD") return read(call, table, identity);
        if (call.method == "POST") return insert(call, table, identity);
        if (call.method == "PATCH") return update(call, table, identity);
        if (call.method == "DELETE") return remove(call, table, identity);
        return HttpReply::error(
            {405, "PGRST117", "Unsupported HTTP method: " + QString::fromUtf8(call.method), {}, {}});
    } catch (const ApiError& error) {
        return HttpReply::error(error);
    }
}

// Two result shapes come out of this method: plain rows that RowJson writes, or a single row
// holding JSON already aggregated by the database. The flag rowsAsText decides which one the later
// code reads, so the SQL and every access to the result must agree on it.
HttpReply RestService::read(const HttpCall& call, const TableInfo& table, const RequestIdentity& identity) {
    RestQuery query(*m_catalog, table, call.query);
    if (const auto range = rangeOf(call)) query.applyRange(range->first, range->second);
    if (m_pageRowCap) query.applyRange(query.offset(), *m_pageRowCap);
    const Preferences prefs = preferencesOf(call);

    SqlParams params;
    QString sql = "SELECT " + query.selectSql("_t0", params) + " FROM public." + quoteIdent(table.name) +
                  " AS _t0 WHERE " + query.whereSql("_t0", params);
    const QString order = query.orderSql("_t0");
    if (!order.isEmpty()) sql += " ORDER BY " + order;
    if (query.limit()) sql += " LIMIT " + QString::number(*query.limit());
    if (query.offset() > 0) sql += " OFFSET " + QString::number(query.offset());
    // Plain columns come back as text rows and are written as JSON here; embeddings
    // and types whose JSON form needs the database are aggregated by it.
    const std::optional<QStringList> types = query.selectedTypes();
    // One column type that RowJson does not handle, or a selection without a plain type list,
    // sends the whole query to the database for aggregation.
    const bool rowsAsText = types && std::all_of(types->cbegin(), types->cend(), RowJson::handles);
    if (!rowsAsText) {
        // The first row alone is only wanted for a single-object answer; picking it parses the whole array.
        const QString first = wantsObject(call) ? QStringLiteral("(json_agg(_r) -> 0)::text") : QStringLiteral("NULL");
        // The wrapper always yields one row with three columns: the array, the row count and the
        // first object. json_agg over no rows is NULL, so coalesce supplies the empty array.
        sql = "SELECT coalesce(json_agg(_r), '[]'::json)::text, count(*), " + first + " FROM (" + sql + ") _r";
    }

    QList<PgStatement> statements{identityStatement(identity), {sql.toUtf8(), params.values()}};
    const bool counted = !prefs.count.isEmpty();
    // The total repeats the filter without limit or offset. As a separate statement it needs its
    // own parameter list, whose placeholders start afresh and hold only the filter values. Any
    // non-empty count preference leads to this same exact count.
    if (counted) {
        SqlParams countParams;
        const QString countSql = "SELECT count(*) FROM public." + quoteIdent(table.name) + " AS _t0 WHERE " +
                                 query.whereSql("_t0", countParams);
        statements.append({countSql.toUtf8(), countParams.values()});
    }
    // Results follow the statement order: 0 is the identity, 1 the page and 2 the total, which
    // exists only when it was asked for.
    const PgOutcome outcome = m_db.transaction(statements);
    if (!outcome.ok()) return HttpReply::error(errorFromPg(*outcome.error, identity));

    const PgResult& rows = outcome.results[1];
    // In the aggregated form the result itself has a single row, so the real number of rows is
    // read from its second column.
    const qint64 rowCount = rowsAsText ? rows.rowCount() : rows.text(0, 1).toLongLong();
    std::optional<qint64> total;
    if (counted) total = outcome.results[2].text(0, 0).toLongLong();

    HttpReply reply;
    if (wantsObject(call)) {
        if (rowCount != 1) return HttpReply::error(singleObjectError(rowCount));
        reply = HttpReply::json(200, rowsAsText ? RowJson::object(rows, 0) : rows.text(0, 2));
        reply.headers = {{"Content-Type", "application/vnd.pgrst.object+json; charset=utf-8"}};
    } else {
        reply = HttpReply::json(200, rowsAsText ? RowJson::array(rows) : rows.text(0, 0));
    }
    reply.headers.append({"Content-Range", contentRange(query.offset(), rowCount, total)});
    // With a known total, 206 says that the reply is only part of the rows: offset 0 with 10 rows
    // of 42 is partial, offset 0 with all 42 is not. Any offset above 0 is partial too.
    if (total && (query.offset() > 0 || query.offset() + rowCount < *total)) reply.status = 206;
    // HEAD runs the full query so that its status and Content-Range match those of a GET; only the
    // body is dropped.
    if (call.method == "HEAD") reply.body.clear();
    return reply;
}

// Runs the SQL of insert, update and remove. The statement must name its target _t0 and have no
// RETURNING clause, because one is appended here when the caller wants the rows back. The params
// must be those the statement was built with, since the selected columns may add more values to
// the same list.
HttpReply RestService::runMutation(const HttpCall& call, const QString& mutationSql, SqlParams& params,
                                   const RestQuery& query, const RequestIdentity& identity, int successStatus) {
    const Preferences prefs = preferencesOf(call);
    const bool representation = prefs.returns == "representation";
    const bool single = wantsObject(call);
    QString sql = mutationSql;
    if (representation) {
        // The changed rows are read back through _w under the alias _t0, so the same select list
        // works on them as on the table. The three output columns match those of an aggregated
        // read.
        sql = "WITH _w AS (" + mutationSql +
              " RETURNING _t0.*) SELECT coalesce(json_agg(_r), '[]'::json)::text, "
              "count(*), " +
              QString(single ? "(json_agg(_r) -> 0)::text" : "NULL") + " FROM (SELECT " +
              query.selectSql("_t0", params) + " FROM _w AS _t0) _r";
    }
    // A single-object answer must see exactly one row before the change is kept.
    const PgOutcome outcome =
        m_db.transaction({identityStatement(identity), {sql.toUtf8(), params.values()}}, !(single && representation));
    if (!outcome.ok()) return HttpReply::error(errorFromPg(*outcome.error, identity));
    const PgResult& result = outcome.results[1];
    // This is the one path whose transaction was left open, so each way out of the block has to
    // finish it, by rollback or by commit.
    if (single && representation) {
        const qint64 rows = result.text(0, 1).toLongLong();
        if (rows != 1) {
            // Rolls the change back: an update that matched 3 rows is undone and answered with
            // 406.
            m_db.finish(false);
            return HttpReply::error(singleObjectError(rows));
        }
        // A commit can still fail, for instance on a deferred constraint, so success is reported
        // only after it.
        if (const auto error = m_db.finish(true)) return HttpReply::error(errorFromPg(*error, identity));
        HttpReply reply = HttpReply::json(successStatus, result.text(0, 2));
        reply.headers = {{"Content-Type", "application/vnd.pgrst.object+json; charset=utf-8"}};
        return reply;
    }
    if (!representation) {
        HttpReply reply{successStatus == 201 ? 201 : 204, {}, {}};
        reply.headers.append({"Content-Range", "*/" + QByteArray::number(result.affected)});
        return reply;
    }
    HttpReply reply = HttpReply::json(successStatus, result.text(0, 0));
    return reply;
}

// Both accepted forms come back as an array, so {"a":1} becomes [{"a":1}]. With allowArray false
// the result holds exactly one object, which update relies on when it takes element 0.
static QJsonArray bodyRows(const HttpCall& call, bool allowArray) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(call.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || (!doc.isObject() && !(allowArray && doc.isArray())))
        throw ApiError{400, "PGRST102", "Empty or invalid json", {}, {}};
    if (doc.isObject()) return QJsonArray{doc.object()};
    // Each element must be an object because callers use toObject, which would silently turn
    // anything else into an empty row. Rows with different keys are accepted.
    for (const QJsonValue& row : doc.array())
        if (!row.isObject()) throw ApiError{400, "PGRST102", "All object keys must match", {}, {}};
    return doc.array();
}

// Column names from the client are matched against the catalogue before they enter any SQL, so an
// unknown one gets a clear 400 instead of a database error.
static QStringList checkedColumns(const TableInfo& table, const QStringList& names) {
    for (const QString& name : names)
        if (!table.column(name))
            throw ApiError{
                400,
                "PGRST204",
                QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(name, table.name),
                {},
                {}};
    return names;
}

// Keys that are not columns of the table are passed over here; checkedColumns is what refuses
// them.
static void requireFiniteNumbers(const TableInfo& table, const QJsonArray& rows) {
    for (const QJsonValue& row : rows) {
        const QJsonObject values = row.toObject();
        for (auto it = values.begin(); it != values.end(); ++it)
            if (const ColumnInfo* column = table.column(it.key()))
                requireFinite(column->name, column->type, it.value());
    }
}

HttpReply RestService::insert(const HttpCall& call, const TableInfo& table, const RequestIdentity& identity) {
    RestQuery query(*m_catalog, table, call.query);
    const QJsonArray rows = bodyRows(call, true);
    const Preferences prefs = preferencesOf(call);

    // An explicit column list wins over the keys found in the body. Otherwise the union of all
    // rows' keys is used, each once: [{"a":1},{"a":3,"b":2}] gives a and b. The first row then
    // gets NULL for b, not the column's default, because json_populate_recordset fills absent keys
    // with NULL.
    QStringList columns = query.columnsParam();
    if (columns.isEmpty()) {
        QSet<QString> seen;
        for (const QJsonValue& row : rows)
            for (const QString& key : row.toObject().keys())
                if (!seen.contains(key)) {
                    seen.insert(key);
                    columns.append(key);
                }
    }
    checkedColumns(table, columns);
    requireFiniteNumbers(table, rows);
    if (rows.isEmpty() || columns.isEmpty()) {
        if (rows.isEmpty())
            return prefs.returns == "representation" ? HttpReply::json(201, "[]") : HttpReply{201, {}, {}};
    }

    QStringList quoted;
    for (const QString& c : columns) quoted.append(quoteIdent(c));
    SqlParams params;
    // All rows travel as one JSON parameter, however many there are, and the database converts the
    // values to the table's column types. Only quoted column names become part of the SQL text.
    const QString source = params.bind(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    QString sql = "INSERT INTO public." + quoteIdent(table.name) + " AS _t0";
    if (columns.isEmpty())
        sql += " DEFAULT VALUES";
    else
        sql += " (" + quoted.join(", ") + ") SELECT " + quoted.join(", ") +
               " FROM json_populate_recordset(NULL::public." + quoteIdent(table.name) + ", " + source + "::json)";

    if (prefs.resolution == "merge-duplicates" || prefs.resolution == "ignore-duplicates") {
        QStringList keys;
        // The conflict target is the list named in the query, or else the table's primary key.
        for (const QString& k : query.onConflict().split(',', Qt::SkipEmptyParts)) keys.append(quoteIdent(k.trimmed()));
        if (keys.isEmpty())
            for (const QString& k : table.primaryKey) keys.append(quoteIdent(k));
        sql += " ON CONFLICT (" + keys.join(", ") + ")";
        if (prefs.resolution == "ignore-duplicates" || columns.isEmpty()) {
            sql += " DO NOTHING";
        } else {
            // EXCLUDED is the row that was proposed for insertion, so every inserted column
            // overwrites the stored one, and columns outside the list keep their values.
            QStringList sets;
            for (const QString& c : quoted) sets.append(c + " = EXCLUDED." + c);
            sql += " DO UPDATE SET " + sets.join(", ");
        }
    }
    return runMutation(call, sql, params, query, identity, 201);
}

HttpReply RestService::update(const HttpCall& call, const TableInfo& table, const RequestIdentity& identity) {
    RestQuery query(*m_catalog, table, call.query);
    const QJsonObject values = bodyRows(call, false).at(0).toObject();
    const QStringList columns = checkedColumns(table, values.keys());
    requireFiniteNumbers(table, QJsonArray{values});
    // A body without keys changes nothing, so it is answered without opening a transaction; a SET
    // clause with no columns would not be valid SQL.
    if (columns.isEmpty())
        return preferencesOf(call).returns == "representation" ? HttpReply::json(200, "[]") : HttpReply{204, {}, {}};

    SqlParams params;
    const QString source = params.bind(QJsonDocument(values).toJson(QJsonDocument::Compact));
    QStringList sets;
    // Only keys present in the body are assigned. The record _j has every column of the table,
    // with NULL for the absent ones, so assigning them all would wipe values the caller never
    // mentioned.
    for (const QString& c : columns) sets.append(quoteIdent(c) + " = _j." + quoteIdent(c));
    const QString sql = "UPDATE public." + quoteIdent(table.name) + " AS _t0 SET " + sets.join(", ") +
                        " FROM json_populate_record(NULL::public." + quoteIdent(table.name) + ", " + source +
                        "::json) AS _j WHERE " + query.whereSql("_t0", params);
    return runMutation(call, sql, params, query, identity, 200);
}

HttpReply RestService::remove(const HttpCall& call, const TableInfo& table, const RequestIdentity& identity) {
    RestQuery query(*m_catalog, table, call.query);
    SqlParams params;
    const QString sql =
        "DELETE FROM public." + quoteIdent(table.name) + " AS _t0 WHERE " + query.whereSql("_t0", params);
    return runMutation(call, sql, params, query, identity, 200);
}

// Arguments come from the query string for GET and HEAD and from a JSON object otherwise; an empty
// body means no arguments. Query values are all strings here and get their real type from the cast
// in the call.
HttpReply RestService::handleRpc(const HttpCall& call, const QString& name, const RequestIdentity& identity) {
    QJsonObject args;
    if (call.method == "GET" || call.method == "HEAD") {
        for (const auto& [k, v] : call.query) args.insert(k, v);
    } else if (!call.body.trimmed().isEmpty()) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(call.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            return HttpReply::error({400, "PGRST102", "Empty or invalid json", {}, {}});
        args = doc.object();
    }

    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // Takes the first overload that knows every given name and receives every argument without a
    // default. With arguments a, b, c and one default, the loop requires the first 3 - 1 = 2: {a,
    // b} fits, {a} lacks b, and {a, b, d} has an unknown name.
    const auto pick = [&]() -> std::optional<FunctionInfo> {
        if (!identifier.match(name).hasMatch()) return std::nullopt;
        for (const FunctionInfo& f : m_catalog->functions(name)) {
            QSet<QString> names;
            for (const auto& a : f.args) names.insert(a.name);
            bool fits = true;
            for (const QString& key : args.keys()) fits = fits && names.contains(key);
            for (int i = 0; i < f.args.size() - f.defaults; ++i) fits = fits && args.contains(f.args[i].name);
            if (fits) return f;
        }
        return std::nullopt;
    };
    std::optional<FunctionInfo> function;
    try {
        // The function is held as a copy, so it stays valid when reloadCatalog replaces the
        // snapshot. As for tables, one miss triggers one reload before the 404.
        function = pick();
        if (!function) {
            reloadCatalog();
            function = pick();
        }
    } catch (const ApiError& error) {
        return HttpReply::error(error);
    }
    if (!function) {
        QStringList keys = args.keys();
        keys.sort();
        return HttpReply::error(
            {404,
             "PGRST202",
             QStringLiteral("Could not find the function public.%1(%2) in the schema cache").arg(name, keys.join(", ")),
             QStringLiteral("Searched for the function public.%1 with parameters %2 or with a single "
                            "unnamed json/jsonb parameter, but no matches were found in the schema cache.")
                 .arg(name, keys.join(", ")),
             {}});
    }

    SqlParams params;
    QStringList named;
    try {
        for (const FunctionArg& arg : function->args) {
            // An omitted argument is left out of the call so that its database default applies; an
            // explicit JSON null is still passed, as NULL. Named notation makes such gaps
            // possible, and the cast takes its type name from the catalogue, not from the caller.
            if (!args.contains(arg.name)) continue;
            requireFinite(arg.name, arg.type, args.value(arg.name));
            named.append(quoteIdent(arg.name) + " => " + params.bind(textOfJson(args.value(arg.name), arg.type)) +
                         "::" + arg.type);
        }
    } catch (const ApiError& error) {
        return HttpReply::error(error);
    }
    const QString callSql = "public." + quoteIdent(function->name) + '(' + named.join(", ") + ')';
    QString sql;
    if (function->returnsVoid)
        sql = "SELECT " + callSql;
    else if (function->returnsSet)
        sql = "SELECT coalesce(json_agg(_r), '[]'::json)::text FROM " + callSql + " AS _r";
    else
        sql = "SELECT to_json(" + callSql + ")::text";

    const PgOutcome outcome = m_db.transaction({identityStatement(identity), {sql.toUtf8(), params.values()}});
    if (!outcome.ok()) return HttpReply::error(errorFromPg(*outcome.error, identity));
    if (function->returnsVoid) return HttpReply{204, {}, {}};
    // to_json of SQL NULL is itself NULL, not JSON, so the reply falls back to the literal null.
    return HttpReply::json(200, outcome.results[1].value(0, 0).value_or("null"));
}
