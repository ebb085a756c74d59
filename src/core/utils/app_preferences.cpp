#include "utils/app_preferences.h"

#include "errors/tavlem_error.h"

#include "utils/app_paths.h"
#include "utils/log.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

AppPreferences& AppPreferences::instance() {
    static AppPreferences prefs;
    return prefs;
}

QString AppPreferences::filePath() {
    return AppPaths::applicationSupportDir() + QStringLiteral("/shared_preferences.json");
}

void AppPreferences::reload() {
    m_loaded = true;
    m_values = {};
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (doc.isObject()) m_values = doc.object();
}

void AppPreferences::ensureLoaded() const {
    if (!m_loaded) const_cast<AppPreferences*>(this)->reload();
}

bool AppPreferences::contains(const QString& key) const {
    ensureLoaded();
    return m_values.contains(key);
}

QVariant AppPreferences::value(const QString& key) const {
    ensureLoaded();
    return m_values.value(key).toVariant();
}

QString AppPreferences::getString(const QString& key, const QString& fallback) const {
    ensureLoaded();
    const QJsonValue v = m_values.value(key);
    return v.isString() ? v.toString() : fallback;
}

std::optional<bool> AppPreferences::getBool(const QString& key) const {
    ensureLoaded();
    const QJsonValue v = m_values.value(key);
    if (v.isBool()) return v.toBool();
    return std::nullopt;
}

std::optional<qint64> AppPreferences::getInt(const QString& key) const {
    ensureLoaded();
    const QJsonValue v = m_values.value(key);
    if (v.isDouble()) return qint64(v.toDouble());
    return std::nullopt;
}

std::optional<double> AppPreferences::getDouble(const QString& key) const {
    ensureLoaded();
    const QJsonValue v = m_values.value(key);
    if (v.isDouble()) return v.toDouble();
    return std::nullopt;
}

QStringList AppPreferences::keys() const {
    ensureLoaded();
    return m_values.keys();
}

void AppPreferences::setString(const QString& key, const QString& value) { setValue(key, value); }
void AppPreferences::setBool(const QString& key, bool value) { setValue(key, value); }
void AppPreferences::setInt(const QString& key, qint64 value) { setValue(key, double(value)); }
void AppPreferences::setDouble(const QString& key, double value) { setValue(key, value); }

void AppPreferences::setValue(const QString& key, const QJsonValue& value) {
    ensureLoaded();
    m_values.insert(key, value);
    save();
}

void AppPreferences::remove(const QString& key) {
    ensureLoaded();
    if (!m_values.contains(key)) return;
    m_values.remove(key);
    save();
}

void AppPreferences::clear() {
    ensureLoaded();
    m_values = {};
    save();
}

bool AppPreferences::save() {
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        tlog::warn(QStringLiteral("Preferences"), QStringLiteral("Cannot write %1").arg(filePath()));
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        tlog::warn(QStringLiteral("Preferences"), QStringLiteral("Cannot save %1").arg(filePath()));
        return false;
    }
    return true;
}

void AppPreferences::setBoolOrThrow(const QString& key, bool value) { setValueOrThrow(key, value); }

void AppPreferences::setValueOrThrow(const QString& key, const QJsonValue& value) {
    ensureLoaded();
    const QJsonValue previous = m_values.value(key);
    m_values.insert(key, value);
    if (save()) return;
    if (previous.isUndefined())
        m_values.remove(key);
    else
        m_values.insert(key, previous);
    throw TavlemError(QStringLiteral("Cannot save the preference ") + key);
}
