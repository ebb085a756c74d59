#pragma once

#include "models/maintenance_model.h"
#include "printing/print_data.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>

#include <memory>

class MaintenanceRepository;

// Which jobs a workshop report lists, in the order the picker offers them.
enum class MaintenanceReportScope { repairing, ready, archive };

// A built report; empty bytes and a count of 0 when the scope has no jobs.
struct MaintenancePdfReport {
    QString title;
    QString fileName;
    QByteArray bytes;
    int count = 0;
};

// The workshop report: the jobs of one scope as an A4 table. Live jobs are
// listed without an archive time or invoice number.
namespace MaintenanceReport {

const QList<MaintenanceReportScope>& scopes();
QString scopeName(MaintenanceReportScope scope); // "repairing", "ready", "archive"
QString pickerLabel(MaintenanceReportScope scope);
QString title(MaintenanceReportScope scope);
// "maintenance_<scope>_<yyyy-MM-dd>.pdf"
QString fileName(MaintenanceReportScope scope, const QDate& day);
// "تم التسليم" for an archived job, else "في الانتظار" or "في الصيانة".
QString statusText(const MaintenanceArchiveEntry& item);
PrintDocumentData document(MaintenanceReportScope scope, const QList<MaintenanceArchiveEntry>& items,
                           const QDateTime& now);
// Reads the scope's jobs through the repository (the archive needs its view
// right) and renders them; nothing is rendered for an empty scope.
QCoro::Task<MaintenancePdfReport> build(MaintenanceReportScope scope,
                                        std::shared_ptr<MaintenanceRepository> repository);

} // namespace MaintenanceReport
