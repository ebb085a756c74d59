/*
 * Assembles one ledger from rows already in memory, and holds the rules for which account a row
 * belongs to, how much it adds to that account and how an invoice type is labelled. Journal legs
 * and local legs meet in one working list of pointers into the ledger's leg store, and attachment
 * then ties them to operations gathered in an index. That index is handed to the ledger only after
 * every step that adds operations has run, and sorting comes last. The account and contribution
 * rules recognise the same six tables, so a table added to one needs a matching case in the other.
 */
#include "ledger/movement_ledger_builder.h"

#include "ledger/ledger_audit_index.h"
#include "ledger/ledger_build_names.h"
#include "ledger/ledger_invoice_index.h"
#include "ledger/ledger_journal_legs.h"
#include "ledger/ledger_journal_sources.h"
#include "ledger/ledger_leg_attachment.h"
#include "ledger/ledger_local_legs.h"
#include "ledger/ledger_operation_index.h"
#include "ledger/ledger_ordering.h"
#include "ledger/ledger_row_operations.h"
#include "models/movement_event_time.h"
#include "utils/release_beside.h"

#include <QHash>

#include <cmath>
#include <utility>
#include <vector>

using MovementEventTime::ledgerText;

// The ledger is built in steps: the invoices open their operations, the
// journal's legs and the local rows' legs are made, every leg is attached to
// its operation, the rows that move no balance add theirs, and all is put in order.
MovementLedger MovementLedgerBuilder::build(Inputs inputs) {
    MovementLedger ledger;
    ledger.refreshed = inputs.refreshed;
    // Read once, so the local legs and the maintenance jobs of one build share the same moment.
    const QDateTime now = inputs.now.isValid() ? inputs.now : QDateTime::currentDateTime();
    const LedgerAuditIndex audits(inputs.auditRows);
    LedgerOperationIndex operations(audits, inputs.pendingOperationIds);
    LedgerInvoiceIndex invoices;
    invoices.open(inputs.invoices, audits, operations);

    // Raw server rows are parsed onto the end of the rows already parsed, so a caller may fill
    // either list or both. This must come before the sizes below are taken from the journal.
    // as_const keeps the loop from detaching a shared list.
    for (const QVariantMap& row : std::as_const(inputs.journalRows))
        inputs.journal.append(LedgerJournalRow::fromMap(row));
    // Nearly every row gives a leg and an operation: size them once. The
    // sources, often far fewer than the rows, grow with their index, which
    // stays small enough to look up fast and rereads no key as it grows.
    const qsizetype localRows = inputs.transactions.size() + inputs.products.size();
    QSet<QString> seenLegs;
    seenLegs.reserve(localRows);
    // These sizes are estimates, not limits: 1,000 journal rows, 200 transactions and 300 products
    // reserve 1,500 places, and legs from the other tables may grow the list past that.
    ledger.legs.reserve(inputs.journal.size() + localRows);
    // The legs in the order they are attached: the journal's in id order, then local ones in row order.
    std::vector<LedgerLeg*> legs;
    legs.reserve(size_t(inputs.journal.size() + localRows));
    operations.reserve(size_t(inputs.journal.size() + inputs.invoices.size()));
    LedgerJournalSources sources;
    // Must run before the local legs are made, because they are given the sources filled here.
    LedgerJournalLegs::make(inputs.journal, sources, legs, ledger.legStore);

    const LedgerLocalLegs local({sources, inputs.pendingOperationIds, inputs.journalStartedAt, now});
    // Each entry points at a list inside the inputs instead of copying it, so the inputs must stay
    // in place until the legs are made.
    const std::vector<LedgerLocalLegs::Table> tables{{QStringLiteral("v2_treasuries"), &inputs.treasuries},
                                                     {QStringLiteral("v2_transactions"), &inputs.transactions},
                                                     {QStringLiteral("v2_products"), &inputs.products},
                                                     {QStringLiteral("v2_wallets"), &inputs.wallets},
                                                     {QStringLiteral("v2_machines"), &inputs.machines},
                                                     {LedgerBuild::kWarehouseStocks, &inputs.warehouseStocks}};
    for (LedgerLocalLegs::Legs& rowLegs : local.of(tables))
        for (LedgerLeg& built : rowLegs) {
            // A local leg is kept unless one of its key was kept before.
            if (!LedgerBuild::insertNew(seenLegs, built.key)) continue;
            // The store never moves its items as it grows, so the pointer kept in the working list
            // stays valid. Only local keys enter the seen set; journal keys are not compared here.
            LedgerLeg* leg = ledger.legStore.add();
            *leg = std::move(built);
            legs.push_back(leg);
        }

    // The corrections returned here are needed when the audits are added, so attachment has to
    // come before that step.
    const LedgerLegAttachment::Corrections corrections =
        LedgerLegAttachment(invoices, operations).attach(legs, ledger.legs);
    // Drops only the working pointers; the legs themselves stay in the ledger's store.
    legs = {};
    LedgerRowOperations::addAccountlessTransactions(inputs.transactions, operations);
    LedgerRowOperations::addMaintenanceJobs(inputs.maintenanceJobs, now, operations);
    LedgerRowOperations::addStockMovements(inputs.stockMovements, operations);
    LedgerRowOperations::addAudits(inputs.auditRows, corrections, operations);
    // Counted before the index gives its operations away, since the ordering step still needs the
    // number.
    const size_t operationCount = operations.size();
    operations.moveInto(ledger);
    LedgerOrdering::order(ledger, operationCount);
    // A shop's read takes as long to free as to build from: not while a load waits.
    releaseBeside(std::move(inputs));
    // Leg and operation pointers survive the return: the items sit in heap blocks, and moving the
    // stores moves only the ownership of those blocks.
    return ledger;
}

// Accounts compare by key alone, so the key built here decides which rows share a balance, while
// the label is only for display. An empty result means the row belongs to no account.
std::optional<LedgerAccount> MovementLedgerBuilder::account(const QString& table, const QVariantMap& row) {
    const QString money = QStringLiteral("ج.م");
    const QString goods = QStringLiteral("وحدة");
    const QString id = ledgerText(row, QStringLiteral("id"));
    if (table == QLatin1String("v2_treasuries")) {
        const QString type = ledgerText(row, QStringLiteral("type")).toUpper();
        // Money in and money out share the single "drawer" key and so add up to one balance,
        // whereas each ACCOUNT row is a treasury of its own, such as "treasury:5".
        if (type == QLatin1String("IN") || type == QLatin1String("OUT"))
            return LedgerAccount{QStringLiteral("drawer"), QStringLiteral("درج الكاشير"), QStringLiteral("drawer"),
                                 money};
        if (type == QLatin1String("ACCOUNT"))
            return LedgerAccount{QStringLiteral("treasury:") + id, ledgerText(row, QStringLiteral("title")),
                                 QStringLiteral("treasury"), money};
        return std::nullopt;
    }
    if (table == QLatin1String("v2_transactions")) {
        if (!LedgerBuild::isDebt(row)) return std::nullopt;
        const QString customer = ledgerText(row, QStringLiteral("customer_id"));
        const QString name = ledgerText(row, QStringLiteral("person_name"));
        // A customer id keeps the account together when the name changes. Without an id the name
        // becomes the key, as in "person:legacy:Ali", so rows with the same name share one
        // account.
        return LedgerAccount{
            customer.isEmpty() ? QStringLiteral("person:legacy:") + name : QStringLiteral("person:") + customer,
            name.isEmpty() ? QStringLiteral("حساب عميل / مورد") : name, QStringLiteral("person"), money};
    }
    if (table == QLatin1String("v2_products"))
        return LedgerAccount{QStringLiteral("stock:") + id, ledgerText(row, QStringLiteral("name")),
                             QStringLiteral("stock"), goods};
    // The key needs both ids: product 7 in warehouse 3 is "warehouse:3:7", separate from the
    // product's overall "stock:7".
    if (table == QLatin1String("v2_warehouse_product_stocks"))
        return LedgerAccount{QStringLiteral("warehouse:") + ledgerText(row, QStringLiteral("warehouse_id")) +
                                 QLatin1Char(':') + ledgerText(row, QStringLiteral("product_id")),
                             ledgerText(row, QStringLiteral("account_label")), QStringLiteral("warehouse"), goods};
    if (table == QLatin1String("v2_wallets"))
        return LedgerAccount{QStringLiteral("wallet:") + id, ledgerText(row, QStringLiteral("name")),
                             QStringLiteral("wallet"), money};
    if (table == QLatin1String("v2_machines"))
        return LedgerAccount{QStringLiteral("machine:") + id, ledgerText(row, QStringLiteral("name")),
                             QStringLiteral("machine"), money};
    return std::nullopt;
}

double MovementLedgerBuilder::contribution(const QString& table, const QVariantMap& row) {
    // A deleted row counts as zero whatever amount it still stores, and this check precedes every
    // table's rule.
    if (statisticsDeleted(row)) return 0;
    // Products, warehouse stocks, wallets and machines give the balance they hold now, not a
    // movement.
    if (table == QLatin1String("v2_products")) return statisticsNumber(row.value(QStringLiteral("count")));
    if (table == QLatin1String("v2_warehouse_product_stocks"))
        return statisticsNumber(row.value(QStringLiteral("quantity")));
    if (table == QLatin1String("v2_wallets")) return statisticsNumber(row.value(QStringLiteral("current_balance")));
    if (table == QLatin1String("v2_machines")) return statisticsNumber(row.value(QStringLiteral("balance")));
    if (table == QLatin1String("v2_transactions")) {
        // The sign comes from the debt type alone: a stored 50 or -50 gives 50 for "عليه" and -50
        // for anything else.
        const double amount = std::abs(statisticsNumber(row.value(QStringLiteral("amount"))));
        return ledgerText(row, QStringLiteral("debt_type")) == QStringLiteral("عليه") ? amount : -amount;
    }
    if (table == QLatin1String("v2_treasuries")) {
        const double amount = statisticsNumber(row.value(QStringLiteral("amount")));
        // Unlike transactions, the stored sign is kept and OUT flips it, so an OUT row of 20 gives
        // -20.
        return ledgerText(row, QStringLiteral("type")) == QLatin1String("OUT") ? -amount : amount;
    }
    return 0;
}

QString MovementLedgerBuilder::invoiceType(const QString& code) {
    static const QHash<QString, QString> kinds{
        {QStringLiteral("SALE"), QStringLiteral("بيع")},
        {QStringLiteral("PURCHASE"), QStringLiteral("شراء")},
        {QStringLiteral("RETURN_SALE"), QStringLiteral("مرتجع بيع")},
        {QStringLiteral("RETURN_PURCHASE"), QStringLiteral("مرتجع شراء")},
        {QStringLiteral("MAINTENANCE"), QStringLiteral("صيانة")},
        {QStringLiteral("EXPENSE"), QStringLiteral("مصروفات")},
        {QStringLiteral("RETURN_EXPENSE"), QStringLiteral("مرتجع مصروفات")},
    };
    // Codes match exactly; one not listed, such as CASH_AUDIT, gets the general transactions
    // label.
    return kinds.value(code, QStringLiteral("معاملات"));
}
