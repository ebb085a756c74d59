#pragma once

#include <QString>

// The six sections of the statistics page and who may see them.
class StatisticsWorkspace {
public:
    static constexpr int kSectionCount = 6;
    // "السيولة والرصيد": where the first-use coach leads for the opening cash count.
    static constexpr int kCashSection = 4;
    // "سجل الحركات": the movement ledger, with its own filters and export.
    static constexpr int kLedgerSection = 5;
    // Wide windows show the section sidebar; narrower ones the header chips.
    static constexpr int kSidebarWidth = 1180;
    // Below this page width the header switches to its phone form.
    static constexpr int kPhoneHeaderWidth = 628;

    static bool sectionAllowed(int index);
    static QString title(int index);
    static QString subtitle(int index);
};
