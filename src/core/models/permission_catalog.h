#pragma once

#include <QList>
#include <QString>

// One action of a page, as offered by the permission editor and named in refusals.
struct PermissionAction {
    QString key;
    QString label;
};

// One page of the shell with its actions in editor order.
struct PermissionPage {
    QString key;
    QString label;
    QList<PermissionAction> actions;
};

// The fixed catalogue of the six pages and their actions.
class PermissionCatalog {
public:
    static const QList<PermissionPage>& pages();
    // Key of the first page listing the action, or a null text.
    static QString pageForAction(const QString& actionKey);
    // The page with exactly this short key, or nullptr.
    static const PermissionPage* page(const QString& pageKey);
    // The catalogue label of the action, else "تنفيذ هذا الإجراء".
    static QString labelFor(const QString& actionKey);
};
