/*
 * Turns an actor into a map, with null texts as invalid variants and the one user id under both
 * user id keys.
 */
#include "models/actor_context.h"

namespace {
QVariant orNull(const QString& value) { return value.isNull() ? QVariant() : QVariant(value); }
} // namespace

QVariantMap ActorContext::toMap() const {
    return {{"actor_user_id", orNull(actorUserId)},     {"auth_user_id", orNull(actorUserId)},
            {"actor_member_id", orNull(actorMemberId)}, {"actor_name", orNull(actorName)},
            {"actor_email", orNull(actorEmail)},        {"actor_role", actorRole}};
}
