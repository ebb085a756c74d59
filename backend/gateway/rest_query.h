#pragma once

#include "api_error.h"
#include "schema_catalog.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Positional parameters of one statement.
class SqlParams {
public:
    // Throws ApiError for a value holding a NUL byte: PostgreSQL text cannot, and
    // libpq would end the value there.
    QString bind(const std::optional<QByteArray>& value);
    const QList<std::optional<QByteArray>>& values() const { return m_values; }

private:
    QList<std::optional<QByteArray>> m_values;
};

QString quoteIdent(const QString& name);

// The read side of a table request: select list with embedding, filters, order and
// paging, parsed from the query string. Identifiers are checked against the catalogue;
// values only ever travel as parameters. Throws ApiError.
class RestQuery {
public:
    // Deepest parenthesis nesting of a select (embeddings) or a logic tree; deeper
    // values are refused before they are parsed.
    static constexpr int kMaxNesting = 16;
    // Most conditions one request may filter by, counted over its logic trees and
    // embeddings; each may make the database test every row of a table.
    static constexpr int kMaxFilterTerms = 32;

    RestQuery(const SchemaCatalog& catalog, const TableInfo& table, const QList<QPair<QString, QString>>& query);

    // SQL expression list for rows of the table aliased `alias`.
    QString selectSql(const QString& alias, SqlParams& params) const;
    // Types of the selected columns in order, as format_type() spells them; none when
    // the select embeds other tables.
    std::optional<QStringList> selectedTypes() const;
    // WHERE condition (or "TRUE") on the table aliased `alias`; embeddings marked
    // !inner keep only the rows that have embedded rows.
    QString whereSql(const QString& alias, SqlParams& params) const;
    QString orderSql(const QString& alias) const;
    std::optional<qint64> limit() const { return m_limit; }
    qint64 offset() const { return m_offset; }
    void applyRange(qint64 offset, std::optional<qint64> limit);
    QString onConflict() const { return m_onConflict; }
    QStringList columnsParam() const { return m_columns; }

private:
    struct SelectItem {
        QString alias;
        QString column; // empty with an embedding
        QString cast;
        bool star = false;
        QString embedTable;
        QString embedHint;
        bool inner = false;
        QList<SelectItem> children;
    };
    struct Filter {
        QString column;
        QString op;
        bool negate = false;
        QString value;
        QString logic; // "and"/"or" for a group
        QList<Filter> group;
    };

    QList<SelectItem> parseSelect(const QString& text) const;
    void requireSelectedEmbeddings() const;
    Filter parseFilter(const QString& column, const QString& expression) const;
    Filter parseLogic(const QString& logic, bool negate, const QString& body) const;
    void requireFewTerms() const;
    QString selectItemsSql(const TableInfo& table, const QList<SelectItem>& items, const QString& alias,
                           const QString& path, SqlParams& params, int depth) const;
    // " FROM ... WHERE ..." of the rows an embedding takes for a row aliased `alias`.
    QString embeddedRowsSql(const TableInfo& table, const SelectItem& item, const QString& alias,
                            const QString& childAlias, const QString& childPath, SqlParams& params, int depth,
                            bool* toMany) const;
    QStringList innerConditions(const TableInfo& table, const QList<SelectItem>& items, const QString& alias,
                                const QString& path, SqlParams& params, int depth) const;
    QString filterSql(const TableInfo& table, const Filter& filter, const QString& alias, SqlParams& params) const;
    QString conditionsSql(const TableInfo& table, const QList<Filter>& filters, const QString& alias,
                          SqlParams& params) const;
    const ColumnInfo& requireColumn(const TableInfo& table, const QString& name) const;

    const SchemaCatalog& m_catalog;
    const TableInfo& m_table;
    QList<SelectItem> m_select;
    QList<Filter> m_filters;
    QHash<QString, QList<Filter>> m_embedFilters; // by embedding path
    QList<QPair<QString, QString>> m_order;       // column, modifiers
    std::optional<qint64> m_limit;
    qint64 m_offset = 0;
    QString m_onConflict;
    QStringList m_columns;
};

QStringList splitTopLevel(const QString& text, QChar separator = ',');
