/*
 * Paints an image with rounded corners inside a white, bordered and shadowed square whose size is
 * fixed when the widget is built.
 */
#include "ui/widgets/brand_logo_frame.h"

#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_relief.h"

#include <QPainter>
#include <QPainterPath>

BrandLogoFrame::BrandLogoFrame(const QPixmap& image, int size, QWidget* parent)
    : QWidget(parent), m_image(image), m_size(size) {
    setFixedSize(size, size);
}

void BrandLogoFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    TavlemSurfaceDecoration frame;
    frame.color = QColor(Qt::white);
    frame.borderColor = TavlemColors::argb(0xFFE2E8F0);
    frame.borderWidth = 1;
    frame.radius = outerRadius();
    frame.shadows = {{TavlemColors::argb(0x180F172A), 6, 16}};
    frame.paint(p, QRectF(0, 0, m_size, m_size));
    const QRectF inner = QRectF(0, 0, m_size, m_size).adjusted(padding(), padding(), -padding(), -padding());
    QPainterPath clip;
    clip.addRoundedRect(inner, innerRadius(), innerRadius());
    // The clip is set only after the frame is painted, or it would cut off the border and shadow.
    // The whole image is then scaled to fill the inner square.
    p.setClipPath(clip);
    p.drawPixmap(inner, m_image, m_image.rect());
}
