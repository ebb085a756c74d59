#include "ui/printing/dialog_print_backend.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>

bool DialogPrintBackend::printWithDialog(const QString& jobName, QSizeF pageFormat, const QByteArray& pdf) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setPageSize(QPageSize(pageFormat, QPageSize::Point, QString(), QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPrintDialog dialog(&printer);
    dialog.setWindowTitle(jobName);
    if (dialog.exec() != QDialog::Accepted) return false;

    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (page > 0) printer.newPage();
        const QRect target = printer.pageLayout().fullRectPixels(printer.resolution());
        painter.drawImage(target, document.render(page, target.size()));
    }
    painter.end();
    return true;
}
