#pragma once

#include "printing/print_template.h"

#include <optional>

class AppPreferences;

// Keeps one template per print kind and scope (shop) in the preferences as
// JSON. Loading never fails because of what is stored: a missing, unreadable
// or invalid template falls back to the earlier printing settings, and those
// to the factory defaults.
class PrintTemplateStore {
public:
    // "target_shop_id", else "supabase_shop_id", else "device"; only absence moves on.
    static QString scope();
    static QString key(PrintKind kind, const QString& scope);
    static PrintTemplate load(PrintKind kind, const std::optional<QString>& shopId = std::nullopt);
    // Throws BusinessError with the validation message, or StateError when the
    // preferences file cannot be written; nothing is kept then.
    static void save(const PrintTemplate& printTemplate, const QString& scope);
    // The template the earlier printing settings describe (used by load only).
    static PrintTemplate legacy(PrintKind kind, const AppPreferences& preferences);
};
