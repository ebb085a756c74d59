/*
 * Resolves the application data and documents folders, creating them on each call; a root kept in
 * process-wide state redirects both.
 */
#include "utils/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString g_overrideRoot;

QString ensured(const QString& dir) {
    QDir().mkpath(dir);
    return dir;
}
} // namespace

namespace AppPaths {

QString applicationSupportDir() {
    if (!g_overrideRoot.isEmpty()) return ensured(g_overrideRoot + QStringLiteral("/support"));
    return ensured(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString documentsDir() {
    if (!g_overrideRoot.isEmpty()) return ensured(g_overrideRoot + QStringLiteral("/documents"));
    return ensured(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// Affects later calls only; paths already handed out keep pointing to the earlier folders.
void setOverrideRoot(const QString& root) { g_overrideRoot = root; }

} // namespace AppPaths
