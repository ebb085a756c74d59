#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The backend session's user as the screens see it: who is signed in now, and
// when that changes. Nothing is signed in while no backend client is set up.
namespace SignedInUser {

// The signed-in user's id, or none.
std::optional<QString> currentId();
// Calls `onChange` with the signed-in user's id (none after a sign-out) on each
// change of the session while `context` lives; does nothing without a backend client.
void watch(QObject* context, std::function<void(std::optional<QString> userId)> onChange);

} // namespace SignedInUser
