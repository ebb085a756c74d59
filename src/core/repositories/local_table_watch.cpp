/*
 * Runs a callback for writes to chosen tables by filtering the change bus's signal; destroying the
 * context object ends the connection.
 */
#include "repositories/local_table_watch.h"

#include "local_db/local_db_change_bus.h"

void LocalTableWatch::start(QObject* context, QStringList tables, std::function<void(const QString& table)> changed) {
    QObject::connect(&LocalDbChangeBus::instance(), &LocalDbChangeBus::tableChanged, context,
                     [tables = std::move(tables), changed = std::move(changed)](const QString& table) {
                         if (tables.contains(table)) changed(table);
                     });
}
