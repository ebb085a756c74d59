/*
 * Builds a centred, bold label that asks the user to sign in; the parent passed in owns it.
 */
#include "features/maintenance/maintenance_signed_out_hint.h"

#include "ui/theme/tavlem_theme.h"

#include <QLabel>

QLabel* maintenanceSignedOutHint(QWidget* parent) {
    auto* hint = new QLabel(QStringLiteral("يرجى تسجيل الدخول"), parent);
    hint->setObjectName(QStringLiteral("maintenance-signed-out"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(TavlemTheme::font(16, QFont::Bold));
    return hint;
}
