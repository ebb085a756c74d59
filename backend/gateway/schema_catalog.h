#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

class PgConnection;

struct ColumnInfo {
    QString name;
    QString type; // as format_type() spells it, safe to put after ::
};

struct ForeignKey {
    QString name;
    QString table;
    QStringList columns;
    QString refTable;
    QStringList refColumns;
};

struct TableInfo {
    QString name;
    QList<ColumnInfo> columns;
    QStringList primaryKey;

    const ColumnInfo* column(const QString& name) const;
};

struct FunctionArg {
    QString name;
    QString type;
};

struct FunctionInfo {
    QString name;
    QList<FunctionArg> args;
    int defaults = 0;
    bool returnsSet = false;
    bool returnsVoid = false;
    // Declared with a cost (COST) of at least kCostlyProcedure: a few run at a time.
    bool costly = false;
};

// The declared cost from which a procedure counts as costly (the default is 100).
inline constexpr double kCostlyProcedure = 10000;

// What the gateway knows of the public schema: tables, columns, keys and the
// application's procedures (not those of extensions, nor trigger functions).
// Every identifier a request names is checked against it before it reaches SQL.
class SchemaCatalog {
public:
    void load(PgConnection& db);

    const TableInfo* table(const QString& name) const;
    QList<FunctionInfo> functions(const QString& name) const { return m_functions.value(name); }
    // Whether a procedure of that name is costly.
    bool isCostly(const QString& name) const;
    // Relationship for embedding `target` inside rows of `source`: the key and whether
    // `target` holds the foreign key (one-to-many) or `source` does (many-to-one).
    std::optional<std::pair<ForeignKey, bool>> relation(const QString& source, const QString& target,
                                                        const QString& hint) const;

private:
    QHash<QString, TableInfo> m_tables;
    QHash<QString, QList<FunctionInfo>> m_functions;
    QList<ForeignKey> m_foreignKeys;
};

// The catalogue the worker threads share: each request keeps the snapshot it started
// with; a request naming something unknown has the whole catalogue read again.
class SchemaCatalogCache {
public:
    std::shared_ptr<const SchemaCatalog> current() const;
    // Throws std::runtime_error when the catalogue cannot be read.
    std::shared_ptr<const SchemaCatalog> reload(PgConnection& db);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const SchemaCatalog> m_current = std::make_shared<SchemaCatalog>();
};
