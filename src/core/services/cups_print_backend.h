#pragma once

#include "services/print_backend.h"

// Named printers and the printer list through CUPS. It has no dialog of its
// own: without the widgets layer printWithDialog fails.
class CupsPrintBackend : public PrintBackend {
public:
    bool printWithDialog(const QString& jobName, QSizeF pageFormat, const QByteArray& pdf) override;
    bool printToPrinter(const QString& printerId, const QString& jobName, QSizeF pageFormat,
                        const QByteArray& pdf) override;
    QList<LocalPrinter> listPrinters() override;
};
