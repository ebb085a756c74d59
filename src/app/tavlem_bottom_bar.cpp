/*
 * Draws the shell's page bar and its items by hand. The bar creates one checkable item per page
 * and turns a click into select() with that page's position in the list. Each item paints a raised
 * box, has paintPageIcon draw the artwork for its key inside it, and writes the label below. The
 * checked and pressed states decide the colours, the font weight and the icon's offset.
 */
#include "app/tavlem_bottom_bar.h"

#include "ui/help/page_help.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_raised_surface.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

// Draws outlines only, scaled from half the width of the rectangle, so a square is expected for
// even proportions. The y axis points down, so subtracting from the centre moves up. Saving and
// restoring the painter keeps the pen and brush from leaking into the caller's drawing.
void paintPageIcon(QPainter& painter, const QString& key, const QRectF& r, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    const qreal s = r.width() / 2;
    if (key == QLatin1String("home")) {
        painter.drawPolyline(
            QPolygonF({QPointF(c.x() - s, c.y()), QPointF(c.x(), c.y() - s), QPointF(c.x() + s, c.y())}));
        painter.drawRect(QRectF(c.x() - s * 0.65, c.y(), s * 1.3, s * 0.9));
    } else if (key == QLatin1String("history")) {
        painter.drawEllipse(c, s * 0.9, s * 0.9);
        painter.drawLine(c, QPointF(c.x(), c.y() - s * 0.55));
        painter.drawLine(c, QPointF(c.x() + s * 0.45, c.y() + s * 0.2));
    } else if (key == QLatin1String("maintenance")) {
        painter.drawLine(QPointF(c.x() - s * 0.7, c.y() + s * 0.7), QPointF(c.x() + s * 0.2, c.y() - s * 0.2));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise: this one starts at
        // 200° and sweeps 270°, leaving a gap of 90°.
        painter.drawArc(QRectF(c.x(), c.y() - s * 0.9, s * 0.9, s * 0.9), 200 * 16, 270 * 16);
    } else if (key == QLatin1String("inventory")) {
        painter.drawRect(QRectF(c.x() - s * 0.85, c.y() - s * 0.45, s * 1.7, s * 1.25));
        painter.drawRect(QRectF(c.x() - s * 0.95, c.y() - s * 0.85, s * 1.9, s * 0.4));
        painter.drawLine(QPointF(c.x() - s * 0.3, c.y()), QPointF(c.x() + s * 0.3, c.y()));
    } else if (key == QLatin1String("transactions")) {
        painter.drawLine(QPointF(c.x() - s * 0.8, c.y() - s * 0.35), QPointF(c.x() + s * 0.8, c.y() - s * 0.35));
        painter.drawPolyline(
            QPolygonF({QPointF(c.x() + s * 0.4, c.y() - s * 0.75), QPointF(c.x() + s * 0.8, c.y() - s * 0.35),
                       QPointF(c.x() + s * 0.4, c.y() + s * 0.05)}));
        painter.drawLine(QPointF(c.x() - s * 0.8, c.y() + s * 0.45), QPointF(c.x() + s * 0.8, c.y() + s * 0.45));
        painter.drawPolyline(
            QPolygonF({QPointF(c.x() - s * 0.4, c.y() + s * 0.05), QPointF(c.x() - s * 0.8, c.y() + s * 0.45),
                       QPointF(c.x() - s * 0.4, c.y() + s * 0.85)}));
    } else if (key == QLatin1String("statistics")) {
        for (int i = 0; i < 3; ++i) {
            // The bars stand on a common baseline and grow by half of s each: 0.6, 1.1 and 1.6
            // times s. In a 21-pixel box s is 10.5, which gives heights of 6.3, 11.55 and 16.8.
            const qreal h = s * (0.6 + 0.5 * i);
            painter.drawRect(QRectF(c.x() - s * 0.85 + i * s * 0.62, c.y() + s * 0.85 - h, s * 0.4, h));
        }
    } else {
        // A key matching none of the names above ends here, as a box with a half circle over it.
        painter.drawRect(QRectF(c.x() - s * 0.7, c.y() - s * 0.1, s * 1.4, s * 0.95));
        painter.drawArc(QRectF(c.x() - s * 0.45, c.y() - s * 0.85, s * 0.9, s * 1.2), 0, 180 * 16);
    }
    painter.restore();
}

TavlemBottomBarItem::TavlemBottomBarItem(const QString& pageKey, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_pageKey(pageKey) {
    setText(label);
    setCheckable(true);
    // The same string that the bar attaches as the help target, so the two have to change
    // together.
    setObjectName(QStringLiteral("coach.nav.") + pageKey);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void TavlemBottomBarItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RaisedLook look;
    look.primary = isChecked();
    look.radius = 11;
    look.depth = 3;
    look.pressed = isDown();
    // Centres the 38-pixel box: an item 84 wide starts it at 23. The space for the raised edge is
    // added below the 32-pixel face, so the depth also pushes the label down.
    const QRectF box((width() - 38) / 2.0, 4, 38, 32 + look.bottomSpace());
    paintRaisedSurface(painter, box, look);
    const QColor iconColor = isChecked() ? QColor(Qt::white) : QColor::fromRgba(0xFF6A7D93);
    // Moves the icon down with the surface while the button is held.
    const qreal shift = isDown() ? 2 : 0;
    // Centred on the face alone, without the raised edge below it: the middle lies at 4 + 16 = 20,
    // so the 21-pixel icon starts at 9.5.
    paintPageIcon(painter, m_pageKey, QRectF(box.center().x() - 10.5, 4 + 16 - 10.5 + shift, 21, 21), iconColor);
    painter.setFont(TavlemTheme::font(12, isChecked() ? QFont::Bold : QFont::Normal));
    painter.setPen(isChecked() ? TavlemColors::deepBlue : TavlemColors::unselectedTab);
    // The label gets what is left below the box after a gap of two pixels, so a lower item cuts
    // into the text and not into the icon.
    painter.drawText(QRectF(0, box.bottom() + 2, width(), height() - box.bottom() - 2), Qt::AlignHCenter | Qt::AlignTop,
                     text());
}

TavlemBottomBar::TavlemBottomBar(const QList<std::pair<QString, QString>>& pages, int currentIndex, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tavlem-bottom-bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 4);
    row->setSpacing(0);
    for (int i = 0; i < pages.size(); ++i) {
        auto* item = new TavlemBottomBarItem(pages[i].first, pages[i].second, this);
        item->setChecked(i == currentIndex);
        PageHelpTarget::attach(item, QStringLiteral("coach.nav.") + pages[i].first);
        // The index is captured by value, as the loop variable is gone when the click arrives.
        connect(item, &QAbstractButton::clicked, this, [this, i] { emit select(i); });
        // Equal stretch factors share the width evenly, whatever the length of the labels.
        row->addWidget(item, 1);
        m_items.append(item);
    }
}

void TavlemBottomBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(TavlemColors::divider);
    painter.drawLine(rect().topLeft(), rect().topRight());
}
