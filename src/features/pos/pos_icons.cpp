/*
 * Draws a symbol in the bold theme font on a transparent pixmap with a pixel ratio of 2: size 21
 * gives 42 by 42 device pixels.
 */
#include "features/pos/pos_icons.h"

#include "ui/theme/tavlem_theme.h"

#include <QPainter>
#include <QPixmap>

QIcon PosIcons::glyph(const QString& symbol, const QColor& color, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.setFont(TavlemTheme::font(size - 3, QFont::Bold));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, symbol);
    return QIcon(pixmap);
}
