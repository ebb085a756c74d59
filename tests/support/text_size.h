#pragma once

#include "ui/theme/tavlem_theme.h"

#include <QApplication>
#include <QFont>

// Sets the application's text size for one test and puts the theme's back after.
struct TextSize {
    explicit TextSize(int pixels) {
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        QApplication::setFont(font);
    }
    ~TextSize() { QApplication::setFont(TavlemTheme::font()); }
};
