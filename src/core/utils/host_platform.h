#pragma once

#include <QString>

// The operating system the application runs on: the name a device registers
// with, its prefix in the device's name, and how a stored name is shown.
namespace HostPlatform {

// "windows", "linux" or "macos".
QString key();
// "Windows", "Linux" or "macOS" for a stored key; any other key as it is.
QString shownName(const QString& key);

} // namespace HostPlatform
