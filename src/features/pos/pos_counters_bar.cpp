/*
 * Shows the cash drawer's balance with an audit button, then a divider and a scrollable row of
 * further balances. The figures are pushed in from outside: a drawer update rewrites one box,
 * while a new item list rebuilds the whole row. Resizing the bar switches the audit button between
 * its icon-only and its labelled form.
 */
#include "features/pos/pos_counters_bar.h"

#include "money/money.h"
#include "ui/help/page_help.h"
#include "ui/theme/figure_text.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kBarHeight = 48;
constexpr int kCounterWidth = 120;
const QString kLightRed = QStringLiteral("#EF9A9A");
} // namespace

// The amount label must exist before setAmount, which therefore runs last.
CounterBox::CounterBox(const QString& label, double amount, QWidget* parent)
    : PosReliefPanel(TavlemRelief::inset(8, true), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(0);
    auto* caption = new QLabel(this);
    caption->setFont(TavlemTheme::font(11));
    caption->setStyleSheet(QStringLiteral("color: #BBDEFB;"));
    // The text width is 120 minus the two side margins of 8, so 104 pixels. The font is set first
    // because the cut is measured with it; it is made once, and the tooltip keeps the full label.
    caption->setText(caption->fontMetrics().elidedText(label, Qt::ElideRight, kCounterWidth - 16));
    caption->setToolTip(label);
    m_amount = new QLabel(this);
    m_amount->setFont(TavlemTheme::font(14, QFont::Bold));
    // Keeps the sign and digits in left-to-right order even when the surrounding layout runs right
    // to left.
    m_amount->setLayoutDirection(Qt::LeftToRight);
    m_amount->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    layout->addWidget(m_amount);
    setAmount(amount);
}

// Zero is shown in white like a positive amount; only amounts below zero turn red.
void CounterBox::setAmount(double amount) {
    m_amount->setText(signedFigure(Money::text(amount)));
    m_amount->setStyleSheet(QStringLiteral("color: %1;").arg(amount >= 0 ? QStringLiteral("white") : kLightRed));
}

PosCashAuditButton::PosCashAuditButton(std::function<void()> action, bool compact, QWidget* parent)
    : PosRaisedButton(QString(), parent) {
    setObjectName(QStringLiteral("home.audit"));
    setIcon(GlyphIcons::glyph(QStringLiteral("☑"), TavlemColors::brandBlue, 21));
    setIconSize(QSize(21, 21));
    setToolTip(QStringLiteral("جرد الدرج والمكن والمحافظ"));
    // The compact form has no text, so assistive tools need the name from here.
    setAccessibleName(QStringLiteral("جرد"));
    setPadding(4);
    // Gives 37 pixels, which fits the 40 that the bar's height of 48 leaves between its margins of
    // 4.
    setFixedHeight(32 + 5);
    setCompact(compact);
    // The lambda holds its own copy of the action, and an empty one makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action] {
        if (action) action();
    });
    PageHelpTarget::attach(this, QStringLiteral("home.audit"));
}

// The width is fixed together with the text, so the button takes 40 pixels with the icon alone and
// 74 with its label.
void PosCashAuditButton::setCompact(bool compact) {
    setText(compact ? QString() : QStringLiteral("جرد"));
    setFixedWidth(compact ? 40 : 74);
}

CountersBar::CountersBar(std::function<void()> onAudit, QWidget* parent)
    : PosReliefPanel(TavlemRelief::blue(0), parent) {
    setFixedHeight(kBarHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);

    m_drawerPart = new QWidget(this);
    auto* drawerRow = new QHBoxLayout(m_drawerPart);
    drawerRow->setContentsMargins(0, 0, 0, 0);
    drawerRow->setSpacing(6);
    // Reads 0 until setDrawerBalance delivers a figure.
    m_drawer = new CounterBox(QStringLiteral("درج الكاشير"), 0, m_drawerPart);
    m_drawer->setObjectName(QStringLiteral("home.safe"));
    PageHelpTarget::attach(m_drawer, QStringLiteral("home.safe"));
    m_audit = new PosCashAuditButton(std::move(onAudit), false, m_drawerPart);
    drawerRow->addWidget(m_drawer, 1);
    drawerRow->addWidget(m_audit);
    // Stretch 16 here against 34 for the balances gives the drawer part about 32% of the shared
    // width.
    layout->addWidget(m_drawerPart, 16);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,90);"));
    layout->addWidget(divider);

    m_balancesPart = new QScrollArea(this);
    auto* scroll = static_cast<QScrollArea*>(m_balancesPart);
    scroll->setObjectName(QStringLiteral("home.balances"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the host fill the area when the counters are few and exceed it when they are many: five
    // need 5 × 120 + 4 × 6 = 624 pixels.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* countersHost = new QWidget(scroll);
    m_countersRow = new QHBoxLayout(countersHost);
    m_countersRow->setContentsMargins(0, 0, 0, 0);
    m_countersRow->setSpacing(6);
    // This stretch must stay last, so that it takes the spare width and the counters pack together
    // at the start.
    m_countersRow->addStretch(1);
    scroll->setWidget(countersHost);
    PageHelpTarget::attach(m_balancesPart, QStringLiteral("home.balances"));
    layout->addWidget(m_balancesPart, 34);
}

void CountersBar::setDrawerBalance(double balance) { m_drawer->setAmount(balance); }

void CountersBar::setItems(const QList<SuggestionItem>& machinesThenWallets) {
    // Deleting a widget also takes it out of its layout, which leaves just the stretch in the row.
    qDeleteAll(m_counters);
    m_counters.clear();
    for (const SuggestionItem& item : machinesThenWallets) {
        // An item without a currentBalance value shows 0.
        auto* counter = new CounterBox(item.name, item.data.value(QStringLiteral("currentBalance")).toDouble(),
                                       m_countersRow->parentWidget());
        counter->setFixedWidth(kCounterWidth);
        // The count so far is the index just before the stretch: the first counter goes to 0, the
        // second to 1.
        m_countersRow->insertWidget(m_counters.size(), counter);
        m_counters << counter;
    }
}

void CountersBar::resizeEvent(QResizeEvent* event) {
    PosReliefPanel::resizeEvent(event);
    // Measures the whole window, not the bar: at 599 pixels the label is hidden, at 600 it is
    // shown.
    m_audit->setCompact(window()->width() < 600);
}
