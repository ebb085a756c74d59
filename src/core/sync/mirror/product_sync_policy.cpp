/*
 * Decides whether a product pull may be incremental and brings change times to one comparable text
 * form.
 */
#include "sync/mirror/product_sync_policy.h"

#include "utils/time_text.h"

// With a cursor and 120 local products, a server count of 118 forces a full read, while an unknown
// count still allows an incremental one.
bool ProductSyncPolicy::requiresFullSync(const std::optional<QString>& cursor, qint64 localCount,
                                         std::optional<qint64> remoteVisibleCount) {
    const bool incremental = cursor && !cursor->trimmed().isEmpty() && localCount != 0 &&
                             (!remoteVisibleCount || *remoteVisibleCount == localCount);
    return !incremental;
}

std::optional<QString> ProductSyncPolicy::normalizeCursor(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (const auto time = TimeText::parse(text)) return TimeText::format(time->toUTC());
    return text;
}
