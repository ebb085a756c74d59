#pragma once

#include <QSet>
#include <QString>

// The ids of a table's rows that this device's active outbox operations still
// have to send. A pull leaves such rows as they are locally, so that a server
// row older than the unsent work never overwrites it.
namespace UnsentRowIds {

// The ids the table's own operations name (their document ids), and the rows
// other operations name inside their payloads: the goods, machines and wallets
// of the lines of a sale, purchase or return, and the warehouses a transfer
// moves stock between.
QSet<QString> forTable(const QString& table, const QString& shopId);

} // namespace UnsentRowIds
