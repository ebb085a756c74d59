#include "models/maintenance_archive_search.h"

namespace MaintenanceArchiveSearch {

QString query(const QString& typed) { return typed.trimmed().toLower(); }

bool inLowered(const QString& text, const QString& query) { return text.toLower().contains(query); }

bool matches(const MaintenanceModel& job, const QString& invoiceNumber, const QString& query) {
    return query.isEmpty() || inLowered(job.customerName, query) || job.customerPhone.contains(query) ||
           inLowered(job.deviceModel, query) || inLowered(job.problem, query) ||
           QString::number(job.serialNumber).contains(query) || inLowered(invoiceNumber, query);
}

} // namespace MaintenanceArchiveSearch
