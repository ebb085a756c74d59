/*
 * Builds the application's light look from three parts, the bundled fonts, a palette and
 * TavlemStyle, and installs them together. font() and palette() can also be called by single
 * widgets. Both installLight and font() go through registerFonts, so the fonts are registered
 * before a font is built, whichever is called first.
 */
#include "ui/theme/tavlem_theme.h"

#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_style.h"

#include <QApplication>
#include <QFontDatabase>

#include "utils/log.h"

// The fonts live in the core library's resources; a static library's
// resources must be initialised by name before use.
static void initAssets() { Q_INIT_RESOURCE(assets); }

bool TavlemTheme::registerFonts() {
    // The static makes the lambda run once. Its result is kept for the life of the process, so a
    // failed load is not tried again.
    static const bool loaded = [] {
        initAssets();
        const int regular = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Almarai-Regular.ttf"));
        const int bold = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Almarai-Bold.ttf"));
        // addApplicationFont returns -1 on failure. One missing weight is enough to report false,
        // though the other stays registered.
        if (regular < 0 || bold < 0)
            tlog::warn(QStringLiteral("TavlemTheme"),
                       QStringLiteral("Almarai could not be loaded; using Noto Sans Arabic."));
        return regular >= 0 && bold >= 0;
    }();
    return loaded;
}

QFont TavlemTheme::font(int pixelSize, QFont::Weight weight) {
    // The result is not needed: if Almarai is missing, Qt moves on through the family list below.
    registerFonts();
    QFont f;
    // Emoji of the interface's own texts come from the colour emoji font, the first fallback.
    f.setFamilies({QStringLiteral("Almarai"), QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans Arabic"),
                   QStringLiteral("Noto Naskh Arabic")});
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QPalette TavlemTheme::palette() {
    using namespace TavlemColors;
    const QColor text = argb(0xFF1A1C1E);
    QPalette p;
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, fieldFill);
    p.setColor(QPalette::AlternateBase, lightFaceBottom);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, unselectedTab);
    p.setColor(QPalette::Button, lightFaceTop);
    p.setColor(QPalette::ButtonText, brandBlue);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, brandBlue);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, brandBlue);
    p.setColor(QPalette::ToolTipBase, surface);
    p.setColor(QPalette::ToolTipText, brandBlue);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, lightFaceBottom);
    p.setColor(QPalette::Mid, hairline);
    p.setColor(QPalette::Dark, lightLip);
    p.setColor(QPalette::Shadow, softShadow);
    // The calls above set a role for all colour groups at once, so these Disabled colours must
    // come after them or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledButtonText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledButtonText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledButtonText);
    p.setColor(QPalette::Disabled, QPalette::Button, disabledButton);
    return p;
}

void TavlemTheme::installLight(QApplication& app) {
    registerFonts();
    // The application takes ownership of the style.
    app.setStyle(new TavlemStyle());
    app.setPalette(palette());
    app.setFont(font());
    app.setLayoutDirection(Qt::RightToLeft);
}
