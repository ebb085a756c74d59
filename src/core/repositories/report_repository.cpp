/*
 * Passes history reads on to the local report store and collects the names for the statistics
 * filter from the category, wallet and machine stores.
 */
#include "repositories/report_repository.h"

#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_report_store.h"
#include "local_db/local_wallet_store.h"

QCoro::Task<void> ReportRepository::history(QString shopId, ReportPeriod period, HistoryRowsReaders take) {
    // Not a coroutine: it returns the store's own task, so awaiting it waits for the store's read
    // and receives its errors directly.
    return LocalReportStore::instance().fetchHistoryInBackground(std::move(shopId), std::move(period), std::move(take));
}

QCoro::Task<void> ReportRepository::newestHistory(QString shopId, qsizetype count, HistoryRowsReader take) {
    return LocalReportStore::instance().fetchNewestHistoryInBackground(std::move(shopId), count, std::move(take));
}

ReportRepository::ActivityNames ReportRepository::activityNames(const QString& shopId) {
    ActivityNames names;
    // These reads run on the calling thread, and names keep the order and any repeats the stores
    // return.
    for (const CategoryModel& c : LocalCategoryStore::instance().fetchCategories(shopId))
        names.categories.append(c.name);
    for (const WalletModel& w : LocalWalletStore::instance().fetchWallets(shopId)) names.wallets.append(w.name);
    for (const POSMachineModel& m : LocalMachineStore::instance().fetchMachines(shopId)) names.machines.append(m.name);
    return names;
}
