#pragma once

#include "models/audit_actor.h"

#include <QString>

#include <optional>

// Who writes, for which shop and from which device: read by the repository
// before a local write runs, so the write itself reads no session.
struct OperationContext {
    QString shopId;
    QString deviceId;
    std::optional<AuditActor> actor; // none: the write leaves no audit entry
};
