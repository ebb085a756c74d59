/*
 * Reads a ledger that is already built: names accounts and legs for display, gathers the text an
 * operation is searched by, and sums one account's legs into a statement for a period. A statement
 * holds raw pointers to the ledger's legs, so it must not outlive the ledger. Its totals come from
 * each leg's signed delta, not from the balances stored on the leg.
 */
#include "ledger/movement_ledger.h"

#include "models/movement_event_time.h"
#include "utils/local_clock.h"

#include <QHash>
#include <QStringList>

using MovementEventTime::ledgerText;

std::optional<qint64> ledgerKeyNumber(const QString& key) {
    bool ok = false;
    // Without a colon lastIndexOf gives -1, so the whole key is read and "12" gives 12; "stock:"
    // leaves an empty text and gives nullopt.
    const qint64 number = QStringView(key).mid(key.lastIndexOf(QLatin1Char(':')) + 1).toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

qint64 ledgerMSecs(const QDateTime& time) {
    // Times in UTC or at a fixed offset skip this; a local time LocalClock has no answer for falls
    // through to Qt.
    if (time.timeSpec() == Qt::LocalTime)
        if (const auto at = LocalClock::epochMs(time.date(), time.time())) return *at;
    return time.toMSecsSinceEpoch();
}

QString LedgerAccount::kindLabel() const {
    static const QHash<QString, QString> labels{
        {QStringLiteral("drawer"), QStringLiteral("الدرج")},
        {QStringLiteral("person"), QStringLiteral("العملاء والموردون")},
        {QStringLiteral("stock"), QStringLiteral("المخزون")},
        {QStringLiteral("warehouse"), QStringLiteral("المستودعات")},
        {QStringLiteral("wallet"), QStringLiteral("المحافظ")},
        {QStringLiteral("machine"), QStringLiteral("الماكينات")},
        {QStringLiteral("treasury"), QStringLiteral("الخزائن")},
    };
    return labels.value(kind, QStringLiteral("الحسابات"));
}

QString LedgerLeg::sourceText() const {
    static const QHash<QString, QString> records{
        {QStringLiteral("v2_treasuries"), QStringLiteral("حركة نقدية")},
        {QStringLiteral("v2_transactions"), QStringLiteral("معاملة عميل / مورد")},
        {QStringLiteral("v2_products"), QStringLiteral("رصيد صنف")},
        {QStringLiteral("v2_warehouse_product_stocks"), QStringLiteral("رصيد صنف في مخزن")},
        {QStringLiteral("v2_wallets"), QStringLiteral("رصيد محفظة")},
        {QStringLiteral("v2_machines"), QStringLiteral("رصيد ماكينة")},
    };
    const QString record = records.value(sourceTable, QStringLiteral("سجل"));
    // The operation is null until the leg is attached, so the record name has to stand alone.
    return operation && !operation->reference.isEmpty() ? record + QStringLiteral(" • ") + operation->reference
                                                        : record;
}

bool LedgerAccount::isCash() const { return kind == QLatin1String("drawer") || kind == QLatin1String("treasury"); }

QString LedgerAccount::display() const { return kindLabel() + QStringLiteral(" • ") + label; }

bool LedgerAccount::isBalanceKind() const {
    return kind == QLatin1String("stock") || kind == QLatin1String("warehouse") || kind == QLatin1String("wallet") ||
           kind == QLatin1String("machine") || kind == QLatin1String("treasury");
}

QString LedgerOperation::searchText() const {
    QStringList parts{title, kind, reference, person, actor, device};
    for (const QVariantMap& invoice : invoices) {
        parts << ledgerText(invoice, QStringLiteral("id")) << ledgerText(invoice, QStringLiteral("note"));
        QStringList names;
        for (const QVariant& item : invoice.value(QStringLiteral("v2_invoice_items")).toList())
            names << ledgerText(item.toMap(), QStringLiteral("product_name"));
        parts << names.join(QLatin1Char(' '));
    }
    for (const LedgerSnapshot& row : transactions)
        parts << ledgerText(row.map(), QStringLiteral("note")) << row.fields().personName;
    for (const LedgerLeg* leg : legs) parts << leg->description << leg->account.label;
    for (const QVariantMap& row : auditRows) parts << ledgerText(row, QStringLiteral("summary"));
    parts.removeAll(QString());
    // The text is lower-cased here, so a search term must be lower-cased too before it is
    // compared.
    return parts.join(QLatin1Char(' ')).toLower();
}

LedgerStatement MovementLedger::statement(const LedgerAccount& account, const StatisticsRange& range) const {
    LedgerStatement statement;
    statement.account = account;
    for (LedgerLeg* leg : legs) {
        if (leg->account.key != account.key) continue;
        // Runs before the period filters, so the earliest checkpoint is found even when it lies
        // outside the range.
        if (leg->checkpoint && (!statement.firstCheckpointAt.isValid() || leg->time < statement.firstCheckpointAt))
            statement.firstCheckpointAt = leg->time;
        // The period includes its start and excludes its end, so adjoining periods never share a
        // leg; an invalid bound leaves that side open.
        if (range.start.isValid() && leg->time < range.start) {
            statement.opening += leg->delta;
            continue;
        }
        if (range.end.isValid() && leg->time >= range.end) continue;
        statement.legs.append(leg);
        // A checkpoint's delta is kept out of inflow and outflow, so a carried balance does not
        // look like trade. Outflow is stored as a positive sum.
        if (leg->checkpoint)
            statement.carried += leg->delta;
        else if (leg->delta >= 0)
            statement.inflow += leg->delta;
        else
            statement.outflow -= leg->delta;
    }
    // Opening 100, inflow 50, outflow 20 and carried 30 close at 160.
    statement.closing = statement.opening + statement.inflow - statement.outflow + statement.carried;
    const QDateTime& first = statement.firstCheckpointAt;
    // With a first checkpoint on 10 March, a start on 12 March has a known opening; a start on 8
    // March, or none, does not.
    statement.openingKnown = !first.isValid() || (range.start.isValid() && range.start >= first);
    // The comparison is strict because the end is exclusive: a period ending exactly at the
    // checkpoint leaves that leg out.
    statement.closingKnown = !first.isValid() || !range.end.isValid() || range.end > first;
    return statement;
}

bool MovementLedger::hasPendingLegs() const {
    for (const LedgerLeg* leg : legs)
        if (leg->pending) return true;
    return false;
}
