#pragma once

#include "errors/tavlem_error.h"

// A refused action: carries its key; the message names the action's catalogue label.
class PermissionDenied : public BusinessError {
public:
    explicit PermissionDenied(const QString& actionKey);
    const QString& actionKey() const noexcept { return m_actionKey; }

    static QString textFor(const QString& actionKey);

private:
    QString m_actionKey;
};
