#pragma once

#include <QString>

// A file of this build, e.g. buildPath("src/tavlem"). The build folder is
// compiled into one generated source only, so that every other test file
// compiles the same in any checkout and the compiler cache is shared.
QString buildPath(const QString& relative);
