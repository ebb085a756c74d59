#pragma once

#include "services/cash_drawer_channel.h"

// A computer without receipt printers: the drawer a test hands in when it does
// not drive the drawer, so no test reaches the system's printing.
struct NoPrintersDrawerChannel : CashDrawerChannel {
    QVariantList listPrinters() override { return {}; }
    QVariantMap openDrawer(const QVariantMap&) override { return {{QStringLiteral("success"), false}}; }
};
