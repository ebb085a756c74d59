/*
 * Keeps string values in one JSON object on disk. Reading loads the whole file; write() and
 * remove() load it, change one key and replace the file, so the other keys survive each change.
 */
#include "services/secret_store.h"

#include "errors/tavlem_error.h"
#include "utils/app_paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

QString SecretStore::filePath() { return AppPaths::applicationSupportDir() + QStringLiteral("/secret_store.json"); }

QJsonObject SecretStore::load() const {
    QFile file(filePath());
    // A file that is missing or cannot be opened reads as an empty store.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void SecretStore::save(const QJsonObject& values) const {
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("Cannot write the secret store: ") + file.errorString());
    // The rights are narrowed before the first byte of the values is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(values).toJson(QJsonDocument::Compact));
    // The data goes to a temporary file until commit() puts it in place; when that fails, the
    // previous file remains.
    if (!file.commit()) throw StateError(QStringLiteral("Cannot save the secret store: ") + file.errorString());
}

std::optional<QString> SecretStore::read(const QString& key) const {
    const QJsonValue value = load().value(key);
    // A value of another JSON type counts as absent.
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

void SecretStore::write(const QString& key, const QString& value) {
    QJsonObject values = load();
    values.insert(key, value);
    save(values);
}

void SecretStore::remove(const QString& key) {
    QJsonObject values = load();
    // An absent key leaves the file untouched.
    if (!values.contains(key)) return;
    values.remove(key);
    save(values);
}
