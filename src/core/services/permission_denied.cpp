/*
 * Builds the refusal text from a fixed prefix and the label that PermissionCatalog gives for the
 * key.
 */
#include "services/permission_denied.h"

#include "models/permission_catalog.h"

PermissionDenied::PermissionDenied(const QString& actionKey)
    : BusinessError(textFor(actionKey)), m_actionKey(actionKey) {}

QString PermissionDenied::textFor(const QString& actionKey) {
    return QStringLiteral("ليس لديك صلاحية: ") + PermissionCatalog::labelFor(actionKey);
}
