/*
 * Compares change times as text, which matches time order only while both sides use the same UTC
 * format.
 */
#include "sync/mirror/pull_cursor.h"

#include "utils/time_text.h"

namespace PullCursor {

// A cursor at 10:00:00 reads from 09:59:00.
QString readFrom(const QString& cursor) {
    const auto time = TimeText::parse(cursor.trimmed());
    if (!time) return cursor;
    return TimeText::format(time->toUTC().addSecs(-kCommitSafetyWindow.count()));
}

std::optional<QString> newer(const std::optional<QString>& current, const std::optional<QString>& candidate) {
    if (!candidate) return current;
    if (!current || *candidate > *current) return candidate;
    return current;
}

std::optional<QString> older(const std::optional<QString>& current, const std::optional<QString>& candidate) {
    if (!candidate) return current;
    if (!current || *candidate < *current) return candidate;
    return current;
}

// Newest 10:10 with a deferred row at 10:05 gives 10:05; with nothing deferred, newest is
// returned.
std::optional<QString> toSave(const std::optional<QString>& newest, const std::optional<QString>& oldestDeferred) {
    return older(newest, oldestDeferred);
}

} // namespace PullCursor
