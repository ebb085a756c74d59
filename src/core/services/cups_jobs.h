#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

// Small CUPS helpers shared by PDF printing and the cash drawer.
namespace cups_jobs {

// One print job as CUPS is asked for it.
struct JobRequest {
    QString printer;
    QString title;
    QByteArray format;                            // "application/pdf" or "application/vnd.cups-raw"
    QList<QPair<QByteArray, QByteArray>> options; // job attributes, name and value as lp -o takes them
};

// A PDF printed as it is on the printer, whose driver rasterises it at its
// own resolution: on paper of the document's own size (`pageFormat`, points), `copies` times.
JobRequest pdfJob(const QString& printer, const QString& title, QSizeF pageFormat, int copies = 1);
// The PWG media name of a page of `pageFormat` points ("iso_a4_210x297mm", "custom_80x120mm" ...).
QByteArray mediaFor(QSizeF pageFormat);

// Every destination: "name", "driverName", "portName", "isDefault".
QList<QVariantMap> destinations();
// Sends `data` as the job's one document; throws StateError with CUPS' reason when it is refused.
void submit(const JobRequest& job, const QByteArray& data);

} // namespace cups_jobs
