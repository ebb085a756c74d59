#pragma once

#include <QString>

// Keeps a copy of the shop selection in the local table local_app_state, so a
// lost preferences file does not lose the shop.
class ShopSelectionBackup {
public:
    // Writes shop_id, shop_name, boss_uid and google_logged_in; never throws.
    static void backupShopPreferencesToLocalDatabase();
    // Puts the saved selection (or the one local shop) back into the
    // preferences; the shop id, or a null text. Never throws.
    static QString restoreShopPreferencesFromLocalDatabase();
};
