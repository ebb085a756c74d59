#include "ledger/ledger_ordering.h"

#include "ledger/flat_index.h"
#include "ledger/ledger_build_names.h"
#include "ledger/pool_blocks.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

void sortLegs(MovementLedger& ledger) {
    // Times are compared as numbers: comparing local date-times converts them on every comparison.
    struct Sorted {
        qint64 at = 0;
        std::optional<qint64> number;
        LedgerLeg* leg = nullptr;
        size_t accountHash = 0;
    };
    // Each leg's instant, key number and account hash are read on the pool:
    // reading them is much of the sort's work.
    const QList<LedgerLeg*>& unsorted = ledger.legs;
    std::vector<Sorted> order(size_t(unsorted.size()));
    forEachIndexOnPool(order.size(), [&](size_t i) {
        LedgerLeg* leg = unsorted.at(qsizetype(i));
        order[i] = {ledgerMSecs(leg->time), ledgerKeyNumber(leg->key), leg, LedgerBuild::textHash(leg->account.key)};
    });
    std::stable_sort(order.begin(), order.end(), [](const Sorted& a, const Sorted& b) {
        if (a.at != b.at) return a.at < b.at;
        if (a.number && b.number) return *a.number < *b.number;
        return a.leg->key < b.leg->key;
    });
    auto& legs = ledger.legs;
    for (size_t i = 0; i < order.size(); ++i) legs[qsizetype(i)] = order[i].leg;
    // Per account key: the running balance and the account of its first leg.
    struct Running {
        double balance = 0;
        const LedgerAccount* account = nullptr;
    };
    LedgerStore<Running> runningStore;
    FlatIndex<Running> running;
    for (const Sorted& sorted : order) {
        LedgerLeg* leg = sorted.leg;
        const QString& key = leg->account.key;
        const auto sameAccount = [&key](const Running& r) { return r.account->key == key; };
        const auto made = [&runningStore, leg] {
            Running* first = runningStore.add();
            first->account = &leg->account;
            return first;
        };
        Running* account = running.findOrAdd(sorted.accountHash, sameAccount, made);
        leg->balanceBefore = account->balance;
        account->balance += leg->delta;
        leg->balanceAfter = account->balance;
    }
    // Each display text is built once, not on every comparison. Accounts
    // shown alike stay in the order of their first legs.
    std::vector<std::pair<QString, const LedgerAccount*>> accounts;
    accounts.reserve(running.size());
    runningStore.forEach([&accounts](const Running* account) {
        accounts.push_back({account->account->display(), account->account});
    });
    std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ledger.accounts.reserve(qsizetype(accounts.size()));
    for (const auto& [display, account] : accounts) ledger.accounts.append(*account);
}

void sortOperations(MovementLedger& ledger, size_t operationCount) {
    std::vector<std::pair<qint64, LedgerOperation*>> ops;
    ops.reserve(operationCount);
    ledger.operationStore.forEach([&ops](LedgerOperation* op) { ops.push_back({ledgerMSecs(op->time), op}); });
    std::sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second->key > b.second->key;
    });
    ledger.operations.reserve(qsizetype(ops.size()));
    for (const auto& [at, op] : ops) ledger.operations.append(op);
}

} // namespace

void LedgerOrdering::order(MovementLedger& ledger, size_t operationCount) {
    // The operations' order needs nothing of the legs': sorted beside them.
    QFuture<void> operations = QtConcurrent::run([&ledger, operationCount] { sortOperations(ledger, operationCount); });
    sortLegs(ledger);
    operations.waitForFinished();
}
