#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;
class ShopContext;
class UserPermissions;

// Hides or freezes one control by its dotted target id, following the
// permissions of the shop its window publishes, live: a listed control shows
// only when one of its actions is allowed; four input controls are view-only
// without their action. Ids in neither list always show. A control built before
// it lies in its window follows the shop from the moment it is placed or shown there.
class PermissionTarget : public QObject {
    Q_OBJECT
public:
    // Ties `control` to `id`; the target lives as long as the control.
    static PermissionTarget* attach(QWidget* control, const QString& id);

    // The actions of which one must be allowed for `id` to show (empty: always shown).
    static QStringList actionsToShow(const QString& id);
    // The action that makes `id` editable (empty: never view-only).
    static QString actionToEdit(const QString& id);

    bool isHidden() const { return m_hidden; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PermissionTarget(QWidget* control, const QString& id);
    // Follows the shop published above the control, if it changed.
    void follow();
    void apply(const UserPermissions& permissions);

    QPointer<QWidget> m_control;
    QString m_id;
    QPointer<ShopContext> m_shop;
    bool m_hidden = false;
};
