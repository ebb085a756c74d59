/*
 * Draws push buttons, line edits and tabs in a raised look and hands the elements it does not name
 * to Fusion through the proxy base. Qt paints a push button in two steps: drawPrimitive gives the
 * face and drawControl the label. Both must use the same solid test, the same pressed states and
 * the same 2 px shift, or the text slides off its face. sizeFromContents and pixelMetric reserve
 * the room this painting needs. No state is kept between calls: the result follows from the option
 * and the widget passed in.
 */
#include "ui/theme/tavlem_style.h"

#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_relief.h"
#include "ui/theme/tavlem_theme.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Shared by button faces, lips, field fills and field borders, so that a fill and its outline
// follow the same curve.
constexpr qreal kRadius = 10;

// Decides blue or light for both the face and the label. Either the property or being the default
// button is enough; a null widget, which Qt allows in style calls, counts as light.
bool isSolid(const QWidget* widget) {
    if (!widget) return false;
    if (widget->property(TavlemTheme::kSolidProperty).toBool()) return true;
    auto* button = qobject_cast<const QPushButton*>(widget);
    return button && button->isDefault();
}

// The raised face behind a button's content: gradient face, bottom lip,
// moved 2 px down while pressed.
void paintButtonLayer(QPainter& painter, QRectF rect, bool solid, bool pressed) {
    using namespace TavlemColors;
    // The 3.5 px at the bottom leave room for the lip. In a 40 px high button the face runs from
    // 0.5 to 36.5, or from 2.5 to 38.5 when pressed.
    rect.adjust(0.5, 0.5, -0.5, -3.5);
    if (pressed) rect.translate(0, 2);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, kRadius, kRadius);
    // The lip: the face's shape moved down, showing only under the face.
    QPainterPath lip;
    // The offset shrinks by the 2 px the face has moved, so the lip's lower edge stays at 39.5 of
    // 40 in both states and the button seems to sink into a fixed base.
    lip.addRoundedRect(rect.translated(0, pressed ? 1 : 3), kRadius, kRadius);
    painter.fillPath(lip, solid ? blueLip : lightLip);
    QLinearGradient face(rect.topLeft(), rect.bottomLeft());
    face.setColorAt(0, solid ? blueFaceTop : lightFaceTop);
    face.setColorAt(1, solid ? blueFaceBottom : lightFaceBottom);
    painter.fillPath(shape, face);
    TavlemReliefBorder{QPen(hairline, 1), kRadius, 1}.paint(painter, rect);
}

} // namespace

// The proxy takes ownership of the Fusion style made here.
TavlemStyle::TavlemStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TavlemStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // WA_Hover makes Qt repaint these widgets when the pointer enters or leaves them.
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
}

void TavlemStyle::unpolish(QWidget* widget) { QProxyStyle::unpolish(widget); }

void TavlemStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    using namespace TavlemColors;
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case PE_PanelButtonCommand: {
        painter->save();
        // A disabled button is flat: same face rectangle, but no lip, gradient or pressed shift.
        // Its label therefore still fits the position worked out in drawControl.
        if (!enabled) {
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -3.5), kRadius, kRadius);
            painter->fillPath(shape, disabledButton);
            painter->setPen(QPen(disabledButtonOutline, 1));
            painter->drawPath(shape);
        } else {
            // State_On is included so that a checked button stays down after the mouse is
            // released.
            paintButtonLayer(*painter, option->rect, isSolid(widget), option->state & (State_Sunken | State_On));
        }
        painter->restore();
        return;
    }
    case PE_FrameFocusRect:
        return; // focus shows through the field outline and the navigation markers
    case PE_PanelLineEdit: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF rect = QRectF(option->rect).adjusted(1, 1, -1, -3);
        QPainterPath shape;
        shape.addRoundedRect(rect, kRadius, kRadius);
        painter->fillPath(shape, fieldFill);
        painter->restore();
        // A QLineEdit without a frame arrives with lineWidth 0 and gets the fill alone. The border
        // is drawn after the fill, which would otherwise cover its inner edge.
        if (auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            drawPrimitive(PE_FrameLineEdit, option, painter, widget);
        return;
    }
    case PE_FrameLineEdit: {
        const bool focused = option->state & State_HasFocus;
        // Disabled wins over focus: the blue 1.5 px outline needs both enabled and focused, and
        // other fields get 1 px.
        QPen side(enabled ? (focused ? deepBlue : hairline) : disabledOutline, focused && enabled ? 1.5 : 1);
        TavlemInputBorder{side, kRadius}.paint(*painter, option->rect);
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void TavlemStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    using namespace TavlemColors;
    switch (element) {
    case CE_PushButtonLabel: {
        auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button) break;
        // The option is const and belongs to the caller, so colour and position are changed on a
        // copy that the base style then draws.
        QStyleOptionButton copy(*button);
        const bool enabled = option->state & State_Enabled;
        const QColor text = !enabled ? disabledButtonText : isSolid(widget) ? QColor(Qt::white) : brandBlue;
        copy.palette.setColor(QPalette::ButtonText, text);
        // Takes the lip's height off the bottom so that the text is centred on the face, not on
        // the whole button: 40 px becomes 37.
        copy.rect.adjust(0, 0, 0, -3);
        if (enabled && (option->state & (State_Sunken | State_On))) copy.rect.translate(0, 2);
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_TabBarTabShape: {
        auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (!tab) break;
        // An unselected tab paints no shape at all; only its label shows.
        if (tab->state & State_Selected) {
            TavlemSurfaceDecoration indicator;
            indicator.gradient = {{0, argb(0xFFF8FBFF)}, {1, lightFaceBottom}};
            indicator.borderColor = hairline;
            indicator.borderWidth = 1;
            indicator.radius = 10;
            indicator.paint(*painter, QRectF(tab->rect).adjusted(2, 2, -2, -4));
        }
        return;
    }
    case CE_TabBarTabLabel: {
        auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (!tab) break;
        QStyleOptionTab copy(*tab);
        copy.palette.setColor(QPalette::WindowText, tab->state & State_Selected ? brandBlue : unselectedTab);
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

int TavlemStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0; // the label is moved with the face in drawControl
    case PM_DefaultFrameWidth:
        // QLineEdit passes this width on as the lineWidth of its frame option, where it insets the
        // text and, being above 0, lets PE_PanelLineEdit draw the border.
        if (qobject_cast<const QLineEdit*>(widget)) return 4;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize TavlemStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                    const QWidget* widget) const {
    // The base size comes first and is then enlarged. A height of 30 gives max(33, 40) = 40, while
    // 45 gives 48; the width grows by 8 in both cases.
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    // A list to choose from stands as tall as the fields and buttons beside it:
    // at its own height the theme's font touches its frame.
    if (type == CT_PushButton || type == CT_LineEdit || type == CT_ComboBox)
        s = QSize(s.width() + 8, std::max(s.height() + 3, 40));
    return s;
}

int TavlemStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    switch (hint) {
    // Qt's own dialogs (print, file) were laid out for Latin text: an underlined shortcut letter splits an
    // Arabic word into runs that draw wider than the label measured, and an icon beside right-to-left button
    // text pushes the text out of the button. The shortcuts still work; only the underline and icons go.
    case SH_UnderlineShortcut:
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}
