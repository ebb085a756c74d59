/*
 * Builds the widgets that statistics pages are put together from: value cards, the grid that
 * arranges them, text and info panels, a holder for wide tables and titled sections. Cards and
 * grid each ask statisticsNarrow() once, when they are made, so a switch between the wide and
 * narrow form needs new widgets. Within its form the grid follows each resize, recounting its
 * columns from the width and the application's text size. Widgets passed in are reparented, so the
 * new holder owns them.
 */
#include "features/statistics/statistics_cards.h"

#include "ui/theme/tavlem_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
// Numbers the cards so that each has its own object name, such as statistics-card-1. The card's
// style sheet selects by that name and so cannot reach another card.
int g_cardCount = 0;
// The body size the theme gives the application's text.
constexpr double kThemeTextSize = 14.0;
} // namespace

// Measures the top-level window, not the widget, so a small card in a wide window is not narrow. A
// null widget counts as wide.
bool statisticsNarrow(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    return top && top->width() < kStatisticsNarrowWidth;
}

// Judged by the first character of the shown text: "-120" is red, "120" is not. On blue nothing
// turns red.
bool statisticsValueIsRed(const QString& value, bool onBlue) { return !onBlue && value.startsWith(QLatin1Char('-')); }

QLabel* statisticsIconBox(const QString& icon, bool onBlue, int side, QWidget* parent) {
    auto* box = new QLabel(icon, parent);
    // The icon's font is half the side in whole numbers: a side of 40 gives 20, and 33 gives 16.
    box->setFont(TavlemTheme::font(side / 2));
    box->setFixedSize(side, side);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("color: %1; border-radius: 8px; background: %2;")
                           .arg(onBlue ? QStringLiteral("white") : StatisticsColours::blue,
                                onBlue ? QStringLiteral("rgba(255,255,255,40)") : QStringLiteral("#EDF5FF")));
    return box;
}

// How much larger the application's text is than the theme's, kept between 1 and 2: 21 pixels give
// 1.5, 12 give 1 and 42 give 2. QFontInfo reports pixels even for a font set in points, where
// QFont::pixelSize() would return -1.
double statisticsTextFactor() {
    const int size = QFontInfo(QApplication::font()).pixelSize();
    return std::clamp(size / kThemeTextSize, 1.0, 2.0);
}

StatisticsValueCard::StatisticsValueCard(const Spec& spec, QWidget* parent) : QFrame(parent) {
    const QString name = QStringLiteral("statistics-card-%1").arg(++g_cardCount);
    setObjectName(name);
    setProperty("label", spec.label);
    const QString back = spec.highlight ? QStringLiteral("#0D47A1") : QStringLiteral("white");
    const QString ink = spec.highlight ? QStringLiteral("white") : QStringLiteral("#16324F");
    const QString accent = spec.highlight ? QStringLiteral("white")
                           : spec.warning ? QStringLiteral("#B36C17")
                                          : QStringLiteral("#0D47A1");
    // The multi-argument arg() fills all places in one pass. The label rule clears border and
    // background, since QLabel is itself a QFrame inside a bordered card.
    setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid #B8CFEA; border-radius: 12px; }"
                                 "#%1 QLabel { color: %3; border: none; background: transparent; }")
                      .arg(name, back, ink));
    // The form is chosen once, for the window the card is made in: the dashboard rebuilds its cards
    // when the window crosses the narrow width.
    const bool narrow = statisticsNarrow(parent);
    setProperty("narrow", narrow);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    auto* labelRow = new QHBoxLayout;
    auto* label = new QLabel(spec.label, this);
    label->setFont(TavlemTheme::font(narrow ? 12 : 13));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(accent));
    labelRow->addWidget(label, 1);
    // The narrow form marks a card that can be tapped with this chevron; the wide form uses the
    // line of text at the bottom instead.
    if (narrow && spec.onTap) {
        auto* chevron = new QLabel(QStringLiteral("‹"), this);
        chevron->setObjectName(QStringLiteral("statistics-card-chevron"));
        chevron->setFont(TavlemTheme::font(16, QFont::Bold));
        chevron->setStyleSheet(QStringLiteral("color: %1;").arg(accent));
        labelRow->addWidget(chevron);
    }
    column->addLayout(labelRow);
    m_value = new QLabel(spec.value, this);
    m_value->setObjectName(QStringLiteral("statistics-card-value"));
    m_value->setFont(TavlemTheme::font(narrow ? (spec.highlight ? 29 : 25) : 24, QFont::Bold));
    // Keeps the minus sign of "-120" on the left of the digits inside a right-to-left window. It
    // also makes AlignRight mean the right edge, which Qt mirrors for right-to-left widgets.
    m_value->setLayoutDirection(Qt::LeftToRight);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (statisticsValueIsRed(spec.value, spec.highlight))
        m_value->setStyleSheet(QStringLiteral("color: %1;").arg(StatisticsColours::red));
    column->addWidget(m_value);
    if (!spec.explanation.isEmpty()) {
        auto* note = new QLabel(spec.explanation, this);
        note->setWordWrap(true);
        note->setFont(TavlemTheme::font(12));
        column->addWidget(note);
    }
    if (spec.onTap) {
        connect(this, &StatisticsValueCard::tapped, this, spec.onTap);
        setCursor(Qt::PointingHandCursor);
    }
    if (spec.onTap && !narrow) {
        auto* hint = new QLabel(QStringLiteral("عرض التفاصيل ←"), this);
        hint->setFont(TavlemTheme::font(12));
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(accent));
        column->addWidget(hint);
    } else if (!spec.onTap) {
        // A figure without an action is no stop for the pointer or the keyboard.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QString StatisticsValueCard::value() const { return m_value->text(); }

// Only a release inside the card counts as a tap, so a press can be called off by dragging out of
// it.
void StatisticsValueCard::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) emit tapped();
    QFrame::mouseReleaseEvent(event);
}

// Takes over the cards by making itself their parent. The narrow form is fixed here, while the
// column count is worked out again on resize.
StatisticsCardGrid::StatisticsCardGrid(QList<QWidget*> cards, int maxColumns, int minTileWidth, QWidget* parent)
    : QWidget(parent), m_cards(std::move(cards)), m_maxColumns(maxColumns), m_minTileWidth(minTileWidth),
      m_narrow(statisticsNarrow(parent)) {
    for (QWidget* card : m_cards) card->setParent(this);
    place(parent ? parent->width() : 0);
}

// Counts how many tiles fit, with the minimum width scaled by the text factor. A width of 700 with
// tiles of 200 and a factor of 1.5 gives 700 / 300, so 2 columns. A width of 0 gives 1. The inner
// limits avoid a division by zero and keep the clamp's upper bound from falling below its lower
// one.
int StatisticsCardGrid::columnsFor(int width, int maxColumns, int minTileWidth) {
    const double tile = std::max(1.0, minTileWidth * statisticsTextFactor());
    return std::clamp(int(width / tile), 1, std::max(1, maxColumns));
}

void StatisticsCardGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width());
}

void StatisticsCardGrid::place(int width) {
    const int columns = columnsFor(width, m_maxColumns, m_minTileWidth);
    // The layout stretches the cards by itself, so it is rebuilt only when the number of columns
    // changes.
    if (columns == m_columns) return;
    m_columns = columns;
    // Taking the cards out of the widget detaches them from the old layout. That layout must be
    // deleted before a new one is made, because a QWidget accepts only one at a time.
    for (QWidget* card : m_cards) card->setParent(nullptr);
    delete layout();
    for (QWidget* card : m_cards) card->setParent(this);
    if (!m_narrow) {
        // Every card one column wide, a short last row included.
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(12);
        // Fills row by row: with 3 columns, the card at index 4 goes to row 1, column 1.
        for (int i = 0; i < m_cards.size(); ++i) grid->addWidget(m_cards.at(i), i / columns, i % columns);
        for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    } else {
        // Rows share their width equally and take their tallest card's height; a short last row
        // spreads over the whole width.
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        for (int first = 0; first < m_cards.size(); first += columns) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            // The limit stops at the last card: 5 cards in 2 columns give rows of 2, 2 and 1.
            for (int i = first; i < std::min<int>(first + columns, m_cards.size()); ++i)
                row->addWidget(m_cards.at(i), 1);
            rows->addLayout(row);
        }
    }
    // Changing a widget's parent hides it, so each card has to be shown again.
    for (QWidget* card : m_cards) card->show();
}

QLabel* statisticsText(const QString& text, QWidget* parent, int size, QFont::Weight weight) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(size, weight));
    return label;
}

StatisticsInfoPanel::StatisticsInfoPanel(const QString& text, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("statistics-info-panel"));
    auto* outer = new QVBoxLayout(this);
    // Set a little apart from the figures above it.
    outer->setContentsMargins(0, 6, 0, 0);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("statistics-info-box"));
    // Bound to the box's name, so the outer frame, which only adds the gap, stays unpainted.
    box->setStyleSheet(
        QStringLiteral("#statistics-info-box { background: #F3F8FE; border-radius: 8px; }"
                       "#statistics-info-box QLabel { color: #52677E; background: transparent; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    auto* icon = new QLabel(QStringLiteral("ⓘ"), box);
    icon->setFont(TavlemTheme::font(14));
    // Aligned to the top, so the icon stays beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* note = new QLabel(text, box);
    note->setObjectName(QStringLiteral("statistics-info-text"));
    note->setWordWrap(true);
    note->setFont(TavlemTheme::font(12));
    row->addWidget(note, 1);
    outer->addWidget(box);
}

// Takes the table as its child and keeps the horizontal bar in view, so columns beyond the edge
// are noticed.
StatisticsTableViewport::StatisticsTableViewport(QAbstractScrollArea* table, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statistics-details-horizontal-scroll"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    table->setParent(this);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only item views have a scroll mode. Moving by pixels lets a column wider than the view be
    // read in full, where moving by item would jump from column to column.
    if (auto* view = qobject_cast<QAbstractItemView*>(table))
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(table);
}

// Frames a body under a title. The card becomes the body's parent, so deleting the card deletes
// both; body must not be null, while an empty subtitle just leaves its line out.
QFrame* statisticsSection(const QString& title, const QString& subtitle, QWidget* body, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("statistics-section"));
    card->setProperty("title", title);
    // Selecting by name keeps the border off the labels and off frames inside the body, which a
    // plain QFrame rule would also match.
    card->setStyleSheet(QStringLiteral(
        "QFrame#statistics-section { background: white; border: 1px solid #D6E3F3; border-radius: 14px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    auto* heading = new QLabel(title, card);
    heading->setFont(TavlemTheme::font(16, QFont::Bold));
    column->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, card);
        sub->setWordWrap(true);
        sub->setFont(TavlemTheme::font(12));
        sub->setStyleSheet(QStringLiteral("color: #52677E;"));
        column->addWidget(sub);
    }
    body->setParent(card);
    column->addWidget(body);
    return card;
}
