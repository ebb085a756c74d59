/*
 * Turns loosely typed server values into text and numbers, and derives a query's column list by
 * running a reader against a ColumnProbe. The probe answers every read with a missing value and
 * notes the field's name; selectList then joins the notes.
 */
#include "sync/mirror/mirror_row.h"

#include "errors/tavlem_error.h"
#include "money/money.h"

namespace MirrorRow {

std::optional<QString> textOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

double numberOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return 0;
    if (Money::isNumber(value)) return value.toDouble();
    bool ok = false;
    // Surrounding blanks are dropped: " 12.5 " gives 12.5, while "abc" gives 0.
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? parsed : 0;
}

// Throws where numberOf would fall back to 0, so a malformed value cannot be stored as a zero.
double strictNumberOf(const QVariant& value, const QString& field) {
    if (!value.isValid() || value.isNull()) return 0;
    if (!Money::isNumber(value))
        throw InvalidArgumentError(QStringLiteral("%1 is not a number: %2").arg(field, value.toString()));
    return value.toDouble();
}

std::optional<QString> nonBlank(const std::optional<QString>& value) {
    if (!value || value->trimmed().isEmpty()) return std::nullopt;
    return value->trimmed();
}

QList<QVariantMap> embedded(const QVariantMap& row, const QString& field) {
    QList<QVariantMap> rows;
    for (const QVariant& entry : row.value(field).toList())
        if (entry.typeId() == QMetaType::QVariantMap) rows.append(entry.toMap());
    return rows;
}

// Copies of a probe share one Reads, so what a copy notes shows up in the original.
ColumnProbe::ColumnProbe() : m_reads(std::make_shared<Reads>()) {}

QVariant ColumnProbe::value(const QString& field) const {
    if (!m_reads->columns.contains(field)) m_reads->columns.append(field);
    return {};
}

// Returns exactly one probe, so a reader's loop over embedded rows runs once; asking for the same
// field again gives the same probe.
QList<ColumnProbe> ColumnProbe::embeddedRows(const QString& field) const {
    for (const auto& [name, probe] : m_reads->embeddings)
        if (name == field) return {probe};
    m_reads->embeddings.append({field, ColumnProbe()});
    return {m_reads->embeddings.last().second};
}

// Embedded lists follow the plain columns, whatever the reading order.
QString ColumnProbe::selectList() const {
    QStringList items = m_reads->columns;
    for (const auto& [name, probe] : m_reads->embeddings)
        items.append(name + QLatin1Char('(') + probe.selectList() + QLatin1Char(')'));
    return items.join(QLatin1Char(','));
}

QList<ColumnProbe> embedded(const ColumnProbe& row, const QString& field) { return row.embeddedRows(field); }

} // namespace MirrorRow
