/*
 * Builds a REST request for one table from chained calls and runs it. The chained methods only
 * store state; filters are percent-encoded as they are added, and pathAndQuery() joins everything
 * into the address. run() then adds headers and body, sends the request through the client,
 * decodes the rows and checks their number. It works on its own copy of the query, so the builder
 * may be changed or destroyed meanwhile. A write method must come before select(), which asks for
 * the written rows only if a write is already set.
 */
#include "remote/table_query.h"

#include "remote/backend_client.h"

using namespace Qt::Literals::StringLiterals;

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QtConcurrent>

namespace {

// Answers at least this large (a page of rows) are decoded on a worker thread,
// so a pull's pages cost the window no long turn; smaller ones are decoded in place.
constexpr qsizetype kDecodeApartBytes = 32 * 1024;

// The rows of an answer body: each object of an array, or the one object.
QList<QVariantMap> decodeRows(const QByteArray& body) {
    QList<QVariantMap> rows;
    // An empty or malformed body parses to a null document and gives no rows, not an error.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isArray()) {
        const QJsonArray array = doc.array();
        rows.reserve(array.size());
        // Items that are not objects are dropped, so the list can be shorter than the array.
        for (const auto& item : array)
            if (item.isObject()) rows.append(item.toObject().toVariantMap());
    }
    if (doc.isObject()) rows.append(doc.object().toVariantMap());
    return rows;
}

QString plainText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return u"null"_s;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits bring a finite double back unchanged: 0.1 is sent as
        // 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QDateTime:
        // Times are sent in UTC with milliseconds: 14:30:00 at +02:00 becomes 12:30:00.000Z.
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    default:
        return value.toString();
    }
}

// A value inside a list, an array literal or a logic tree: always double-quoted,
// with backslash and quote escaped, so commas, dots, colons and parentheses stay data.
QString quoted(const QVariant& value) {
    // Null is the one value left bare; in quotes it would be the text "null".
    if (!value.isValid() || value.isNull()) return u"null"_s;
    QString text = plainText(value);
    // Backslashes go first: done second, this step would double the backslash just put before each
    // quote.
    text.replace(QLatin1Char('\\'), u"\\\\"_s);
    text.replace(QLatin1Char('"'), u"\\\""_s);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Escapes everything but letters, digits and - . _ ~, so an & or = inside a value cannot start a
// new parameter.
QString encode(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString isOperand(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return u"null"_s;
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? u"true"_s : u"false"_s;
    // Text is accepted in any case and with spaces around it, so " TRUE " becomes true.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("false") || text == QLatin1String("null") ||
        text == QLatin1String("unknown"))
        return text;
    // Thrown while the query is being built, before any request goes out.
    throw InvalidArgumentError(u"The \"is\" filter takes null, true or false, not %1"_s.arg(value.toString()));
}

QJsonValue bodyJson(const QVariant& body) {
    // Only a QVariantList becomes an array; other values go through toMap(), which gives an empty
    // object for anything that is not a map.
    if (body.typeId() == QMetaType::QVariantList) return QJsonArray::fromVariantList(body.toList());
    return QJsonObject::fromVariantMap(body.toMap());
}

} // namespace

TableQuery::TableQuery(BackendClient* client, QString table) : m_client(client), m_table(std::move(table)) {}

TableQuery& TableQuery::select(const QString& columns) {
    // select() after a write asks the server to return the written rows.
    if (m_method != Method::Select) m_returnRepresentation = true;
    m_columns = columns;
    m_columnsGiven = true;
    return *this;
}

TableQuery& TableQuery::insert(const QVariantMap& row) {
    m_method = Method::Insert;
    m_body = row;
    return *this;
}

TableQuery& TableQuery::insert(const QList<QVariantMap>& rows) {
    m_method = Method::Insert;
    // Stored as a QVariantList because bodyJson() and pathAndQuery() recognise a bulk write by
    // that type.
    QVariantList list;
    for (const auto& row : rows) list.append(row);
    m_body = list;
    return *this;
}

TableQuery& TableQuery::upsert(const QVariantMap& row, const QString& onConflict, bool ignoreDuplicates) {
    insert(row);
    // Set after insert(), which has just stored Insert as the method.
    m_method = Method::Upsert;
    m_onConflict = onConflict;
    m_ignoreDuplicates = ignoreDuplicates;
    return *this;
}

TableQuery& TableQuery::upsert(const QList<QVariantMap>& rows, const QString& onConflict, bool ignoreDuplicates) {
    insert(rows);
    m_method = Method::Upsert;
    m_onConflict = onConflict;
    m_ignoreDuplicates = ignoreDuplicates;
    return *this;
}

// The filters of the chain choose the rows, whether added before or after this call; without one
// the request names no particular rows. The same holds for remove().
TableQuery& TableQuery::update(const QVariantMap& values) {
    m_method = Method::Update;
    m_body = values;
    return *this;
}

TableQuery& TableQuery::remove() {
    m_method = Method::Delete;
    // Drops the body of an earlier write in the chain, as run() sends a body whenever this value
    // is valid.
    m_body = {};
    return *this;
}

void TableQuery::addFilter(const QString& column, const QString& op, const QString& operand) {
    // A list rather than a map, so two filters on one column both go out: gte 5 and lt 9 on price
    // give price=gte.5&price=lt.9.
    m_query.append({encode(column), encode(op + QLatin1Char('.') + operand)});
}

TableQuery& TableQuery::eq(const QString& c, const QVariant& v) {
    addFilter(c, u"eq"_s, plainText(v));
    return *this;
}
TableQuery& TableQuery::neq(const QString& c, const QVariant& v) {
    addFilter(c, u"neq"_s, plainText(v));
    return *this;
}
TableQuery& TableQuery::gt(const QString& c, const QVariant& v) {
    addFilter(c, u"gt"_s, plainText(v));
    return *this;
}
TableQuery& TableQuery::gte(const QString& c, const QVariant& v) {
    addFilter(c, u"gte"_s, plainText(v));
    return *this;
}
TableQuery& TableQuery::lt(const QString& c, const QVariant& v) {
    addFilter(c, u"lt"_s, plainText(v));
    return *this;
}
TableQuery& TableQuery::lte(const QString& c, const QVariant& v) {
    addFilter(c, u"lte"_s, plainText(v));
    return *this;
}
TableQuery& TableQuery::like(const QString& c, const QString& p) {
    // The pattern keeps its wildcards and gets only the URL encoding, so % travels as %25.
    addFilter(c, u"like"_s, p);
    return *this;
}
TableQuery& TableQuery::ilike(const QString& c, const QString& p) {
    addFilter(c, u"ilike"_s, p);
    return *this;
}
TableQuery& TableQuery::is(const QString& c, const QVariant& v) {
    addFilter(c, u"is"_s, isOperand(v));
    return *this;
}

TableQuery& TableQuery::in(const QString& column, const QVariantList& values) {
    QStringList items;
    // The values 1 and "a,b" give in.("1","a,b"); the quotes keep the comma in the second from
    // splitting it in two.
    for (const auto& v : values) items.append(quoted(v));
    addFilter(column, u"in"_s, QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')'));
    return *this;
}

TableQuery& TableQuery::contains(const QString& column, const QVariantList& values) {
    QStringList items;
    for (const auto& v : values) items.append(quoted(v));
    // An array literal takes curly braces where in() takes parentheses: x and y give cs.{"x","y"}.
    addFilter(column, u"cs"_s, QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}'));
    return *this;
}

// Returns the text unencoded, because addGroup() encodes the whole group once; encoding here as
// well would escape the percent signs again. The column is not quoted, only the value.
QString TableQuery::condition(const QString& column, const QString& op, const QVariant& value) {
    if (op == QLatin1String("is")) return column + u".is."_s + isOperand(value);
    return column + QLatin1Char('.') + op + QLatin1Char('.') + quoted(value);
}

TableQuery& TableQuery::orAny(const QStringList& conditions) { return addGroup(u"or"_s, conditions); }

TableQuery& TableQuery::noneOf(const QStringList& conditions) { return addGroup(u"not.or"_s, conditions); }

TableQuery& TableQuery::addGroup(const QString& logic, const QStringList& conditions) {
    // Two conditions give or=(a.eq."1",b.is.null) before encoding. The logic word becomes the
    // parameter's name and stays unencoded, as the two callers pass fixed words.
    m_query.append({logic, encode(QLatin1Char('(') + conditions.join(QLatin1Char(',')) + QLatin1Char(')'))});
    return *this;
}

TableQuery& TableQuery::order(const QString& column, bool ascending, bool nullsFirst) {
    // Earlier calls sort first; a later one only breaks ties. A call for name, ascending with
    // nulls last, adds name.asc.nullslast.
    m_order.append(column + (ascending ? u".asc"_s : u".desc"_s) + (nullsFirst ? u".nullsfirst"_s : u".nullslast"_s));
    return *this;
}

TableQuery& TableQuery::limit(int count) {
    m_limit = count;
    return *this;
}
TableQuery& TableQuery::offset(int count) {
    m_offset = count;
    return *this;
}

TableQuery& TableQuery::range(int from, int to) {
    // Both ends are inclusive, hence the + 1: range(500, 999) gives offset 500 and limit 500. It
    // replaces values set by limit() and offset().
    m_offset = from;
    m_limit = to - from + 1;
    return *this;
}

TableQuery& TableQuery::countExact() {
    m_countExact = true;
    return *this;
}

TableQuery& TableQuery::returning(const QString& columns) {
    // Unlike select(), this sets the flag whatever the method is, so it may also come before the
    // write in the chain.
    m_returnRepresentation = true;
    m_columns = columns;
    m_columnsGiven = true;
    return *this;
}

TableQuery& TableQuery::minimal() {
    m_returnRepresentation = false;
    return *this;
}
TableQuery& TableQuery::timeout(int milliseconds) {
    m_timeoutMs = milliseconds;
    return *this;
}

QString TableQuery::pathAndQuery() const {
    QStringList params;
    // A write names columns to read only when its rows come back; after minimal() the stored
    // columns are ignored.
    const bool reading = m_method == Method::Select || m_returnRepresentation;
    if (reading) params.append(u"select="_s + encode(m_columns));
    for (const auto& [name, value] : m_query) params.append(name + QLatin1Char('=') + value);
    if (!m_order.isEmpty()) params.append(u"order="_s + encode(m_order.join(QLatin1Char(','))));
    // Tests whether a limit was set, not its value, so limit(0) is sent too.
    if (m_limit) params.append(u"limit=%1"_s.arg(*m_limit));
    if (m_offset) params.append(u"offset=%1"_s.arg(*m_offset));
    if (m_method == Method::Upsert && !m_onConflict.isEmpty()) params.append(u"on_conflict="_s + encode(m_onConflict));
    // Rows of a bulk write with different keys: name every column, the
    // missing ones take their defaults.
    if ((m_method == Method::Insert || m_method == Method::Upsert) && m_body.typeId() == QMetaType::QVariantList) {
        QStringList columns;
        QSet<QString> seen;
        bool uniform = true;
        const QVariantList rows = m_body.toList();
        // QVariantMap returns its keys sorted, so rows with the same keys compare equal however
        // they were filled.
        const QStringList firstKeys = rows.isEmpty() ? QStringList() : rows.first().toMap().keys();
        for (const auto& row : rows) {
            const QStringList keys = row.toMap().keys();
            if (keys != firstKeys) uniform = false;
            // Gathers each key once, in order of first appearance: rows with keys a,b and a,c give
            // a,b,c.
            for (const auto& k : keys)
                if (!seen.contains(k)) {
                    seen.insert(k);
                    columns.append(k);
                }
        }
        // Rows with equal keys need no list, since the first row already names every column.
        if (!uniform) params.append(u"columns="_s + encode(columns.join(QLatin1Char(','))));
    }
    QString path = u"/rest/v1/"_s + encode(m_table);
    if (!params.isEmpty()) path += QLatin1Char('?') + params.join(QLatin1Char('&'));
    return path;
}

QCoro::Task<QueryResult> TableQuery::execute() const { return run(*this, 0); }

QCoro::Task<QList<QVariantMap>> TableQuery::rows() const {
    QueryResult result = co_await run(*this, 0);
    co_return result.rows;
}

QCoro::Task<QVariantMap> TableQuery::single() const {
    QueryResult result = co_await run(*this, 1);
    // run() throws unless exactly one row came back, so first() has a row to return.
    co_return result.rows.first();
}

QCoro::Task<std::optional<QVariantMap>> TableQuery::maybeSingle() const {
    QueryResult result = co_await run(*this, 2);
    if (result.rows.isEmpty()) co_return std::nullopt;
    co_return result.rows.first();
}

// expectOne: 0 = any number of rows, 1 = exactly one, 2 = at most one.
QCoro::Task<QueryResult> TableQuery::run(TableQuery query, int expectOne) {
    QByteArray method;
    QStringList prefer;
    switch (query.m_method) {
    case Method::Select:
        method = "GET";
        break;
    case Method::Insert:
        method = "POST";
        break;
    case Method::Upsert:
        method = "POST";
        prefer.append(query.m_ignoreDuplicates ? u"resolution=ignore-duplicates"_s : u"resolution=merge-duplicates"_s);
        break;
    case Method::Update:
        method = "PATCH";
        break;
    case Method::Delete:
        method = "DELETE";
        break;
    }
    if (query.m_method != Method::Select)
        prefer.append(query.m_returnRepresentation ? u"return=representation"_s : u"return=minimal"_s);
    if (query.m_countExact) prefer.append(u"count=exact"_s);
    // Without this preference the server would write null, not the column's default, where a row
    // lacks a listed column.
    if ((query.m_method == Method::Insert || query.m_method == Method::Upsert) &&
        query.pathAndQuery().contains(QLatin1String("columns=")))
        prefer.append(u"missing=default"_s);

    QList<QPair<QByteArray, QByteArray>> headers;
    if (!prefer.isEmpty()) headers.append({QByteArray("Prefer"), prefer.join(QLatin1Char(',')).toUtf8()});
    QByteArray body;
    // Reads and deletes carry no body and so no Content-Type header.
    if (query.m_body.isValid()) {
        const QJsonValue json = bodyJson(query.m_body);
        body = json.isArray() ? QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact)
                              : QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
        headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    }

    const QString pathAndQuery = query.pathAndQuery();
    // The arguments are locals of this coroutine, so they stay alive until the awaited send has
    // ended.
    QCoro::Task<BackendClient::HttpResponse> sending =
        query.m_client->send(method, pathAndQuery, body, headers, query.m_timeoutMs);
    const BackendClient::HttpResponse response = co_await std::move(sending);

    QueryResult result;
    if (response.body.size() >= kDecodeApartBytes)
        result.rows = co_await QtConcurrent::run(decodeRows, response.body);
    else
        result.rows = decodeRows(response.body);

    const QByteArray contentRange = response.headers.value("content-range");
    const int slash = contentRange.indexOf('/');
    // The total follows the slash: "0-9/42" gives 42. A "*" means the server did not count, and
    // count is then left untouched.
    if (slash >= 0 && contentRange.mid(slash + 1) != "*") result.count = contentRange.mid(slash + 1).toLongLong();

    // Checked after the answer has arrived, so a write sent through single() has already taken
    // effect when this throws. A write that asks for no rows back decodes to 0 rows and fails the
    // check for exactly one.
    const bool wrongCount = (expectOne == 1 && result.rows.size() != 1) || (expectOne == 2 && result.rows.size() > 1);
    if (wrongCount)
        throw BackendError(u"JSON object requested, multiple (or no) rows returned"_s, u"PGRST116"_s,
                           u"The result contains %1 rows"_s.arg(result.rows.size()), {}, 406);
    co_return result;
}
