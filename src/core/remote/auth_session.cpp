/*
 * Converts users and sessions to and from JSON, and tells when an access token is about to run
 * out. Server answers and the saved session file go through the same parser, which hands the
 * nested user object to the user's own conversion. Missing fields become empty or default values
 * instead of errors, so callers look for the token they need before they parse.
 */
#include "remote/auth_session.h"

using namespace Qt::Literals::StringLiterals;

AuthUser AuthUser::fromJson(const QJsonObject& json) {
    AuthUser user;
    user.id = json.value(u"id"_s).toString();
    user.email = json.value(u"email"_s).toString();
    user.phone = json.value(u"phone"_s).toString();
    user.isAnonymous = json.value(u"is_anonymous"_s).toBool();
    user.userMetadata = json.value(u"user_metadata"_s).toObject().toVariantMap();
    user.appMetadata = json.value(u"app_metadata"_s).toObject().toVariantMap();
    return user;
}

QJsonObject AuthUser::toJson() const {
    return {{u"id"_s, id},
            {u"email"_s, email},
            {u"phone"_s, phone},
            {u"is_anonymous"_s, isAnonymous},
            {u"user_metadata"_s, QJsonObject::fromVariantMap(userMetadata)},
            {u"app_metadata"_s, QJsonObject::fromVariantMap(appMetadata)}};
}

AuthSession AuthSession::fromJson(const QJsonObject& json) {
    AuthSession session;
    session.accessToken = json.value(u"access_token"_s).toString();
    session.refreshToken = json.value(u"refresh_token"_s).toString();
    const QString type = json.value(u"token_type"_s).toString();
    if (!type.isEmpty()) session.tokenType = type;
    const QJsonValue expiresAt = json.value(u"expires_at"_s);
    // The absolute time wins because toJson() writes it: a saved session that ran out yesterday is
    // restored as expired, not with a fresh lifetime counted from now.
    if (expiresAt.isDouble()) {
        session.expiresAt = QDateTime::fromSecsSinceEpoch(qint64(expiresAt.toDouble()), Qt::UTC);
    } else {
        const int expiresIn = json.value(u"expires_in"_s).toInt(3600);
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(expiresIn);
    }
    session.user = AuthUser::fromJson(json.value(u"user"_s).toObject());
    return session;
}

QJsonObject AuthSession::toJson() const {
    return {{u"access_token"_s, accessToken},
            {u"refresh_token"_s, refreshToken},
            {u"token_type"_s, tokenType},
            {u"expires_at"_s, double(expiresAt.toSecsSinceEpoch())},
            {u"user"_s, user.toJson()}};
}

// An invalid expiry counts as expiring, so such a token is renewed rather than used. With a margin
// of 30, a token that has 20 seconds left gives true, one with 45 gives false.
bool AuthSession::expiresWithin(int marginSeconds) const {
    return !expiresAt.isValid() || QDateTime::currentDateTimeUtc().addSecs(marginSeconds) >= expiresAt;
}
