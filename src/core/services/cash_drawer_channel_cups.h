#pragma once

#include "services/cash_drawer_channel.h"

#include <QByteArray>

// The drawer through CUPS: the pulse goes as a raw job to the named printer,
// on a worker thread with a time-out so a missing printer never blocks.
class CupsCashDrawerChannel : public CashDrawerChannel {
public:
    QVariantList listPrinters() override;
    QVariantMap openDrawer(const QVariantMap& arguments) override;

    // The bytes of the drawer pulse for a protocol name, pin and times (ms).
    static QByteArray pulseCommand(const QString& protocol, int pin, int pulseOn, int pulseOff);
};
