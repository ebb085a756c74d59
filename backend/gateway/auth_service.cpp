/*
 * Signs users up, in and out against the auth tables and issues their token pairs. The handle
 * method picks an endpoint by sub-path and method. Sign-up, refresh and identity-token sign-in
 * each settle on a user id and a session id, then finish in session, which stores a refresh token
 * and signs an access token. The endpoints for a signed-in user start from bearerClaims and take
 * the user id from its sub claim. Errors leave through authError, and what must outlast a call is
 * written to the database.
 */
#include "auth_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>

namespace {
// Malformed JSON and JSON that is not an object both give an empty object, so callers see missing
// fields and never a parse error.
QJsonObject parseObject(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

// The 24 bytes are filled as six 32-bit words and encode to 32 characters. Keep the size a
// multiple of 4: the division rounds down, and left-over bytes would stay uninitialized.
QByteArray randomToken() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The user as the token service shows it, built by PostgreSQL from the auth tables.
const QByteArray kUserJson = R"(
    SELECT json_build_object(
      'id', u.id, 'aud', coalesce(u.aud, 'authenticated'), 'role', coalesce(u.role, 'authenticated'),
      'email', coalesce(u.email, ''), 'phone', coalesce(u.phone, ''), 'is_anonymous', u.is_anonymous,
      'app_metadata', coalesce(u.raw_app_meta_data, '{}'::jsonb), 'user_metadata', coalesce(u.raw_user_meta_data, '{}'::jsonb),
      'identities', coalesce((SELECT json_agg(json_build_object(
            'identity_id', i.id, 'id', i.provider_id, 'user_id', i.user_id, 'identity_data', i.identity_data,
            'provider', i.provider, 'email', i.email, 'created_at', i.created_at, 'updated_at', i.updated_at,
            'last_sign_in_at', i.last_sign_in_at) ORDER BY i.created_at)
          FROM auth.identities i WHERE i.user_id = u.id), '[]'::json),
      'created_at', u.created_at, 'updated_at', u.updated_at, 'last_sign_in_at', u.last_sign_in_at)::text
    FROM auth.users u WHERE u.id = $1::uuid)";
} // namespace

// The body has another shape than ApiError: the HTTP status as a number in code, the symbolic name
// in error_code and the text in msg.
HttpReply AuthService::authError(int status, const QByteArray& errorCode, const QString& message) {
    const QJsonObject body{{"code", status}, {"error_code", QString::fromUtf8(errorCode)}, {"msg", message}};
    return HttpReply::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> AuthService::bearerClaims(const HttpCall& call) const {
    const QByteArray header = call.headers.value("authorization");
    if (!header.toLower().startsWith("bearer ")) return std::nullopt;
    // The scheme is matched in lower case, but the token is cut from the untouched header, because
    // Base64 is case-sensitive. The 7 is the length of "bearer " with its space.
    const auto claims = m_settings.accessTokens.verify(header.mid(7).trimmed());
    // Callers use sub as the user id without another check, so a token without one counts as no
    // token.
    if (!claims || claims->value("sub").toString().isEmpty()) return std::nullopt;
    return claims;
}

// The sub-path is compared whole and without a leading slash. A known path with another method
// also ends in the 404.
HttpReply AuthService::handle(const HttpCall& call, const QString& subPath) {
    if (subPath == "signup" && call.method == "POST") return signUp(call);
    if (subPath == "token" && call.method == "POST") return token(call);
    if (subPath == "user" && call.method == "GET") return currentUser(call);
    if (subPath == "user" && call.method == "PUT") return updateUser(call);
    if (subPath == "logout" && call.method == "POST") return logout(call);
    return authError(404, "not_found", "Not found");
}

// Gives nullopt both when the query fails and when no such user exists. A userId that is not a
// UUID fails the cast in the statement and so ends the same way.
std::optional<QJsonObject> AuthService::userJson(const QString& userId) {
    const PgOutcome outcome = m_db.run({kUserJson, {userId.toUtf8()}});
    if (!outcome.ok() || outcome.results[0].rowCount() == 0) return std::nullopt;
    return parseObject(outcome.results[0].text(0, 0));
}

// Last step of each successful sign-in or refresh. The user is read first, so that no refresh
// token is stored for a user who cannot be found. An empty parentToken is passed as nullopt, not
// as an empty string, and marks the first token of a sign-in.
HttpReply AuthService::session(const QString& userId, const QString& sessionId, const QString& parentToken) {
    const auto user = userJson(userId);
    if (!user) return authError(404, "user_not_found", "User not found");
    const QByteArray refreshToken = randomToken();
    const PgOutcome stored =
        m_db.run({"INSERT INTO auth.refresh_tokens (token, user_id, session_id, parent) "
                  "VALUES ($1, $2, $3::uuid, $4)",
                  {refreshToken, userId.toUtf8(), sessionId.toUtf8(),
                   parentToken.isEmpty() ? std::nullopt : std::optional(parentToken.toUtf8())}});
    if (!stored.ok()) return authError(500, "unexpected_failure", QString::fromUtf8(stored.error->message));

    // One reading of the clock serves iat, exp and expires_at, so the body and the signed token
    // agree: issued at 1000 with 3600 seconds to live, both say 4600.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The profile claims are a snapshot of the user row. A later change by updateUser shows up in
    // them only once a new token is signed. The aud and role claims are fixed here and not taken
    // from the row.
    const QJsonObject claims{
        {"iss", m_settings.issuer},
        {"sub", userId},
        {"aud", "authenticated"},
        {"exp", now + m_settings.expirySeconds},
        {"iat", now},
        {"email", user->value("email")},
        {"phone", user->value("phone")},
        {"app_metadata", user->value("app_metadata")},
        {"user_metadata", user->value("user_metadata")},
        {"role", "authenticated"},
        {"aal", "aal1"},
        {"session_id", sessionId},
        {"is_anonymous", user->value("is_anonymous")},
    };
    const QJsonObject body{
        {"access_token", QString::fromUtf8(m_settings.accessTokens.sign(claims))},
        {"token_type", "bearer"},
        {"expires_in", m_settings.expirySeconds},
        {"expires_at", now + m_settings.expirySeconds},
        {"refresh_token", QString::fromUtf8(refreshToken)},
        {"user", *user},
    };
    return HttpReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Creates anonymous users only; a body that names an email or a phone is refused before anything
// is written.
HttpReply AuthService::signUp(const HttpCall& call) {
    const QJsonObject body = parseObject(call.body);
    if (!body.value("email").toString().isEmpty() || !body.value("phone").toString().isEmpty())
        return authError(422, "email_provider_disabled", "Email signups are disabled");
    // A missing data field, or one that is not an object, becomes {}, so the column starts as an
    // object that updateUser can merge into.
    const QByteArray metadata = QJsonDocument(body.value("data").toObject()).toJson(QJsonDocument::Compact);
    const PgOutcome created =
        m_db.run({"INSERT INTO auth.users (is_anonymous, raw_user_meta_data, raw_app_meta_data, "
                  "last_sign_in_at) VALUES (true, $1::jsonb, '{}'::jsonb, now()) RETURNING id",
                  {metadata}});
    if (!created.ok()) return authError(500, "unexpected_failure", QString::fromUtf8(created.error->message));
    // A new user starts a new session id, whereas refresh carries the old one on.
    return session(QString::fromUtf8(created.results[0].text(0, 0)),
                   QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// The grant type comes from the query string and the remaining fields from the body. A missing
// grant type is answered like an unknown one.
HttpReply AuthService::token(const HttpCall& call) {
    const QString grant = call.queryValue("grant_type");
    const QJsonObject body = parseObject(call.body);
    if (grant == "refresh_token") return refresh(body);
    if (grant == "id_token") return idTokenSignIn(call, body);
    return authError(400, "validation_failed", "unsupported_grant_type");
}

// Trades a refresh token for a new pair in the same session, with the spent token recorded as the
// parent of the new one.
HttpReply AuthService::refresh(const QJsonObject& body) {
    const QByteArray token = body.value("refresh_token").toString().toUtf8();
    if (token.isEmpty())
        return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    // Each refresh token is used once: revoking it and reading its session is one statement.
    const PgOutcome used =
        m_db.run({"UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() "
                  "WHERE token = $1 AND NOT revoked RETURNING user_id, session_id",
                  {token}});
    // No row means the token is unknown or already revoked. Of two requests racing with one token,
    // the second waits for the row, finds it revoked and ends here.
    if (!used.ok() || used.results[0].rowCount() == 0)
        return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    return session(QString::fromUtf8(used.results[0].text(0, 0)), QString::fromUtf8(used.results[0].text(0, 1)),
                   QString::fromUtf8(token));
}

// Looks up the identity named by provider and subject, then takes one of three ways: link it to
// the user of the bearer token, create a user for it, or sign in the user who already has it.
HttpReply AuthService::idTokenSignIn(const HttpCall& call, const QJsonObject& body) {
    if (!m_settings.idTokens) return authError(400, "provider_disabled", "Identity-token sign-in is not configured");
    const QString provider = body.value("provider").toString();
    const auto idClaims = m_settings.idTokens->verify(body.value("id_token").toString().toUtf8());
    if (provider.isEmpty() || !idClaims || idClaims->value("sub").toString().isEmpty())
        return authError(400, "bad_jwt", "Bad ID token");
    const QString subject = idClaims->value("sub").toString();
    const QString email = idClaims->value("email").toString();
    // The identity keeps the full set of claims, while the user's metadata below gets only a few
    // profile fields and the subject.
    const QByteArray identityData = QJsonDocument(*idClaims).toJson(QJsonDocument::Compact);
    QJsonObject metadata;
    for (const char* key : {"name", "full_name", "email", "picture", "avatar_url"})
        if (idClaims->contains(key)) metadata.insert(key, idClaims->value(key));
    // A token with only name "Ann" yields both name and full_name "Ann"; a full_name of its own is
    // kept.
    if (!metadata.contains("full_name") && idClaims->contains("name"))
        metadata.insert("full_name", idClaims->value("name"));
    metadata.insert("sub", subject);
    const QByteArray metadataJson = QJsonDocument(metadata).toJson(QJsonDocument::Compact);
    const QByteArray appMetadata =
        QJsonDocument(QJsonObject{{"provider", provider}, {"providers", QJsonArray{provider}}})
            .toJson(QJsonDocument::Compact);

    const PgOutcome existing = m_db.run({"SELECT user_id FROM auth.identities WHERE provider = $1 AND provider_id = $2",
                                         {provider.toUtf8(), subject.toUtf8()}});
    if (!existing.ok()) return authError(500, "unexpected_failure", QString::fromUtf8(existing.error->message));
    // An empty knownUser means that nobody holds this identity yet; the branches below rely on
    // that.
    const QString knownUser =
        existing.results[0].rowCount() == 0 ? QString() : QString::fromUtf8(existing.results[0].text(0, 0));

    QString userId;
    if (body.value("link_identity").toBool()) {
        // The bearer token is needed only for linking, since it says which user receives the
        // identity. Plain sign-in works without one.
        const auto current = bearerClaims(call);
        if (!current) return authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
        userId = current->value("sub").toString();
        // An identity that already belongs to this same user passes both checks, so repeating a
        // link writes no identity and still answers with a session.
        if (!knownUser.isEmpty() && knownUser != userId)
            return authError(422, "identity_already_exists", "Identity is already linked to another user");
        if (knownUser.isEmpty()) {
            // One transaction, so a user stops being anonymous only if the identity is stored too.
            // A token without an email leaves the user's email as it was. User metadata is merged,
            // with the new keys winning, while app metadata is replaced.
            const PgOutcome linked = m_db.transaction({
                {"INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, email, last_sign_in_at) "
                 "VALUES ($1, $2::uuid, $3::jsonb, $4, nullif($5, ''), now())",
                 {subject.toUtf8(), userId.toUtf8(), identityData, provider.toUtf8(), email.toUtf8()}},
                {"UPDATE auth.users SET is_anonymous = false, email = coalesce(nullif($2, ''), email), "
                 "raw_user_meta_data = coalesce(raw_user_meta_data, '{}'::jsonb) || $3::jsonb, "
                 "raw_app_meta_data = $4::jsonb, updated_at = now(), last_sign_in_at = now() WHERE id = $1::uuid",
                 {userId.toUtf8(), email.toUtf8(), metadataJson, appMetadata}},
            });
            if (!linked.ok()) {
                // This is PostgreSQL's unique violation. Another request can store the identity
                // after the lookup above, and the loser then gets the same answer as if the lookup
                // had found it.
                if (linked.error->sqlState == "23505")
                    return authError(422, "identity_already_exists", "Identity is already linked to another user");
                return authError(500, "unexpected_failure", QString::fromUtf8(linked.error->message));
            }
        }
        // Linking goes on in the caller's session; a new id is made only if the claim is missing
        // or not a string.
        return session(userId,
                       current->value("session_id").toString(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }

    if (knownUser.isEmpty()) {
        const PgOutcome created = m_db.transaction({
            {"INSERT INTO auth.users (email, is_anonymous, raw_user_meta_data, raw_app_meta_data, last_sign_in_at) "
             "VALUES (nullif($1, ''), false, $2::jsonb, $3::jsonb, now()) RETURNING id",
             {email.toUtf8(), metadataJson, appMetadata}},
        });
        if (!created.ok()) return authError(500, "unexpected_failure", QString::fromUtf8(created.error->message));
        // The database generates the id, and the identity row below needs it.
        userId = QString::fromUtf8(created.results[0].text(0, 0));
        const PgOutcome identity = m_db.run(
            {"INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, email, last_sign_in_at) "
             "VALUES ($1, $2::uuid, $3::jsonb, $4, nullif($5, ''), now())",
             {subject.toUtf8(), userId.toUtf8(), identityData, provider.toUtf8(), email.toUtf8()}});
        if (!identity.ok()) return authError(500, "unexpected_failure", QString::fromUtf8(identity.error->message));
    } else {
        userId = knownUser;
        m_db.run({"UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid", {userId.toUtf8()}});
    }
    return session(userId, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Reads the row instead of echoing the claims, so changes made since the token was signed are
// visible. A bad token gives 401, a good one whose user cannot be read gives 403.
HttpReply AuthService::currentUser(const HttpCall& call) {
    const auto claims = bearerClaims(call);
    if (!claims) return authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    const auto user = userJson(claims->value("sub").toString());
    if (!user) return authError(403, "user_not_found", "User from sub claim in JWT does not exist");
    return HttpReply::json(200, QJsonDocument(*user).toJson(QJsonDocument::Compact));
}

// Only data is applied; other fields of the body are ignored. The merge works on top-level keys:
// {"a":1,"b":2} updated with {"b":3} becomes {"a":1,"b":3}, while a nested object is replaced
// whole. A key sent as null is stored as null, not removed.
HttpReply AuthService::updateUser(const HttpCall& call) {
    const auto claims = bearerClaims(call);
    if (!claims) return authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    const QJsonObject body = parseObject(call.body);
    const QByteArray data = QJsonDocument(body.value("data").toObject()).toJson(QJsonDocument::Compact);
    const PgOutcome updated =
        m_db.run({"UPDATE auth.users SET raw_user_meta_data = coalesce(raw_user_meta_data, "
                  "'{}'::jsonb) || $2::jsonb, updated_at = now() WHERE id = $1::uuid",
                  {claims->value("sub").toString().toUtf8(), data}});
    if (!updated.ok()) return authError(500, "unexpected_failure", QString::fromUtf8(updated.error->message));
    // Answers with the row as it now stands. If the update matched no user, the 403 comes from
    // there.
    return currentUser(call);
}

// Revokes refresh tokens by scope: those of this session, those of the user's other sessions, or
// the user's whole set.
HttpReply AuthService::logout(const HttpCall& call) {
    const auto claims = bearerClaims(call);
    if (!claims) return authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    // A missing scope means global, and a value other than local or others is treated as global
    // too by the last branch.
    const QString scope = call.queryValue("scope").isEmpty() ? QStringLiteral("global") : call.queryValue("scope");
    const QByteArray userId = claims->value("sub").toString().toUtf8();
    const QByteArray sessionId = claims->value("session_id").toString().toUtf8();
    // The session ids are compared as text, so an empty claim simply differs from a stored id
    // instead of failing a cast to uuid.
    if (scope == "local")
        m_db.run({"UPDATE auth.refresh_tokens SET revoked = true WHERE user_id = $1 AND session_id::text = $2",
                  {userId, sessionId}});
    else if (scope == "others")
        m_db.run({"UPDATE auth.refresh_tokens SET revoked = true WHERE user_id = $1 AND session_id::text <> $2",
                  {userId, sessionId}});
    else
        m_db.run({"UPDATE auth.refresh_tokens SET revoked = true WHERE user_id = $1", {userId}});
    return HttpReply{204, {}, {}};
}
