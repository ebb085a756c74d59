#pragma once

#include "services/cash_drawer_channel.h"

#include <QVariantMap>

// Answers every drawer pulse with `reply` and counts the pulses; lists no printers.
struct ScriptedDrawerChannel : CashDrawerChannel {
    QVariantMap reply{{QStringLiteral("success"), true}};
    int opened = 0;
    QVariantList listPrinters() override { return {}; }
    QVariantMap openDrawer(const QVariantMap&) override {
        ++opened;
        return reply;
    }
};
