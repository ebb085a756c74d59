/*
 * Carries out the writes of the liquidity sheet: drawer moves, treasury accounts, transfers,
 * wallets, machines and the links between cash sources and accounts. Each method opens a commit
 * unit, reads the stored figures inside it, lets LiquidityPosting or its own check decide, then
 * writes the rows and queues their upload before committing. Leaving early, by a throw or a plain
 * return, skips the commit and so keeps nothing. Because figures are read again within the unit,
 * the decisions rest on what is stored now and not on what the sheet showed.
 */
#include "operations/local_liquidity_backend.h"

#include "errors/tavlem_error.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/store_values.h"
#include "operations/commit_unit.h"

#include <optional>

namespace {
const QString kTreasuries = QStringLiteral("v2_treasuries");
const QString kLinks = QStringLiteral("v2_treasury_links");

// Queues nothing by itself; a transfer uses it directly because its two rows share a single
// upload.
void storeTreasuryRow(CommitUnit& unit, const TreasuryRowPosting& row) {
    LocalTreasuryStore::instance().insertLocal(unit.deviceId(), row.docId, row.note, unit.operationId(), unit.shopId(),
                                               row.amount, row.title, row.type, row.happenedAt);
}

// Stores one treasury row and queues its upload.
void postTreasuryRow(CommitUnit& unit, const TreasuryRowPosting& row) {
    storeTreasuryRow(unit, row);
    unit.enqueue({QStringLiteral("upsert_treasury"), kTreasuries, row.payload()});
}

// Throws when the shop has no such account, so a caller never goes on with an empty title or a
// zero balance that was not stored. The unit parameter ties the read to the open transaction.
LiquidityPosting::StoredAccount storedAccount(const CommitUnit& unit, const QString& accountId) {
    const DbRow row = LocalTreasuryStore::instance().fetchAccount(unit.shopId(), accountId);
    if (row.isEmpty()) throw InvalidArgumentError(QStringLiteral("الخزنة غير موجودة"));
    return {StoreValues::text(row.value(QStringLiteral("title"))), StoreValues::text(row.value(QStringLiteral("note"))),
            StoreValues::real(row.value(QStringLiteral("amount")))};
}

// Builds the full row of an account, where the amount is its balance. Note and balance come from
// the stored account, so a rename rewrites them unchanged and only the trimmed name and the time
// differ.
TreasuryRowPosting accountRow(const QString& id, const QString& name, const LiquidityPosting::StoredAccount& stored) {
    return {id, name.trimmed(), stored.note, stored.balance, QStringLiteral("ACCOUNT"), QDateTime::currentDateTime(),
            {}};
}

// Hands out a copy, which an edit changes and writes back as a whole; fields the edit does not
// touch keep their stored values.
WalletModel storedWallet(const CommitUnit& unit, const QString& walletId) {
    const auto wallet = LocalWalletStore::instance().fetchWallet(unit.shopId(), walletId);
    if (!wallet) throw InvalidArgumentError(QStringLiteral("المحفظة غير موجودة"));
    return *wallet;
}

POSMachineModel storedMachine(const CommitUnit& unit, const QString& machineId) {
    const auto machine = LocalMachineStore::instance().fetchMachine(unit.shopId(), machineId);
    if (!machine) throw InvalidArgumentError(QStringLiteral("الماكينة غير موجودة"));
    return *machine;
}
} // namespace

bool LocalLiquidityBackend::moveDrawer(const DrawerMoveRequest& request) {
    CommitUnit unit(request.context);
    const auto row = LiquidityPosting::drawerMove(request, CommitUnit::newId(), QDateTime::currentDateTime());
    // An amount that is not above zero gives no row; the unit is dropped uncommitted and the
    // caller gets false.
    if (!row) return false;
    postTreasuryRow(unit, *row);
    unit.commit();
    return true;
}

// Books the difference as an ordinary drawer move and does not overwrite a balance: with 380
// stored, a target of 500 adds 120 and a target of 300 deducts 80. Returns the move that was
// booked, or none when the drawer already holds the target.
std::optional<DrawerMoveRequest> LocalLiquidityBackend::setDrawer(const OperationContext& context, double target) {
    CommitUnit unit(context);
    // The drawer as stored now: sales booked since the sheet loaded count.
    const double current = LocalTreasuryStore::instance().balance(context.shopId);
    const auto move = LiquidityPosting::drawerSet(context, target, current);
    if (!move) return std::nullopt;
    // Dereferenced below without a check, which relies on drawerSet returning only moves with an
    // amount above zero.
    const auto row = LiquidityPosting::drawerMove(*move, CommitUnit::newId(), QDateTime::currentDateTime());
    postTreasuryRow(unit, *row);
    unit.commit();
    return move;
}

QString LocalLiquidityBackend::addAccount(const OperationContext& context, const QString& name) {
    CommitUnit unit(context);
    const QString id = CommitUnit::newId();
    // A new account starts at zero and carries the account note, which later renames copy from the
    // stored row.
    postTreasuryRow(unit, accountRow(id, name, {{}, LiquidityPosting::kAccountNote, 0}));
    unit.commit();
    return id;
}

void LocalLiquidityBackend::renameAccount(const OperationContext& context, const QString& accountId,
                                          const QString& name) {
    CommitUnit unit(context);
    // The row goes out under the existing id with the balance read in this transaction, so a
    // transfer booked since the sheet loaded is not undone by the rename.
    postTreasuryRow(unit, accountRow(accountId, name, storedAccount(unit, accountId)));
    unit.commit();
}

void LocalLiquidityBackend::deleteAccount(const OperationContext& context, const QString& accountId) {
    CommitUnit unit(context);
    // Any balance other than exactly zero blocks the delete, a negative one included. An unknown
    // id is refused by storedAccount before that.
    if (storedAccount(unit, accountId).balance != 0)
        throw InvalidArgumentError(QStringLiteral("لا يمكن حذف الخزنة طالما يوجد بها رصيد."));
    LocalTreasuryStore::instance().markDeleted(unit.deviceId(), accountId, unit.shopId(), unit.operationId());
    unit.enqueue({QStringLiteral("delete_treasury"), kTreasuries, {{QStringLiteral("docId"), accountId}}});
    unit.commit();
}

// Returns the account's balance after the transfer. Withdrawing 200 from an account of 500 stores
// 300 on the account row, books a drawer movement of 200 and returns 300.
double LocalLiquidityBackend::transfer(const TreasuryTransferRequest& request) {
    CommitUnit unit(request.context);
    // A withdrawal above the stored balance throws here, before either row is written. The unit's
    // operation id doubles as the transfer id, while the drawer movement gets a document id of its
    // own.
    const auto plan = LiquidityPosting::transfer(request, storedAccount(unit, request.accountId), unit.operationId(),
                                                 CommitUnit::newId(), QDateTime::currentDateTime());
    storeTreasuryRow(unit, plan.account);
    storeTreasuryRow(unit, plan.movement);
    // One outbox entry carries both rows, so the account's side and the drawer's side cannot be
    // uploaded apart.
    unit.enqueue({QStringLiteral("transfer_treasury"), kTreasuries, plan.payload()});
    unit.commit();
    return plan.account.amount;
}

void LocalLiquidityBackend::editWallet(const WalletEditRequest& request) {
    CommitUnit unit(request.context);
    // Usage, last-update fields and (unless the user changed it) the balance
    // stay as stored: top-ups booked since the sheet loaded are kept.
    WalletModel wallet = storedWallet(unit, request.walletId);
    wallet.userId = unit.shopId();
    wallet.name = request.name.trimmed();
    // An absent balance means the user left it alone, whereas a present 0 is a real value and
    // empties the wallet.
    if (request.balance) wallet.currentBalance = *request.balance;
    wallet.maxDailyLimit = request.maxDailyLimit;
    wallet.maxMonthlyLimit = request.maxMonthlyLimit;
    LocalWalletStore::instance().upsertLocal(unit.deviceId(), wallet.documentId, unit.operationId(), unit.shopId(),
                                             wallet);
    // An edit is queued as add_wallet with the existing document id. The setsBalance flag says
    // whether the user chose the balance, which the wallet map alone does not show.
    unit.enqueue({QStringLiteral("add_wallet"),
                  QStringLiteral("v2_wallets"),
                  {{QStringLiteral("docId"), wallet.documentId},
                   {QStringLiteral("wallet"), wallet.toMap()},
                   {QStringLiteral("setsBalance"), request.balance.has_value()}}});
    unit.commit();
}

void LocalLiquidityBackend::deleteWallet(const OperationContext& context, const QString& walletId) {
    CommitUnit unit(context);
    // Checked against the stored wallet, so a top-up booked after the sheet loaded still blocks
    // the delete.
    if (storedWallet(unit, walletId).currentBalance != 0)
        throw InvalidArgumentError(QStringLiteral("لا يمكن حذف المحفظة قبل تصفير الرصيد"));
    LocalWalletStore::instance().markDeleted(unit.deviceId(), walletId, unit.shopId(), unit.operationId());
    unit.enqueue(
        {QStringLiteral("delete_wallet"), QStringLiteral("v2_wallets"), {{QStringLiteral("docId"), walletId}}});
    unit.commit();
}

void LocalLiquidityBackend::editMachine(const MachineEditRequest& request) {
    CommitUnit unit(request.context);
    // Starts from the stored machine for the same reason as editWallet: only the owner, the name
    // and a balance the user changed are replaced.
    POSMachineModel machine = storedMachine(unit, request.machineId);
    machine.userId = unit.shopId();
    machine.name = request.name.trimmed();
    if (request.balance) machine.balance = *request.balance;
    LocalMachineStore::instance().upsertLocal(unit.deviceId(), machine.documentId, machine, unit.operationId(),
                                              unit.shopId());
    // As with wallets, setsBalance separates a balance the user entered from one merely carried
    // along.
    unit.enqueue({QStringLiteral("add_machine"),
                  QStringLiteral("v2_machines"),
                  {{QStringLiteral("docId"), machine.documentId},
                   {QStringLiteral("machine"), machine.toMap()},
                   {QStringLiteral("setsBalance"), request.balance.has_value()}}});
    unit.commit();
}

void LocalLiquidityBackend::deleteMachine(const OperationContext& context, const QString& machineId) {
    CommitUnit unit(context);
    // The balance must be exactly zero; a missing machine is already refused by storedMachine.
    if (storedMachine(unit, machineId).balance != 0)
        throw InvalidArgumentError(QStringLiteral("لا يمكن الحذف قبل تصفير الرصيد"));
    LocalMachineStore::instance().markDeleted(unit.deviceId(), machineId, unit.shopId(), unit.operationId());
    unit.enqueue(
        {QStringLiteral("delete_machine"), QStringLiteral("v2_machines"), {{QStringLiteral("docId"), machineId}}});
    unit.commit();
}

// Brings one account's links in line with the chosen sources and returns the operation ids of the
// queued uploads, deletions first. The list is empty when the plan changes nothing.
QStringList LocalLiquidityBackend::saveLinks(const TreasuryLinksRequest& request) {
    CommitUnit unit(request.context);
    auto& store = LocalTreasuryLinkStore::instance();
    // Links of the whole shop are gathered, not just this account's, because the plan has to see
    // which sources other accounts already hold.
    QList<LiquidityPosting::StoredLink> stored;
    for (const TreasuryLinkRecord& link : store.fetchLinks(unit.shopId()))
        stored.append({link.id, link.treasuryId, link.sourceType, link.sourceName});
    const LiquidityPosting::LinkPlan plan = LiquidityPosting::links(request.treasuryId, stored, request.chosen);

    // Each row carries the operation of its own upload.
    QStringList operations;
    for (const QString& id : plan.deletedIds) {
        const QString operation = CommitUnit::newId();
        store.markDeleted(unit.deviceId(), id, unit.shopId(), operation);
        unit.enqueue({QStringLiteral("delete_treasury_link"), kLinks, {{QStringLiteral("docId"), id}}, operation});
        operations.append(operation);
    }
    for (const LiquidityPosting::LinkPlan::Upsert& upsert : plan.upserts) {
        const QString operation = CommitUnit::newId();
        // A blank id marks a new link; otherwise the stored link keeps its id and is updated in
        // place.
        const QString id = upsert.id.isEmpty() ? CommitUnit::newId() : upsert.id;
        const TreasuryLinkSource& source = upsert.source;
        // An empty source id is stored as null on the device, while the upload below sends the
        // string as it is.
        store.upsertLocal(unit.deviceId(), id, operation, unit.shopId(),
                          source.sourceId.isEmpty() ? std::nullopt : std::optional<QString>(source.sourceId),
                          source.sourceName, source.sourceType, request.treasuryId);
        unit.enqueue({QStringLiteral("upsert_treasury_link"),
                      kLinks,
                      {{QStringLiteral("docId"), id},
                       {QStringLiteral("treasuryId"), request.treasuryId},
                       {QStringLiteral("sourceType"), source.sourceType},
                       {QStringLiteral("sourceId"), source.sourceId},
                       {QStringLiteral("sourceName"), source.sourceName.trimmed()}},
                      operation});
        operations.append(operation);
    }
    // No upload is started by this commit; the caller holds the operation ids of the queued rows.
    unit.commit(CommitUnit::AfterCommit::Nothing);
    return operations;
}
