#include "models/maintenance_archive_search.h"

#include <algorithm>

namespace MaintenanceArchiveSearch {

QString query(const QString& typed) { return typed.trimmed().toLower(); }

namespace {
bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}
bool isLowerAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80 && !c.isUpper(); });
}
} // namespace

// Plain ASCII is compared without a lowered copy: lowering only folds its
// letters, and holds no capital or other character a query may have.
bool inLowered(const QString& text, const QString& query) {
    if (isAscii(text)) return isLowerAscii(query) && text.contains(query, Qt::CaseInsensitive);
    return text.toLower().contains(query);
}

bool matches(const MaintenanceModel& job, const QString& invoiceNumber, const QString& query) {
    return query.isEmpty() || inLowered(job.customerName, query) || job.customerPhone.contains(query) ||
           inLowered(job.deviceModel, query) || inLowered(job.problem, query) ||
           QString::number(job.serialNumber).contains(query) || inLowered(invoiceNumber, query);
}

} // namespace MaintenanceArchiveSearch
