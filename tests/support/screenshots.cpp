/*
 * Grabs a widget into a PNG under the build folder on request; the empty path given without that
 * request makes the saving function do nothing.
 */
#include "support/screenshots.h"

#include "support/build_paths.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

QString screenshotPath(const QString& name) {
    if (qgetenv("TAVLEM_SCREENSHOTS") != "1") return {};
    const QString dir = buildPath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

void saveScreenshot(QWidget* widget, const QString& name) {
    const QString path = screenshotPath(name);
    if (!path.isEmpty()) widget->grab().save(path);
}
