/*
 * Defines the shared colours as constants built from packed values, plus two helpers that mix
 * colours and measure brightness on channel values from 0 to 1.
 */
#pragma once

#include <QColor>
#include <cmath>

// The application's palette; values are written 0xAARRGGBB.
namespace TavlemColors {
inline QColor argb(quint32 value) { return QColor::fromRgba(value); }

inline const QColor brandBlue = argb(0xFF0D47A1);
inline const QColor deepBlue = argb(0xFF004AAD);
inline const QColor secondary = argb(0xFFBADDF9);
inline const QColor pageBackground = argb(0xFFE3F2FD);
inline const QColor surface = argb(0xFFFFFFFF);
inline const QColor hairline = argb(0xFFB8CFEA);
inline const QColor lightLip = argb(0xFFABC3E1);
inline const QColor blueLip = argb(0xFF083B86);
// The leading 0x66 is the alpha, 102 of 255, so this shadow and the next are 40% opaque.
inline const QColor softShadow = argb(0x6694B1D8);
inline const QColor buttonShadow = argb(0x6687A8D1);
inline const QColor fieldFill = argb(0xFFF5F9FF);
inline const QColor disabledOutline = argb(0xFFD9E3F0);
inline const QColor divider = argb(0xFFD6E3F3);
inline const QColor unselectedTab = argb(0xFF718399);
inline const QColor lightFaceTop = argb(0xFFF9FCFF);
inline const QColor lightFaceBottom = argb(0xFFDCEAFB);
inline const QColor blueFaceTop = argb(0xFF246CCF);
inline const QColor blueFaceBottom = argb(0xFF004AAD);
inline const QColor disabledButton = argb(0xFFE2EAF5);
inline const QColor disabledButtonText = argb(0xFF8A9DB5);
inline const QColor disabledButtonOutline = argb(0xFFD3DFEF);
inline const QColor error = argb(0xFFBA1A1A);

// `c` moved `amount` (0..1) towards `target`, keeping c's alpha.
inline QColor blend(const QColor& c, const QColor& target, qreal amount) {
    // Each channel covers `amount` of its distance to the target: 0.2 moved 0.14 towards 1.0
    // becomes 0.2 + 0.8 * 0.14 = 0.312.
    QColor out = QColor::fromRgbF(c.redF() + (target.redF() - c.redF()) * amount,
                                  c.greenF() + (target.greenF() - c.greenF()) * amount,
                                  c.blueF() + (target.blueF() - c.blueF()) * amount);
    // fromRgbF without a fourth argument gives full opacity, so the alpha of `c` has to be put
    // back.
    out.setAlphaF(c.alphaF());
    return out;
}

// Relative luminance as used for contrast decisions (0 black .. 1 white).
inline qreal luminance(const QColor& c) {
    // Undoes the gamma curve first, as the weights below hold for linear light. They add up to 1,
    // so a grey yields its own linear value: 0.5 gives about 0.21.
    auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace TavlemColors
