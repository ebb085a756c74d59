/*
 * Adapts the print backend interface to the cups_jobs helpers: a PDF becomes one job request that
 * is submitted at once, and each destination becomes a LocalPrinter.
 */
#include "services/cups_print_backend.h"

#include "errors/tavlem_error.h"
#include "services/cups_jobs.h"

bool CupsPrintBackend::printWithDialog(const QString&, QSizeF, const QByteArray&) {
    throw StateError(QStringLiteral("نافذة الطباعة غير متاحة"));
}

bool CupsPrintBackend::printToPrinter(const QString& printerId, const QString& jobName, QSizeF pageFormat,
                                      const QByteArray& pdf) {
    // A refused job leaves as submit's StateError, so a caller sees true or an exception, not
    // false.
    cups_jobs::submit(cups_jobs::pdfJob(printerId, jobName, pageFormat), pdf);
    return true;
}

QList<LocalPrinter> CupsPrintBackend::listPrinters() {
    QList<LocalPrinter> out;
    for (const QVariantMap& d : cups_jobs::destinations())
        out.append({d.value("name").toString(), d.value("name").toString(), d.value("isDefault").toBool()});
    return out;
}
