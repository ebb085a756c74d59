#pragma once

#include "services/cups_print_backend.h"

// The system print dialog over Qt PrintSupport. The PDF is never drawn again:
// the chosen printer gets the PDF itself through CUPS, on paper of the
// document's own size, and "print to file" (the only choice when the computer
// has no printer) saves it as it is, named as the job. Either runs off the UI
// thread; a failure is shown when it is known. The application root makes it.
class DialogPrintBackend : public CupsPrintBackend {
public:
    bool printWithDialog(const QString& jobName, QSizeF pageFormat, const QByteArray& pdf) override;
};
