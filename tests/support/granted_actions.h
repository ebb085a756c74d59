#pragma once

#include "models/user_permissions.h"
#include "services/shop_context.h"

#include <QStringList>

// The shop's current account as a staff account allowed exactly `actions`.
inline void grantOnly(const QStringList& actions) {
    UserPermissions::Grants grants;
    for (const QString& action : actions) grants.insert(action, true);
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
}
