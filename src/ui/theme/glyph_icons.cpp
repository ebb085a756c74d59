/*
 * Draws a text symbol centred on a transparent square pixmap and returns it as an icon, kept in a
 * cache that lives as long as the program.
 */
#include "ui/theme/glyph_icons.h"

#include "ui/theme/tavlem_theme.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

QIcon GlyphIcons::glyph(const QString& symbol, const QColor& color, int size) {
    // Drawn once per symbol, colour and size: result rows ask for them on every keystroke.
    static QHash<QString, QIcon> cache;
    const QString key =
        symbol + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size);
    if (const auto found = cache.constFind(key); found != cache.cend()) return *found;
    // Twice the pixels at ratio 2 keep the symbol sharp: size 21 gives 42 by 42 pixels, still
    // drawn in 21-unit coordinates.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.setFont(TavlemTheme::font(size - 3, QFont::Bold));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, symbol);
    painter.end();
    return *cache.insert(key, QIcon(pixmap));
}
