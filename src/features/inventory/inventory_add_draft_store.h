#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class AppPreferences;
class SharedDeviceAccountService;

// Where the add sheet's drafts live: the device's preferences (which also hold
// the saved shop) and the staff account signed in on a shared device. Both
// outlive the stores opened on them; left empty, a store keeps nothing (a help
// preview's).
struct InventoryDraftPlace {
    AppPreferences* preferences = nullptr;
    const SharedDeviceAccountService* accounts = nullptr;
};

// The add sheet's unconfirmed input, kept as one JSON text in the device's
// preferences under a key bound to the saved shop, the sheet's scope and the
// staff account signed in on a shared device.
class InventoryAddDraftStore {
public:
    static InventoryAddDraftStore open(const InventoryDraftPlace& place, const QString& scopeId);

    const QString& key() const { return m_key; }
    // The stored draft, or none (absent, not JSON, not an object).
    std::optional<QVariantMap> read() const;
    void write(const QVariantMap& snapshot);
    void clear();
    // The compact JSON text of a snapshot (also its signature).
    static QString encode(const QVariantMap& snapshot);

private:
    InventoryAddDraftStore(AppPreferences* preferences, QString key)
        : m_preferences(preferences), m_key(std::move(key)) {}
    AppPreferences* m_preferences;
    QString m_key;
};
