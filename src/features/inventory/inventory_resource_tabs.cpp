/*
 * Shows wallets and POS machines as live lists of cards. Both tabs are a stack of two pages, a
 * message at index 0 and the cards at index 1; the repository watch calls show(), which makes new
 * cards and picks the page. A wallet card reads its values from the wallet's map, turns limits and
 * usage into remaining amounts with limitOf, and hands them to two gauges. The card builds its
 * content on resize rather than in its constructor, because the arrangement depends on its size.
 */
#include "features/inventory/inventory_resource_tabs.h"

#include "features/inventory/warehouses/warehouse_ui.h"
#include "repositories/resource_repository.h"
#include "services/permission_access.h"
#include "ui/theme/tavlem_theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
const QString kBalances = QStringLiteral("data.balances.view");

QLabel* plainLabel(const QString& text, QWidget* parent) {
    // Plain text keeps names that contain markup characters from being rendered as rich text.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* stateMessage(QWidget* parent) {
    auto* message = plainLabel(QString(), parent);
    message->setObjectName(QStringLiteral("group-message"));
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("color: #777;"));
    return message;
}

// A missing key and a null value both count as 0, so a wallet without a stored limit reads as
// limit 0.
double number(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.isNull() ? 0.0 : value.toDouble();
}

struct Limit {
    double limit;
    double remaining;
    double share;
};
// Limit 6000 with usage 4500 leaves 1500 and a share of 0.25; usage 7000 leaves 0, never a
// negative amount. The inner max keeps the upper bound at 0 or more, since std::clamp is undefined
// when its bounds are reversed. A limit of 0 or less has nothing to divide by and gives share 1, a
// full bar.
Limit limitOf(double limit, double usage) {
    const double remaining = std::clamp(limit - usage, 0.0, std::max(limit, 0.0));
    return {limit, remaining, limit > 0 ? std::clamp(remaining / limit, 0.0, 1.0) : 1.0};
}
} // namespace

WalletLimitProgress::WalletLimitProgress(const QString& label, double limit, double remaining, double share,
                                         const QColor& accent, bool compact, QWidget* parent)
    : QWidget(parent), m_accent(accent), m_builtCompact(compact), m_share(std::clamp(share, 0.0, 1.0)) {
    setObjectName(QStringLiteral("wallet-limit"));
    // Worked back from what remains, so it stops at the limit: usage 7000 of 6000 arrives as
    // remaining 0 and shows 6000 used.
    const double used = std::clamp(limit - remaining, 0.0, std::max(limit, 0.0));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* top = new QHBoxLayout();
    // The icon follows the wording of the label: one containing "اليوم" gets the sun and any other
    // text the calendar, so rewording a label can change its icon.
    auto* icon = plainLabel(label.contains(QStringLiteral("اليوم")) ? QStringLiteral("☀") : QStringLiteral("📅"), this);
    auto* title = plainLabel(label, this);
    auto* left = plainLabel(WarehouseUi::quantityText(remaining), this);
    left->setObjectName(QStringLiteral("limit-remaining"));
    top->addWidget(icon);
    top->addWidget(title, 1);
    top->addWidget(left);
    column->addLayout(top);
    m_track = new QWidget(this);
    column->addWidget(m_track);
    auto* bottom = new QHBoxLayout();
    auto* usedText = plainLabel(QStringLiteral("المستخدم ") + WarehouseUi::quantityText(used), this);
    usedText->setObjectName(QStringLiteral("limit-used"));
    auto* limitText = plainLabel(QStringLiteral("الحد ") + WarehouseUi::quantityText(limit), this);
    limitText->setObjectName(QStringLiteral("limit-max"));
    bottom->addWidget(usedText);
    bottom->addStretch();
    bottom->addWidget(limitText);
    column->addLayout(bottom);
    // The order matters: applyCompact() picks the remaining amount out by index 2.
    m_texts = {icon, title, left, usedText, limitText};
    m_fill = new QVariantAnimation(this);
    m_fill->setDuration(350);
    m_fill->setEasingCurve(QEasingCurve::OutCubic);
    // The animation moves only the drawn share; m_share, which shownShare() returns, holds the
    // final value from the start.
    connect(m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_drawnShare = value.toDouble();
        update();
    });
    // Both ends must be doubles, as QVariantAnimation interpolates only between values of one
    // type; a plain 0 here would be an int.
    m_fill->setStartValue(0.0);
    m_fill->setEndValue(m_share);
    m_fill->start();
    // Needs m_texts and m_track, so it comes after both are set.
    applyCompact();
}

void WalletLimitProgress::applyCompact() {
    // A gauge built compact stays compact at any width; one built full size turns compact below
    // 170 px and back again when it widens.
    const bool compact = m_builtCompact || width() < 170;
    for (QLabel* text : m_texts) text->setFont(TavlemTheme::font(compact ? 10 : 12));
    // Runs after the loop, which has just given this label the ordinary font as well.
    m_texts[2]->setFont(TavlemTheme::font(compact ? 11 : 13, QFont::Bold));
    m_track->setFixedHeight(compact ? 5 : 8);
}

void WalletLimitProgress::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyCompact();
}

// The track widget draws nothing itself and only reserves the room; the bar is painted here on its
// parent, using the track's geometry, which is already in this widget's coordinates.
void WalletLimitProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = m_track->geometry();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe6, 0xec, 0xf5));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The remaining share, anchored at the right (where reading starts).
    const double filled = track.width() * m_drawnShare;
    painter.setBrush(m_accent);
    // With a 200 px track and a share of 0.25 the fill is 50 px wide and starts 150 px in.
    // QRectF's right() is the true edge, x plus width, where QRect's would be one pixel less.
    painter.drawRoundedRect(QRectF(track.right() - filled, track.top(), filled, track.height()), track.height() / 2,
                            track.height() / 2);
}

// Leaves the layout empty; the first resize event calls build(), once the card has a real size.
WalletDisplayCard::WalletDisplayCard(const QVariantMap& wallet, QWidget* parent) : QWidget(parent), m_wallet(wallet) {
    setObjectName(QStringLiteral("wallet-card"));
    setAccessibleName(wallet.value(QStringLiteral("name")).toString());
    new QVBoxLayout(this);
}

void WalletDisplayCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // An empty optional differs from both true and false, so the first resize always builds. Later
    // ones rebuild only when a threshold is crossed: 240 to 300 px wide at a steady height changes
    // nothing, 240 to 225 px does.
    if (m_builtCompact != isCompact() || m_builtWide != (width() >= 230)) build();
}

// Records the two choices it builds for, which resizeEvent() compares with the current size. The
// thresholds differ on purpose of layout: a card 225 px wide and 160 px high is not compact, yet
// stacks its gauges.
void WalletDisplayCard::build() {
    m_builtCompact = isCompact();
    m_builtWide = width() >= 230;
    const bool compact = *m_builtCompact;
    // Deleting the old content also takes its labels and gauges and drops it from the card's
    // layout, so one content widget is left at a time. On the first build the pointer is null and
    // nothing happens.
    delete m_content;
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    layout()->setContentsMargins(compact ? 8 : 14, compact ? 6 : 12, compact ? 8 : 14, compact ? 6 : 12);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 4 : 8);
    auto* header = new QHBoxLayout();
    auto* icon = plainLabel(QStringLiteral("👛"), m_content);
    const QString name = m_wallet.value(QStringLiteral("name")).toString();
    auto* title = plainLabel(name, m_content);
    title->setFont(TavlemTheme::font(compact ? 13 : 15, QFont::Bold));
    // An explicit minimum replaces the one QLabel derives from its text, so a long name cannot
    // force the card wider.
    title->setMinimumWidth(20);
    // Measured with the font set above, so the order counts. A 300 px card gives the name 150 px,
    // and a 60 px one still gives it 40.
    title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, std::max(40, width() / 2)));
    auto* balance = plainLabel(PermissionAccess::money(number(m_wallet, "currentBalance"), kBalances, 0), m_content);
    balance->setObjectName(QStringLiteral("wallet-balance"));
    balance->setFont(TavlemTheme::font(compact ? 14 : 18, QFont::Bold));
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(balance);
    column->addLayout(header);
    if (!compact) {
        auto* divider = new QFrame(m_content);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: #e3e8f0;"));
        column->addWidget(divider);
    }
    const Limit day = limitOf(number(m_wallet, "maxDailyLimit"), number(m_wallet, "dailyUsage"));
    const Limit month = limitOf(number(m_wallet, "maxMonthlyLimit"), number(m_wallet, "monthlyUsage"));
    const bool sideBySide = *m_builtWide;
    // The cast gives both branches a common type; a QHBoxLayout pointer and a QVBoxLayout pointer
    // have none by themselves.
    auto* gauges = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout()) : new QVBoxLayout();
    gauges->setSpacing(compact ? 4 : 12);
    // Gauges side by side follow the card's own compactness; stacked ones are compact whatever the
    // card is, as they share its height.
    gauges->addWidget(new WalletLimitProgress(QStringLiteral("المتبقي اليوم"), day.limit, day.remaining, day.share,
                                              QColor(0x2e, 0x7d, 0x32), sideBySide ? compact : true, m_content));
    gauges->addWidget(new WalletLimitProgress(QStringLiteral("المتبقي الشهر"), month.limit, month.remaining,
                                              month.share, QColor(0x1e, 0x63, 0xd6), sideBySide ? compact : true,
                                              m_content));
    column->addLayout(gauges);
    column->addStretch();
    // A child created after its parent became visible starts hidden, so a rebuild shows the new
    // content at once.
    m_content->show();
}

void WalletDisplayCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xd0, 0xdc, 0xf0));
    painter.setBrush(Qt::white);
    // Drawn one pixel inside the widget so that the outline is not clipped at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
}

PosMachinesTab::PosMachinesTab(std::shared_ptr<POSMachineRepository> repository, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inventory-machines"));
    m_states = new QStackedLayout(this);
    m_message = stateMessage(this);
    m_message->setText(QStringLiteral("…"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget();
    m_list = new QVBoxLayout(canvas);
    m_list->setContentsMargins(10, 10, 10, 70);
    scroll->setWidget(canvas);
    m_states->addWidget(m_message);
    m_states->addWidget(scroll);
    // Comes last because the callback uses the stack, the message and the list built above. The
    // "…" stays up until the first delivery.
    repository->watch(this, [this](const QList<POSMachineModel>& machines) { show(machines); });
}

// Rebuilds the whole list on each delivery. The name hides QWidget::show() for code that holds a
// PosMachinesTab.
void PosMachinesTab::show(const QList<POSMachineModel>& machines) {
    // takeAt() hands the item to the caller, and deleting an item does not delete its widget, so
    // both go. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (machines.isEmpty()) {
        m_message->setText(QStringLiteral("لا توجد ماكينات بعد"));
        m_states->setCurrentIndex(0);
        return;
    }
    for (const POSMachineModel& machine : machines) {
        // Made without a parent; adding it to the list's layout gives it to the canvas, which then
        // owns it.
        auto* card = new QFrame();
        card->setObjectName(QStringLiteral("machine-card"));
        card->setStyleSheet(
            QStringLiteral("#machine-card { background: white; border: 1px solid #d0dcf0; "
                           "border-radius: 12px; }"));
        auto* column = new QVBoxLayout(card);
        auto* name = plainLabel(machine.name, card);
        name->setFont(TavlemTheme::font(15, QFont::Bold));
        auto* balance =
            plainLabel(QStringLiteral("الرصيد: ") + PermissionAccess::money(machine.balance, kBalances, 2), card);
        balance->setObjectName(QStringLiteral("machine-balance"));
        column->addWidget(name);
        column->addWidget(balance);
        m_list->addWidget(card);
    }
    // Takes the spare height so that a few cards stay together at the top.
    m_list->addStretch();
    m_states->setCurrentIndex(1);
}

// The ratio is width over height, so a larger one makes a flatter card. A 380 px cell is 123 px
// high in a wide window and 143 px in a narrow one; a 300 px cell is 111 px. The column count
// matters only below 230 px: a 200 px cell is 105 px high alone in its row and 200 px, a square,
// otherwise, which leaves room for stacked gauges.
int WalletsTab::cellHeight(int cellWidth, int columns, bool wideWindow) {
    double ratio = 1.9;
    if (cellWidth >= 380)
        ratio = wideWindow ? 3.1 : 2.65;
    else if (cellWidth >= 300)
        ratio = 2.7;
    else if (cellWidth >= 230)
        ratio = 2.35;
    else
        ratio = columns == 1 ? 1.9 : 1.0;
    return static_cast<int>(std::lround(cellWidth / ratio));
}

WalletsTab::WalletsTab(std::shared_ptr<WalletRepository> repository, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inventory-wallets"));
    m_states = new QStackedLayout(this);
    m_message = stateMessage(this);
    m_message->setText(QStringLiteral("…"));
    // The row height callback reads the window's width when called, so it follows later resizes.
    // Its 1000 px equals InventoryScreen::kWideFrom; change the two together.
    m_grid = new TavlemCardGrid(
        {.margin = 10,
         .gap = 10,
         .bottomRoom = 80,
         .columns = &WalletsTab::columnsFor,
         .rowHeight = [this](int cellWidth,
                             int columns) { return cellHeight(cellWidth, columns, window()->width() >= 1000); }},
        this);
    m_states->addWidget(m_message);
    m_states->addWidget(m_grid);
    repository->watch(this, [this](const QList<WalletModel>& wallets) { show(wallets); });
}

void WalletsTab::show(const QList<WalletModel>& wallets) {
    if (wallets.isEmpty()) {
        m_grid->setCards({});
        m_message->setText(QStringLiteral("لا توجد محافظ بعد"));
        m_states->setCurrentIndex(0);
        return;
    }
    QList<QWidget*> cards;
    // New cards on each delivery mean new gauges, so their bars fill from zero again after any
    // change to the wallets.
    for (const WalletModel& wallet : wallets) cards << new WalletDisplayCard(wallet.toMap());
    m_grid->setCards(cards);
    m_states->setCurrentIndex(1);
}
