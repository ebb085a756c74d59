/*
 * Reads the user id from the backend's auth object, once or on every auth change. Both functions
 * check for an initialized client first, so a watch() made before that connects nothing and is not
 * retried.
 */
#include "services/signed_in_user.h"

#include "remote/backend_client.h"

namespace SignedInUser {

std::optional<QString> currentId() {
    if (!BackendClient::isInitialized()) return std::nullopt;
    const std::optional<AuthUser> user = BackendClient::instance().auth().currentUser();
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

void watch(QObject* context, std::function<void(std::optional<QString> userId)> onChange) {
    if (!BackendClient::isInitialized()) return;
    QObject::connect(&BackendClient::instance().auth(), &BackendAuth::authStateChanged, context,
                     [onChange](AuthChangeEvent, const std::optional<AuthSession>& session) {
                         // A session without a usable user id falls back to the user the client
                         // currently holds.
                         if (session && !session->user.id.isEmpty())
                             onChange(session->user.id);
                         else
                             onChange(currentId());
                     });
}

} // namespace SignedInUser
