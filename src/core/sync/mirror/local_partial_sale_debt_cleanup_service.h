#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

struct LocalPartialSaleDebtCleanupResult {
    bool completed = false;       // the shop is done for good
    int removedCount = 0;         // rows removed by this pass
    int protectedCount = 0;       // rows kept because their upload still waits
    std::optional<QString> error; // what deferred the pass
};

// Removes, once per shop, the local debt rows of credit sales' unpaid parts
// that the server does not hold and that nothing else depends on (no payment
// or other row of the same invoice, no upload still waiting), keeping a backup
// of each. The shop is marked done after a pass that finds no row still
// waiting for its upload. The debt-entry pull runs it after every pull.
class LocalPartialSaleDebtCleanupService {
public:
    // Server and clean-up failures are logged and returned, never raised: the
    // next pull tries again. Database errors before the server read reach the caller.
    QCoro::Task<LocalPartialSaleDebtCleanupResult> runForShop(QString shopId);
};
