#pragma once

#include <QByteArray>
#include <QString>

// Points the user's folders (home, data, settings, cache, runtime) into `home`, a
// benchmark's own temporary folder, before the application object reads them: a
// benchmark then writes nothing outside it, whatever the caller's environment says.
inline void keepUserFoldersIn(const QString& home) {
    const QByteArray root = home.toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_STATE_HOME", root + "/state");
    // Qt makes this one itself when it is missing, with the rights it must have.
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
}
