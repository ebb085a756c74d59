#pragma once

#include <QDir>
#include <QWidget>

// Saves a picture of `widget` to build/screenshots/<name>.png when
// TAVLEM_SCREENSHOTS=1, for a person to look at.
inline void saveScreenshot(QWidget* widget, const QString& name) {
    if (qgetenv("TAVLEM_SCREENSHOTS") != "1") return;
    QDir().mkpath(QStringLiteral(TAVLEM_BINARY_DIR "/screenshots"));
    widget->grab().save(QStringLiteral(TAVLEM_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png"));
}
