#include "models/maintenance_archive_search.h"

namespace MaintenanceArchiveSearch {

QString query(const QString& typed) { return typed.trimmed().toLower(); }

bool matches(const MaintenanceModel& job, const QString& invoiceNumber, const QString& query) {
    return query.isEmpty() || job.customerName.toLower().contains(query) || job.customerPhone.contains(query) ||
           job.deviceModel.toLower().contains(query) || job.problem.toLower().contains(query) ||
           QString::number(job.serialNumber).contains(query) || invoiceNumber.toLower().contains(query);
}

} // namespace MaintenanceArchiveSearch
