/*
 * Serves the liquidity sheets by reading the local stores directly and passing each change to a
 * local backend. Writes fetch a fresh operation context for the saved shop and check the user's
 * rights before anything is stored, so a refusal leaves the data as it was. Treasury accounts and
 * drawer movements come from the same rows and are told apart by the row type alone. saveLinks
 * goes one step further than the other writes: after the local save it drains the outbox and
 * reports whether its own operations got through.
 */
#include "repositories/liquidity_repository.h"

#include "errors/tavlem_error.h"
#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/store_values.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"

#include <algorithm>

namespace {
// The type is upper-cased here because TreasuryEntry::isAccount compares with "ACCOUNT" exactly: a
// row stored as "account" would otherwise be listed as a movement.
TreasuryEntry entryOf(const DbRow& row) {
    using namespace StoreValues;
    // Values are matched to TreasuryEntry by position, so they must stay in the order of its
    // fields. Most of them are strings, and two swapped ones would still compile.
    return {text(row.value(QStringLiteral("id"))),
            text(row.value(QStringLiteral("title"))),
            text(row.value(QStringLiteral("note"))),
            real(row.value(QStringLiteral("amount"))),
            text(row.value(QStringLiteral("type"))).toUpper(),
            text(row.value(QStringLiteral("happened_at"))),
            text(row.value(QStringLiteral("created_at")))};
}

// Accounts and movements come back mixed, in the order the store gives them. The callers split
// them and rely on that order, since nothing is sorted here.
QList<TreasuryEntry> treasuryEntries(const QString& shopId) {
    QList<TreasuryEntry> entries;
    for (const DbRow& row : LocalTreasuryStore::instance().fetchRows(shopId)) entries.append(entryOf(row));
    return entries;
}
} // namespace

double LiquidityData::walletTotal() const {
    double total = 0;
    for (const WalletModel& wallet : wallets) total += wallet.currentBalance;
    return total;
}

double LiquidityData::machineTotal() const {
    double total = 0;
    for (const POSMachineModel& machine : machines) total += machine.balance;
    return total;
}

// Sums the accounts only. The movements and the drawer balance are not part of this figure, and
// with no accounts it is 0.
double LiquidityData::treasuryTotal() const {
    double total = 0;
    for (const TreasuryEntry& account : accounts) total += account.amount;
    return total;
}

QCoro::Task<QString> LiquidityRepository::requireShopId() { co_return co_await ShopScope::requireShopId(); }

// Fetched again for each write instead of being kept, so a write goes to the shop that is saved at
// that moment.
QCoro::Task<OperationContext> LiquidityRepository::context() {
    OperationContext context = co_await ShopScope::operationContext();
    context.actor.reset(); // these writes keep no audit entry
    co_return context;
}

// The shop id is resolved first because every read below depends on it; without a shop the
// exception ends the load before any store is touched. The treasury rows are read once and split
// in one pass. Unlike accounts() and movements(), this neither sorts by name nor stops at
// kMovementLimit.
QCoro::Task<LiquidityData> LiquidityRepository::load() {
    LiquidityData data;
    data.shopId = co_await requireShopId();
    data.wallets = wallets(data.shopId);
    data.machines = machines(data.shopId);
    for (const TreasuryEntry& entry : treasuryEntries(data.shopId))
        (entry.isAccount() ? data.accounts : data.movements).append(entry);
    // The balance is asked of the store, not added up from the movements collected above.
    data.drawerBalance = LocalTreasuryStore::instance().balance(data.shopId);
    co_return data;
}

QList<TreasuryEntry> LiquidityRepository::accounts(const QString& shopId) const {
    QList<TreasuryEntry> accounts;
    for (const TreasuryEntry& entry : treasuryEntries(shopId))
        if (entry.isAccount()) accounts.append(entry);
    // A stable sort keeps the store's order for titles that differ only in case, so "Main" and
    // "main" do not change places between two reads.
    std::stable_sort(accounts.begin(), accounts.end(), [](const TreasuryEntry& a, const TreasuryEntry& b) {
        return a.title.toLower() < b.title.toLower();
    });
    return accounts;
}

// Takes the rows in store order, so the newest come first only because the store lists them so.
// Accounts are skipped before counting: with 3 accounts among 250 movements, the result still
// holds 200 movements.
QList<TreasuryEntry> LiquidityRepository::movements(const QString& shopId) const {
    QList<TreasuryEntry> movements;
    for (const TreasuryEntry& entry : treasuryEntries(shopId)) {
        if (entry.isAccount()) continue;
        movements.append(entry);
        // Checked after the append, so the list ends at exactly kMovementLimit entries and the
        // remaining rows are not looked at.
        if (movements.size() == kMovementLimit) break;
    }
    return movements;
}

QList<WalletModel> LiquidityRepository::wallets(const QString& shopId) const {
    return LocalWalletStore::instance().fetchWallets(shopId);
}

QList<POSMachineModel> LiquidityRepository::machines(const QString& shopId) const {
    return LocalMachineStore::instance().fetchMachines(shopId);
}

// The first string of each source is the kind stored with a link, while the Arabic text is only
// its label on screen. A category without a document id is still listed, with an empty id.
QList<TreasuryLinkOption> LiquidityRepository::linkOptions(const QString& shopId) const {
    QList<TreasuryLinkOption> options;
    for (const CategoryModel& category : LocalCategoryStore::instance().fetchCategories(shopId))
        options.append({{QStringLiteral("category"), category.documentId.value_or(QString()), category.name},
                        QStringLiteral("قسم بضاعة")});
    for (const WalletModel& wallet : wallets(shopId))
        options.append({{QStringLiteral("wallet"), wallet.documentId, wallet.name}, QStringLiteral("محفظة")});
    for (const POSMachineModel& machine : machines(shopId))
        options.append({{QStringLiteral("machine"), machine.documentId, machine.name}, QStringLiteral("ماكينة رصيد")});
    return options;
}

QList<TreasuryLinkRecord> LiquidityRepository::links(const QString& shopId) const {
    return LocalTreasuryLinkStore::instance().fetchLinks(shopId);
}

// The right is checked before the first co_await, so a refused user does not even cause a shop
// lookup. The refusal reaches the caller when it awaits the task.
QCoro::Task<bool> LiquidityRepository::moveDrawer(double amount, bool deduct) {
    PermissionAccess::require(QStringLiteral("cash.adjust"));
    DrawerMoveRequest request;
    request.context = co_await context();
    request.amount = amount;
    request.deduct = deduct;
    co_return m_backend.moveDrawer(request);
}

// Takes the balance wanted, not a difference; the backend works out the move that leads there and
// returns it.
QCoro::Task<std::optional<DrawerMoveRequest>> LiquidityRepository::setDrawer(double target) {
    PermissionAccess::require(QStringLiteral("cash.adjust"));
    const OperationContext scope = co_await context();
    co_return m_backend.setDrawer(scope, target);
}

QCoro::Task<QString> LiquidityRepository::addAccount(QString name) {
    PermissionAccess::require(QStringLiteral("treasury.manage"));
    const OperationContext scope = co_await context();
    co_return m_backend.addAccount(scope, name);
}

QCoro::Task<void> LiquidityRepository::renameAccount(QString accountId, QString name) {
    PermissionAccess::require(QStringLiteral("treasury.manage"));
    const OperationContext scope = co_await context();
    m_backend.renameAccount(scope, accountId, name);
}

QCoro::Task<void> LiquidityRepository::deleteAccount(QString accountId) {
    PermissionAccess::require(QStringLiteral("treasury.manage"));
    const OperationContext scope = co_await context();
    m_backend.deleteAccount(scope, accountId);
}

// Any context the caller put in the request is replaced. The name is trimmed before it is compared
// with the stored title: for an account "Bank", the name " Bank " needs only "cash.transfer",
// while "Bank 2" also renames it and needs "treasury.manage".
QCoro::Task<double> LiquidityRepository::transfer(TreasuryTransferRequest request) {
    PermissionAccess::require(QStringLiteral("cash.transfer"));
    request.context = co_await context();
    const DbRow stored = LocalTreasuryStore::instance().fetchAccount(request.context.shopId, request.accountId);
    if (request.accountName.trimmed() != StoreValues::text(stored.value(QStringLiteral("title"))))
        PermissionAccess::require(QStringLiteral("treasury.manage"));
    co_return m_backend.transfer(request);
}

QCoro::Task<QString> LiquidityRepository::addWallet(QString name) {
    PermissionAccess::require(QStringLiteral("resources.manage"));
    const OperationContext scope = co_await context();
    co_return m_wallets.add(scope, name);
}

QCoro::Task<QString> LiquidityRepository::addMachine(QString name) {
    PermissionAccess::require(QStringLiteral("resources.manage"));
    const OperationContext scope = co_await context();
    co_return m_machines.add(scope, name);
}

QCoro::Task<void> LiquidityRepository::deleteWallet(QString walletId) {
    PermissionAccess::require(QStringLiteral("resources.manage"));
    const OperationContext scope = co_await context();
    m_backend.deleteWallet(scope, walletId);
}

QCoro::Task<void> LiquidityRepository::deleteMachine(QString machineId) {
    PermissionAccess::require(QStringLiteral("resources.manage"));
    const OperationContext scope = co_await context();
    m_backend.deleteMachine(scope, machineId);
}

// The context comes before the checks here, because the rights depend on how the request differs
// from the stored wallet. A balance in the request asks for its right without being compared with
// the stored one. Both checks run before the backend call, so a user who lacks one right gets none
// of the edit stored.
QCoro::Task<void> LiquidityRepository::editWallet(WalletEditRequest request) {
    request.context = co_await context();
    const auto stored = LocalWalletStore::instance().fetchWallet(request.context.shopId, request.walletId);
    if (request.balance) PermissionAccess::require(QStringLiteral("resources.balance.edit"));
    if (stored && (request.name.trimmed() != stored->name || request.maxDailyLimit != stored->maxDailyLimit ||
                   request.maxMonthlyLimit != stored->maxMonthlyLimit))
        PermissionAccess::require(QStringLiteral("resources.manage"));
    m_backend.editWallet(request);
}

// Works like editWallet, but the name is the only field compared with the stored machine.
QCoro::Task<void> LiquidityRepository::editMachine(MachineEditRequest request) {
    request.context = co_await context();
    const auto stored = LocalMachineStore::instance().fetchMachine(request.context.shopId, request.machineId);
    if (stored && request.name.trimmed() != stored->name) PermissionAccess::require(QStringLiteral("resources.manage"));
    if (request.balance) PermissionAccess::require(QStringLiteral("resources.balance.edit"));
    m_backend.editMachine(request);
}

// The links are stored locally before any upload is tried, and the returned operation ids are what
// the rest of the method follows. With no ids there is nothing to wait for, and the result is
// true.
QCoro::Task<bool> LiquidityRepository::saveLinks(TreasuryLinksRequest request) {
    PermissionAccess::require(QStringLiteral("treasury.manage"));
    request.context = co_await context();
    const QString shopId = request.context.shopId;
    const QStringList operations = m_backend.saveLinks(request);
    auto& outbox = LocalOutboxService::instance();
    // Unsent rows, and whether one of them failed.
    const auto unsent = [&outbox, operations, shopId] {
        std::pair<bool, bool> state{false, false};
        for (const QString& operation : operations) {
            const auto row = outbox.getOperationState(operation, shopId);
            // A row that is no longer in the outbox counts as sent, the same as an applied one.
            if (!row || row->isApplied()) continue;
            state.first = true;
            state.second = state.second || row->isFailed();
        }
        return state;
    };
    // With three operations of which the first drain applies two, one is still unsent and a second
    // round runs; if that applies it, the result is true. A failed row or a throwing drain ends
    // the loop after the current round.
    bool failed = false;
    // A drain already running is joined and may end before reaching these
    // rows: one more drain takes them then.
    for (int round = 0; round < 2 && unsent().first && !failed; ++round) {
        try {
            co_await outbox.flush(kLinkDrainLimit);
        } catch (const std::exception&) {
            // The links are already stored, so a failed drain becomes a false result instead of an
            // exception.
            failed = true;
        }
        failed = failed || unsent().second;
    }
    // The rows are read once more, since two rounds can end without a failure and still leave one
    // waiting.
    co_return !failed && !unsent().first;
}
