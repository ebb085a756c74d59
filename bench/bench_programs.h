#pragma once

#include <QString>

// The programs of this build that benchmarks start. Their paths live in one
// generated source, so that the benchmarks compile alike in every checkout and
// share the compiler cache.
QString tavlemExecutable();
QString gatewayExecutable();
