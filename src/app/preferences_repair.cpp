/*
 * Tests whether the preferences file parses as a JSON object and, if not, renames it within its
 * folder and reloads the preferences in memory. A missing file counts as nothing to repair.
 */
#include "app/preferences_repair.h"

#include "errors/tavlem_error.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {
bool g_repaired = false;
}

bool PreferencesRepair::repaired() { return g_repaired; }

bool PreferencesRepair::repairCorruptWindowsPreferences() {
    const QString path = AppPreferences::filePath();
    QFile file(path);
    if (!file.exists()) return false;
    // Stays true when the file exists but cannot be opened, so such a file is moved too.
    bool corrupt = true;
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // An empty file fails to parse, and a valid array such as [1] is no object: both count as
        // corrupt.
        corrupt = error.error != QJsonParseError::NoError || !document.isObject();
        // Windows can refuse to rename a file that is still open.
        file.close();
    }
    if (!corrupt) return false;

    const QFileInfo info(path);
    const QString base =
        info.fileName().endsWith(QLatin1String(".json")) ? info.fileName().chopped(5) : info.fileName();
    // "prefs.json" at 1700000000000 becomes "prefs.corrupt.1700000000000.json".
    const QString target =
        info.dir().filePath(QStringLiteral("%1.corrupt.%2.json").arg(base).arg(QDateTime::currentMSecsSinceEpoch()));
    if (!QFile::rename(path, target))
        throw StateError(QStringLiteral("تعذر نقل ملف الإعدادات التالف: ") + file.errorString());
    tlog::warn(QStringLiteral("Startup"), QStringLiteral("Corrupt Windows preferences were preserved at ") + target);
    // Reloading has to follow the rename, or the corrupt file would be read again.
    AppPreferences::instance().reload();
    g_repaired = true;
    return true;
}
