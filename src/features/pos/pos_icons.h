#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The sales screen's small icons, drawn from a symbol of the theme font so
// that they take any colour.
namespace PosIcons {
QIcon glyph(const QString& symbol, const QColor& color, int size = 21);
}
