/*
 * Gathers the backend settings from the environment, the JSON file and built-in defaults. An
 * unreadable file, or one that holds no JSON object, acts like an empty one, so loading gives a
 * usable configuration instead of an error.
 */
#include "remote/backend_config.h"

#include "utils/app_paths.h"

using namespace Qt::Literals::StringLiterals;

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Blank text counts as unset. Nested calls form the order of precedence: environment, then file,
// then default.
QString firstNonEmpty(const QString& a, const QString& b) { return a.trimmed().isEmpty() ? b : a.trimmed(); }

} // namespace

QString BackendConfig::defaultUrl() { return u"http://127.0.0.1:54321"_s; }

QString BackendConfig::defaultPublishableKey() { return u"tavlem-local-publishable-key"_s; }

QString BackendConfig::filePath() { return AppPaths::applicationSupportDir() + u"/backend_config.json"_s; }

BackendConfig BackendConfig::load() {
    QJsonObject file;
    QFile f(filePath());
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (doc.isObject()) file = doc.object();
    }
    const auto fromFile = [&](const char* key) { return file.value(QLatin1String(key)).toString(); };

    BackendConfig config;
    config.url =
        firstNonEmpty(qEnvironmentVariable("TAVLEM_BACKEND_URL"), firstNonEmpty(fromFile("url"), defaultUrl()));
    while (config.url.endsWith(QLatin1Char('/'))) config.url.chop(1);
    config.publishableKey = firstNonEmpty(qEnvironmentVariable("TAVLEM_BACKEND_KEY"),
                                          firstNonEmpty(fromFile("publishable_key"), defaultPublishableKey()));
    // The client id and secret have no default and stay empty when the file lacks them.
    config.googleClientId = fromFile("google_client_id").trimmed();
    config.googleClientSecret = fromFile("google_client_secret").trimmed();
    config.googleAuthEndpoint =
        firstNonEmpty(fromFile("google_auth_endpoint"), u"https://accounts.google.com/o/oauth2/v2/auth"_s);
    config.googleTokenEndpoint =
        firstNonEmpty(fromFile("google_token_endpoint"), u"https://oauth2.googleapis.com/token"_s);
    // A missing or non-integer value keeps the default port 8000. So does 70000, which the cast to
    // 16 bits would otherwise turn into 4464; 0 is accepted.
    const int port = file.value(QLatin1String("google_redirect_port")).toInt(config.googleRedirectPort);
    if (port >= 0 && port <= 65535) config.googleRedirectPort = quint16(port);
    return config;
}
