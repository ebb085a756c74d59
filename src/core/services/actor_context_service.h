#pragma once

#include "models/actor_context.h"

#include <QString>

// Tells who performs an operation: the staff account signed in on a shared
// device, or else the signed-in backend user with that user's member row.
class ActorContextService {
public:
    // Never fails: a database error leaves the member fields empty.
    ActorContext current(const QString& shopId) const;
};
