#include "ui/printing/dialog_print_backend.h"

#include "errors/tavlem_error.h"
#include "services/cups_jobs.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_paths.h"

#include <QApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QtConcurrent>

namespace {

// Where the PDF is saved when the computer has no printer: the documents folder, under the job's name.
QString fileFor(const QString& jobName) {
    QString name = jobName;
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) name += QLatin1String(".pdf");
    return QDir(AppPaths::documentsDir()).filePath(name);
}

void savePdf(const QString& path, const QByteArray& pdf) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw StateError(QStringLiteral("تعذر حفظ الملف: ") + file.errorString());
}

// Runs `job` on a worker thread and shows its failure, once it is known, on
// the window the print dialog lay over.
void runInBackground(QPointer<QWidget> window, std::function<void()> job) {
    auto* watcher = new QFutureWatcher<QString>(qApp);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, window] {
        const QString failure = watcher->result();
        if (!failure.isEmpty()) TopBarNotice::of(window).showError(QStringLiteral("تعذر الطباعة: ") + failure);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([job = std::move(job)]() -> QString {
        try {
            job();
            return {};
        } catch (const std::exception& e) {
            return errorText(e);
        }
    }));
}

} // namespace

bool DialogPrintBackend::printWithDialog(const QString& jobName, QSizeF pageFormat, const QByteArray& pdf) {
    QPrinter printer;
    printer.setDocName(jobName);
    printer.setPageLayout(QPageLayout(QPageSize(pageFormat, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF()));
    // Without a printer the dialog can only print to a file: it offers one named as the job.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) printer.setOutputFileName(fileFor(jobName));
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(jobName);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    // Qt sizes the dialog to its labels, leaving the output file's path a few letters wide.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(520, 0)));
    if (dialog.exec() != QDialog::Accepted) return false;

    if (printer.outputFormat() == QPrinter::PdfFormat) {
        const QString path = printer.outputFileName();
        runInBackground(dialog.parentWidget(), [path, pdf] { savePdf(path, pdf); });
    } else {
        const cups_jobs::JobRequest job =
            cups_jobs::pdfJob(printer.printerName(), jobName, pageFormat, printer.copyCount());
        runInBackground(dialog.parentWidget(), [job, pdf] { cups_jobs::submit(job, pdf); });
    }
    return true;
}
