/*
 * Resolves one user id, the shop's boss first and the signed-in user second, and resolves it again
 * when either source reports a change.
 */
#include "features/maintenance/maintenance_page_user.h"

#include "services/shop_context.h"
#include "services/signed_in_user.h"
#include "ui/theme/tavlem_theme.h"

#include <QLabel>

namespace {
QString currentUserId() {
    const QString boss = ShopContext::instance().bossUid();
    if (!boss.isEmpty()) return boss;
    return SignedInUser::currentId().value_or(QString());
}
} // namespace

// m_id is set before anything is connected, so the first value is read through id() and never
// announced by changed.
MaintenancePageUser::MaintenancePageUser(QObject* parent) : QObject(parent), m_id(currentUserId()) {
    connect(&ShopContext::instance(), &ShopContext::bossUidChanged, this, &MaintenancePageUser::refresh);
    SignedInUser::watch(this, [this](std::optional<QString>) { refresh(); });
}

void MaintenancePageUser::refresh() {
    const QString id = currentUserId();
    // A sign-in change under the same boss id stops here.
    if (id == m_id) return;
    m_id = id;
    emit changed(m_id);
}

QLabel* MaintenancePageUser::signedOutHint(QWidget* parent) {
    auto* hint = new QLabel(QStringLiteral("يرجى تسجيل الدخول"), parent);
    hint->setObjectName(QStringLiteral("maintenance-signed-out"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(TavlemTheme::font(16, QFont::Bold));
    return hint;
}
