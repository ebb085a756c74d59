#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// Small icons drawn from a symbol of the theme font, so that they take any colour.
namespace GlyphIcons {
QIcon glyph(const QString& symbol, const QColor& color, int size = 21);
}
