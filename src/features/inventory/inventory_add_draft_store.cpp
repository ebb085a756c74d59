/*
 * Keeps one unconfirmed draft of the add sheet as text in the preferences. The key is fixed once
 * in open, and read, write and clear then work on that key alone, so a store opened before the
 * shop or account changes still points at the earlier draft. A store opened without preferences or
 * accounts holds a null pointer, and all three then do nothing.
 */
#include "features/inventory/inventory_add_draft_store.h"

#include "errors/tavlem_error.h"
#include "services/shared_device_account_service.h"
#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

InventoryAddDraftStore InventoryAddDraftStore::open(const InventoryDraftPlace& place, const QString& scopeId) {
    if (!place.preferences || !place.accounts) return InventoryAddDraftStore(nullptr, {});
    const auto& account = place.accounts->currentAccount();
    // A JSON array keeps the three parts apart, which plain joining would not: "a" with "bc" and
    // "ab" with "c" give different keys.
    const QJsonArray parts{place.preferences->getString(SupabaseSessionService::kShopIdKey), scopeId,
                           account ? account->id : QString()};
    return InventoryAddDraftStore(place.preferences,
                                  QStringLiteral("inventory_add_draft_v1_") +
                                      QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact)));
}

std::optional<QVariantMap> InventoryAddDraftStore::read() const {
    if (!m_preferences) return std::nullopt;
    const QString text = m_preferences->getString(m_key);
    if (text.isEmpty()) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) return std::nullopt;
    return document.object().toVariantMap();
}

void InventoryAddDraftStore::write(const QVariantMap& snapshot) {
    if (!m_preferences) return;
    AppPreferences& preferences = *m_preferences;
    const QString text = encode(snapshot);
    preferences.setString(m_key, text);
    // Reading the text back is how a failed save is noticed, and the caller then gets a
    // StateError.
    if (preferences.getString(m_key) != text) throw StateError(QStringLiteral("تعذر حفظ مسودة المخزون"));
}

void InventoryAddDraftStore::clear() {
    if (!m_preferences) return;
    AppPreferences& preferences = *m_preferences;
    preferences.remove(m_key);
    if (preferences.contains(m_key)) throw StateError(QStringLiteral("تعذر مسح مسودة المخزون"));
}

QString InventoryAddDraftStore::encode(const QVariantMap& snapshot) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(snapshot)).toJson(QJsonDocument::Compact));
}
