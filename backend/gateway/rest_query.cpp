/*
 * Parses a table request's query string into trees of select items and filters, then renders them
 * as SQL fragments for a caller to assemble. The constructor does all the parsing and enforces the
 * limits; the rendering methods only read the trees and bind values as they go, so the fragments
 * of one statement must share one SqlParams. Filter and select columns meet the catalogue during
 * rendering, those of order, on_conflict and columns during parsing. Dotted alias paths link
 * embedded filters to their embeddings, and both the select list and the EXISTS conditions build
 * on embeddedRowsSql(), so such a filter means the same in each.
 */
#include "rest_query.h"

#include <QRegularExpression>
#include <QSet>

namespace {
const QRegularExpression kIdentifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
// alias:table!hint!inner(children); the hint and the join kind are both optional.
const QRegularExpression kEmbed(
    QStringLiteral(
        "^(?:([A-Za-z_][A-Za-z0-9_]*):)?([A-Za-z_][A-Za-z0-9_]*)((?:![A-Za-z_][A-Za-z0-9_]*){0,2})\\((.*)\\)$"),
    QRegularExpression::DotMatchesEverythingOption);
// alias:column::type, with alias and type optional: "total:amount::text" captures total, amount
// and text. Spaces are allowed in the type for names such as "double precision".
const QRegularExpression kColumn(
    QStringLiteral("^(?:([A-Za-z_][A-Za-z0-9_]*):)?([A-Za-z_][A-Za-z0-9_]*)(?:::([A-Za-z_][A-Za-z0-9_ ]*))?$"));
const QStringList kReserved{"select", "order", "limit", "offset", "on_conflict", "columns"};

ApiError parseError(const QString& message, const QString& details = {}) {
    return ApiError{400, "PGRST100", message, details, {}};
}

// The types a selected column may be cast to, by the names a request may use, as
// format_type() spells them; only these reach the SQL text.
QString castType(const QString& name) {
    static const QHash<QString, QString> types{
        {"text", "text"},
        {"varchar", "character varying"},
        {"character varying", "character varying"},
        {"int", "integer"},
        {"int4", "integer"},
        {"integer", "integer"},
        {"int2", "smallint"},
        {"smallint", "smallint"},
        {"int8", "bigint"},
        {"bigint", "bigint"},
        {"numeric", "numeric"},
        {"decimal", "numeric"},
        {"real", "real"},
        {"float4", "real"},
        {"float8", "double precision"},
        {"double precision", "double precision"},
        {"bool", "boolean"},
        {"boolean", "boolean"},
        {"date", "date"},
        {"timestamp", "timestamp without time zone"},
        {"timestamptz", "timestamp with time zone"},
        {"json", "json"},
        {"jsonb", "jsonb"},
        {"uuid", "uuid"},
    };
    // Case and runs of spaces are evened out first, so "Double  Precision" finds its entry. An
    // unlisted name yields an empty string, which marks the refusal.
    const QString type = types.value(name.simplified().toLower());
    if (type.isEmpty())
        throw parseError(
            QStringLiteral("\"cannot cast to type %1\"").arg(name),
            QStringLiteral("A column may be cast to one of: %1").arg(QStringList(types.keys()).join(", ")));
    return type;
}

// Refuses a select or logic tree nested deeper than the parsers go, counted
// without recursion.
void requireShallow(const QString& key, const QString& value) {
    // Brackets inside double quotes are text and do not count. The check has to run before
    // parseSelect() and parseLogic(), which call themselves once per level.
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            // A backslash hides the next character, so an escaped quote does not end the quoted
            // text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '{' || c == '[') {
            if (++depth > RestQuery::kMaxNesting)
                throw parseError(
                    QStringLiteral("\"%1 is nested more than %2 levels deep\"").arg(key).arg(RestQuery::kMaxNesting));
        } else if (c == ')' || c == '}' || c == ']') {
            --depth;
        }
    }
}

QString unquote(QString value) {
    // The size test keeps a lone quote, which both starts and ends with one, from being cut. Text
    // without surrounding quotes is returned untouched, backslashes included.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return value;
}

// A PostgreSQL array literal holding the texts as they are.
QByteArray arrayLiteral(const QStringList& items) {
    QStringList quoted;
    for (QString item : items) {
        // Backslashes are doubled before quotes are escaped; the other order would double the
        // backslashes that the quote step adds.
        item.replace('\\', QStringLiteral("\\\\"));
        item.replace('"', QStringLiteral("\\\""));
        // Every item is quoted, so commas, empty texts and the word NULL stay plain elements: a,b
        // and NULL become {"a,b","NULL"}. An empty list becomes {}.
        quoted.append('"' + item + '"');
    }
    return ('{' + quoted.join(',') + '}').toUtf8();
}
} // namespace

QString SqlParams::bind(const std::optional<QByteArray>& value) {
    if (value && value->contains('\0'))
        throw ApiError{400, "PGRST100", QStringLiteral("A value may not hold a NUL character (%00)"), {}, {}};
    // The value is stored before its number is read, so the first one is $1. An absent value takes
    // a place too, which keeps numbers and list positions in step.
    m_values.append(value);
    return QStringLiteral("$%1").arg(m_values.size());
}

QString quoteIdent(const QString& name) {
    QString escaped = name;
    // A doubled quote is how SQL writes a quote inside a quoted name: a"b becomes "a""b". Quoting
    // also keeps upper case and lets reserved words serve as names.
    escaped.replace('"', QStringLiteral("\"\""));
    return '"' + escaped + '"';
}

// Splits only at separators outside brackets and quotes: id,author(name,age),"x,y" gives three
// parts. Quotes and escapes stay in the parts, so that unquote() or a nested split can still read
// them.
QStringList splitTopLevel(const QString& text, QChar separator) {
    QStringList out;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            current += c;
            // The escaped character is copied together with its backslash, so it cannot close the
            // quotes; the bound keeps a trailing backslash from reading past the end.
            if (c == '\\' && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '}' || c == ']') {
            --depth;
        } else if (c == separator && depth == 0) {
            out.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // Empty text gives no parts at all, whereas "a," gives "a" and an empty part. Callers decide
    // whether an empty part is skipped or an error.
    if (!current.isEmpty() || !out.isEmpty()) out.append(current);
    return out;
}

RestQuery::RestQuery(const SchemaCatalog& catalog, const TableInfo& table, const QList<QPair<QString, QString>>& query)
    : m_catalog(catalog), m_table(table) {
    // The select is only remembered in the loop and parsed after it; without one, all columns are
    // taken.
    QString select = QStringLiteral("*");
    for (const auto& [key, value] : query) {
        if (key == "select") {
            requireShallow(key, value);
            select = value.trimmed().isEmpty() ? QStringLiteral("*") : value;
        } else if (key == "order") {
            for (const QString& part : splitTopLevel(value)) {
                // "created_at.desc.nullslast" becomes the column created_at with the modifiers "
                // DESC NULLS LAST". The modifiers are put together from fixed words, so no request
                // text reaches the SQL through them.
                const QStringList bits = part.trimmed().split('.');
                const QString column = bits.value(0);
                requireColumn(m_table, column);
                QString modifiers;
                for (int i = 1; i < bits.size(); ++i) {
                    const QString m = bits[i];
                    if (m == "asc")
                        modifiers += " ASC";
                    else if (m == "desc")
                        modifiers += " DESC";
                    else if (m == "nullsfirst")
                        modifiers += " NULLS FIRST";
                    else if (m == "nullslast")
                        modifiers += " NULLS LAST";
                    else
                        throw parseError(QStringLiteral("\"failed to parse order (%1)\"").arg(value));
                }
                m_order.append({column, modifiers});
            }
        } else if (key == "limit" || key == "offset") {
            bool ok = false;
            // Empty, non-numeric and overflowing texts all clear ok. When the parameter is
            // repeated, the last value stands.
            const qint64 number = value.toLongLong(&ok);
            if (!ok || number < 0) throw parseError(QStringLiteral("\"failed to parse %1 (%2)\"").arg(key, value));
            if (key == "limit")
                m_limit = number;
            else
                m_offset = number;
        } else if (key == "on_conflict") {
            // The names are checked here, but the text is kept unsplit, as it arrived. A repeated
            // on_conflict replaces the earlier one, while repeated columns parameters add up.
            for (const QString& c : value.split(',', Qt::SkipEmptyParts)) requireColumn(m_table, c.trimmed());
            m_onConflict = value;
        } else if (key == "columns") {
            for (const QString& c : value.split(',', Qt::SkipEmptyParts)) {
                requireColumn(m_table, unquote(c.trimmed()));
                m_columns.append(unquote(c.trimmed()));
            }
        } else if (key == "or" || key == "and" || key == "not.or" || key == "not.and") {
            // These keys must be recognised before the test for a dot below, or "not.or" would be
            // taken for a filter on the column "or" of an embedding called "not".
            requireShallow(key, value);
            const bool negate = key.startsWith("not.");
            m_filters.append(parseLogic(negate ? key.mid(4) : key, negate, value));
        } else if (key.contains('.')) {
            // A filter on embedded rows: path.column=op.value
            const int dot = key.lastIndexOf('.');
            // The last dot separates path and column: "author.books.title" filters title in the
            // embedding at author.books.
            m_embedFilters[key.left(dot)].append(parseFilter(key.mid(dot + 1), value));
        } else {
            m_filters.append(parseFilter(key, value));
        }
    }
    // Parsing waits for the end of the loop because parameters may come in any order. The two
    // checks after it need the finished select tree and the complete filter lists.
    m_select = parseSelect(select);
    requireSelectedEmbeddings();
    requireFewTerms();
}

void RestQuery::requireFewTerms() const {
    // Only single conditions count, not the groups around them: and=(a.eq.1,or(b.eq.2,c.eq.3))
    // makes three. An "in" list is one condition whatever its length.
    qsizetype terms = 0;
    // An explicit stack replaces recursion. It holds pointers into the member lists, which stay
    // valid because nothing alters those lists during the walk.
    QList<const QList<Filter>*> pending{&m_filters};
    for (const QList<Filter>& filters : m_embedFilters) pending.append(&filters);
    while (!pending.isEmpty()) {
        for (const Filter& filter : *pending.takeLast()) {
            if (filter.logic.isEmpty())
                ++terms;
            else
                pending.append(&filter.group);
        }
    }
    if (terms > kMaxFilterTerms)
        throw parseError(QStringLiteral("\"a request may filter by at most %1 conditions, not %2\"")
                             .arg(kMaxFilterTerms)
                             .arg(terms));
}

// A filter on embedded rows names an embedding of the select; any other is refused,
// so that it can never be dropped and leave a write wider than asked.
void RestQuery::requireSelectedEmbeddings() const {
    QSet<QString> paths;
    QList<QPair<QString, const QList<SelectItem>*>> pending{{QString(), &m_select}};
    while (!pending.isEmpty()) {
        const auto [prefix, items] = pending.takeLast();
        for (const SelectItem& item : *items) {
            if (item.embedTable.isEmpty()) continue;
            // Paths are built from aliases, not table names: with author:users(name) in the
            // select, the filter has to be author.name, and users.name is refused.
            const QString path = prefix.isEmpty() ? item.alias : prefix + '.' + item.alias;
            paths.insert(path);
            pending.append({path, &item.children});
        }
    }
    for (auto it = m_embedFilters.cbegin(); it != m_embedFilters.cend(); ++it)
        if (!paths.contains(it.key()))
            throw ApiError{400,
                           "PGRST108",
                           QStringLiteral("'%1' is not an embedded resource in this request").arg(it.key()),
                           QStringLiteral("A filter on embedded rows needs that embedding in the select parameter."),
                           {}};
}

void RestQuery::applyRange(qint64 offset, std::optional<qint64> limit) {
    // The offset is replaced, but the limit can only shrink: limit=10 with a range of 5 gives 5,
    // with a range of 20 it stays 10. An absent range limit leaves it alone.
    m_offset = offset;
    if (limit) m_limit = m_limit ? std::min(*m_limit, *limit) : *limit;
}

const ColumnInfo& RestQuery::requireColumn(const TableInfo& table, const QString& name) const {
    // A malformed name and an unknown one end in the same error. The reference returned points
    // into the table's own column data and lives no longer than that.
    const ColumnInfo* column = kIdentifier.match(name).hasMatch() ? table.column(name) : nullptr;
    if (!column)
        throw ApiError{400, "42703", QStringLiteral("column %1.%2 does not exist").arg(table.name, name), {}, {}};
    return *column;
}

QList<RestQuery::SelectItem> RestQuery::parseSelect(const QString& text) const {
    QList<SelectItem> items;
    for (QString part : splitTopLevel(text)) {
        part = part.trimmed();
        // Empty parts are skipped, so "id,,name" reads as "id,name".
        if (part.isEmpty()) continue;
        SelectItem item;
        if (part == "*") {
            item.star = true;
        } else if (const auto m = kEmbed.match(part); m.hasMatch()) {
            // An embedding always gets an alias, by default its table name, because the alias is
            // both its JSON key and its part of the filter path.
            item.alias = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            item.embedTable = m.captured(2);
            // The marks may come in either order: in books!fk_author!inner, fk_author becomes the
            // hint and inner sets the flag. "left" names the default and changes nothing.
            for (const QString& mark : m.captured(3).split('!', Qt::SkipEmptyParts)) {
                if (mark == "inner")
                    item.inner = true;
                else if (mark != "left")
                    item.embedHint = mark;
            }
            // Empty parentheses select all columns of the embedded table. The depth of this
            // recursion was bounded by requireShallow() before parsing began.
            item.children = parseSelect(m.captured(4).trimmed().isEmpty() ? QStringLiteral("*") : m.captured(4));
        } else if (const auto c = kColumn.match(part); c.hasMatch()) {
            // The alias may stay empty here; selectItemsSql() then uses the column name. Whether
            // the column exists is not checked until rendering.
            item.alias = c.captured(1);
            item.column = c.captured(2);
            if (!c.captured(3).trimmed().isEmpty()) item.cast = castType(c.captured(3));
        } else {
            throw parseError(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text));
        }
        items.append(item);
    }
    return items;
}

RestQuery::Filter RestQuery::parseFilter(const QString& column, const QString& expression) const {
    Filter filter;
    filter.column = column;
    QString rest = expression;
    if (rest.startsWith("not.")) {
        filter.negate = true;
        rest = rest.mid(4);
    }
    // Only the first dot separates the operator, so "eq.3.14" keeps 3.14 as its value.
    const int dot = rest.indexOf('.');
    if (dot < 0) throw parseError(QStringLiteral("\"failed to parse filter (%1)\"").arg(expression));
    filter.op = rest.left(dot);
    filter.value = rest.mid(dot + 1);
    // Each operator listed here needs a branch in filterSql(); one without a branch would leave an
    // empty condition in the SQL.
    static const QStringList ops{"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "is", "in", "cs", "cd"};
    if (!ops.contains(filter.op)) throw parseError(QStringLiteral("\"failed to parse filter (%1)\"").arg(expression));
    return filter;
}

RestQuery::Filter RestQuery::parseLogic(const QString& logic, bool negate, const QString& body) const {
    QString inner = body.trimmed();
    if (!inner.startsWith('(') || !inner.endsWith(')'))
        throw parseError(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(body));
    inner = inner.mid(1, inner.size() - 2);
    Filter group;
    group.logic = logic;
    group.negate = negate;
    for (QString part : splitTopLevel(inner)) {
        part = part.trimmed();
        bool partNegate = false;
        // The stripped copy serves only to detect nested groups such as not.or(...). A single
        // condition is parsed from the untouched part, since its "not." follows the column:
        // age.not.eq.5.
        QString p = part;
        if (p.startsWith("not.")) {
            partNegate = true;
            p = p.mid(4);
        }
        if (p.startsWith("and(") || p.startsWith("or(")) {
            // The cut leaves the opening parenthesis on the body, which the nested call requires.
            const int paren = p.indexOf('(');
            group.group.append(parseLogic(p.left(paren), partNegate, p.mid(paren)));
            continue;
        }
        const int dot = part.indexOf('.');
        if (dot < 0) throw parseError(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(body));
        Filter f = parseFilter(part.left(dot), part.mid(dot + 1));
        // Inside a tree, a value holding commas or parentheses has to be quoted to survive the
        // split, so the quotes come off here. A filter outside a tree keeps its value as sent.
        f.value = unquote(f.value);
        group.group.append(f);
    }
    return group;
}

QString RestQuery::filterSql(const TableInfo& table, const Filter& filter, const QString& alias,
                             SqlParams& params) const {
    if (!filter.logic.isEmpty()) {
        QStringList parts;
        for (const Filter& f : filter.group) parts.append(filterSql(table, f, alias, params));
        // The parentheses keep an OR group whole when it is joined to other conditions by AND. An
        // empty group is TRUE, and negated it matches no row.
        const QString joined =
            parts.isEmpty() ? QStringLiteral("TRUE") : '(' + parts.join(filter.logic == "or" ? " OR " : " AND ") + ')';
        return filter.negate ? "NOT " + joined : joined;
    }
    const ColumnInfo& column = requireColumn(table, filter.column);
    const QString ref = alias + '.' + quoteIdent(column.name);
    // The parameter is cast to the column's type from the catalogue, so numbers compare as
    // numbers: as text, "10" would sort before "9".
    const QString typed = QStringLiteral("::") + column.type;
    QString sql;
    static const QHash<QString, QString> comparisons{{"eq", "="}, {"neq", "<>"}, {"gt", ">"},  {"gte", ">="},
                                                     {"lt", "<"}, {"lte", "<="}, {"cs", "@>"}, {"cd", "<@"}};
    if (comparisons.contains(filter.op)) {
        sql = ref + ' ' + comparisons.value(filter.op) + ' ' + params.bind(filter.value.toUtf8()) + typed;
    } else if (filter.op == "like" || filter.op == "ilike") {
        QString pattern = filter.value;
        // The asterisk stands for the LIKE wildcard, so ada* becomes ada%. Any % or _ already in
        // the value keeps its LIKE meaning.
        pattern.replace('*', '%');
        sql = ref + "::text " + (filter.op == "like" ? "LIKE " : "ILIKE ") + params.bind(pattern.toUtf8());
    } else if (filter.op == "is") {
        // These words are SQL keywords and cannot be bound as parameters, so the value only
        // selects among fixed texts.
        const QString v = filter.value.toLower();
        if (v == "null")
            sql = ref + " IS NULL";
        else if (v == "true")
            sql = ref + " IS TRUE";
        else if (v == "false")
            sql = ref + " IS FALSE";
        else if (v == "unknown")
            sql = ref + " IS UNKNOWN";
        else
            throw parseError(QStringLiteral("\"failed to parse filter (is.%1)\"").arg(filter.value));
    } else if (filter.op == "in") {
        QString list = filter.value.trimmed();
        if (!list.startsWith('(') || !list.endsWith(')'))
            throw parseError(QStringLiteral("\"failed to parse filter (in.%1)\"").arg(filter.value));
        QStringList items;
        for (const QString& item : splitTopLevel(list.mid(1, list.size() - 2))) items.append(unquote(item.trimmed()));
        // The whole list travels as one array parameter: in.(1,2) on an integer column binds
        // {"1","2"} and gives = ANY($1::integer[]). An empty list matches no row.
        sql = ref + " = ANY(" + params.bind(arrayLiteral(items)) + typed + "[])";
    }
    // On a NULL column, a comparison and its negation are both NULL, so neither eq nor not.eq
    // returns that row.
    return filter.negate ? "NOT (" + sql + ')' : sql;
}

QString RestQuery::conditionsSql(const TableInfo& table, const QList<Filter>& filters, const QString& alias,
                                 SqlParams& params) const {
    QStringList parts;
    for (const Filter& f : filters) parts.append(filterSql(table, f, alias, params));
    // TRUE stands in for an empty list, so a caller can always join more conditions with AND.
    return parts.isEmpty() ? QStringLiteral("TRUE") : parts.join(" AND ");
}

QString RestQuery::whereSql(const QString& alias, SqlParams& params) const {
    QStringList parts{conditionsSql(m_table, m_filters, alias, params)};
    // Filters on an embedding without !inner do not appear here: they thin out the embedded rows
    // but leave the table's own rows in the result.
    parts.append(innerConditions(m_table, m_select, alias, QString(), params, 0));
    return parts.join(" AND ");
}

// One EXISTS per embedding marked !inner: a write or a read never reaches past the
// rows that have embedded rows matching the embedding's filters.
QStringList RestQuery::innerConditions(const TableInfo& table, const QList<SelectItem>& items, const QString& alias,
                                       const QString& path, SqlParams& params, int depth) const {
    QStringList conditions;
    int index = 0;
    for (const SelectItem& item : items) {
        // An !inner below a plain embedding is not reached from the top level; it narrows only the
        // rows of that embedding, through embeddedRowsSql().
        if (item.embedTable.isEmpty() || !item.inner) continue;
        // The depth in the alias keeps a nested subquery from hiding the parent alias its join
        // refers to. The _i prefix sets these apart from the _t aliases of the select list.
        const QString childAlias = QStringLiteral("_i%1_%2").arg(depth + 1).arg(index++);
        const QString childPath = path.isEmpty() ? item.alias : path + '.' + item.alias;
        // The embedding's filters are rendered anew here, so when the select list is rendered too,
        // their values are bound a second time.
        conditions.append("EXISTS (SELECT 1" +
                          embeddedRowsSql(table, item, alias, childAlias, childPath, params, depth, nullptr) + ')');
    }
    return conditions;
}

QString RestQuery::embeddedRowsSql(const TableInfo& table, const SelectItem& item, const QString& alias,
                                   const QString& childAlias, const QString& childPath, SqlParams& params, int depth,
                                   bool* toMany) const {
    const TableInfo* target = m_catalog.table(item.embedTable);
    // An unknown table and a missing relationship lead to the same error. Past that check, target
    // is known to be set.
    const auto relation = target ? m_catalog.relation(table.name, item.embedTable, item.embedHint) : std::nullopt;
    if (!relation)
        throw ApiError{400,
                       "PGRST200",
                       QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                           .arg(table.name, item.embedTable),
                       {},
                       {}};
    const auto& [fk, many] = *relation;
    if (toMany) *toMany = many;
    QStringList where;
    for (int i = 0; i < fk.columns.size(); ++i) {
        // When many is true the embedded table holds the foreign key: authors embedding books
        // compares the child's author_id with the parent's id. Otherwise the sides swap. A key of
        // several columns adds one equality for each.
        if (many)
            where.append(childAlias + '.' + quoteIdent(fk.columns[i]) + " = " + alias + '.' +
                         quoteIdent(fk.refColumns[i]));
        else
            where.append(childAlias + '.' + quoteIdent(fk.refColumns[i]) + " = " + alias + '.' +
                         quoteIdent(fk.columns[i]));
    }
    if (m_embedFilters.contains(childPath))
        where.append(conditionsSql(*target, m_embedFilters.value(childPath), childAlias, params));
    where.append(innerConditions(*target, item.children, childAlias, childPath, params, depth + 1));
    // Naming the schema keeps the connection's search_path from deciding which table is read.
    return " FROM public." + quoteIdent(target->name) + " AS " + childAlias + " WHERE " + where.join(" AND ");
}

QString RestQuery::orderSql(const QString& alias) const {
    QStringList parts;
    for (const auto& [column, modifiers] : m_order) parts.append(alias + '.' + quoteIdent(column) + modifiers);
    // Without an order the result is empty, so the words ORDER BY have to be left out by the
    // caller as well.
    return parts.join(", ");
}

std::optional<QStringList> RestQuery::selectedTypes() const {
    QStringList types;
    for (const SelectItem& item : m_select) {
        // An embedding yields a JSON value rather than a table column, so no list is given at all
        // instead of a partial one.
        if (!item.embedTable.isEmpty()) return std::nullopt;
        if (item.star) {
            for (const ColumnInfo& column : m_table.columns) types.append(column.type);
            continue;
        }
        // A cast decides the type of the result. The entries must follow the order in which
        // selectItemsSql() writes its columns.
        types.append(item.cast.isEmpty() ? requireColumn(m_table, item.column).type : item.cast);
    }
    return types;
}

QString RestQuery::selectSql(const QString& alias, SqlParams& params) const {
    return selectItemsSql(m_table, m_select, alias, QString(), params, 0);
}

QString RestQuery::selectItemsSql(const TableInfo& table, const QList<SelectItem>& items, const QString& alias,
                                  const QString& path, SqlParams& params, int depth) const {
    QStringList parts;
    int embedIndex = 0;
    for (const SelectItem& item : items) {
        if (item.star) {
            parts.append(alias + ".*");
            continue;
        }
        if (item.embedTable.isEmpty()) {
            const ColumnInfo& column = requireColumn(table, item.column);
            QString expr = alias + '.' + quoteIdent(column.name);
            if (!item.cast.isEmpty()) expr += "::" + item.cast;
            // The output name is always written out, so a cast does not change the key the client
            // sees.
            parts.append(expr + " AS " + quoteIdent(item.alias.isEmpty() ? column.name : item.alias));
            continue;
        }
        const QString childAlias = QStringLiteral("_t%1_%2").arg(depth + 1).arg(embedIndex++);
        const QString childPath = path.isEmpty() ? item.alias : path + '.' + item.alias;
        bool toMany = false;
        // This call binds the embedding's filter values before the children bind theirs, although
        // the children's text comes first in the SQL. That works because placeholders are
        // numbered. It also throws for an unknown table, which makes the dereference below valid.
        const QString from = embeddedRowsSql(table, item, alias, childAlias, childPath, params, depth, &toMany);
        const TableInfo& target = *m_catalog.table(item.embedTable);
        const QString inner = selectItemsSql(target, item.children, childAlias, childPath, params, depth + 1);
        // To-many rows become a JSON array; json_agg over no rows is NULL, hence the coalesce to
        // []. A to-one embedding becomes one object, or NULL without a match, and its LIMIT 1
        // matters because a scalar subquery fails on a second row.
        if (toMany)
            parts.append("(SELECT coalesce(json_agg(_e), '[]'::json) FROM (SELECT " + inner + from + ") _e) AS " +
                         quoteIdent(item.alias));
        else
            parts.append("(SELECT row_to_json(_e) FROM (SELECT " + inner + from + " LIMIT 1) _e) AS " +
                         quoteIdent(item.alias));
    }
    return parts.join(", ");
}
