/*
 * Cleans the job name and passes a PDF to an installed route, to the system print dialog or to a
 * named printer. The layout callback produces the bytes; without a route it runs once here with
 * the requested page size.
 */
#include "services/pdf_print_router.h"

#include "services/print_backend.h"

QString PdfPrintRouter::sanitizeJobName(const QString& name) {
    QString out;
    for (QChar c : name) {
        const bool keep =
            c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
        out.append(keep ? c : QLatin1Char('_'));
    }
    while (out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
    // Replacement is one for one, so "invoice 7/a.pdf" becomes "invoice_7_a.pdf". A name made only
    // of dots ends up empty and takes the fallback.
    out.truncate(120);
    return out.isEmpty() ? QStringLiteral("Tavlem") : out;
}

QCoro::Task<bool> PdfPrintRouter::layoutPdf(QSizeF pageFormat, QString jobName, Layout onLayout, bool label) {
    const QString name = sanitizeJobName(jobName);
    // The copy lives in the coroutine, so a setRoute() during the wait does not destroy the
    // function being run.
    if (const Route installed = m_route) {
        const bool printed = co_await installed(pageFormat, name, onLayout, label);
        co_return printed;
    }
    co_return m_backend.printWithDialog(name, pageFormat, onLayout(pageFormat));
}

bool PdfPrintRouter::printToPrinter(const QString& printerId, QSizeF pageFormat, const QString& jobName,
                                    const Layout& onLayout) {
    return m_backend.printToPrinter(printerId, sanitizeJobName(jobName), pageFormat, onLayout(pageFormat));
}

QCoro::Task<bool> PdfPrintRouter::receiptStationEnabled() {
    if (const StationCheck check = m_stationCheck) co_return co_await check();
    co_return false;
}
