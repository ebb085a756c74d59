#pragma once

#include "services/cups_print_backend.h"

// The system print dialog over Qt PrintSupport: the user picks printer and
// copies, and the PDF's pages are drawn onto the chosen printer. Install it
// at start-up with PrintBackend::setInstance.
class DialogPrintBackend : public CupsPrintBackend {
public:
    bool printWithDialog(const QString& jobName, QSizeF pageFormat, const QByteArray& pdf) override;
};
