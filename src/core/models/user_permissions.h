#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

// What one user may do in one shop: six page flags, an administrator flag and
// optional per-action grants. Without a grants map every catalogue action of
// an enabled page is allowed; with one, only the actions it grants.
class UserPermissions {
public:
    using Grants = QMap<QString, bool>;

    // Locked until known: no page but home, no action.
    UserPermissions() : UserPermissions(lockedAccess()) {}
    UserPermissions(bool home, bool history, bool maint, bool inv, bool trans, bool stats,
                    std::optional<Grants> actions = std::nullopt, bool admin = false);

    // Every page, administrator, no grants map.
    static UserPermissions fullAccess();
    // Home page only, an empty grants map: no action at all.
    static UserPermissions lockedAccess();

    static UserPermissions fromMap(const QVariantMap& map);
    static UserPermissions fromJson(const QJsonObject& json) { return fromMap(json.toVariantMap()); }
    // A row of v2_shop_members or v2_shared_device_accounts.
    static UserPermissions fromMemberRow(const QVariantMap& row);

    QJsonObject toJson() const;
    QString toJsonText() const;

    bool home() const { return m_home; }
    bool history() const { return m_history; }
    bool maint() const { return m_maint; }
    bool inv() const { return m_inv; }
    bool trans() const { return m_trans; }
    bool stats() const { return m_stats; }
    bool admin() const { return m_admin; }
    const std::optional<Grants>& actions() const { return m_actions; }

    bool allowsAction(const QString& actionKey) const;
    bool valueFor(const QString& pageKey) const;
    QStringList labels() const;
    // Editor page box: false (page off or unknown), true (every action), none (some).
    std::optional<bool> pageCheckState(const QString& pageKey) const;
    bool hasSameAccessAs(const UserPermissions& other) const;
    UserPermissions copyWithAction(const QString& actionKey, bool allowed) const;
    UserPermissions copyWithKey(const QString& pageKey, bool enabled) const;
    // Only the page flag changed; the current effective grants become explicit.
    UserPermissions copyWithPageFlag(const QString& pageKey, bool enabled) const;

    // The six page columns of a member or staff row: p_home ... p_stats.
    QVariantMap pageColumns() const;
    // The same six page flags, no administrator flag, every catalogue action written out with its grant.
    UserPermissions plainCopy() const { return copy({}, false, std::nullopt); }
    bool operator==(const UserPermissions& other) const;
    bool operator!=(const UserPermissions& other) const { return !(*this == other); }

private:
    // Every catalogue action in catalogue order with its current answer.
    QList<std::pair<QString, bool>> effectiveGrants() const;
    UserPermissions copy(const QString& page, bool enabled, const std::optional<Grants>& actions) const;
    bool pageFlag(const QString& shortKey) const;

    bool m_home;
    bool m_history;
    bool m_maint;
    bool m_inv;
    bool m_trans;
    bool m_stats;
    std::optional<Grants> m_actions;
    bool m_admin;
};

Q_DECLARE_METATYPE(UserPermissions)
