#pragma once

#include <QString>

#include <optional>

// The acting user an audit row names.
struct AuditActor {
    QString userId;
    std::optional<QString> memberId;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> role;
};
