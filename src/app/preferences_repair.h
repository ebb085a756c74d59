#pragma once

#include <QString>

// Moves a preferences file that is not a JSON object aside, so the
// application starts from empty preferences instead of failing on them.
class PreferencesRepair {
public:
    // True when the file was moved to "<name>.corrupt.<ms>.json"; a failing
    // rename throws. Once true, repaired() stays true for the process.
    static bool repairCorruptWindowsPreferences();
    static bool repaired();
};
