#include "utils/host_platform.h"

namespace HostPlatform {

QString key() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QString shownName(const QString& key) {
    if (key == QLatin1String("windows")) return QStringLiteral("Windows");
    if (key == QLatin1String("linux")) return QStringLiteral("Linux");
    if (key == QLatin1String("macos")) return QStringLiteral("macOS");
    return key;
}

} // namespace HostPlatform
