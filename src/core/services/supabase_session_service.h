#pragma once

#include "remote/auth_session.h"

#include <QCoroTask>
#include <QString>

// The backend session of the device and the current shop of its user. The
// saved shop id ("supabase_shop_id") is where every data path starts.
class SupabaseSessionService {
public:
    static SupabaseSessionService& instance();

    static inline const QString kShopIdKey = QStringLiteral("supabase_shop_id");
    static inline const QString kDefaultShopName = QStringLiteral("اسم المحل");

    // The saved shop id, or the one ensureSessionAndShop resolves; "" for none.
    QCoro::Task<QString> getSavedShopId();
    // Makes sure there is a session (anonymous when needed) and returns the id
    // of the user's shop, saved as "supabase_shop_id"; "" on any error (logged).
    QCoro::Task<QString> ensureSessionAndShop(QString shopName = kDefaultShopName);
    // Sends the user's e-mail, name and phone for the shop; never fails.
    QCoro::Task<void> refreshCurrentShopIdentity(QString shopId = {});

    void setSavedShopId(const QString& shopId);
    void clearSavedShopId();
    // The signed-in backend user's id; "" when nobody is signed in.
    QString signedInUserId() const;

    // metadata full_name, else name, else the e-mail, else kUnnamedOwner.
    static QString ownerNameOf(const AuthUser& user);
    // The owner name sent for a user without a name or an e-mail (the backend keeps it).
    static inline const QString kUnnamedOwner = QStringLiteral("Owner");
    // How an owner is called on screen: a stored name, or "صاحب المحل" when there is none.
    static QString ownerShownName(const QString& storedName);

private:
    SupabaseSessionService() = default;
};
