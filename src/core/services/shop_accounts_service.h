#pragma once

#include "models/user_permissions.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

// One shop the signed-in backend account reaches, with its role there.
struct ShopAccess {
    QString shopId;
    QString bossUid;
    QString shopName;
    QString role; // lower case: owner, manager, admin, employee, ...
    UserPermissions permissions;

    bool isOwner() const { return role == QLatin1String("owner"); }
    bool isManagerRole() const { return role == QLatin1String("manager") || role == QLatin1String("admin"); }
    QString statusText() const;
    QString shortRoleText() const;
};

// One row of the shop's team as the members sheet shows it.
struct TeamMember {
    QString id;
    QString userId;
    QString displayName;
    QString email;
    QString role;
    bool isOwnerFlag = false;
    bool isActive = false;
    UserPermissions permissions;

    static TeamMember fromRow(const QVariantMap& row);
    bool isManager() const;
    bool isDeleted() const { return role == QLatin1String("deleted"); }
    bool isOwnerRow() const { return isOwnerFlag || role == QLatin1String("owner"); }
    QStringList permissionLabels() const;
    QString subtitle() const;
    // The user id, else the e-mail: what the form's identity field shows.
    QString identity() const { return userId.isEmpty() ? email : userId; }
};

// An employee as the owner typed it into the team form.
struct MemberDraft {
    QString shopId;
    QString identity; // a backend user id or an e-mail
    QString name;
    bool manager = false;
    UserPermissions permissions;
    QString editingMemberId; // empty: a new member
};

// The shops and teams of the signed-in backend account, read from and written
// to the backend directly (nothing of it is kept on the device).
class ShopAccountsService {
public:
    enum class SaveKind { Edited, AddedById, InvitedByEmail };

    // The signed-in user's id and e-mail, signing in anonymously when there is no session.
    struct Account {
        QString userId;
        QString email;
    };
    QCoro::Task<Account> currentAccount();

    // The reachable shops: owned shops first, then team shops, each by name.
    QCoro::Task<QList<ShopAccess>> loadAvailableShops(QString userId, QString defaultShopName);
    // Deactivates the user's own non-owner membership of the shop.
    QCoro::Task<void> leaveShop(QString shopId, QString userId);

    // The shop's members without the deleted ones, active first, newest first.
    QCoro::Task<QList<TeamMember>> listMembers(QString shopId);
    QCoro::Task<SaveKind> saveMember(MemberDraft draft);
    // Switches a member on or off; a change the server's row rules let through
    // to no row (a member who may not manage the team) is refused with its
    // Arabic message.
    QCoro::Task<void> setMemberActive(QString shopId, QString memberId, bool active);
    // Removes the member from the team; false when the row is still there and active.
    QCoro::Task<bool> deleteMember(QString shopId, QString memberId);

    // Five groups of 8-4-4-4-12 hexadecimal digits.
    static bool looksLikeUuid(const QString& text);
    // The member row the team form writes.
    static QVariantMap memberRow(const MemberDraft& draft, bool byUserId, const QString& email);
};
