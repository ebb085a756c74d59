#include "support/screenshots.h"
#include "ui/theme/tavlem_theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>

namespace {

QImage rendered(const QString& text, const QString& screenshot) {
    QLabel label(text);
    label.setFont(TavlemTheme::font(32));
    label.setAutoFillBackground(true);
    label.setPalette(QPalette(Qt::black, Qt::white));
    label.resize(80, 60);
    saveScreenshot(&label, screenshot);
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool hasGreen(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.red() + 30 && c.green() > c.blue() + 30) return true;
        }
    return false;
}

// The interface's own emoji (the audit notice's tick, titles such as "🛒 فاتورة بيع")
// draw from the colour emoji font that follows Almarai, not as empty boxes.
TEST(EmojiFontTest, TickDrawsAsTheColourEmojiNotAsTheMissingGlyph) {
    TavlemTheme::installLight(*qApp);
    const QImage tick = rendered(QStringLiteral("✅"), QStringLiteral("emoji_tick"));
    // No font has this unassigned code point.
    const QImage missing = rendered(QString(QChar(0x0378)), QStringLiteral("emoji_missing_glyph"));
    EXPECT_NE(tick, missing);
    EXPECT_TRUE(hasGreen(tick)) << "the tick of the colour emoji font is white on green";
    EXPECT_FALSE(hasGreen(missing));
}

} // namespace
