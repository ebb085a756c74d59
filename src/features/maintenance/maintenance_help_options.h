#pragma once

#include <QString>

#include <functional>

// How a repair-job sheet is opened as far as its tour goes: as a help preview
// on example data (its writes do nothing and its tour runs by itself), the
// callback that leaves every help layer at once, and the title of the tour
// that opened the preview.
struct MaintenanceHelpOptions {
    bool educationalPreview = false;
    std::function<void()> onExitAllHelp;
    QString parentTitle = QStringLiteral("الصيانة");
};
