#pragma once

#include <QString>

#include <chrono>
#include <optional>

// Incremental reads by the server change time. The server stamps a row with
// the start of the transaction that wrote it, so a row committed after a
// newer-stamped one can carry an older time than the cursor already saved: an
// incremental read starts this much before the cursor, and the stores skip the
// rows they already hold.
namespace PullCursor {

constexpr std::chrono::seconds kCommitSafetyWindow{60};

// The change time an incremental read starts from (inclusive): the cursor less
// the safety window, as UTC text; an unreadable cursor as it is.
QString readFrom(const QString& cursor);
// The greater of two change times in text order; none stays none.
std::optional<QString> newer(const std::optional<QString>& current, const std::optional<QString>& candidate);
// The lesser of two change times in text order.
std::optional<QString> older(const std::optional<QString>& current, const std::optional<QString>& candidate);
// The cursor to save after a pull: the newest time written, but never past the
// oldest row left unwritten for unsent work (it must be read again).
std::optional<QString> toSave(const std::optional<QString>& newest, const std::optional<QString>& oldestDeferred);

} // namespace PullCursor
