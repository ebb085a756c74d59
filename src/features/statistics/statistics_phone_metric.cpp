/*
 * Builds one headline figure as a tappable card, making its labels once, in the constructor, and
 * arranging them as a single row or as a column. The featured and inline choices are settled
 * before any label exists, because the label helpers read the featured flag for size and colour.
 * The base surface paints the raised card first; a featured card then lays a gradient over that
 * face, beneath its child labels. Nothing here updates a label afterwards, so a changed figure
 * needs a new card.
 */
#include "features/statistics/statistics_phone_metric.h"

#include "features/statistics/statistics_cards.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// A text factor of 1.25 gives exactly 15 and still passes; 1.3 gives 15.6 and does not. The
// constructor asks once, so a later change of the factor leaves an existing card in the form it
// has.
bool StatisticsPhoneMetric::inlineAllowed() { return 12.0 * statisticsTextFactor() <= 15.0; }

StatisticsPhoneMetric::StatisticsPhoneMetric(const Spec& spec, QWidget* parent)
    : TavlemRaisedSurface(parent), m_featured(spec.featured), m_inline(spec.phoneInline && inlineAllowed()) {
    setObjectName(QStringLiteral("statistics-phone-metric"));
    setProperty("label", spec.label);
    setAccessibleName(spec.label);
    setPadding(12);
    setRadius(14);
    if (m_featured) setColor(TavlemColors::argb(0xFF0D47A1));
    setCursor(Qt::PointingHandCursor);
    // An empty function is left unconnected: calling one would throw at the first tap.
    if (spec.onTap) connect(this, &StatisticsPhoneMetric::tapped, this, spec.onTap);
    // A widget holds one layout and each builder installs its own on the card, so exactly one of
    // them may run.
    if (m_inline)
        buildInline(spec);
    else
        buildStacked(spec);
}

QLabel* StatisticsPhoneMetric::text(const QString& content, int size, const QString& color) {
    auto* label = new QLabel(content, this);
    label->setFont(TavlemTheme::font(size));
    // A given colour wins, then white on a featured card, then the ink colour. The background is
    // transparent so that the featured gradient shows through the label.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(!color.isEmpty() ? color
                                  : m_featured     ? QStringLiteral("white")
                                                   : StatisticsColours::ink));
    return label;
}

QLabel* StatisticsPhoneMetric::iconBox(const Spec& spec) {
    QLabel* box = statisticsIconBox(spec.icon, m_featured, m_featured ? 40 : 30, this);
    box->setObjectName(QStringLiteral("statistics-phone-icon"));
    return box;
}

QLabel* StatisticsPhoneMetric::chevron() { return text(QStringLiteral("‹"), 16); }

QLabel* StatisticsPhoneMetric::valueLabel(const Spec& spec) {
    // Featured outranks compact: a card with both flags gets 34, not 21. A value that is not red
    // passes an empty colour, which leaves the choice to text().
    auto* value = text(spec.value,
                       m_featured     ? 34
                       : spec.compact ? 21
                                      : 24,
                       statisticsValueIsRed(spec.value, m_featured) ? StatisticsColours::red : QString());
    value->setObjectName(QStringLiteral("statistics-phone-value"));
    QFont font = value->font();
    font.setWeight(QFont::ExtraBold);
    value->setFont(font);
    // Figures read left to right; a long one is cut rather than wrapped.
    value->setLayoutDirection(Qt::LeftToRight);
    value->setMinimumWidth(0);
    return value;
}

// The row has no place for the help or the change text, so neither appears in this form.
void StatisticsPhoneMetric::buildInline(const Spec& spec) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    row->addWidget(iconBox(spec));
    auto* label = text(spec.label, 13);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    row->addWidget(valueLabel(spec));
    row->addWidget(chevron());
}

void StatisticsPhoneMetric::buildStacked(const Spec& spec) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    if (m_featured) top->addWidget(iconBox(spec));
    auto* label = text(spec.label, m_featured ? 14 : 13);
    label->setWordWrap(true);
    top->addWidget(label, 1);
    // The corner holds one mark at most: the help icon when there is a text for it, otherwise the
    // chevron. A featured card without help gets neither, as its last line ends in an arrow.
    if (!spec.help.isEmpty()) {
        auto* info = text(QStringLiteral("ⓘ"), 15);
        info->setObjectName(QStringLiteral("statistics-phone-help"));
        info->setToolTip(spec.help);
        top->addWidget(info, 0, Qt::AlignTop);
    } else if (!m_featured) {
        top->addWidget(chevron(), 0, Qt::AlignTop);
    }
    column->addLayout(top);
    auto* value = valueLabel(spec);
    value->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter); // the reading start
    column->addWidget(value);
    // A featured card has this line even without a comparison, and keeps it white whichever way
    // the figure moved. The others show it only when there is a text and the card is not compact,
    // coloured by spec.positive.
    if (m_featured) {
        auto* line = text(
            (spec.changeText.isEmpty() ? QStringLiteral("عرض تفاصيل النتيجة") : spec.changeText) + QStringLiteral(" ←"),
            12);
        line->setObjectName(QStringLiteral("statistics-phone-change"));
        column->addWidget(line);
    } else if (!spec.compact && !spec.changeText.isEmpty()) {
        auto* line = text(spec.changeText, 11, spec.positive ? StatisticsColours::green : StatisticsColours::red);
        line->setObjectName(QStringLiteral("statistics-phone-change"));
        column->addWidget(line);
    }
}

void StatisticsPhoneMetric::paintEvent(QPaintEvent* event) {
    TavlemRaisedSurface::paintEvent(event);
    if (!m_featured) return;
    // The leading figure's face: blue from the top reading-start corner to the bottom reading-end one.
    const RaisedLook shown = look();
    // The half pixels keep the antialiased edge inside the widget, and bottomSpace() is left free
    // below the face. In a card 100 by 60 with a bottom space of 4, the face runs from 0.5 to 55.5
    // down and is 99 wide.
    QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - shown.bottomSpace());
    if (shown.pressed) face.translate(0, 2);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QLinearGradient gradient(rtl ? face.topRight() : face.topLeft(), rtl ? face.bottomLeft() : face.bottomRight());
    gradient.setColorAt(0, TavlemColors::argb(0xFF0D47A1));
    gradient.setColorAt(1, TavlemColors::argb(0xFF2467BA));
    QPainterPath path;
    path.addRoundedRect(face, shown.radius, shown.radius);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, gradient);
}
