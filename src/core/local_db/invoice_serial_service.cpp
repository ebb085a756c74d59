#include "local_db/invoice_serial_service.h"

#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"

#include <QByteArrayView>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

InvoiceSerialService& InvoiceSerialService::instance() {
    static InvoiceSerialService service;
    return service;
}

QString InvoiceSerialService::prefixForType(const QString& invoiceType) {
    if (invoiceType == QLatin1String("PURCHASE")) return QStringLiteral("P");
    if (invoiceType == QLatin1String("MAINTENANCE")) return QStringLiteral("M");
    if (invoiceType == QLatin1String("TRANSACTION")) return QStringLiteral("T");
    if (invoiceType == QLatin1String("RETURN_SALE") || invoiceType == QLatin1String("RETURN_PURCHASE") ||
        invoiceType == QLatin1String("RETURN_EXPENSE"))
        return QStringLiteral("R");
    if (invoiceType == QLatin1String("CASH_AUDIT")) return QStringLiteral("A");
    if (invoiceType == QLatin1String("EXPENSE")) return QStringLiteral("E");
    return QStringLiteral("S");
}

void InvoiceSerialService::createCounterTable(TavlemDatabaseExecutor& db) {
    db.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS v2_invoice_serial_counters (shop_id TEXT NOT NULL, prefix TEXT NOT NULL, "
        "last_number INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL, PRIMARY KEY (shop_id, prefix))"));
}

QString InvoiceSerialService::next(const QString& invoiceType, const QString& shopId) {
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    const QString prefix = prefixForType(invoiceType);
    // A stored counter moves in one statement; only the first number of a
    // prefix reads the invoices for the highest one taken.
    std::optional<qint64> bumped;
    database.forEachRow(QStringLiteral("UPDATE v2_invoice_serial_counters SET last_number = last_number + 1, "
                                       "updated_at = ? WHERE shop_id = ? AND prefix = ? RETURNING last_number"),
                        {StoreTime::localNow(), shopId, prefix},
                        [&](const DbRowView& row) { bumped = row.integer(0); });
    if (bumped) return prefix + QLatin1Char('-') + QString::number(*bumped);
    // No counter yet: the first number follows the highest one the invoices hold.
    const qint64 number = maxExistingNumber(prefix, shopId) + 1;
    database.execute(QStringLiteral("INSERT INTO v2_invoice_serial_counters (shop_id, prefix, last_number, updated_at) "
                                    "VALUES (?, ?, ?, ?)"),
                     {shopId, prefix, number, StoreTime::localNow()});
    return prefix + QLatin1Char('-') + QString::number(number);
}

namespace {
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number of a stored invoice number that is `head` ("S-") and digits only
// once blanks at its ends are trimmed; 0 for any other, or one too large.
// Plain ASCII, as nearly every number is, is read in place; other text as text.
qint64 serialNumber(QByteArrayView stored, const QString& head, const QRegularExpression& pattern) {
    if (std::any_of(stored.begin(), stored.end(), [](char c) { return uchar(c) >= 0x80; })) {
        const auto match = pattern.match(QString::fromUtf8(stored).trimmed());
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }
    while (!stored.isEmpty() && isAsciiSpace(stored.front())) stored = stored.sliced(1);
    while (!stored.isEmpty() && isAsciiSpace(stored.back())) stored.chop(1);
    const QByteArray start = head.toLatin1();
    if (!stored.startsWith(start) || stored.size() == start.size()) return 0;
    const QByteArrayView digits = stored.sliced(start.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    return digits.toLongLong();
}
} // namespace

qint64 InvoiceSerialService::maxExistingNumber(const QString& prefix, const QString& shopId) {
    auto& database = TavlemLocalDatabase::instance().database();
    const QString head = prefix + QLatin1Char('-');
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(head) +
                                     QStringLiteral("([0-9]+)$"));
    qint64 best = 0;
    // The prefix is one of our own letters; LIKE only narrows the rows, the
    // reading below decides (and is case-sensitive where LIKE is not). A shop
    // of many invoices is read without a map per row: this runs in a sale.
    database.forEachRow(
        QStringLiteral("SELECT invoice_number FROM v2_invoices WHERE shop_id = ? AND invoice_number LIKE ? ESCAPE '\\' "
                       "AND COALESCE(is_deleted, 0) = 0"),
        {shopId, QString(head)
                         .replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                         .replace(QLatin1Char('%'), QStringLiteral("\\%"))
                         .replace(QLatin1Char('_'), QStringLiteral("\\_")) +
                     QStringLiteral("%")},
        [&](const DbRowView& row) { best = std::max(best, serialNumber(row.utf8(0), head, pattern)); });
    return best;
}
