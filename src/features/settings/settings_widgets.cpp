/*
 * Builds the styled widgets that settings pages are put together from: loading and message views,
 * cards, titles, labelled inputs, a scrolling column, a dimming layer and a spinner frame. The
 * widget builders keep no state; what they create hangs under the parent passed in, so Qt's
 * parent-child ownership frees it. The dimming layer sits outside its parent's layout, and an
 * event filter keeps it at the parent's size.
 */
#include "features/settings/settings_widgets.h"

#include "ui/theme/tavlem_theme.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Keeps the busy layer over the whole of its parent.
class CoverFilter : public QObject {
public:
    // The layer owns the filter, so both go together, and Qt drops a destroyed filter from the
    // widget it watched.
    CoverFilter(QWidget* layer, QWidget* parent) : QObject(layer), m_layer(layer) { parent->installEventFilter(this); }

protected:
    // Returning false lets the parent handle its own resize as usual. The cast holds because the
    // filter is installed on a QWidget only.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) m_layer->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* m_layer;
};

QProgressBar* busyBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts QProgressBar in its busy state, which shows movement
    // instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 6);
    return bar;
}
} // namespace

namespace SettingsWidgets {

QWidget* progressView(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(u"page-loading"_s);
    auto* column = new QVBoxLayout(view);
    column->addWidget(busyBar(view), 0, Qt::AlignCenter);
    return view;
}

QLabel* centredText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(u"page-message"_s);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(15));
    label->setStyleSheet(u"color: #5B6B80;"_s);
    return label;
}

QWidget* busyLayer(QWidget* parent) {
    auto* layer = new QWidget(parent);
    layer->setObjectName(u"busy-layer"_s);
    // A plain QWidget paints a style sheet background only with this attribute set.
    layer->setAttribute(Qt::WA_StyledBackground);
    layer->setStyleSheet(u"#busy-layer { background: rgba(0, 0, 0, 15); }"_s);
    auto* column = new QVBoxLayout(layer);
    column->addWidget(busyBar(layer), 0, Qt::AlignCenter);
    new CoverFilter(layer, parent);
    // The filter reacts to later resizes only, so the first size is set by hand.
    layer->setGeometry(parent->rect());
    layer->hide();
    return layer;
}

QScrollArea* scrollList(QWidget* parent, QVBoxLayout** column, int spacing) {
    auto* scroll = new QScrollArea(parent);
    // Lets the list follow the viewport's width, so word-wrapped labels wrap instead of widening
    // the column.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    *column = new QVBoxLayout(list);
    (*column)->setContentsMargins(16, 16, 16, 16);
    (*column)->setSpacing(spacing);
    scroll->setWidget(list);
    return scroll;
}

QWidget* card(QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(u"settings-card"_s);
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border and background off the card's children.
    card->setStyleSheet(u"#settings-card { background: white; border: 1px solid #D6E2F3; border-radius: 14px; }"_s);
    return card;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TavlemTheme::font(15, QFont::Bold));
    label->setWordWrap(true);
    return label;
}

QLineEdit* field(const QString& label, const QString& hint, QWidget* parent, QBoxLayout* column) {
    // A right-to-left mark first: a caption that starts with a Latin word
    // ("ID الموظف") would otherwise be laid out left to right.
    auto* caption = new QLabel(QChar(0x200F) + label, parent);
    caption->setFont(TavlemTheme::font(13, QFont::Bold));
    column->addWidget(caption);
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint.isEmpty() ? label : hint);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(36);
    column->addWidget(edit);
    return edit;
}

TapCard::TapCard(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

// The release point is relative to this widget, so dragging off the card before letting go cancels
// the tap.
void TapCard::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) emit tapped();
}

void TapCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1 px outline on whole pixels: a card 100 wide is outlined
    // from 0.5 to 99.5.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(path, Qt::white);
    painter.setPen(QColor(0xD6, 0xE2, 0xF3));
    painter.drawPath(path);
}

} // namespace SettingsWidgets

QIcon SettingsWidgets::spinnerIcon(int angle) {
    QPixmap pixmap(36, 36);
    // 36 real pixels at ratio 2 make 18 logical ones. It is set before the painter opens, so the
    // drawing below uses logical coordinates.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xFF1565C0), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise. The minus sign turns the arc
    // clockwise as `angle` grows: 90 starts it at -1440, and the span of 4320 covers three
    // quarters of the circle.
    painter.drawArc(QRectF(2, 2, 14, 14), -angle * 16, 270 * 16);
    return QIcon(pixmap);
}
