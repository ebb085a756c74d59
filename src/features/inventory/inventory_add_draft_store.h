#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The add sheet's unconfirmed input, kept as one JSON text in the device's
// preferences under a key bound to the saved shop, the sheet's scope and the
// staff account signed in on a shared device.
class InventoryAddDraftStore {
public:
    static InventoryAddDraftStore open(const QString& scopeId);

    const QString& key() const { return m_key; }
    // The stored draft, or none (absent, not JSON, not an object).
    std::optional<QVariantMap> read() const;
    void write(const QVariantMap& snapshot);
    void clear();
    // The compact JSON text of a snapshot (also its signature).
    static QString encode(const QVariantMap& snapshot);

private:
    explicit InventoryAddDraftStore(QString key) : m_key(std::move(key)) {}
    QString m_key;
};
