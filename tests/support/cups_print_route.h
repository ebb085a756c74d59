#pragma once

#include "services/cups_print_backend.h"
#include "services/pdf_print_router.h"

// The print route over this computer's own printing system (no dialog, no
// station): what a test hands a page whose prints it does not look at.
struct CupsPrintRoute {
    CupsPrintBackend printers;
    PdfPrintRouter router{printers};
};
