#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The protected store for credentials: a JSON file of its own
// ("secret_store.json" in the application-support folder), written atomically
// and readable by the user only, kept apart from the plain preferences. It
// keeps nothing in memory: every store reads and writes the same file.
class SecretStore {
public:
    static QString filePath();

    std::optional<QString> read(const QString& key) const;
    void write(const QString& key, const QString& value);
    void remove(const QString& key);

private:
    QJsonObject load() const;
    void save(const QJsonObject& values) const;
};
