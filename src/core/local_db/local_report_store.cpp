#include "local_db/local_report_store.h"

#include "local_db/invoice_period_candidates.h"
#include "local_db/local_business_event_times.h"
#include "local_db/local_foreground_write.h"
#include "local_db/local_read_connections.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "models/model_converters.h"
#include "utils/time_text.h"

#include <QCoroFuture>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

using ModelConverters::isAbsent;
using ModelConverters::text;

const QString kId = QStringLiteral("id");
const QString kType = QStringLiteral("invoice_type");
const QString kHappenedAt = QStringLiteral("happened_at");
const QString kItems = QStringLiteral("v2_invoice_items");
const QString kReturnedQty = QStringLiteral("returned_qty");
// A few among many invoices: the history finds them through a partial index
// of this condition, which a query must repeat exactly to use it.
const QString kReturns = QStringLiteral("invoice_type IN ('RETURN_SALE', 'RETURN_PURCHASE')");
constexpr int kIdsPerStatement = 400;

// The columns a read keeps of the invoices and of their lines.
struct RowColumns {
    QString invoices;
    QString lines;
};
const RowColumns kWholeRows{QStringLiteral("*"), QStringLiteral("*")};
// What the history shows and searches, and what matching returned lines with
// their originals compares: a long history read as whole rows weighs several
// times as much as these.
const RowColumns kHistoryColumns{
    QStringLiteral("id, shop_id, firebase_doc_id, invoice_type, invoice_number, customer_name, customer_phone, "
                   "supplier_name, total_amount, paid_amount, debt_amount, note, has_return, happened_at, created_at, "
                   "updated_at"),
    QStringLiteral("id, invoice_id, product_id, firebase_product_doc_id, product_name, category_name, quantity, "
                   "price_buy, price_sell, pricing_tier, action_type, original_item_id, subtotal, created_at")};

// What the selection, de-duplication and event-time projection read. A read
// of whole rows or of a period takes its columns with the keys, in one
// statement (a period's candidates are mostly kept); a narrower read without
// a period takes its columns afterwards, for the invoices that are kept only.
const QString kKeyColumns = QStringLiteral(
    "id, invoice_type, firebase_doc_id, server_updated_at, operation_id, happened_at, created_at, updated_at");
const QString kInvoiceKeys =
    QStringLiteral("SELECT %1 FROM v2_invoices WHERE shop_id = ?1 AND COALESCE(is_deleted, 0) = 0");
// The rows a filter names by rowid (a list or a range), walked by rowid with
// the shop only checked (the unary +): the app's file holds no statistics,
// and without them SQLite walked the shop's whole index testing each rowid.
const QString kInvoiceKeysByRowid =
    QStringLiteral("SELECT %1 FROM v2_invoices WHERE +shop_id = ?1 AND COALESCE(is_deleted, 0) = 0 AND %2");
// The later event first. Rows are put in this order only where it decides
// something: which of two repair deliveries of one document stays.
const QString kInvoiceOrder = QStringLiteral(
    "ORDER BY datetime(COALESCE(happened_at, created_at, updated_at)) DESC, "
    "datetime(COALESCE(created_at, updated_at, happened_at)) DESC, id DESC");

bool isUuid(const QString& value) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(value).hasMatch();
}

// How complete a stored repair-delivery invoice is: a UUID id, a document id, a server time.
int maintenanceInvoiceScore(const DbRow& row) {
    return (isUuid(text(row.value(kId))) ? 4 : 0) +
           (text(row.value(QStringLiteral("firebase_doc_id"))).isEmpty() ? 0 : 2) +
           (text(row.value(QStringLiteral("server_updated_at"))).isEmpty() ? 0 : 1);
}

// The document id a repair-delivery invoice is stored under; empty for other invoices.
QString repairDocument(const DbRow& row) {
    if (text(row.value(kType)).trimmed().toUpper() != QLatin1String("MAINTENANCE")) return {};
    return text(row.value(QStringLiteral("firebase_doc_id"))).trimmed();
}

// Whether two repair deliveries are stored under one document id.
bool repairDocumentsRepeat(const DbRows& rows) {
    QSet<QString> documents;
    for (const DbRow& row : rows)
        if (const QString document = repairDocument(row); !document.isEmpty()) {
            if (documents.contains(document)) return true;
            documents.insert(document);
        }
    return false;
}

// The `columns` of the shop's live invoices, those `byRowid` names when given
// (see kInvoiceKeysByRowid), in kInvoiceOrder where two repair deliveries
// share a document id (de-duplication compares them).
DbRows keyRows(TavlemDatabaseExecutor& database, const QString& byRowid, const QVariantList& args,
               const QString& columns) {
    const QString sql = byRowid.isEmpty() ? kInvoiceKeys.arg(columns) : kInvoiceKeysByRowid.arg(columns, byRowid);
    // Sorting every row costs more than reading them twice in the rare shop whose order matters.
    DbRows rows = database.select(sql, args);
    if (!repairDocumentsRepeat(rows)) return rows;
    return database.select(sql + QLatin1Char(' ') + kInvoiceOrder, args);
}

// One repair-delivery invoice per document id, of rows in kInvoiceOrder: the
// first (the later event) stays unless a later copy scores strictly higher.
DbRows dedupeMaintenanceInvoices(const DbRows& rows) {
    DbRows kept;
    kept.reserve(rows.size());
    QHash<QString, qsizetype> byDocument;
    for (const DbRow& row : rows) {
        const QString document = repairDocument(row);
        if (document.isEmpty()) {
            kept << row;
            continue;
        }
        const auto held = byDocument.constFind(document);
        if (held == byDocument.constEnd()) {
            byDocument.insert(document, kept.size());
            kept << row;
        } else if (maintenanceInvoiceScore(row) > maintenanceInvoiceScore(kept.at(*held))) {
            kept[*held] = row;
        }
    }
    return kept;
}

// The instant of the first present time column; an unparsable one gives none.
std::optional<qint64> eventInstant(const DbRow& row) {
    for (const char* column : {"happened_at", "created_at", "updated_at"}) {
        const QVariant value = row.value(QLatin1String(column));
        if (isAbsent(value)) continue;
        return TimeText::epochMs(text(value));
    }
    return std::nullopt;
}

// The end of a period: the local midnight that begins the day after `end`'s.
std::optional<QDateTime> exclusiveEnd(const ReportPeriod& period) {
    if (!period.end) return std::nullopt;
    return QDateTime(period.end->toLocalTime().date().addDays(1), QTime(0, 0), Qt::LocalTime);
}

// The invoices a period can keep: those whose stored time lies within two
// days of it (zone offsets) or which may take an event time there, and the
// repair deliveries de-duplication compares. Without a period, all of them.
DbRows invoiceKeys(TavlemDatabaseExecutor& database, const QString& shopId, const ReportPeriod& period,
                   const QString& columns) {
    if (!period.start && !period.end) return keyRows(database, QString(), {shopId}, columns);
    const auto near = [](const std::optional<QDateTime>& time, int days) {
        return time ? QVariant(time->toLocalTime().date().addDays(days).toString(Qt::ISODate)) : QVariant();
    };
    const QVariant from = near(period.start, -2);
    const QVariant to = near(exclusiveEnd(period), 2);
    const auto events = LocalBusinessEventTimes::eventsNear(database, shopId, from, to);
    const QString filter =
        QStringLiteral("rowid IN (%1) ").arg(InvoicePeriodCandidates::rowIds(!from.isNull(), !to.isNull()));
    return keyRows(
        database, filter,
        {shopId, from, to, StoreValues::jsonList(events.operationIds), StoreValues::jsonList(events.invoiceKeys)},
        columns);
}

struct Dated {
    qsizetype row;
    qint64 at; // ms since the epoch; 1 January 1970 local time when the row has no date
    QString id;
};

QList<Dated> keptInPeriod(const DbRows& rows, const ReportPeriod& period) {
    const qint64 noDate = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    const auto last = exclusiveEnd(period);
    const bool bounded = period.start || last;
    const qint64 start = period.start ? period.start->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 end = last ? last->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    QList<Dated> kept;
    kept.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto date = eventInstant(rows.at(i));
        const qint64 at = date.value_or(noDate);
        if (bounded && (!date || at < start || at >= end)) continue;
        kept.append({i, at, text(rows.at(i).value(kId))});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Dated& a, const Dated& b) { return a.at != b.at ? a.at > b.at : a.id > b.id; });
    return kept;
}

// Runs `sql` with the shop id and one chunk of ids after another; `sql` has
// one "%1" where the chunk's placeholders go.
DbRows selectByIds(TavlemDatabaseExecutor& database, const QString& sql, const QString& shopId,
                   const QStringList& ids) {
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

// What a line is, for matching a returned line with the line it returns:
// the line's own row id when the returned line names it, else (returns made
// before lines named their original) its product, or its name and category.
QString lineKey(const QString& id) { return QStringLiteral("line:") + id; }

template <class Row>
QString itemIdentity(const Row& item) {
    QVariant product = item.value(QStringLiteral("product_id"));
    if (isAbsent(product)) product = item.value(QStringLiteral("firebase_product_doc_id"));
    const QString id = text(product).trimmed();
    if (!id.isEmpty()) return QStringLiteral("id:") + id;
    return QStringLiteral("name:") + text(item.value(QStringLiteral("product_name"))).trimmed().toLower() +
           QStringLiteral("|category:") + text(item.value(QStringLiteral("category_name"))).trimmed().toLower();
}

// The id a return's note names by its marker.
std::optional<QString> markedOriginal(const QString& note) {
    static const QString marker = QStringLiteral("__RETURN_OF__:");
    if (const qsizetype at = note.indexOf(marker); at >= 0) {
        const QString id = note.mid(at + marker.size()).trimmed();
        if (!id.isEmpty()) return id;
    }
    return std::nullopt;
}

// The "#<reference>" of a return's note its marker does not name the original of.
std::optional<QString> unmarkedReference(const QString& note) {
    if (markedOriginal(note)) return std::nullopt;
    static const QRegularExpression referencePattern(QStringLiteral("#([A-Za-z0-9-]+)"));
    const auto match = referencePattern.match(note);
    return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
}

// The invoice a return takes back: named by its marker, else by the one
// candidate whose id or number is (or ends with) the note's "#<reference>".
std::optional<QString> resolveOriginalInvoiceId(const DbRow& returned, const QList<const DbRow*>& candidates) {
    const QString note = text(returned.value(QStringLiteral("note")));
    if (const auto id = markedOriginal(note)) return id;
    const auto unmarked = unmarkedReference(note);
    if (!unmarked) return std::nullopt;
    const QString reference = *unmarked;
    const auto names = [&reference](const QVariant& value) { return text(value).endsWith(reference); };
    std::optional<QString> found;
    for (const DbRow* candidate : candidates) {
        if (!names(candidate->value(kId)) && !names(candidate->value(QStringLiteral("invoice_number")))) continue;
        if (found) return std::nullopt;
        found = text(candidate->value(kId));
    }
    return found;
}

// A return and the sale or purchase it takes back.
struct ReturnTarget {
    QString returnId;
    QString originalId;
};

// Each return among `invoices` with the invoice it names, resolved among
// their sales or purchases (see resolveOriginalInvoiceId).
QList<ReturnTarget> namedOriginals(const DbRows& invoices) {
    QList<const DbRow*> sales;
    QList<const DbRow*> purchases;
    for (const DbRow& row : invoices) {
        const QString type = text(row.value(kType));
        if (type == QLatin1String("SALE")) sales << &row;
        if (type == QLatin1String("PURCHASE")) purchases << &row;
    }
    QList<ReturnTarget> targets;
    for (const DbRow& row : invoices) {
        const QString type = text(row.value(kType));
        if (type != QLatin1String("RETURN_SALE") && type != QLatin1String("RETURN_PURCHASE")) continue;
        const auto original =
            resolveOriginalInvoiceId(row, type == QLatin1String("RETURN_PURCHASE") ? purchases : sales);
        if (original) targets.append({text(row.value(kId)), *original});
    }
    return targets;
}

bool isSaleOrPurchase(const QString& type) {
    return type == QLatin1String("SALE") || type == QLatin1String("PURCHASE");
}

// Each return among `invoices` that takes back one of their sales or purchases.
QList<ReturnTarget> returnTargets(const DbRows& invoices) {
    QSet<QString> originals;
    for (const DbRow& row : invoices)
        if (isSaleOrPurchase(text(row.value(kType)))) originals << text(row.value(kId));
    QList<ReturnTarget> targets = namedOriginals(invoices);
    targets.removeIf([&originals](const ReturnTarget& target) { return !originals.contains(target.originalId); });
    return targets;
}

// What the lines of the returns (in `items`, by invoice id) took back, by
// original invoice id and line identity.
QHash<QString, double> returnedQuantities(const QList<ReturnTarget>& targets, const QHash<QString, DbRows>& items) {
    QHash<QString, double> returned;
    for (const ReturnTarget& target : targets)
        for (const DbRow& item : items.value(target.returnId)) {
            const QString named = text(item.value(QStringLiteral("original_item_id"))).trimmed();
            returned[target.originalId + QLatin1Char('|') + (named.isEmpty() ? itemIdentity(item) : lineKey(named))] +=
                ModelConverters::toDouble(item.value(QStringLiteral("quantity")));
        }
    return returned;
}

// What `returned` (see returnedQuantities) holds against the line `item` of
// the invoice `invoiceId`: by the line's own id and by what the line is.
template <class Row>
double returnedOf(const QHash<QString, double>& returned, const QString& invoiceId, const Row& item) {
    return returned.value(invoiceId + QLatin1Char('|') + lineKey(text(item.value(kId)))) +
           returned.value(invoiceId + QLatin1Char('|') + itemIdentity(item));
}

// Marks the lines of the originals among `items` with what their returns took back.
void markReturned(const QHash<QString, double>& returned, const QList<ReturnTarget>& targets,
                  QHash<QString, DbRows>& items) {
    QSet<QString> originals;
    for (const ReturnTarget& target : targets) originals << target.originalId;
    for (const QString& id : std::as_const(originals)) {
        const auto lines = items.find(id);
        if (lines == items.end()) continue;
        for (DbRow& item : *lines)
            if (const double quantity = returnedOf(returned, id, item); quantity > 0)
                item.insert(kReturnedQty, quantity);
    }
}

// Marks the lines of the originals (in `items`, by invoice id) with what the
// lines of their returns took back.
void applyReturnedQuantities(const QList<ReturnTarget>& targets, QHash<QString, DbRows>& items) {
    markReturned(returnedQuantities(targets, items), targets, items);
}

// The live lines of the invoices, by invoice, in their stored order.
QHash<QString, DbRows> liveLinesOf(TavlemDatabaseExecutor& database, const QString& shopId,
                                   const QStringList& invoiceIds, const QString& columns) {
    QHash<QString, DbRows> lines;
    for (DbRow& item : selectByIds(database,
                                   QStringLiteral("SELECT ") + columns +
                                       QStringLiteral(" FROM v2_invoice_items WHERE shop_id = ? "
                                                      "AND COALESCE(is_deleted, 0) = 0 AND invoice_id IN (%1) "
                                                      "ORDER BY invoice_id ASC, created_at ASC, id ASC"),
                                   shopId, invoiceIds)) {
        const QString invoiceId = text(item.value(QStringLiteral("invoice_id")));
        if (!invoiceId.isEmpty()) lines[invoiceId] << std::move(item);
    }
    return lines;
}

using BackgroundRead = std::function<void(TavlemDatabaseExecutor&)>;

// The connections the reads below run on, kept from one read to the next.
LocalReadConnections& readConnections() {
    static LocalReadConnections connections;
    return connections;
}

// `read` on a read-only connection no other read holds meanwhile, on a thread
// of `pool`; its failure is the future's result. Built outside the coroutine:
// GCC 12 frees the captures of a lambda made in an awaited expression twice.
QFuture<std::exception_ptr> readInBackground(QString path, BackgroundRead read,
                                             QThreadPool& pool = *QThreadPool::globalInstance()) {
    return QtConcurrent::run(&pool, [path, read]() -> std::exception_ptr {
        const LocalForegroundWrite::BackgroundThread background;
        try {
            std::unique_ptr<TavlemDatabaseExecutor> connection = readConnections().take(path);
            read(*connection);
            readConnections().giveBack(path, std::move(connection));
        } catch (...) {
            return std::current_exception();
        }
        return {};
    });
}

// The lines of invoices read on a read-only connection of their own, on a
// thread of its own, while the caller's connection goes on with other work.
// A connection inside a transaction may hold writes no other connection sees,
// and one without a file has no other: their lines are read on them, in take().
class LinesBeside {
public:
    LinesBeside(TavlemDatabaseExecutor& database, QString shopId, QStringList invoiceIds, QString columns)
        : m_database(database), m_shopId(std::move(shopId)), m_invoiceIds(std::move(invoiceIds)),
          m_columns(std::move(columns)) {
        const char* file = sqlite3_db_filename(database.handle(), "main");
        if (!sqlite3_get_autocommit(database.handle()) || !file || !*file) return;
        const BackgroundRead read = [lines = m_lines, shopId = m_shopId, ids = m_invoiceIds,
                                     columns = m_columns](TavlemDatabaseExecutor& beside) {
            *lines = liveLinesOf(beside, shopId, ids, columns);
        };
        m_running = readInBackground(QString::fromUtf8(file), read, pool());
    }
    // A read the caller left untaken (it failed first) is waited for: none outlives the call.
    ~LinesBeside() {
        if (m_running.isValid()) m_running.waitForFinished();
    }
    LinesBeside(const LinesBeside&) = delete;
    LinesBeside& operator=(const LinesBeside&) = delete;

    // The lines by invoice, as liveLinesOf gives them; rethrows the read's exception.
    QHash<QString, DbRows> take() {
        if (!m_running.isValid()) return liveLinesOf(m_database, m_shopId, m_invoiceIds, m_columns);
        if (const std::exception_ptr failure = m_running.result()) std::rethrow_exception(failure);
        return std::move(*m_lines);
    }

private:
    // Threads of their own: the reads that wait for these lines run on the
    // global pool, which could otherwise be full of them.
    static QThreadPool& pool() {
        static QThreadPool threads;
        return threads;
    }

    TavlemDatabaseExecutor& m_database;
    QString m_shopId;
    QStringList m_invoiceIds;
    QString m_columns;
    std::shared_ptr<QHash<QString, DbRows>> m_lines = std::make_shared<QHash<QString, DbRows>>();
    QFuture<std::exception_ptr> m_running;
};

// The invoices a read may keep (see invoiceKeys), one per repair delivery,
// with `columns`: at least kKeyColumns.
DbRows candidateInvoices(TavlemDatabaseExecutor& database, const QString& shopId, const ReportPeriod& period,
                         const QString& columns = kKeyColumns) {
    return dedupeMaintenanceInvoices(invoiceKeys(database, shopId, period, columns));
}

// The invoices a read keeps, newest first, with their keys and projected event times.
struct KeptInvoices {
    DbRows keys;
    QList<Dated> kept;
};

// Those of `candidates` the period keeps, their event times projected onto them.
KeptInvoices keptInvoices(TavlemDatabaseExecutor& database, const QString& shopId, const ReportPeriod& period,
                          std::optional<qsizetype> newest, DbRows candidates) {
    KeptInvoices invoices;
    invoices.keys = std::move(candidates);
    LocalBusinessEventTimes::projectInvoices(database, invoices.keys, shopId);
    invoices.kept = keptInPeriod(invoices.keys, period);
    if (newest && invoices.kept.size() > *newest) invoices.kept.resize(*newest);
    return invoices;
}

QStringList idsOf(const QList<Dated>& kept) {
    QStringList ids;
    ids.reserve(kept.size());
    for (const Dated& row : kept)
        if (!row.id.isEmpty()) ids << row.id;
    return ids;
}

// The `columns` of the invoices of `kept`, in its order, their event times
// projected onto them; an invoice removed since its key was read is left out.
DbRows orderedInvoices(TavlemDatabaseExecutor& database, const QString& shopId, const DbRows& keys,
                       const QList<Dated>& kept, const QString& columns) {
    QHash<QString, DbRow> whole;
    whole.reserve(kept.size());
    for (DbRow& row : selectByIds(
             database,
             QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM v2_invoices WHERE shop_id = ? AND id IN (%1)"),
             shopId, idsOf(kept)))
        whole.insert(text(row.value(kId)), std::move(row));

    DbRows invoices;
    invoices.reserve(kept.size());
    for (const Dated& at : kept) {
        const auto row = whole.find(at.id);
        if (row == whole.end()) continue;
        DbRow invoice = std::move(*row); // ids are unique: each is taken once
        const DbRow& projected = keys.at(at.row);
        for (const QString& key :
             {kHappenedAt, QStringLiteral("movement_context"), QStringLiteral("movement_event_at")})
            if (projected.contains(key)) invoice.insert(key, projected.value(key));
        invoices << std::move(invoice);
    }
    return invoices;
}

// The invoices of `kept` in its order, out of its key rows read with the
// columns kept (their event times are projected onto them); as in
// orderedInvoices, an invoice without an id is left out.
DbRows keptWholeRows(KeptInvoices& kept) {
    DbRows invoices;
    invoices.reserve(kept.kept.size());
    for (const Dated& at : std::as_const(kept.kept))
        if (!at.id.isEmpty()) invoices << std::move(kept.keys[at.row]);
    return invoices;
}

void attachLines(DbRows& invoices, const QHash<QString, DbRows>& items) {
    for (DbRow& invoice : invoices) {
        QVariantList lines;
        for (const DbRow& item : items.value(text(invoice.value(kId)))) lines << item;
        invoice.insert(kItems, lines);
    }
}

// The key columns the invoice columns `columns` lack.
QStringList keysBeyond(const QString& columns) {
    const QStringList held = columns.split(QStringLiteral(", "));
    QStringList beyond;
    for (const QString& key : kKeyColumns.split(QStringLiteral(", ")))
        if (!held.contains(key)) beyond << key;
    return beyond;
}

// The invoices of the period with their lines; with `newest`, the first that
// many of them only.
DbRows invoicesWithItems(TavlemDatabaseExecutor& database, const QString& shopId, const ReportPeriod& period,
                         const RowColumns& columns, std::optional<qsizetype> newest = std::nullopt) {
    const bool whole = columns.invoices == kWholeRows.invoices;
    const bool atOnce = whole || period.start || period.end;
    // The key columns `columns` lacks: read with them, dropped from the rows kept.
    const QStringList beyond = whole ? QStringList() : keysBeyond(columns.invoices);
    const QString read = atOnce ? (QStringList{columns.invoices} + beyond).join(QStringLiteral(", ")) : kKeyColumns;
    DbRows candidates = candidateInvoices(database, shopId, period, read);
    // A period's candidates are mostly kept: their lines are read while their
    // event times are projected, instead of the kept ones' after it.
    std::optional<LinesBeside> lines;
    if (period.start || period.end) {
        QStringList ids;
        ids.reserve(candidates.size());
        for (const DbRow& row : std::as_const(candidates))
            if (const QString id = text(row.value(kId)); !id.isEmpty()) ids << id;
        lines.emplace(database, shopId, std::move(ids), columns.lines);
    }
    KeptInvoices kept = keptInvoices(database, shopId, period, newest, std::move(candidates));
    if (kept.kept.isEmpty()) return {};
    DbRows invoices =
        atOnce ? keptWholeRows(kept) : orderedInvoices(database, shopId, kept.keys, kept.kept, columns.invoices);
    if (atOnce)
        for (DbRow& invoice : invoices)
            for (const QString& key : std::as_const(beyond)) invoice.remove(key);
    QHash<QString, DbRows> items =
        lines ? lines->take() : liveLinesOf(database, shopId, idsOf(kept.kept), columns.lines);
    applyReturnedQuantities(returnTargets(invoices), items);
    attachLines(invoices, items);
    return invoices;
}

// What the shop's returns took back of its sales and purchases, whichever of
// them a read holds: the returns are found through their partial index, and
// one named by a "#reference" only is resolved among all of the shop's sales
// or purchases whose id or number ends with it.
class ShopReturns {
public:
    // With `originals`, only the lines of the returns that name one of them are read.
    ShopReturns(TavlemDatabaseExecutor& database, const QString& shopId,
                const std::optional<QSet<QString>>& originals = std::nullopt) {
        const QString live = QStringLiteral("FROM v2_invoices WHERE shop_id = ?1 AND COALESCE(is_deleted, 0) = 0 ");
        DbRows context = database.select(QStringLiteral("SELECT id, invoice_type, note ") + live +
                                             QStringLiteral("AND ") + kReturns + QStringLiteral(" ORDER BY rowid"),
                                         {shopId});
        QSet<QString> references; // of the returns their marker does not name
        for (const DbRow& row : std::as_const(context))
            if (const auto reference = unmarkedReference(text(row.value(QStringLiteral("note")))))
                references << *reference;
        if (!references.isEmpty())
            context += database.select(
                QStringLiteral("SELECT id, invoice_type, invoice_number ") + live +
                    QStringLiteral("AND id <> '' AND invoice_type IN ('SALE', 'PURCHASE') AND EXISTS (SELECT 1 FROM "
                                   "json_each(?2) r WHERE substr(id, -length(r.value)) = r.value "
                                   "OR substr(invoice_number, -length(r.value)) = r.value)"),
                {shopId, StoreValues::jsonList(QStringList(references.cbegin(), references.cend()))});
        // A return without an id is no invoice a read holds.
        QList<ReturnTarget> targets = namedOriginals(context);
        targets.removeIf([&originals](const ReturnTarget& target) {
            return target.returnId.isEmpty() || (originals && !originals->contains(target.originalId));
        });
        QStringList returnIds;
        for (const ReturnTarget& target : std::as_const(targets)) {
            returnIds << target.returnId;
            m_originals << target.originalId;
        }
        m_returned = returnedQuantities(targets, liveLinesOf(database, shopId, returnIds, kHistoryColumns.lines));
    }

    // Whether a return names the invoice: only a sale's or a purchase's lines are taken back.
    bool takesFrom(const QString& invoiceId) const { return m_originals.contains(invoiceId); }
    // What the returns took back of the line `item` of the sale or purchase `invoiceId`.
    template <class Row>
    double returnedOf(const QString& invoiceId, const Row& item) const {
        return ::returnedOf(m_returned, invoiceId, item);
    }

private:
    QSet<QString> m_originals;
    QHash<QString, double> m_returned;
};

// What every return of the shop took back, read beside the parts of a whole
// history, which wait for it only once their own event times are projected.
class ReturnsBeside {
public:
    // Reads them on `database` (another thread's); a failure reaches the parts too.
    void read(TavlemDatabaseExecutor& database, const QString& shopId) {
        try {
            m_promise.set_value(std::make_shared<const ShopReturns>(database, shopId));
        } catch (...) {
            m_promise.set_exception(std::current_exception());
            throw;
        }
    }
    // Passes on a failure that came before the read began (its connection):
    // the parts would otherwise wait for the returns for ever.
    void failed(std::exception_ptr error) {
        try {
            m_promise.set_exception(std::move(error));
        } catch (const std::future_error&) {
            // The read itself ended: the parts have what it gave.
        }
    }
    // Waits for the read; rethrows its failure.
    const ShopReturns& get() const { return *m_read.get(); }

private:
    std::promise<std::shared_ptr<const ShopReturns>> m_promise;
    std::shared_future<std::shared_ptr<const ShopReturns>> m_read = m_promise.get_future().share();
};

// What the parts of a whole history's read share, read before them: the
// repair deliveries stored twice that it leaves out, and the rowids that cut
// the invoices into parts (part k holds the rowids from firsts[k] up to the
// next part's).
struct WholeHistoryPlan {
    QSet<QString> leftOut;
    std::vector<qint64> firsts;

    WholeHistoryPlan(TavlemDatabaseExecutor& database, const QString& shopId, qsizetype invoicesPerPart)
        : leftOut(repairCopiesLeftOut(database, shopId)), firsts(partFirsts(database, invoicesPerPart)) {}

    qsizetype parts() const { return qsizetype(firsts.size()); }
    // Part k's rowids, both ends held.
    std::pair<qint64, qint64> bounds(qsizetype part) const {
        return {firsts.at(part), part + 1 < parts() ? firsts.at(part + 1) - 1 : std::numeric_limits<qint64>::max()};
    }

private:
    // The repair deliveries that de-duplication leaves out: only repair
    // deliveries are compared, so only they are read (through their index).
    static QSet<QString> repairCopiesLeftOut(TavlemDatabaseExecutor& database, const QString& shopId) {
        const DbRows stored =
            keyRows(database, QStringLiteral("rowid IN (%1)").arg(InvoicePeriodCandidates::repairDeliveryRowIds()),
                    {shopId}, kKeyColumns);
        const DbRows kept = dedupeMaintenanceInvoices(stored);
        QSet<QString> leftOut;
        if (kept.size() == stored.size()) return leftOut;
        QSet<QString> held;
        for (const DbRow& row : kept)
            if (!repairDocument(row).isEmpty()) held << text(row.value(kId));
        for (const DbRow& row : stored)
            if (!repairDocument(row).isEmpty() && !held.contains(text(row.value(kId)))) leftOut << text(row.value(kId));
        return leftOut;
    }

    // All but two of the threads the machine runs at once (two at least):
    // those are left to the interface and the rest of the machine (with one
    // left, the window missed turns of 60 ms while a whole history loaded).
    static qsizetype mostParts() { return std::max(QThread::idealThreadCount() - 2, 2); }

    // One part per `invoicesPerPart` rowids of the table, at most mostParts(),
    // cut evenly between its first and last rowid (the table's ends are
    // found at once; the shop's rows are mostly all of it).
    static std::vector<qint64> partFirsts(TavlemDatabaseExecutor& database, qsizetype invoicesPerPart) {
        // The first part also holds whatever rowid comes before the first.
        std::vector<qint64> firsts{std::numeric_limits<qint64>::min()};
        const DbRow ends =
            // Apart, each is one step down the table; together they read every row.
            database.selectOne(QStringLiteral("SELECT (SELECT min(rowid) FROM v2_invoices) AS first, "
                                              "(SELECT max(rowid) FROM v2_invoices) AS last"));
        if (ends.value(QStringLiteral("first")).isNull()) return firsts;
        const qint64 first = ends.value(QStringLiteral("first")).toLongLong();
        // As a real number: the span of rowids far apart overflows an integer.
        const double span = double(ends.value(QStringLiteral("last")).toLongLong()) - double(first) + 1;
        const qsizetype parts = qsizetype(
            std::clamp(std::ceil(span / double(std::max<qsizetype>(invoicesPerPart, 1))), 1.0, double(mostParts())));
        for (qsizetype part = 1; part < parts; ++part)
            firsts.push_back(first + qint64(span * double(part) / double(parts)));
        return firsts;
    }
};

// The columns of the whole history's query: the invoice's (kHistoryColumns), then its line's.
struct JoinedColumns {
    QHash<QString, int> invoice;
    QHash<QString, int> line;
    QString select;

    JoinedColumns() {
        QStringList selected;
        for (const QString& column : kHistoryColumns.invoices.split(QStringLiteral(", "))) {
            invoice.insert(column, int(selected.size()));
            selected << QStringLiteral("i.") + column;
        }
        for (const QString& column : kHistoryColumns.lines.split(QStringLiteral(", "))) {
            line.insert(column, int(selected.size()));
            selected << QStringLiteral("it.") + column;
        }
        select = selected.join(QStringLiteral(", "));
    }
};

// A streamed invoice row, with the event time its operation's sources give it.
class StreamedInvoice final : public HistoryRow {
public:
    StreamedInvoice(const DbRowView& row, const QVariant* eventTime) : m_row(row), m_eventTime(eventTime) {}
    QVariant value(const QString& column) const override {
        return m_eventTime && column == kHappenedAt ? *m_eventTime : m_row.value(column);
    }

private:
    const DbRowView& m_row;
    const QVariant* m_eventTime;
};

// A streamed line row, with what returns took back of it.
class StreamedLine final : public HistoryRow {
public:
    StreamedLine(const DbRowView& row, double returned) : m_row(row), m_returned(returned) {}
    QVariant value(const QString& column) const override {
        if (column == kReturnedQty) return m_returned > 0 ? QVariant(m_returned) : QVariant();
        return m_row.value(column);
    }

private:
    const DbRowView& m_row;
    double m_returned;
};

// The event times the operations' own sources give the invoices of a part
// (see LocalBusinessEventTimes), by invoice id: each invoice's time comes of
// its own keys and operations, so a part projects its invoices alone.
QHash<QString, QVariant> partEventTimes(TavlemDatabaseExecutor& database, const QString& shopId,
                                        const WholeHistoryPlan& plan, std::pair<qint64, qint64> bounds) {
    // In no order: the part de-duplicates nothing (the plan left the copies out).
    DbRows keys = database.select(kInvoiceKeysByRowid.arg(kKeyColumns, QStringLiteral("rowid BETWEEN ?2 AND ?3")),
                                  {shopId, bounds.first, bounds.second});
    if (!plan.leftOut.isEmpty())
        keys.removeIf([&plan](const DbRow& row) { return plan.leftOut.contains(text(row.value(kId))); });
    LocalBusinessEventTimes::projectInvoices(database, keys, shopId);
    QHash<QString, QVariant> times;
    for (const DbRow& row : std::as_const(keys))
        if (row.contains(QStringLiteral("movement_context")))
            times.insert(text(row.value(kId)), row.value(kHappenedAt));
    return times;
}

// Part `part` of the whole history handed to `take` as invoicesWithItems(database,
// shopId, {}, kHistoryColumns) reads its invoices, with what every return took
// back, in one query read in place: no row of it is held.
void handHistoryPart(TavlemDatabaseExecutor& database, const QString& shopId, const WholeHistoryPlan& plan,
                     const ReturnsBeside& returnsBeside, qsizetype part, const HistoryRowsReader& take) {
    const std::pair<qint64, qint64> bounds = plan.bounds(part);
    const QHash<QString, QVariant> eventTimes = partEventTimes(database, shopId, plan, bounds);
    const ShopReturns& returns = returnsBeside.get();
    static const JoinedColumns columns;
    // The invoices in the order of their rows, walked by rowid (see
    // kInvoiceKeysByRowid): only each invoice's lines are sorted.
    static const QString sql =
        QStringLiteral(
            "SELECT %1 FROM v2_invoices i LEFT JOIN v2_invoice_items it ON it.shop_id = i.shop_id AND "
            "it.invoice_id = i.id AND COALESCE(it.is_deleted, 0) = 0 WHERE +i.shop_id = ?1 AND COALESCE(i.is_deleted, "
            "0) = 0 AND i.rowid BETWEEN ?2 AND ?3 ORDER BY i.rowid, it.created_at, it.id")
            .arg(columns.select);
    const int idAt = columns.invoice.value(kId);
    const int typeAt = columns.invoice.value(kType);
    const int lineInvoiceAt = columns.line.value(QStringLiteral("invoice_id"));
    QByteArray current; // the utf-8 id of the invoice whose rows are read
    QString taking;     // its id while its lines are handed over
    bool marking = false;
    database.forEachRow(sql, {shopId, bounds.first, bounds.second}, [&](const DbRowView& joined) {
        if (const QByteArrayView id = joined.utf8(idAt); id != QByteArrayView(current) || current.isNull()) {
            current = id.toByteArray();
            taking = QString::fromUtf8(id);
            // An invoice without an id is no record.
            if (taking.isEmpty() || plan.leftOut.contains(taking)) {
                taking.clear();
                return;
            }
            const auto eventTime = eventTimes.constFind(taking);
            const DbRowView invoice = joined.named(columns.invoice);
            take.invoice(StreamedInvoice(invoice, eventTime == eventTimes.constEnd() ? nullptr : &*eventTime));
            marking = isSaleOrPurchase(joined.text(typeAt)) && returns.takesFrom(taking);
        }
        // A left join's invoice without lines comes as one row without a line.
        if (taking.isEmpty() || joined.isNull(lineInvoiceAt)) return;
        const DbRowView line = joined.named(columns.line);
        take.line(StreamedLine(line, marking ? returns.returnedOf(taking, line) : 0));
    });
}

// The newest `count` invoices with their lines, as the whole history begins.
// They are read as a period from the day before the stored time of the
// count-th newest (zone offsets), which holds them unless event times moved
// rows out of it: then from the whole history.
DbRows newestInvoicesWithItems(TavlemDatabaseExecutor& database, const QString& shopId, qsizetype count) {
    const QString newest = QStringLiteral(
        "SELECT COALESCE(happened_at, created_at, updated_at) AS at FROM v2_invoices WHERE shop_id = ?1 AND %1 "
        "ORDER BY COALESCE(happened_at, created_at, updated_at) DESC LIMIT ?2");
    const DbRows last = database.select(
        QStringLiteral(
            "SELECT at FROM (SELECT at FROM (%1) UNION ALL SELECT at FROM (%2)) ORDER BY at DESC LIMIT 1 OFFSET ?2 - 1")
            .arg(newest.arg(QStringLiteral("is_deleted = 0")), newest.arg(QStringLiteral("is_deleted IS NULL"))),
        {shopId, count});
    if (!last.isEmpty())
        if (const auto at = TimeText::epochMs(text(last.first().value(QStringLiteral("at"))))) {
            ReportPeriod period;
            period.start =
                QDateTime(QDateTime::fromMSecsSinceEpoch(*at).date().addDays(-1), QTime(0, 0), Qt::LocalTime);
            DbRows rows = invoicesWithItems(database, shopId, period, kHistoryColumns, count);
            if (rows.size() == count) return rows;
        }
    return invoicesWithItems(database, shopId, {}, kHistoryColumns, count);
}

// What every return of the shop took back (see ShopReturns), applied to the
// sales and purchases of a partial read in place of what the returns within
// it took: a period or the newest invoices then show a sale as the whole
// history does, whichever day its return fell on.
void applyShopReturns(TavlemDatabaseExecutor& database, const QString& shopId, DbRows& invoices) {
    QSet<QString> originals;
    for (const DbRow& invoice : std::as_const(invoices))
        if (isSaleOrPurchase(text(invoice.value(kType)))) originals << text(invoice.value(kId));
    const ShopReturns returns(database, shopId, originals);
    const auto marked = [](const QVariantList& lines) {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [](const QVariant& line) { return line.toMap().contains(kReturnedQty); });
    };
    for (DbRow& invoice : invoices) {
        const QString id = text(invoice.value(kId));
        if (!isSaleOrPurchase(text(invoice.value(kType)))) continue;
        QVariantList lines = invoice.value(kItems).toList();
        // Only the lines of an original some return takes back, or which carry
        // what the read's own returns took, change: the others stay as they are.
        if (!returns.takesFrom(id) && !marked(lines)) continue;
        for (QVariant& line : lines) {
            DbRow item = line.toMap();
            // Qt copies a shared map on remove() even where the key is absent.
            if (item.contains(kReturnedQty)) item.remove(kReturnedQty);
            if (const double quantity = returns.returnedOf(id, item); quantity > 0) item.insert(kReturnedQty, quantity);
            line = item;
        }
        invoice.insert(kItems, lines);
    }
}

// Hands the rows over one by one, each invoice followed by its lines, letting each go.
void handOver(DbRows rows, const HistoryRowsReader& take) {
    for (DbRow& row : rows) {
        const DbRow invoice = std::exchange(row, {});
        take.invoice(HistoryMapRow(invoice));
        for (const QVariant& line : invoice.value(kItems).toList())
            if (line.typeId() == QMetaType::QVariantMap) {
                const QVariantMap item = line.toMap();
                take.line(HistoryMapRow(item));
            }
    }
}

// Threads of the whole history's parts: Qt converts images for the interface
// thread on the global pool and waits for it there, so parts filling it would
// freeze the window.
QThreadPool& historyPartThreads() {
    static QThreadPool threads;
    return threads;
}

// `read` on a read-only connection of its own, off the calling thread.
QCoro::Task<void> readOffThread(BackgroundRead read) {
    TavlemLocalDatabase::instance().openedDatabase();
    const std::exception_ptr error =
        co_await readInBackground(TavlemLocalDatabase::instance().databasePath(), std::move(read));
    if (error) std::rethrow_exception(error);
}

} // namespace

LocalReportStore& LocalReportStore::instance() {
    static LocalReportStore store;
    return store;
}

DbRows LocalReportStore::fetchInvoicesWithItems(const QString& shopId, const ReportPeriod& period) {
    return invoicesWithItems(TavlemLocalDatabase::instance().openedDatabase(), shopId, period, kWholeRows);
}

QCoro::Task<DbRows> LocalReportStore::fetchInvoicesWithItemsInBackground(QString shopId, ReportPeriod period) {
    const auto rows = std::make_shared<DbRows>();
    const BackgroundRead read = [rows, shopId, period](TavlemDatabaseExecutor& database) {
        *rows = invoicesWithItems(database, shopId, period, kWholeRows);
    };
    co_await readOffThread(read);
    co_return std::move(*rows);
}

QCoro::Task<void> LocalReportStore::fetchHistoryInBackground(QString shopId, ReportPeriod period,
                                                             HistoryRowsReaders take) {
    if (period.start || period.end) {
        const BackgroundRead read = [shopId, period, reader = take.part()](TavlemDatabaseExecutor& database) {
            DbRows rows = invoicesWithItems(database, shopId, period, kHistoryColumns);
            applyShopReturns(database, shopId, rows);
            handOver(std::move(rows), reader);
        };
        co_await readOffThread(read);
        co_return;
    }
    const auto plan = std::make_shared<std::optional<WholeHistoryPlan>>();
    const BackgroundRead planning = [plan, shopId, perPart = take.invoicesPerPart](TavlemDatabaseExecutor& database) {
        plan->emplace(database, shopId, perPart);
    };
    co_await readOffThread(planning);
    const QString path = TavlemLocalDatabase::instance().databasePath();
    const auto returns = std::make_shared<ReturnsBeside>();
    const BackgroundRead returnsRead = [returns, shopId](TavlemDatabaseExecutor& database) {
        returns->read(database, shopId);
    };
    // Every read is waited for before a failure is passed on: none outlives the call.
    std::vector<QFuture<std::exception_ptr>> reads{readInBackground(path, returnsRead)};
    for (qsizetype part = 0; part < (*plan)->parts(); ++part) {
        const BackgroundRead read = [plan, returns, shopId, part,
                                     reader = take.part()](TavlemDatabaseExecutor& database) {
            handHistoryPart(database, shopId, **plan, *returns, part, reader);
        };
        reads.push_back(readInBackground(path, read, historyPartThreads()));
    }
    std::exception_ptr failure;
    for (QFuture<std::exception_ptr>& read : reads) {
        const std::exception_ptr error = co_await read;
        if (error && !failure) {
            failure = error;
            returns->failed(error);
        }
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> LocalReportStore::fetchNewestHistoryInBackground(QString shopId, qsizetype count,
                                                                   HistoryRowsReader take) {
    const BackgroundRead read = [shopId, count, take](TavlemDatabaseExecutor& database) {
        DbRows rows = newestInvoicesWithItems(database, shopId, count);
        applyShopReturns(database, shopId, rows);
        handOver(std::move(rows), take);
    };
    return readOffThread(read);
}

DbRows LocalReportStore::fetchTransactions(const QString& shopId, const ReportPeriod& period) {
    QString sql = QStringLiteral("SELECT * FROM v2_transactions WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0");
    QVariantList args{shopId};
    // Text comparisons of the stored times, as the rows store them.
    const QString when = QStringLiteral(" AND COALESCE(happened_at, created_at, updated_at) ");
    if (period.start) {
        sql += when + QStringLiteral(">= ?");
        args << TimeText::format(*period.start);
    }
    if (period.end) {
        sql += when + QStringLiteral("<= ?");
        args << TimeText::format(QDateTime(period.end->date(), QTime(23, 59, 59), Qt::LocalTime));
    }
    sql += QStringLiteral(" ORDER BY created_at DESC");
    return TavlemLocalDatabase::instance().openedDatabase().select(sql, args);
}

QStringList LocalReportStore::indexStatements() {
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_returns ON v2_invoices (shop_id) WHERE ") +
            kReturns};
}

DbRows LocalReportStore::fetchProducts(const QString& shopId) {
    return TavlemLocalDatabase::instance().openedDatabase().select(
        QStringLiteral("SELECT * FROM v2_products WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
                       "AND COALESCE(is_active, 1) = 1 ORDER BY name COLLATE NOCASE ASC"),
        {shopId});
}
