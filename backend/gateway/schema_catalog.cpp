/*
 * Reads the public schema from PostgreSQL's system tables into hashes and lists, and answers name
 * lookups from them without going back to the database. A load runs three queries in turn, for
 * columns, for keys and for functions, and turns their text rows into the structs. The cache loads
 * a new catalogue aside and then swaps one shared pointer under its mutex. Callers that hold the
 * earlier pointer keep reading the earlier catalogue, so the pointers that lookups return stay
 * good as long as that catalogue is held.
 */
#include "schema_catalog.h"

#include "pg_connection.h"

#include <algorithm>
#include <stdexcept>

// The name must match exactly, case included. The pointer leads into the columns list, so it lasts
// only while that list is unchanged.
const ColumnInfo* TableInfo::column(const QString& name) const {
    for (const auto& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

static QStringList parseNameArray(const QByteArray& text) {
    // Arrays of plain identifiers as PostgreSQL prints them: {a,b,c}.
    QString inner = QString::fromUtf8(text);
    if (inner.startsWith('{') && inner.endsWith('}')) inner = inner.mid(1, inner.size() - 2);
    QStringList out;
    // An empty array {} leaves nothing between its braces and gives an empty list. An unnamed
    // argument is printed as "" with its quotes, so it isn't skipped here and becomes an empty
    // name, which keeps later names in position.
    for (QString part : inner.split(',', Qt::SkipEmptyParts)) {
        // PostgreSQL quotes elements with spaces: {integer,"character varying"} gives integer and
        // character varying.
        if (part.startsWith('"') && part.endsWith('"')) part = part.mid(1, part.size() - 2);
        out.append(part);
    }
    return out;
}

void SchemaCatalog::load(PgConnection& db) {
    m_tables.clear();
    m_functions.clear();
    m_foreignKeys.clear();

    // Covers tables, views and partitioned tables. Positive attnum leaves out system columns, and
    // the type keeps its modifier, as in numeric(10,2).
    const PgOutcome columns = db.run({R"(
        SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod)
          FROM pg_attribute a
          JOIN pg_class c ON c.oid = a.attrelid
          JOIN pg_namespace n ON n.oid = c.relnamespace
         WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'p') AND a.attnum > 0 AND NOT a.attisdropped
         ORDER BY c.relname, a.attnum)",
                                      {}});
    if (!columns.ok()) throw std::runtime_error(columns.error->message.toStdString());
    const PgResult& columnRows = columns.results[0];
    for (int r = 0; r < columnRows.rowCount(); ++r) {
        const QString table = QString::fromUtf8(columnRows.text(r, 0));
        // The first row of a table creates its entry and later rows add to it, in declaration
        // order.
        TableInfo& info = m_tables[table];
        info.name = table;
        info.columns.append({QString::fromUtf8(columnRows.text(r, 1)), QString::fromUtf8(columnRows.text(r, 2))});
    }

    // WITH ORDINALITY keeps the order of the key's columns, so columns and refColumns pair up by
    // position. A primary key refers to no table; the LEFT JOIN keeps its row all the same.
    const PgOutcome keys = db.run({R"(
        SELECT con.conname, con.contype, c.relname,
               ARRAY(SELECT a.attname FROM unnest(con.conkey) WITH ORDINALITY k(n, i)
                       JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.n ORDER BY k.i),
               rc.relname,
               ARRAY(SELECT a.attname FROM unnest(con.confkey) WITH ORDINALITY k(n, i)
                       JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.n ORDER BY k.i)
          FROM pg_constraint con
          JOIN pg_class c ON c.oid = con.conrelid
          JOIN pg_namespace n ON n.oid = c.relnamespace
          LEFT JOIN pg_class rc ON rc.oid = con.confrelid
         WHERE n.nspname = 'public' AND con.contype IN ('p', 'f'))",
                                   {}});
    if (!keys.ok()) throw std::runtime_error(keys.error->message.toStdString());
    const PgResult& keyRows = keys.results[0];
    for (int r = 0; r < keyRows.rowCount(); ++r) {
        const QString table = QString::fromUtf8(keyRows.text(r, 2));
        if (keyRows.text(r, 1) == "p") {
            m_tables[table].primaryKey = parseNameArray(keyRows.text(r, 3));
        } else {
            m_foreignKeys.append({QString::fromUtf8(keyRows.text(r, 0)), table, parseNameArray(keyRows.text(r, 3)),
                                  QString::fromUtf8(keyRows.text(r, 4)),
                                  parseNameArray(keyRows.value(r, 5).value_or("{}"))});
        }
    }

    // Aggregates, window functions and procedures made with CREATE PROCEDURE are left out by
    // prokind. Types are formatted without a modifier, so none brings a comma that would split it
    // in parseNameArray.
    const PgOutcome functions = db.run({R"(
        SELECT p.proname, coalesce(p.proargnames, '{}'::text[]),
               ARRAY(SELECT format_type(t, NULL) FROM unnest(p.proargtypes::oid[]) WITH ORDINALITY u(t, i) ORDER BY i),
               p.pronargdefaults, p.proretset, p.prorettype = 'void'::regtype, p.procost
          FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
         WHERE n.nspname = 'public' AND p.prokind = 'f' AND p.prorettype <> 'trigger'::regtype
           AND NOT EXISTS (SELECT 1 FROM pg_depend d
                            WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'))",
                                        {}});
    if (!functions.ok()) throw std::runtime_error(functions.error->message.toStdString());
    const PgResult& functionRows = functions.results[0];
    for (int r = 0; r < functionRows.rowCount(); ++r) {
        FunctionInfo info;
        info.name = QString::fromUtf8(functionRows.text(r, 0));
        const QStringList names = parseNameArray(functionRows.text(r, 1));
        const QStringList types = parseNameArray(functionRows.text(r, 2));
        // A function declared without argument names has an empty names list; its arguments then
        // keep their types with empty names.
        for (int i = 0; i < types.size(); ++i) info.args.append({i < names.size() ? names[i] : QString(), types[i]});
        info.defaults = functionRows.text(r, 3).toInt();
        info.returnsSet = functionRows.text(r, 4) == "t";
        info.returnsVoid = functionRows.text(r, 5) == "t";
        // A declared cost of exactly 10000 already counts as costly.
        info.costly = functionRows.text(r, 6).toDouble() >= kCostlyProcedure;
        m_functions[info.name].append(info);
    }
}

const TableInfo* SchemaCatalog::table(const QString& name) const {
    const auto it = m_tables.constFind(name);
    return it == m_tables.cend() ? nullptr : &it.value();
}

// One costly overload makes the whole name costly; an unknown name has no overloads and is not.
bool SchemaCatalog::isCostly(const QString& name) const {
    const QList<FunctionInfo> overloads = m_functions.value(name);
    return std::any_of(overloads.cbegin(), overloads.cend(), [](const FunctionInfo& f) { return f.costly; });
}

// Keys held by the target are tried first, so a table that refers to itself comes out as
// one-to-many. With debts.customer_id pointing at customers, source customers and target debts
// give true, and the reverse gives false. Without a hint the first matching key in load order
// wins.
std::optional<std::pair<ForeignKey, bool>> SchemaCatalog::relation(const QString& source, const QString& target,
                                                                   const QString& hint) const {
    const auto matchesHint = [&](const ForeignKey& fk) {
        return hint.isEmpty() || fk.name == hint || (fk.columns.size() == 1 && fk.columns[0] == hint);
    };
    for (const auto& fk : m_foreignKeys)
        if (fk.table == target && fk.refTable == source && matchesHint(fk)) return std::make_pair(fk, true);
    for (const auto& fk : m_foreignKeys)
        if (fk.table == source && fk.refTable == target && matchesHint(fk)) return std::make_pair(fk, false);
    return std::nullopt;
}

std::shared_ptr<const SchemaCatalog> SchemaCatalogCache::current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

// The queries run before the lock is taken, so readers of current() don't wait for the database.
// If load throws, the catalogue in use stays as it was.
std::shared_ptr<const SchemaCatalog> SchemaCatalogCache::reload(PgConnection& db) {
    auto fresh = std::make_shared<SchemaCatalog>();
    fresh->load(db);
    std::lock_guard lock(m_mutex);
    m_current = fresh;
    return fresh;
}
