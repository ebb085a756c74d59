#include "ui/theme/tavlem_theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

namespace {

// Width of the drawn text: the columns holding any pixel that is not the background.
int inkWidth(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

// Qt's own dialogs (the print dialog with no printer) carry Arabic labels with a shortcut letter and sit the
// field right beside the label's measured width: the drawn label must not be wider than it measured.
TEST(ShortcutLabelTest, AnArabicLabelWithAShortcutLetterDrawsWithinTheWidthItAsksFor) {
    TavlemTheme::installLight(*qApp);
    for (const QString& text : {QStringLiteral("الا&سم:"), QStringLiteral("ال&ملفّ الخرج:"), QStringLiteral("ا&طبع"),
                                QStringLiteral("&خيارات >>")}) {
        SCOPED_TRACE(text.toStdString());
        QLineEdit buddy;
        QLabel label(text);
        label.setBuddy(&buddy);
        label.setAutoFillBackground(true);
        label.resize(label.sizeHint().width() * 3, label.sizeHint().height());
        EXPECT_LE(inkWidth(label.grab().toImage().convertToFormat(QImage::Format_RGB32)), label.sizeHint().width());
    }
}

} // namespace
