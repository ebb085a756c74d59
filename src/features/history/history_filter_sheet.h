#pragma once

#include "features/history/history_periods.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

struct HistoryFilterSheetOptions {
    std::optional<HistoryRange> initialRange;
    bool educationalPreview = false;     // its tour starts by itself and no button acts
    std::function<void()> onExitAllHelp; // a preview's way out of every help layer
    QString parentTitle = QStringLiteral("السجل");
};

// The period sheet "فلترة السجل" in its tour frame; none when closed without
// a choice. No button acts while the sheet's tour runs.
QCoro::Task<std::optional<HistoryFilterResult>> showHistoryFilterSheet(QWidget* context,
                                                                       HistoryFilterSheetOptions options);
