#include "local_db/report_invoice_read.h"

#include "local_db/invoice_period_candidates.h"
#include "local_db/local_business_event_times.h"
#include "local_db/store_values.h"
#include "models/model_converters.h"
#include "utils/time_text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

using ModelConverters::isAbsent;
using ModelConverters::text;

const QString kId = QStringLiteral("id");
const QString kType = QStringLiteral("invoice_type");
const QString kDocumentId = QStringLiteral("firebase_doc_id");
const QString kOperationId = QStringLiteral("operation_id");
const QString kHappenedAt = QStringLiteral("happened_at");
const QString kItems = QStringLiteral("v2_invoice_items");
constexpr int kIdsPerStatement = 400;

// The columns the selection, de-duplication and event-time projection read,
// in the order ReportKey takes them.
const QString kKeyQuery = QStringLiteral(
    "SELECT id, invoice_type, firebase_doc_id, server_updated_at, operation_id, happened_at, created_at, updated_at "
    "FROM v2_invoices WHERE shop_id = ?1 AND COALESCE(is_deleted, 0) = 0 %1"
    "ORDER BY datetime(COALESCE(happened_at, created_at, updated_at)) DESC, "
    "datetime(COALESCE(created_at, updated_at, happened_at)) DESC, id DESC");

// What an invoice is decided by before its whole row is read.
struct ReportKey {
    QVariant id;
    QVariant type;
    QVariant documentId;
    QString serverUpdatedAt;
    QVariant operationId;
    std::array<QVariant, 3> times;  // happened_at, created_at, updated_at as stored

    static ReportKey of(const DbRowView& row) {
        return {row.at(0), row.at(1), row.at(2), text(row.at(3)), row.at(4), {row.at(5), row.at(6), row.at(7)}};
    }
};

bool isUuid(const QString& value) {
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(value).hasMatch();
}

// How complete a stored repair-delivery invoice is: a UUID id, a document id, a server time.
int maintenanceScore(const ReportKey& key) {
    return (isUuid(text(key.id)) ? 4 : 0) + (text(key.documentId).isEmpty() ? 0 : 2) +
           (key.serverUpdatedAt.isEmpty() ? 0 : 1);
}

// One repair-delivery invoice per document id: the first in query order
// (the later event) stays unless a later copy scores strictly higher.
QList<ReportKey> dedupeMaintenance(QList<ReportKey> keys) {
    QList<ReportKey> kept;
    kept.reserve(keys.size());
    QHash<QString, qsizetype> byDocument;
    for (ReportKey& key : keys) {
        const QString document = text(key.documentId).trimmed();
        if (document.isEmpty() || text(key.type).trimmed().toUpper() != QLatin1String("MAINTENANCE")) {
            kept << std::move(key);
            continue;
        }
        const auto held = byDocument.constFind(document);
        if (held == byDocument.constEnd()) {
            byDocument.insert(document, kept.size());
            kept << std::move(key);
        } else if (maintenanceScore(key) > maintenanceScore(kept.at(*held))) {
            kept[*held] = std::move(key);
        }
    }
    return kept;
}

// The end of a period: the local midnight that begins the day after `end`'s.
std::optional<QDateTime> exclusiveEnd(const ReportPeriod& period) {
    if (!period.end) return std::nullopt;
    return QDateTime(period.end->toLocalTime().date().addDays(1), QTime(0, 0), Qt::LocalTime);
}

// The invoices a period can keep: those whose stored time lies within two
// days of it (zone offsets) or which may take an event time there, and the
// repair deliveries de-duplication compares. Without a period, all of them.
QList<ReportKey> readKeys(TavlemDatabaseExecutor& database, const QString& shopId, const ReportPeriod& period) {
    QList<ReportKey> keys;
    const auto take = [&keys](const DbRowView& row) { keys << ReportKey::of(row); };
    if (!period.start && !period.end) {
        database.forEachRow(kKeyQuery.arg(QString()), {shopId}, take);
        return keys;
    }
    const auto near = [](const std::optional<QDateTime>& time, int days) {
        return time ? QVariant(time->toLocalTime().date().addDays(days).toString(Qt::ISODate)) : QVariant();
    };
    const QVariant from = near(period.start, -2);
    const QVariant to = near(exclusiveEnd(period), 2);
    const auto events = LocalBusinessEventTimes::eventsNear(database, shopId, from, to);
    const QString filter =
        QStringLiteral("AND rowid IN (%1) ").arg(InvoicePeriodCandidates::rowIds(!from.isNull(), !to.isNull()));
    database.forEachRow(kKeyQuery.arg(filter),
                        {shopId, from, to, StoreValues::jsonList(events.operationIds),
                         StoreValues::jsonList(events.invoiceKeys)},
                        take);
    return keys;
}

// The operations' event times, projected onto rows of the keys the projection reads.
DbRows projectEvents(TavlemDatabaseExecutor& database, const QList<ReportKey>& keys, const QString& shopId) {
    DbRows rows;
    rows.reserve(keys.size());
    for (const ReportKey& key : keys)
        rows << DbRow{{kId, key.id}, {kType, key.type}, {kDocumentId, key.documentId}, {kOperationId, key.operationId}};
    LocalBusinessEventTimes::projectInvoices(database, rows, shopId);
    return rows;
}

// The instant of the first present time column; an unparsable one gives none.
std::optional<qint64> eventInstant(const ReportKey& key, const DbRow& projected) {
    const auto happened = projected.constFind(kHappenedAt);
    for (const QVariant& value : {happened == projected.constEnd() ? key.times[0] : *happened, key.times[1], key.times[2]})
        if (!isAbsent(value)) return TimeText::epochMs(text(value));
    return std::nullopt;
}

struct Dated {
    qsizetype key;
    std::optional<qint64> at;
    qint64 order;  // `at`, or 1 January 1970 local time when the row has no date
    QString id;
};

QList<Dated> keptInPeriod(const QList<ReportKey>& keys, const DbRows& projected, const ReportPeriod& period) {
    const qint64 noDate = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    const std::optional<qint64> start = period.start ? std::optional(period.start->toMSecsSinceEpoch()) : std::nullopt;
    const auto last = exclusiveEnd(period);
    const std::optional<qint64> end = last ? std::optional(last->toMSecsSinceEpoch()) : std::nullopt;
    QList<Dated> kept;
    kept.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto at = eventInstant(keys.at(i), projected.at(i));
        if ((start || end) && (!at || (start && *at < *start) || (end && *at >= *end))) continue;
        kept.append({i, at, at.value_or(noDate), text(keys.at(i).id)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Dated& a, const Dated& b) {
        return a.order != b.order ? a.order > b.order : a.id > b.id;
    });
    return kept;
}

// Runs `sql` with the shop id and one chunk of ids after another; `sql` has
// one "%1" where the chunk's placeholders go.
DbRows selectByIds(TavlemDatabaseExecutor& database, const QString& sql, const QString& shopId, const QStringList& ids) {
    DbRows rows;
    for (qsizetype from = 0; from < ids.size(); from += kIdsPerStatement) {
        const QStringList chunk = ids.mid(from, kIdsPerStatement);
        QVariantList args{shopId};
        for (const QString& id : chunk) args << id;
        const QString placeholders = QStringList(chunk.size(), QStringLiteral("?")).join(QStringLiteral(", "));
        rows += database.select(sql.arg(placeholders), args);
    }
    return rows;
}

// What a line is, for matching a returned line with the line it returns.
QString itemIdentity(const DbRow& item) {
    QVariant product = item.value(QStringLiteral("product_id"));
    if (isAbsent(product)) product = item.value(QStringLiteral("firebase_product_doc_id"));
    const QString id = text(product).trimmed();
    if (!id.isEmpty()) return QStringLiteral("id:") + id;
    return QStringLiteral("name:") + text(item.value(QStringLiteral("product_name"))).trimmed().toLower() +
           QStringLiteral("|category:") + text(item.value(QStringLiteral("category_name"))).trimmed().toLower();
}

// The invoice a return takes back: named by the "__RETURN_OF__:" marker of its
// note, else by the one candidate whose id or number is (or ends with) the
// note's first "#<reference>".
std::optional<QString> originalOf(const ReportInvoice& returned, const QList<const ReportInvoice*>& candidates) {
    static const QString marker = QStringLiteral("__RETURN_OF__:");
    const QString note = text(returned.row.value(QStringLiteral("note")));
    if (const qsizetype at = note.indexOf(marker); at >= 0) {
        const QString id = note.mid(at + marker.size()).trimmed();
        if (!id.isEmpty()) return id;
    }
    static const QRegularExpression referencePattern(QStringLiteral("#([A-Za-z0-9-]+)"));
    const auto match = referencePattern.match(note);
    if (!match.hasMatch()) return std::nullopt;
    const QString reference = match.captured(1);
    std::optional<QString> found;
    for (const ReportInvoice* candidate : candidates) {
        if (!candidate->id.endsWith(reference) &&
            !text(candidate->row.value(QStringLiteral("invoice_number"))).endsWith(reference))
            continue;
        if (found) return std::nullopt;
        found = candidate->id;
    }
    return found;
}

// Marks on the lines of the sales and purchases what the returns among the
// same invoices took back, matched by invoice and line identity.
void markReturnedQuantities(QList<ReportInvoice>& invoices) {
    QList<const ReportInvoice*> sales;
    QList<const ReportInvoice*> purchases;
    for (const ReportInvoice& invoice : std::as_const(invoices)) {
        if (invoice.type == QLatin1String("SALE")) sales << &invoice;
        if (invoice.type == QLatin1String("PURCHASE")) purchases << &invoice;
    }
    QHash<QString, double> returned;  // "<original id>|<line identity>"
    for (const ReportInvoice& invoice : std::as_const(invoices)) {
        const bool purchaseReturn = invoice.type == QLatin1String("RETURN_PURCHASE");
        if (!purchaseReturn && invoice.type != QLatin1String("RETURN_SALE")) continue;
        const auto original = originalOf(invoice, purchaseReturn ? purchases : sales);
        if (!original) continue;
        for (const ReportInvoiceLine& line : invoice.lines)
            returned[*original + QLatin1Char('|') + line.identity] += line.quantity;
    }
    if (returned.isEmpty()) return;
    for (ReportInvoice& invoice : invoices) {
        if (invoice.type != QLatin1String("SALE") && invoice.type != QLatin1String("PURCHASE")) continue;
        for (ReportInvoiceLine& line : invoice.lines)
            line.returnedQuantity = std::max(0.0, returned.value(invoice.id + QLatin1Char('|') + line.identity));
    }
}

} // namespace

namespace ReportInvoiceRead {

QList<ReportInvoice> read(TavlemDatabaseExecutor& database, const QString& shopId, const ReportPeriod& period) {
    const QList<ReportKey> keys = dedupeMaintenance(readKeys(database, shopId, period));
    const DbRows projected = projectEvents(database, keys, shopId);
    const QList<Dated> kept = keptInPeriod(keys, projected, period);
    if (kept.isEmpty()) return {};

    QStringList ids;
    ids.reserve(kept.size());
    for (const Dated& row : kept)
        if (!row.id.isEmpty()) ids << row.id;
    QHash<QString, DbRow> whole;
    whole.reserve(ids.size());
    for (DbRow& row : selectByIds(database, QStringLiteral("SELECT * FROM v2_invoices WHERE shop_id = ? AND id IN (%1)"),
                                  shopId, ids))
        whole.insert(text(row.value(kId)), std::move(row));

    QList<ReportInvoice> invoices;
    invoices.reserve(kept.size());
    QHash<QString, qsizetype> position;
    position.reserve(kept.size());
    for (const Dated& at : kept) {
        const auto row = whole.find(at.id);
        if (row == whole.end()) continue;  // removed since the keys were read
        ReportInvoice invoice{at.id, text(keys.at(at.key).type), at.at, std::move(*row), {}};
        const DbRow& event = projected.at(at.key);
        for (const QString& key : {kHappenedAt, QStringLiteral("movement_context"), QStringLiteral("movement_event_at")})
            if (const auto value = event.constFind(key); value != event.constEnd()) invoice.row.insert(key, *value);
        position.insert(at.id, invoices.size());
        invoices << std::move(invoice);
    }

    for (DbRow& item : selectByIds(database,
                                   QStringLiteral("SELECT * FROM v2_invoice_items WHERE shop_id = ? "
                                                  "AND COALESCE(is_deleted, 0) = 0 AND invoice_id IN (%1) "
                                                  "ORDER BY invoice_id ASC, created_at ASC, id ASC"),
                                   shopId, ids)) {
        const auto at = position.constFind(text(item.value(QStringLiteral("invoice_id"))));
        if (at == position.constEnd()) continue;
        const double quantity = ModelConverters::toDouble(item.value(QStringLiteral("quantity")));
        QString identity = itemIdentity(item);
        invoices[*at].lines.append({std::move(item), std::move(identity), quantity, 0});
    }
    markReturnedQuantities(invoices);
    return invoices;
}

DbRows toRows(QList<ReportInvoice> invoices) {
    DbRows rows;
    rows.reserve(invoices.size());
    for (ReportInvoice& invoice : invoices) {
        QVariantList lines;
        lines.reserve(invoice.lines.size());
        for (ReportInvoiceLine& line : invoice.lines) {
            if (line.returnedQuantity > 0) line.row.insert(QStringLiteral("returned_qty"), line.returnedQuantity);
            lines << std::move(line.row);
        }
        invoice.row.insert(kItems, lines);
        rows << std::move(invoice.row);
    }
    return rows;
}

} // namespace ReportInvoiceRead
