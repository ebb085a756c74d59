#include "sync/mirror/row_turns.h"

#include "local_db/tavlem_local_database.h"
#include "sync/mirror/event_loop_yield.h"

#include <algorithm>

QCoro::Task<void> writeRowsInTurns(qsizetype count, std::function<void(qsizetype row)> write, qsizetype rowsPerTurn) {
    for (qsizetype start = 0; start < count; start += rowsPerTurn) {
        if (start > 0) co_await yieldToEventLoop();
        TavlemLocalDatabase::instance().openedDatabase().transactionWithoutDiskWait([&] {
            for (qsizetype row = start; row < std::min(count, start + rowsPerTurn); ++row) write(row);
        });
    }
}
