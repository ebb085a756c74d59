#pragma once

#include <QList>
#include <QString>

class CommitUnit;

// A change of one product's stock count caused by one line of an operation.
// Counts move only by such deltas, never by an uploaded absolute count: the
// device adds them in the operation's transaction and the server books each
// (operation, line) once, so another device's sale or a replayed upload is
// never lost or counted twice.
struct StockDelta {
    int line = 0;
    QString productId;
    double delta = 0;
};

namespace StockDeltas {
// Adds every delta to its product's count, as increments inside the unit.
void applyLocal(CommitUnit& unit, const QList<StockDelta>& deltas);
} // namespace StockDeltas
