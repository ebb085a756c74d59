#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>

#include <memory>
#include <optional>

// How pullers read a server row: a JSON object as a variant map, or a
// ColumnProbe that notes what a reader reads. Every read goes through
// `row.value(field)` (or embedded()), so one reader serves both.
namespace MirrorRow {

// The field's text form; none when it is missing or null.
std::optional<QString> textOf(const QVariant& value);
// A number as it is, numeric text parsed; anything else 0.
double numberOf(const QVariant& value);
// Absent or null gives 0, anything else but a number fails the pull (InvalidArgumentError).
double strictNumberOf(const QVariant& value, const QString& field);
// Present and not blank.
std::optional<QString> nonBlank(const std::optional<QString>& value);

// The field's text form; none when it is missing or null.
template <class Row>
std::optional<QString> text(const Row& row, const QString& field) {
    return textOf(row.value(field));
}
// The field's text form, else `fallback`.
template <class Row>
QString textOr(const Row& row, const QString& field, const QString& fallback = {}) {
    return text(row, field).value_or(fallback);
}
// The row's `id` as text (empty when missing).
template <class Row>
QString id(const Row& row) {
    return textOr(row, QStringLiteral("id"));
}
// `firebase_doc_id`, else the row's id.
template <class Row>
QString docId(const Row& row) {
    return textOr(row, QStringLiteral("firebase_doc_id"), id(row));
}
// The field is the boolean true, nothing else.
template <class Row>
bool isTrue(const Row& row, const QString& field) {
    const QVariant value = row.value(field);
    return value.typeId() == QMetaType::Bool && value.toBool();
}
// Deleted on the server: `is_deleted` is the boolean true.
template <class Row>
bool isDeleted(const Row& row) {
    return isTrue(row, QStringLiteral("is_deleted"));
}
// A number as it is, numeric text parsed; anything else 0.
template <class Row>
double number(const Row& row, const QString& field) {
    return numberOf(row.value(field));
}
// A column that must arrive as a number: absent gives 0, anything else but a
// number fails the pull (InvalidArgumentError).
template <class Row>
double strictNumber(const Row& row, const QString& field) {
    return strictNumberOf(row.value(field), field);
}
// The row's `device_id`, else `ownDeviceId`.
template <class Row>
QString deviceIdOr(const Row& row, const QString& ownDeviceId) {
    return textOr(row, QStringLiteral("device_id"), ownDeviceId);
}
// `server_updated_at`, else `updated_at` (trimmed; none when both are blank).
template <class Row>
std::optional<QString> changeTime(const Row& row) {
    if (auto server = nonBlank(text(row, QStringLiteral("server_updated_at")))) return server;
    return nonBlank(text(row, QStringLiteral("updated_at")));
}

// The rows embedded under `field` (a nested list of objects); other entries are skipped.
QList<QVariantMap> embedded(const QVariantMap& row, const QString& field);

// Stands in for a server row to a reader and notes every column it reads,
// embedded rows' included: the select list of the reader's query is made
// from the reading itself, so the request cannot leave out a column the
// reader takes. Every field reads as missing, so a reader takes each of its
// fallbacks and reads what they name too.
class ColumnProbe {
public:
    ColumnProbe();
    QVariant value(const QString& field) const;
    // One probe for the embedded rows' columns.
    QList<ColumnProbe> embeddedRows(const QString& field) const;
    // "a,b,lines(c,d)": the columns read, in their first reading's order.
    QString selectList() const;

private:
    struct Reads {
        QStringList columns;
        QList<std::pair<QString, ColumnProbe>> embeddings;
    };
    std::shared_ptr<Reads> m_reads;
};
QList<ColumnProbe> embedded(const ColumnProbe& row, const QString& field);

// A page's server rows read into the puller's own values (`Pulled::of`).
template <class Pulled>
QList<Pulled> pulledAll(const QList<QVariantMap>& rows, const QString& shopId) {
    QList<Pulled> pulled;
    pulled.reserve(rows.size());
    for (const QVariantMap& row : rows) pulled.append(Pulled::of(row, shopId));
    return pulled;
}

// Frees a written page on a pool thread: a page of invoices with their nested
// lines takes the main thread milliseconds to free, as long as a tenth of its writing.
template <class Page>
void releaseOffThread(Page page) {
    QThreadPool::globalInstance()->start([page = std::move(page)]() mutable { page = {}; });
}

} // namespace MirrorRow
