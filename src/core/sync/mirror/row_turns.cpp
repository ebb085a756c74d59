/*
 * Splits long local writes into short transactions and lets the event loop run between them.
 */
#include "sync/mirror/row_turns.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/local_wal_bound.h"
#include "local_db/tavlem_local_database.h"
#include "sync/mirror/event_loop_yield.h"

#include <QDeadlineTimer>

QCoro::Task<void> betweenWriteTurns() {
    co_await yieldToEventLoop();
    co_await LocalWalBound::waitUntilWithin();
}

// A count of zero writes nothing and calls neither hook.
QCoro::Task<void> writeRowsInTurns(qsizetype count, std::function<void(qsizetype row)> write,
                                   std::function<void(qsizetype firstRow)> beginTurn, std::function<void()> endTurn) {
    for (qsizetype row = 0; row < count;) {
        if (row > 0) co_await betweenWriteTurns();
        const QDeadlineTimer turn(kWriteTurn);
        // The rows of one slice reach the live lists as one change per table.
        const LocalDbChangeBus::Batch notices(LocalDbChangeBus::instance());
        // The batch is declared outside the transaction, so it ends after the commit.
        TavlemLocalDatabase::instance().openedDatabase().transactionWithoutDiskWait([&] {
            if (beginTurn) beginTurn(row);
            // At least one row is written per slice, even if beginTurn used up the time, so the
            // loop moves on.
            do write(row++);
            while (row < count && !turn.hasExpired());
            if (endTurn) endTurn();
        });
    }
}
