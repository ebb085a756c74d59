#pragma once

#include <QList>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include <optional>

// How pullers read a server row (a JSON object as a variant map).
namespace MirrorRow {

// The field's text form; none when it is missing or null.
std::optional<QString> text(const QVariantMap& row, const QString& field);
// The field's text form, else `fallback`.
QString textOr(const QVariantMap& row, const QString& field, const QString& fallback = {});
// The row's `id` as text (empty when missing).
QString id(const QVariantMap& row);
// `firebase_doc_id`, else the row's id.
QString docId(const QVariantMap& row);
// Deleted on the server: `is_deleted` is the boolean true, nothing else.
bool isDeleted(const QVariantMap& row);
// A number as it is, numeric text parsed; anything else 0.
double number(const QVariantMap& row, const QString& field);
// A column that must arrive as a number: absent gives 0, anything else but a
// number fails the pull (InvalidArgumentError).
double strictNumber(const QVariantMap& row, const QString& field);
// The row's `device_id`, else `ownDeviceId`.
QString deviceIdOr(const QVariantMap& row, const QString& ownDeviceId);
// `server_updated_at`, else `updated_at` (trimmed; none when both are blank).
std::optional<QString> changeTime(const QVariantMap& row);
// Present and not blank.
std::optional<QString> nonBlank(const std::optional<QString>& value);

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
