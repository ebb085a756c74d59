#include "services/cups_print_backend.h"

#include "errors/tavlem_error.h"
#include "services/cups_jobs.h"

namespace {
std::shared_ptr<PrintBackend>& installed() {
    static std::shared_ptr<PrintBackend> backend = std::make_shared<CupsPrintBackend>();
    return backend;
}
} // namespace

PrintBackend& PrintBackend::instance() { return *installed(); }
void PrintBackend::setInstance(std::shared_ptr<PrintBackend> backend) { installed() = std::move(backend); }

bool CupsPrintBackend::printWithDialog(const QString&, QSizeF, const QByteArray&) {
    throw StateError(QStringLiteral("نافذة الطباعة غير متاحة"));
}

bool CupsPrintBackend::printToPrinter(const QString& printerId, const QString& jobName, QSizeF pageFormat,
                                      const QByteArray& pdf) {
    cups_jobs::submit(cups_jobs::pdfJob(printerId, jobName, pageFormat), pdf);
    return true;
}

QList<LocalPrinter> CupsPrintBackend::listPrinters() {
    QList<LocalPrinter> out;
    for (const QVariantMap& d : cups_jobs::destinations())
        out.append({d.value("name").toString(), d.value("name").toString(), d.value("isDefault").toBool()});
    return out;
}
