/*
 * Builds the shell's top bar in two forms from one set of options: a row for the window's title
 * bar and a blue bar 56 px high for the page. TavlemTopBar makes both at once and hands them to
 * DesktopTitleBarPortal, so each has its own menu button and sync indicator. The Options value
 * dies with the constructor, so the click handlers live on as copies inside lambdas, while the
 * update and sync services are passed on by address. After that, the resize events adapt each form
 * to the width at hand.
 */
#include "app/tavlem_top_bar.h"

#include "app/global_sync_progress_indicator.h"
#include "app/update_indicators.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/theme/tavlem_relief.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/window/desktop_window_controller.h"
#include "ui/window/desktop_window_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
// The click calls onHelp without a check, so callers test it first. It is captured by value
// because the Options behind the reference are gone by the time of a click.
HelpOrbButton* helpButton(const TavlemTopBar::Options& options, qreal size, QWidget* parent) {
    auto* button = new HelpOrbButton(options.helpTooltip, size, parent);
    button->setObjectName(QStringLiteral("home-help-button"));
    QObject::connect(button, &QAbstractButton::clicked, parent, [onHelp = options.onHelp] { onHelp(); });
    return button;
}

// A rounded dark chip with a person glyph and the staff member's name.
class StaffChip : public QWidget {
public:
    // The name is cut before it reaches the label, and the tooltip keeps it whole. The 40 taken
    // off covers the side margins (26 + 10) with 4 to spare: a maxWidth of 100 leaves 60 px for
    // text, 170 leaves 130.
    StaffChip(const QString& name, int maxWidth, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("staff-chip"));
        setToolTip(name);
        setMaximumWidth(maxWidth);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(26, 4, 10, 4);
        auto* label = new QLabel(this);
        // The font is set first, since the metrics below must measure the bold face the name is
        // drawn in.
        label->setFont(TavlemTheme::font(12, QFont::Bold));
        label->setStyleSheet(QStringLiteral("color: white;"));
        label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, maxWidth - 40));
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        TavlemRelief::inset(height() / 2.0, true).paint(painter, QRectF(rect()).adjusted(0, 6, 0, -6));
        painter.setPen(QPen(Qt::white, 1.5));
        // The glyph's centre, 14 px from the leading edge. In a left-to-right chip the shoulders
        // span 8 to 20, clear of the text that starts at 26.
        const qreal x = layoutDirection() == Qt::LeftToRight ? 14 : width() - 14;
        painter.drawEllipse(QPointF(x, height() / 2.0 - 3), 3, 3);
        // Qt counts arc angles in sixteenths of a degree, so this draws the upper half of the
        // ellipse.
        painter.drawArc(QRectF(x - 6, height() / 2.0 + 1, 12, 10), 0, 180 * 16);
    }
};

QLabel* whiteLabel(const QString& text, int pixelSize, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TavlemTheme::font(pixelSize, bold ? QFont::Bold : QFont::Normal));
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

// The raised primary button that opens the settings drawer ("coach.menu" for the help and the keyboard),
// with the update dot while an update is pending.
TavlemRaisedButton* menuButton(int side, int iconSize, const TavlemTopBar::Options& options, QWidget* parent) {
    const std::function<void()>& onMenu = options.onMenu;
    auto* button = new TavlemRaisedButton(QStringLiteral("☰"), parent);
    button->setObjectName(QStringLiteral("coach.menu"));
    PageHelpTarget::attach(button, QStringLiteral("coach.menu"));
    button->setPrimary(true);
    button->setAccessibleName(QStringLiteral("القائمة الرئيسية"));
    button->setFont(TavlemTheme::font(iconSize, QFont::Bold));
    // The size is fixed before the dot is made, because UpdateDot places itself by its host's
    // width as soon as it is constructed.
    button->setFixedSize(side, side);
    if (onMenu) QObject::connect(button, &QAbstractButton::clicked, parent, [onMenu] { onMenu(); });
    // The dot is a child of the button and is deleted with it, so no pointer is kept.
    if (options.updates) new UpdateDot(*options.updates, {QColor(0xFF39D98A), QColor(0xFFFFB547), 1.4, 6}, button);
    return button;
}

// The in-page form, for windows without the desktop frame.
class InPageBar : public QWidget {
public:
    InPageBar(const TavlemTopBar::Options& options, QWidget* parent) : QWidget(parent) {
        setFixedHeight(56);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->addWidget(menuButton(44, 24, options, this));
        auto* shop = whiteLabel(options.shopName, 16, true, this);
        shop->setObjectName(QStringLiteral("top-bar-shop-name"));
        // The stretch of 1 gives the shop name the spare width and pushes the later widgets to the
        // far end.
        row->addWidget(shop, 1);
        if (!options.staffName.isEmpty()) row->addWidget(new StaffChip(options.staffName, 170, this));
        m_sync = new GlobalSyncProgressIndicator(options.sync, 260, this);
        row->addWidget(m_sync);
        if (options.onHelp) row->addWidget(helpButton(options, 38, this));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int screen = window()->width();
        // The room follows the width of the whole window, not of this bar: 640 gives 52, 800 gives
        // 120, and 900 or more gives 260, the value set at construction.
        m_sync->setRoom(screen < 650 ? 52 : screen < 900 ? 120 : 260);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        TavlemRelief::blue(0).paint(painter, rect());
    }

private:
    GlobalSyncProgressIndicator* m_sync;
};
} // namespace

TavlemTitleBarContent::TavlemTitleBarContent(const TavlemTopBar::Options& options, QWidget* parent)
    : QWidget(parent), m_pageTitleText(options.pageTitle) {
    const QString& shopName = options.shopName;
    const QString& staffName = options.staffName;
    // Fixed whatever the application's direction, so the brand stays on the left and the menu
    // button on the right.
    setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(10);

    auto* brand = new QWidget(this);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(8);
    auto* logo = new QLabel(brand);
    logo->setPixmap(QPixmap(QStringLiteral(":/logo/app_icon_1024.png"))
                        .scaled(30, 30, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    brandRow->addWidget(logo);
    m_productTitle = whiteLabel(QStringLiteral("تافليم كاشير"), 13, true, brand);
    brandRow->addWidget(m_productTitle);
    DesktopWindowRegion::mark(brand, QStringLiteral("drag"));
    row->addWidget(brand);

    if (options.onHelp) {
        m_help = helpButton(options, 34, this);
        row->addWidget(m_help);
    }

    // Null when no staff member is named, so resizeEvent tests it before use.
    m_staffChip = staffName.isEmpty() ? nullptr : new StaffChip(staffName, 100, this);
    if (m_staffChip) row->addWidget(m_staffChip);

    m_sync = new GlobalSyncProgressIndicator(options.sync, 120, this);
    row->addWidget(m_sync);

    if (options.updates) {
        m_update = new UpdateTopBarButton(*options.updates, options.onOpenUpdates, this);
        row->addWidget(m_update);
    }

    m_pageTitle = new QLabel(options.pageTitle, this);
    m_pageTitle->setObjectName(QStringLiteral("top-bar-page-title"));
    m_pageTitle->setFont(TavlemTheme::font(12));
    m_pageTitle->setStyleSheet(QStringLiteral("color: #D9E8FF;"));
    m_pageTitle->setAlignment(Qt::AlignCenter);
    m_pageTitle->setMinimumWidth(0);
    // With the Ignored policy the title's text does not count towards the row's width, so a long
    // title cannot push the other parts out. It gets what they leave over, through the stretch
    // below.
    m_pageTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    DesktopWindowRegion::mark(m_pageTitle, QStringLiteral("drag"));
    row->addWidget(m_pageTitle, 1);

    m_shopName = whiteLabel(shopName, 15, true, this);
    m_shopName->setObjectName(QStringLiteral("top-bar-shop-name"));
    m_shopName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DesktopWindowRegion::mark(m_shopName, QStringLiteral("drag"));
    row->addWidget(m_shopName);

    auto* menu = menuButton(38, 21, options, this);
    menu->setToolTip(QStringLiteral("القائمة الرئيسية"));
    row->addWidget(menu);
}

// Each resize sets the parts afresh from the width alone. At 700 the product title and staff chip
// are hidden, the page title is blank, the sync room is 100, the update button shows its icon only
// and the shop name may take 120.
void TavlemTitleBarContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const bool wide = w >= 900;
    m_productTitle->setVisible(wide);
    if (m_help) m_help->setVisible(w >= 440);
    if (m_staffChip) m_staffChip->setVisible(wide);
    // The text is cleared but the label stays visible, so its stretch still fills the middle and
    // holds the shop name and menu at the right end.
    m_pageTitle->setText(wide ? m_pageTitleText : QString());
    m_sync->setRoom(w < 550 ? 0 : wide ? 120 : 100);
    if (m_update) m_update->setShowLabel(w >= 760);
    // The cap does not simply shrink with the width: it rises from 80 to 100 below 440, where the
    // help button is hidden.
    const int shopWidth = wide ? 140 : w >= 650 ? 120 : w >= 440 ? 80 : w >= 270 ? 100 : 40;
    m_shopName->setMaximumWidth(shopWidth);
}

TavlemTopBar::TavlemTopBar(Options options, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tavlem-top-bar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made without a parent and handed to the portal; the pointer is also kept for
    // titleBarContent().
    auto* content = new TavlemTitleBarContent(options);
    auto* portal = new DesktopTitleBarPortal(new InPageBar(options, nullptr), content, this);
    if (options.onMenu) KeyboardMenuAction::attach(this, options.onMenu);
    m_titleBarContent = content;
    layout->addWidget(portal);
}
