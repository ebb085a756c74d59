#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <optional>

// The device's key-value preferences: one JSON object in the file
// "shared_preferences.json" of the application-support folder. Every change
// is written through at once (atomically, readable by the user only).
class AppPreferences {
public:
    static AppPreferences& instance();
    static QString filePath();

    // Re-reads the file; a missing or unreadable file gives empty preferences.
    void reload();

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    QString getString(const QString& key, const QString& fallback = {}) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    QStringList keys() const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    // Like setBool, but a value that cannot be written to the file is not kept
    // and the failure is thrown (a TavlemError), for settings the user just changed.
    void setBoolOrThrow(const QString& key, bool value);
    void setValueOrThrow(const QString& key, const QJsonValue& value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setValue(const QString& key, const QJsonValue& value);
    void remove(const QString& key);
    void clear();

private:
    AppPreferences() = default;
    void ensureLoaded() const;
    bool save();

    mutable bool m_loaded = false;
    mutable QJsonObject m_values;
};
