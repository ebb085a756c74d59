#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

// A printer of this computer as the system lists it.
struct LocalPrinter {
    QString id;
    QString name;
    bool isDefault = false;
};

// The system's printing: the print dialog, a named printer and the printer
// list. The application root makes the dialog-capable backend and hands it
// to the print route and the print station; tests hand in a recording one.
class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    // Opens the print dialog for the PDF; true when the job was handed to the
    // chosen printer or file (it may complete after the call returns).
    virtual bool printWithDialog(const QString& jobName, QSizeF pageFormat, const QByteArray& pdf) = 0;
    // Sends the PDF to the named printer; true when the printer took the job.
    virtual bool printToPrinter(const QString& printerId, const QString& jobName, QSizeF pageFormat,
                                const QByteArray& pdf) = 0;
    virtual QList<LocalPrinter> listPrinters() = 0;
};
