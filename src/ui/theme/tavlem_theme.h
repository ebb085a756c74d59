#pragma once

#include <QFont>
#include <QPalette>

class QApplication;

// The application's one light theme: the Almarai font, the blue palette on a
// pale blue page and the relief look of buttons, fields and tabs (drawn by
// TavlemStyle). Install it once on the application before any window is built.
class TavlemTheme {
public:
    // Registers the fonts, sets the style, palette, font and right-to-left layout.
    static void installLight(QApplication& app);

    // The palette of the theme, for widgets that need to re-apply it after overriding a few roles.
    static QPalette palette();

    // The body font at `pixelSize` and `weight`; Almarai with Noto Sans Arabic as fall-back.
    static QFont font(int pixelSize = 14, QFont::Weight weight = QFont::Normal);

    // Registers Almarai from the resources (once); answers whether it is available.
    static bool registerFonts();

    // A push button with the solid (blue) face instead of the light one.
    static constexpr const char* kSolidProperty = "tavlemSolid";
};
