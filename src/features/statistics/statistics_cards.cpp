#include "features/statistics/statistics_cards.h"

#include "ui/theme/tavlem_theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
int g_cardCount = 0;
}

StatisticsValueCard::StatisticsValueCard(const Spec& spec, QWidget* parent) : QFrame(parent) {
    const QString name = QStringLiteral("statistics-card-%1").arg(++g_cardCount);
    setObjectName(name);
    setProperty("label", spec.label);
    const QString back = spec.highlight ? QStringLiteral("#0D47A1") : QStringLiteral("white");
    const QString ink = spec.highlight ? QStringLiteral("white") : QStringLiteral("#16324F");
    const QString accent = spec.highlight ? QStringLiteral("white")
                                          : spec.warning ? QStringLiteral("#B36C17") : QStringLiteral("#0D47A1");
    setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid #B8CFEA; border-radius: 12px; }"
                                 "#%1 QLabel { color: %3; border: none; background: transparent; }")
                      .arg(name, back, ink));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    auto* label = new QLabel(spec.label, this);
    label->setFont(TavlemTheme::font(13));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(accent));
    column->addWidget(label);
    m_value = new QLabel(spec.value, this);
    m_value->setObjectName(QStringLiteral("statistics-card-value"));
    m_value->setFont(TavlemTheme::font(22, QFont::Bold));
    m_value->setLayoutDirection(Qt::LeftToRight);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (spec.value.startsWith(QLatin1Char('-')) && !spec.highlight) m_value->setStyleSheet(QStringLiteral("color: #C53F45;"));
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
        auto* hint = new QLabel(QStringLiteral("عرض التفاصيل ←"), this);
        hint->setFont(TavlemTheme::font(12));
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(accent));
        column->addWidget(hint);
    } else {
        // A figure without an action is no stop for the pointer or the keyboard.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QString StatisticsValueCard::value() const { return m_value->text(); }

void StatisticsValueCard::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) emit tapped();
    QFrame::mouseReleaseEvent(event);
}

StatisticsCardGrid::StatisticsCardGrid(QList<QWidget*> cards, int maxColumns, int minTileWidth, QWidget* parent)
    : QWidget(parent), m_cards(std::move(cards)), m_maxColumns(maxColumns), m_minTileWidth(minTileWidth) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    for (QWidget* card : m_cards) card->setParent(this);
    place(parent ? parent->width() : 0);
}

void StatisticsCardGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width());
}

void StatisticsCardGrid::place(int width) {
    const int columns = std::clamp(width / std::max(1, m_minTileWidth), 1, m_maxColumns);
    if (columns == m_columns) return;
    m_columns = columns;
    auto* grid = static_cast<QGridLayout*>(layout());
    for (QWidget* card : m_cards) grid->removeWidget(card);
    for (int i = 0; i < m_cards.size(); ++i) grid->addWidget(m_cards.at(i), i / columns, i % columns);
    for (int c = 0; c < m_maxColumns; ++c) grid->setColumnStretch(c, c < columns ? 1 : 0);
}

QLabel* statisticsText(const QString& text, QWidget* parent, int size, QFont::Weight weight) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(size, weight));
    return label;
}

QWidget* statisticsInfoPanel(const QString& text, QWidget* parent) {
    auto* panel = new QLabel(QStringLiteral("ⓘ ") + text, parent);
    panel->setWordWrap(true);
    panel->setFont(TavlemTheme::font(12));
    panel->setStyleSheet(QStringLiteral("color: #52677E; background: #F3F8FE; border-radius: 8px; padding: 8px;"));
    return panel;
}

QFrame* statisticsSection(const QString& title, const QString& subtitle, QWidget* body, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("statistics-section"));
    card->setProperty("title", title);
    card->setStyleSheet(QStringLiteral("QFrame#statistics-section { background: white; border: 1px solid #D6E3F3; border-radius: 14px; }"));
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
