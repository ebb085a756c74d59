/*
 * Turns the jobs of one scope into a numbered table and then into PDF bytes, with title and file
 * name derived from the scope. The build step reads live jobs or the delivered archive and brings
 * both into the same entry type, so the table and status code handle a single kind of item. One
 * clock reading dates both the printed page and the file name.
 */
#include "features/maintenance/maintenance_report.h"

#include "money/money.h"
#include "printing/print_document.h"
#include "repositories/maintenance_repository.h"

namespace MaintenanceReport {

// The list lives for the whole program, so the reference stays valid. Positions matter: the picker
// uses them as button ids and maps the answer back through them.
const QList<MaintenanceReportScope>& scopes() {
    static const QList<MaintenanceReportScope> all{MaintenanceReportScope::repairing, MaintenanceReportScope::ready,
                                                   MaintenanceReportScope::archive};
    return all;
}

// The archive case leaves the switch for the last return, so every path yields a value. Without a
// default branch, compilers can warn when an enumerator is added and not handled.
QString scopeName(MaintenanceReportScope scope) {
    switch (scope) {
    case MaintenanceReportScope::repairing:
        return QStringLiteral("repairing");
    case MaintenanceReportScope::ready:
        return QStringLiteral("ready");
    case MaintenanceReportScope::archive:
        break;
    }
    return QStringLiteral("archive");
}

QString pickerLabel(MaintenanceReportScope scope) {
    switch (scope) {
    case MaintenanceReportScope::repairing:
        return QStringLiteral("في الصيانة");
    case MaintenanceReportScope::ready:
        return QStringLiteral("في الانتظار");
    case MaintenanceReportScope::archive:
        break;
    }
    return QStringLiteral("أرشيف الصيانة");
}

QString title(MaintenanceReportScope scope) {
    switch (scope) {
    case MaintenanceReportScope::repairing:
        return QStringLiteral("عمليات في الصيانة");
    case MaintenanceReportScope::ready:
        return QStringLiteral("عمليات في انتظار التسليم");
    case MaintenanceReportScope::archive:
        break;
    }
    return QStringLiteral("أرشيف الصيانة");
}

// Uses the plain scope name rather than the Arabic title. With the year first, the files of one
// scope sort by day.
QString fileName(MaintenanceReportScope scope, const QDate& day) {
    return QStringLiteral("maintenance_") + scopeName(scope) + QLatin1Char('_') +
           day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

// The archive marks are tested first and either one is enough, so a delivered job never reaches
// the isDone() test. Live jobs carry neither mark and are told apart by isDone().
QString statusText(const MaintenanceArchiveEntry& item) {
    if (!item.archiveInvoiceNumber().isEmpty() || item.archivedAt()) return QStringLiteral("تم التسليم");
    return item.listedJob().isDone() ? QStringLiteral("في الانتظار") : QStringLiteral("في الصيانة");
}

// The time is passed in rather than read here, so the printed date agrees with the file name even
// when the build runs across midnight.
PrintDocumentData document(MaintenanceReportScope scope, const QList<MaintenanceArchiveEntry>& items,
                           const QDateTime& now) {
    PrintDocumentData doc;
    doc.values = {{QStringLiteral("title"), title(scope)},
                  {QStringLiteral("date"), printDate(now)},
                  {QStringLiteral("summary"), QStringLiteral("عدد العمليات: ") + QString::number(items.size())}};
    PrintTableData table;
    table.rows.reserve(items.size());
    int number = 0;
    for (const MaintenanceArchiveEntry& item : items) {
        const MaintenanceModel& job = item.listedJob();
        // The counter is raised before use, so three items are numbered 1, 2 and 3 in the order
        // they were given.
        table.rows.append({{QStringLiteral("number"), QString::number(++number)},
                           {QStringLiteral("name"), job.customerName},
                           {QStringLiteral("phone"), job.customerPhone},
                           {QStringLiteral("device"), job.deviceModel},
                           {QStringLiteral("problem"), job.problem},
                           {QStringLiteral("total"), printMoney(job.totalPrice) + Money::kCurrencySuffix},
                           {QStringLiteral("status"), statusText(item)}});
    }
    doc.tables = {table};
    return doc;
}

// Repository and render errors are not caught here; they surface where the task is awaited.
QCoro::Task<MaintenancePdfReport> build(MaintenanceReportScope scope,
                                        std::shared_ptr<MaintenanceRepository> repository) {
    QList<MaintenanceArchiveEntry> items;
    if (scope == MaintenanceReportScope::archive) {
        items = co_await repository->getDeliveredArchiveSnapshot();
    } else {
        const bool ready = scope == MaintenanceReportScope::ready;
        const QList<MaintenanceModel> jobs = co_await repository->getMaintenanceSnapshot();
        // Comparing with `ready` splits the live jobs without overlap: a done job passes for the
        // ready scope and fails for repairing, and the other way round. The empty archive fields
        // make statusText() treat the entry as live.
        for (const MaintenanceModel& job : jobs)
            if (job.isDone() == ready) items.append({job, std::nullopt, QString()});
    }
    const QDateTime now = QDateTime::currentDateTime();
    // The count is taken from the filtered items, so it matches the table's rows.
    MaintenancePdfReport report{title(scope), fileName(scope, now.date()), {}, int(items.size())};
    if (!items.isEmpty())
        report.bytes = PrintDocument::build(PrintKind::maintenanceReport, {document(scope, items, now)});
    co_return report;
}

} // namespace MaintenanceReport
