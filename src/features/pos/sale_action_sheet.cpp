/*
 * Builds the form that turns one picked item into a cart line, and opens it in a bottom sheet. The
 * opening coroutine gathers the input, loads the wholesale switch for goods and waits for the
 * sheet's result. The constructor builds one of three sections by item type, so the field pointers
 * of the other types stay null and shared code tests them first. Submitting checks permissions,
 * parses the fields and finishes the sheet with a SaleActionResult. Price tier, wallet action and
 * the shown purchase cost each change through one method, which also updates the buttons or labels
 * that show them.
 */
#include "features/pos/sale_action_sheet.h"

#include "features/pos/pos_help_steps.h"

#include "money/decimal_input.h"
#include "money/money.h"
#include "services/permission_access.h"
#include "services/product_pricing_preference.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// Declares the result to Qt's meta-type system for its trip through a QVariant: submit wraps it
// and showSaleActionBottomSheet unwraps it.
Q_DECLARE_METATYPE(SaleActionResult)

namespace {

// These strings serve both as the sheet's type and as the category written on the line. PosState
// compares the category with "pos" and "wallets", so another spelling here would change the cart's
// totals.
const QString kGoods = QStringLiteral("goods");
const QString kPos = QStringLiteral("pos");
const QString kWallets = QStringLiteral("wallets");
const QString kNumbersError = QStringLiteral("خطأ في البيانات: يرجى التأكد من الأرقام");
// Side of the square in which a held pointer keeps the purchase cost shown; eventFilter compares
// positions relative to the eye with it.
constexpr int kEyeSize = 48;
const QColor kGreen = TavlemColors::argb(0xFF2E7D32);
const QColor kOrange = TavlemColors::argb(0xFFEF6C00);
const QColor kBlue = TavlemColors::argb(0xFF1565C0);
const QColor kGrey = TavlemColors::argb(0xFF757575);

// The small pictures of the sheet, drawn so that they need no icon font.
enum class Glyph { Money, ArrowDown, ArrowUp, Day, Calendar };

// Coordinates below lie in a 40 x 40 square, which callers scale down to 18 x 18 where they need a
// smaller picture.
QIcon drawnIcon(Glyph glyph, const QColor& color) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Money:
        p.drawRoundedRect(QRectF(4, 10, 32, 20), 3, 3);
        p.drawEllipse(QPointF(20, 20), 5, 5);
        break;
    case Glyph::ArrowDown:
    case Glyph::ArrowUp: {
        QPainterPath path;
        path.moveTo(20, 6);
        path.lineTo(20, 34);
        path.moveTo(9, 23);
        path.lineTo(20, 34);
        path.lineTo(31, 23);
        // Mirrors the down arrow vertically: y becomes 40 - y, so the tip at (20, 34) lands at
        // (20, 6) and one path serves both directions.
        if (glyph == Glyph::ArrowUp) path = QTransform(1, 0, 0, -1, 0, 40).map(path);
        p.drawPath(path);
        break;
    }
    case Glyph::Day:
        p.drawEllipse(QPointF(20, 20), 7, 7);
        // Eight rays, 45 degrees apart, run from radius 11 to radius 16 and so stay clear of the
        // circle of radius 7.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(20 + 11 * std::cos(a), 20 + 11 * std::sin(a)),
                       QPointF(20 + 16 * std::cos(a), 20 + 16 * std::sin(a)));
        }
        break;
    case Glyph::Calendar:
        p.drawRoundedRect(QRectF(6, 9, 28, 25), 3, 3);
        p.drawLine(QPointF(6, 16), QPointF(34, 16));
        p.drawLine(QPointF(13, 5), QPointF(13, 11));
        p.drawLine(QPointF(27, 5), QPointF(27, 11));
        break;
    }
    return QIcon(pixmap);
}

// All number fields of the sheet are made here, so each gets the same number and manual-entry
// helpers. The text stays a plain string until submit parses it.
QLineEdit* decimalField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setAlignment(Qt::AlignCenter);
    NumberField::attach(field);
    field->setMinimumHeight(40);
    ManualEntryOwner::attach(field);
    return field;
}

// A field under its caption; the column carries the field's target id.
QWidget* captioned(QWidget* parent, const QString& caption, QWidget* body, const QString& targetId) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(caption, column);
    label->setBuddy(body);
    layout->addWidget(label);
    layout->addWidget(body);
    body->setAccessibleName(caption);
    PageHelpTarget::attach(column, targetId);
    return column;
}

// One segment of a two-choice selector: filled while chosen.
TavlemRaisedButton* segment(const QString& text, QWidget* parent) {
    auto* button = new TavlemRaisedButton(text, parent);
    button->setMinimumHeight(42);
    button->setFont(TavlemTheme::font(14, QFont::Bold));
    return button;
}

// Tells the choice by look and by accessible description together, so it does not rest on colour
// alone. The description is cleared on the button that is not chosen.
void markChosen(TavlemRaisedButton* button, bool chosen) {
    button->setPrimary(chosen);
    button->setAccessibleDescription(chosen ? QStringLiteral("محدد") : QString());
}

// Used and remaining amounts of one wallet limit.
struct LimitUse {
    double used = 0;
    double remaining = 0;
    double fill = 0; // share of the limit still open, 0..1
};

// With a limit, usage is held within 0..limit: limit 1000 and usage 250 give used 250, remaining
// 750 and fill 0.75, while usage 1200 gives used 1000, remaining 0 and fill 0. A missing or zero
// limit still reports the usage but leaves remaining and fill at 0, which also avoids dividing by
// zero. Negative usage counts as 0.
LimitUse limitUse(std::optional<double> limit, std::optional<double> usage) {
    const double l = limit.value_or(0);
    const double u = usage.value_or(0);
    LimitUse use;
    use.used = l > 0 ? std::clamp(u, 0.0, l) : std::max(u, 0.0);
    use.remaining = l > 0 ? std::clamp(l - use.used, 0.0, l) : 0.0;
    use.fill = l > 0 ? std::clamp(use.remaining / l, 0.0, 1.0) : 0.0;
    return use;
}

// One wallet limit: its title, a bar filled to the share still open, and the used and remaining amounts.
QWidget* limitTile(QWidget* parent, const QString& title, const QColor& color, Glyph glyph, std::optional<double> limit,
                   std::optional<double> usage) {
    const LimitUse use = limitUse(limit, usage);
    auto* tile = new QFrame(parent);
    // The style rule selects by this name, so the border and background reach the tile alone. A
    // rule for QFrame would also match the labels inside, since QLabel derives from QFrame.
    tile->setObjectName(QStringLiteral("limitTile"));
    tile->setStyleSheet(QStringLiteral("#limitTile { border: 1px solid %1; border-radius: 10px; background: %2; }")
                            .arg(color.name(), TavlemColors::blend(color, Qt::white, 0.92).name()));
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    auto* titleRow = new QHBoxLayout();
    auto* icon = new QLabel(tile);
    icon->setPixmap(drawnIcon(glyph, color).pixmap(18, 18));
    auto* titleLabel = new QLabel(title, tile);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setFont(TavlemTheme::font(14, QFont::Bold));
    titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    titleRow->addWidget(icon);
    titleRow->addWidget(titleLabel, 1);
    layout->addLayout(titleRow);
    auto* bar = new QProgressBar(tile);
    bar->setObjectName(QStringLiteral("bar"));
    // The bar takes whole numbers, so the share is given in thousandths: a fill of 0.75 becomes
    // 750.
    bar->setRange(0, 1000);
    bar->setValue(int(std::lround(use.fill * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 4px; background: %1; }"
                                      "QProgressBar::chunk { border-radius: 4px; background: %2; }")
                           .arg(TavlemColors::blend(color, Qt::white, 0.75).name(), color.name()));
    layout->addWidget(bar);
    auto* texts = new QHBoxLayout();
    auto* used = new QLabel(QStringLiteral("المستخدم ") + Money::text(use.used), tile);
    used->setObjectName(QStringLiteral("used"));
    auto* remaining = new QLabel(QStringLiteral("المتبقي ") + Money::text(use.remaining), tile);
    remaining->setObjectName(QStringLiteral("remaining"));
    texts->addWidget(used);
    texts->addStretch(1);
    texts->addWidget(remaining);
    layout->addLayout(texts);
    return tile;
}
} // namespace

// The input is moved into m_input, so the body must read the member and not the emptied parameter.
// The section has to be built before the event filters are installed and the example values
// written, because both use the pointers that the build methods set.
SaleActionSheet::SaleActionSheet(TavlemBottomSheet* sheet, SaleActionInput input)
    : m_sheet(sheet), m_input(std::move(input)) {
    setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 12);
    layout->setSpacing(8);

    m_heading = new QLabel(m_input.name, this);
    m_heading->setFont(TavlemTheme::font(18, QFont::Bold));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    layout->addWidget(m_heading);

    // A type other than goods and pos is treated as a wallet, here, in the choice of section below
    // and in submit.
    const QString balanceLabel = m_input.type == kGoods ? QStringLiteral("المخزون")
                                 : m_input.type == kPos ? QStringLiteral("رصيد الماكينة الحالي")
                                                        : QStringLiteral("رصيد المحفظة الحالي");
    m_balance = new QLabel(balanceLabel + QStringLiteral(" : ") + Money::text(m_input.available), this);
    m_balance->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.name()));
    PageHelpTarget::attach(m_balance, QStringLiteral("sale.balance"));
    layout->addWidget(m_balance);

    auto* section = new QWidget(this);
    if (m_input.type == kGoods)
        buildGoods(section);
    else if (m_input.type == kPos)
        buildPos(section);
    else
        buildWallets(section);
    layout->addWidget(section);

    layout->addStretch(1);
    // The add button stays pinned below the fields, also when the cost row makes them taller.
    m_submit = new TavlemRaisedButton(QStringLiteral("إضافة للسلة"), this);
    m_submit->setPrimary(true);
    m_submit->setFixedHeight(48);
    PageHelpTarget::attach(m_submit, QStringLiteral("sale.submit"));
    // The pinned row belongs to the sheet, so the button goes into that row and not into this
    // form's own layout.
    sheet->pinActions(QBoxLayout::TopToBottom, QMargins(20, 4, 20, 12))->addWidget(m_submit);
    connect(m_submit, &QAbstractButton::clicked, this, &SaleActionSheet::submit);

    // Enter on a button presses it, the add button included. Enter in a field
    // adds nothing, so a scanner's trailing Enter cannot add a line unasked.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(m_retail), static_cast<QAbstractButton*>(m_wholesale),
          static_cast<QAbstractButton*>(m_deposit), static_cast<QAbstractButton*>(m_withdrawal),
          static_cast<QAbstractButton*>(m_submit)})
        if (button) button->installEventFilter(this);

    // When another window takes over during a hold, the release may never reach the eye. Hiding on
    // each state other than active keeps the cost from staying on screen.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) hidePurchaseCost();
    });

    // Each pointer is tested because a form has just the fields of its own type. Goods show
    // quantity 2, a machine cash 50 against 45 sent, and a wallet 100 in both fields.
    if (m_input.options.educationalPreview) {
        if (m_quantity) m_quantity->setText(QStringLiteral("2"));
        if (m_cash) m_cash->setText(m_input.type == kPos ? QStringLiteral("50") : QStringLiteral("100"));
        if (m_amount) m_amount->setText(m_input.type == kPos ? QStringLiteral("45") : QStringLiteral("100"));
    }
}

void SaleActionSheet::buildGoods(QWidget* section) {
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_eye = new TavlemEyeButton(false, QStringLiteral("اضغط باستمرار لعرض سعر الشراء جملة"), section);
    m_eye->setMouseTracking(true);
    // The pointer's side of the hold is read in eventFilter, which passes these events on, so the
    // eye still handles them itself.
    m_eye->installEventFilter(this);
    // Enter held on the eye shows the cost, like a held press.
    KeyboardHoldAction::attach(m_eye, [this](bool held) {
        // The keyboard path leaves m_costHeld alone, since that flag stands for the pointer.
        // Letting go takes the same way out as the pointer does, and showing needs the cost
        // permission at the moment of the press.
        if (!held)
            hidePurchaseCost();
        else if (isVisible() && PermissionAccess::can(QStringLiteral("data.cost.view")))
            setPurchaseCostShown(true);
    });
    PageHelpTarget::attach(m_eye, QStringLiteral("sale.cost"));

    m_pricingHeader = new QWidget(section);
    auto* header = new QHBoxLayout(m_pricingHeader);
    header->setContentsMargins(0, 0, 0, 0);
    m_tierSelector = new QWidget(m_pricingHeader);
    auto* tiers = new QHBoxLayout(m_tierSelector);
    tiers->setContentsMargins(0, 0, 0, 0);
    tiers->setSpacing(6);
    m_retail = segment(QStringLiteral("قطاعي"), m_tierSelector);
    m_wholesale = segment(QStringLiteral("جملة"), m_tierSelector);
    tiers->addWidget(m_retail);
    tiers->addWidget(m_wholesale);
    PageHelpTarget::attach(m_tierSelector, QStringLiteral("sale.pricing"));
    connect(m_retail, &QAbstractButton::clicked, this, [this] { selectTier(false); });
    connect(m_wholesale, &QAbstractButton::clicked, this, [this] { selectTier(true); });
    m_costLabel =
        new QLabel(QStringLiteral("سعر الشراء جملة: ") + Money::currencyText(m_input.priceBuy), m_pricingHeader);
    m_costLabel->setFont(TavlemTheme::font(15, QFont::Bold));
    m_costLabel->setAlignment(Qt::AlignCenter);
    m_costLabel->setWordWrap(true);
    // Caps the wrapped cost at two lines of text plus 4 pixels, so a long amount cannot push the
    // fields far down.
    m_costLabel->setMaximumHeight(QFontMetrics(m_costLabel->font()).lineSpacing() * 2 + 4);
    header->addWidget(m_tierSelector, 1);
    header->addWidget(m_costLabel, 1);
    layout->addWidget(m_pricingHeader);

    auto* fields = new QHBoxLayout();
    fields->setSpacing(10);
    m_price = decimalField(section);
    if (wholesaleAvailable()) m_price->addAction(drawnIcon(Glyph::Money, kGreen), QLineEdit::LeadingPosition);
    auto* priceColumn = captioned(section, QStringLiteral("سعر البيع"), m_price, QStringLiteral("sale.price"));
    // The eye must stay reachable while the cost is hidden. With a tier choice the header is
    // visible all the time and can hold it. Without one the header appears only while the cost is
    // shown, so an eye placed there could never be pressed; it sits beside the price field
    // instead.
    if (wholesaleAvailable()) {
        header->addWidget(m_eye, 0, Qt::AlignVCenter);
        fields->addWidget(priceColumn, 1);
    } else {
        auto* priceRow = new QWidget(section);
        auto* row = new QHBoxLayout(priceRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(priceColumn, 1);
        row->addWidget(m_eye, 0, Qt::AlignBottom);
        fields->addWidget(priceRow, 1);
    }
    // Read-only stops typing but not setText, so choosing a tier still rewrites the price for a
    // user without this permission. The same permission is checked again in submit.
    if (!PermissionAccess::can(QStringLiteral("sale.price.edit"))) m_price->setReadOnly(true);
    m_quantity = decimalField(section);
    m_quantity->setText(QStringLiteral("1"));
    fields->addWidget(captioned(section, QStringLiteral("الكمية"), m_quantity, QStringLiteral("sale.quantity")), 1);
    layout->addLayout(fields);

    // These come last because writePrice needs the price field, and refreshPricingHeader touches
    // the header, the cost label, both tier buttons and the eye. The form opens on the retail
    // price, in step with m_wholesaleSelected being false.
    writePrice(m_input.priceSell);
    refreshPricingHeader();
}

// In submit the cash becomes the line's selling price and the balance sent becomes its quantity,
// so the two fields must not change places.
void SaleActionSheet::buildPos(QWidget* section) {
    auto* layout = new QHBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_cash = decimalField(section);
    m_amount = decimalField(section);
    layout->addWidget(captioned(section, QStringLiteral("المبلغ النقدي (كاش)"), m_cash, QStringLiteral("sale.cash")),
                      1);
    layout->addWidget(captioned(section, QStringLiteral("الرصيد المرسل"), m_amount, QStringLiteral("sale.amount")), 1);
}

// The limit tiles are worked out once from the input and do not follow the amounts typed below
// them.
void SaleActionSheet::buildWallets(QWidget* section) {
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* limits = new QWidget(section);
    auto* limitsRow = new QHBoxLayout(limits);
    limitsRow->setContentsMargins(0, 0, 0, 0);
    limitsRow->setSpacing(10);
    m_dailyTile = limitTile(limits, QStringLiteral("المتبقي اليوم"), kGreen, Glyph::Day,
                            m_input.options.walletMaxDailyLimit, m_input.options.walletDailyUsage);
    m_monthlyTile = limitTile(limits, QStringLiteral("المتبقي الشهر"), kBlue, Glyph::Calendar,
                              m_input.options.walletMaxMonthlyLimit, m_input.options.walletMonthlyUsage);
    limitsRow->addWidget(m_dailyTile, 1);
    limitsRow->addWidget(m_monthlyTile, 1);
    PageHelpTarget::attach(limits, QStringLiteral("sale.limits"));
    layout->addWidget(limits);

    auto* fields = new QHBoxLayout();
    fields->setSpacing(10);
    m_cash = decimalField(section);
    m_amount = decimalField(section);
    fields->addWidget(captioned(section, QStringLiteral("المبلغ النقدي"), m_cash, QStringLiteral("sale.cash")), 1);
    fields->addWidget(captioned(section, QStringLiteral("قيمة الرصيد"), m_amount, QStringLiteral("sale.amount")), 1);
    layout->addLayout(fields);

    auto* actions = new QWidget(section);
    auto* actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(10);
    // Puts the button and its caption in a column and adds that to the row, but returns the
    // button, since that is what gets connected and marked. It captures locals by reference and so
    // must not outlive this method.
    const auto option = [&](const QString& text, const QString& subLabel, Glyph glyph, const QColor& color) {
        auto* column = new QWidget(actions);
        auto* columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        columnLayout->setSpacing(2);
        auto* button = segment(text, column);
        button->setIcon(drawnIcon(glyph, color));
        button->setIconSize(QSize(18, 18));
        button->setAccessibleDescription(subLabel);
        auto* sub = new QLabel(subLabel, column);
        sub->setAlignment(Qt::AlignCenter);
        sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kGrey.name()));
        columnLayout->addWidget(button);
        columnLayout->addWidget(sub);
        actionsRow->addWidget(column, 1);
        return button;
    };
    m_deposit = option(QStringLiteral("إيداع كاش"), QStringLiteral("إيداع لمحفظة العميل"), Glyph::ArrowDown, kGreen);
    m_withdrawal = option(QStringLiteral("سحب كاش"), QStringLiteral("سحب من محفظة العميل"), Glyph::ArrowUp, kOrange);
    PageHelpTarget::attach(actions, QStringLiteral("sale.walletAction"));
    layout->addWidget(actions);
    connect(m_deposit, &QAbstractButton::clicked, this, [this] { setWalletAction(kDeposit); });
    connect(m_withdrawal, &QAbstractButton::clicked, this, [this] { setWalletAction(kWithdrawal); });
    // Marks the starting choice, deposit. It has to follow the creation of both buttons, because
    // setWalletAction gives up when there is no deposit button.
    setWalletAction(m_walletAction);
}

// Needs both the shop's switch, fixed when the sheet opens, and the user's permission, which is
// asked afresh on each call.
bool SaleActionSheet::wholesaleAvailable() const {
    return m_input.wholesaleEnabled && PermissionAccess::can(QStringLiteral("sale.wholesale"));
}

// A product without a wholesale price falls back to the retail price: the tier can still be chosen
// and is recorded as wholesale, but the price does not move. A recorded wholesale price of 0 is
// not missing and is used as it is.
double SaleActionSheet::referencePrice(bool wholesale) const {
    return wholesale ? m_input.options.defaultPriceWholesale.value_or(m_input.priceSell) : m_input.priceSell;
}

// Keeps the exact price beside its text, so submit can tell an untouched field from an edited one.
// A price of 3.456 shows fewer decimals, yet an untouched field still sells at 3.456. Setting the
// field's text by another route would lose this.
void SaleActionSheet::writePrice(double price) {
    m_writtenPrice = price;
    m_writtenPriceText = Money::text(price);
    m_price->setText(m_writtenPriceText);
}

// A price typed by hand is overwritten, even when the tier already chosen is picked again. Forms
// without a price field ignore the call.
void SaleActionSheet::selectTier(bool wholesale) {
    if (!m_price) return;
    m_wholesaleSelected = wholesale;
    writePrice(referencePrice(wholesale));
    refreshPricingHeader();
}

// Text other than the withdrawal constant becomes a deposit, so m_walletAction holds one of the
// two constants; submit relies on this when it picks the signs. Forms without the wallet buttons
// ignore the call.
void SaleActionSheet::setWalletAction(const QString& action) {
    if (!m_deposit) return;
    m_walletAction = action == kWithdrawal ? kWithdrawal : kDeposit;
    markChosen(m_deposit, m_walletAction == kDeposit);
    markChosen(m_withdrawal, m_walletAction == kWithdrawal);
}

// The cost label and the tier choice take turns in the same place: showing one hides the other.
// The selector's own test asks for the permission alone, but the shop's switch still counts,
// because the header around it is hidden when wholesale is not available and no cost is shown.
void SaleActionSheet::refreshPricingHeader() {
    if (!m_pricingHeader) return;
    const bool available = wholesaleAvailable();
    m_pricingHeader->setVisible(available || m_showPurchaseCost);
    m_costLabel->setVisible(m_showPurchaseCost);
    m_tierSelector->setVisible(!m_showPurchaseCost && PermissionAccess::can(QStringLiteral("sale.wholesale")));
    markChosen(m_retail, !m_wholesaleSelected);
    markChosen(m_wholesale, m_wholesaleSelected);
    m_eye->setGuardedVisible(m_showPurchaseCost);
}

void SaleActionSheet::setPurchaseCostShown(bool shown) {
    if (m_showPurchaseCost == shown) return;
    m_showPurchaseCost = shown;
    refreshPricingHeader();
}

// Release, leaving the eye, hiding, dragging outside, a deactivated application, the end of a held
// Enter and the start of the tour all come here. The hold flag is cleared first, so later moves or
// the release of the same press do nothing.
void SaleActionSheet::hidePurchaseCost() {
    m_costHeld = false;
    if (m_showPurchaseCost && isVisible()) setPurchaseCostShown(false);
}

// Watches two kinds of object: the eye, whose events are observed and passed on, and the action
// buttons, for which Enter becomes a click. The eye's branch returns in each case, so the cast to
// QAbstractButton further down meets only the buttons registered in the constructor. Watching
// another kind of widget would break that cast.
bool SaleActionSheet::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_eye) {
        // The purchase cost shows only while the eye is held by the pointer (by Enter: the keyboard host).
        switch (type) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Without the cost permission the hold flag stays unset, so the moves and the release
            // that follow have nothing to undo.
            if (mouse->button() == Qt::LeftButton && !m_costHeld &&
                PermissionAccess::can(QStringLiteral("data.cost.view"))) {
                m_costHeld = true;
                setPurchaseCostShown(true);
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (m_costHeld && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) hidePurchaseCost();
            return false;
        case QEvent::Leave:
        case QEvent::Hide:
            hidePurchaseCost();
            return false;
        case QEvent::MouseMove: {
            const QPointF at = static_cast<QMouseEvent*>(event)->position();
            // The pressed widget keeps receiving moves after the pointer has left it, so the
            // bounds are tested here instead of waiting for Leave. The edge counts as inside: x =
            // 48 keeps the cost shown, x = 49 hides it.
            if (m_costHeld && (at.x() < 0 || at.y() < 0 || at.x() > kEyeSize || at.y() > kEyeSize)) hidePurchaseCost();
            return false;
        }
        default:
            return false;
        }
    }
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only the first press of a held Enter clicks; the repeats are passed on, so holding the
        // key on the add button cannot submit again and again.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            static_cast<QAbstractButton*>(watched)->click();
            // The press is consumed, so the button or its parents do not act on it a second time.
            return true;
        }
    }
    return false;
}

// Fills what the three kinds of line have in common. The count is the stock or balance the sheet
// was opened with, not reduced by this sale.
ProductModel SaleActionSheet::lineProduct(const QString& category, double priceBuy, double priceSell,
                                          std::optional<double> priceWholesale) const {
    ProductModel product;
    product.userId = m_input.options.userId;
    product.name = m_input.name;
    product.categoryName = category;
    product.priceBuy = priceBuy;
    product.priceSell = priceSell;
    product.priceWholesale = priceWholesale;
    product.count = m_input.available;
    product.barcode = m_input.options.barcode;
    return product;
}

// The signal can arrive many times in one tour, so the choice is saved only while nothing is saved
// yet; otherwise a step's own choice would replace the user's. A user on withdrawal who is shown
// the deposit step gets withdrawal back at the end. Clearing the saved value readies it for the
// next tour.
void SaleActionSheet::followHelp(PageHelpController* help) {
    connect(help, &PageHelpController::changed, this, [this, help] {
        if (help->active()) {
            if (m_walletActionBeforeHelp.isEmpty()) m_walletActionBeforeHelp = m_walletAction;
            hidePurchaseCost();
        } else if (!m_walletActionBeforeHelp.isEmpty()) {
            setWalletAction(m_walletActionBeforeHelp);
            m_walletActionBeforeHelp.clear();
        }
    });
}

void SaleActionSheet::showHelpStep(const PageHelpStep& step) {
    if (m_input.type != kWallets || step.section.isEmpty()) return;
    // The section is matched by its displayed title, written with a space, and not by kWithdrawal,
    // which has an underscore. Any other section shows the deposit, and a step without a section
    // leaves the choice as it is.
    setWalletAction(step.section == QStringLiteral("سحب كاش") ? kWithdrawal : kDeposit);
}

// Permission for the kind of line comes first, then the block for help previews, and only then are
// the fields read. Each refusal returns before finish is called, so the typed values stay in the
// form.
void SaleActionSheet::submit() {
    const bool goods = m_input.type == kGoods;
    const QString lineKey =
        PermissionAccess::linePermission(m_input.type, goods ? QStringLiteral("بيع_بضاعة") : QString());
    if (!PermissionAccess::check(lineKey)) return;
    if (inventoryHelpBlocked(this, m_input.options.educationalPreview)) return;

    // Refuses a missing value as well as NaN and infinity. The range tests below could not catch
    // NaN, since a comparison such as NaN <= 0 is false.
    const auto finite = [](std::optional<double> value) { return value && std::isfinite(*value); };
    SaleActionResult result;
    if (goods) {
        const QString priceText = m_price->text().trimmed();
        // The price the sheet wrote stands for its exact value, not its two-decimal text.
        const std::optional<double> price =
            priceText == m_writtenPriceText ? std::optional<double>(m_writtenPrice) : DecimalInput::parse(priceText);
        if (!finite(price)) return TopBarNotice::of(this).showError(kNumbersError);
        // The price is compared with that of the chosen tier, so selling at the wholesale price is
        // not an edit. With a tier price of 20, typing 20 needs no extra permission, while typing
        // 18 does.
        if (!Money::nearlyEqual(*price, referencePrice(m_wholesaleSelected)) &&
            !PermissionAccess::check(QStringLiteral("sale.price.edit")))
            return;
        const std::optional<double> quantity = DecimalInput::parse(m_quantity->text());
        // A price of 0 is accepted, so goods can be given away, but the quantity must be above 0.
        if (*price < 0 || !finite(quantity) || *quantity <= 0) return TopBarNotice::of(this).showError(kNumbersError);
        // The price charged goes in as the selling price whichever tier was chosen; the product's
        // wholesale price travels beside it unchanged.
        result.product = lineProduct(kGoods, m_input.priceBuy, *price, m_input.options.defaultPriceWholesale);
        result.quantity = *quantity;
        result.actionType = QStringLiteral("بيع_بضاعة");
        result.pricingTier = m_wholesaleSelected ? QStringLiteral("wholesale") : QStringLiteral("retail");
    } else if (m_input.type == kPos) {
        const std::optional<double> cash = DecimalInput::parse(m_cash->text());
        const std::optional<double> amount = DecimalInput::parse(m_amount->text());
        if (!finite(cash) || !finite(amount) || *amount <= 0) return TopBarNotice::of(this).showError(kNumbersError);
        // A unit cost of 1 makes price times quantity equal the balance sent. With cash 50 and
        // amount 45, PosState counts 1 x 45 = 45 as cost and 50 as the selling value, a difference
        // of 5.
        result.product = lineProduct(kPos, 1, *cash, std::nullopt);
        result.quantity = *amount;
        result.actionType = QStringLiteral("شحن_رصيد");
    } else {
        const std::optional<double> cash = DecimalInput::parse(m_cash->text());
        const std::optional<double> amount = DecimalInput::parse(m_amount->text());
        if (!finite(cash) || !finite(amount) || *cash <= 0 || *amount <= 0)
            return TopBarNotice::of(this).showError(kNumbersError);
        // A deposit carries positive prices and a negative quantity; a withdrawal the reverse.
        const double sign = m_walletAction == kDeposit ? 1 : -1;
        // Cash 110 and amount 100 give a deposit with buy price 100, sell price 110 and quantity
        // -100, and a withdrawal with -100, -110 and 100. PosState adds the signed selling price
        // but takes the quantity without its sign, so both count 100 as cost.
        result.product = lineProduct(kWallets, sign * *amount, sign * *cash, std::nullopt);
        result.quantity = -sign * *amount;
        result.actionType = m_walletAction;
    }
    // Reached only after the checks of the line's type have passed; the waiting
    // showSaleActionBottomSheet receives this value.
    m_sheet->finish(QVariant::fromValue(result));
}

// Strings and options are taken by value because the coroutine can outlive the caller's
// temporaries while it is suspended. The page is a plain pointer, so a QPointer watches it from
// the start.
QCoro::Task<std::optional<SaleActionResult>> showSaleActionBottomSheet(QWidget* context, QString type, QString name,
                                                                       double available, double priceBuy,
                                                                       double priceSell, SaleActionOptions options) {
    QPointer<QWidget> page(context);
    SaleActionInput input{type, name, available, priceBuy, priceSell, options, false};
    // A preview counts wholesale as on without loading the shop's setting. Machines and wallets
    // skip both branches and keep it off, so they do not wait here.
    if (type == kGoods && options.educationalPreview) {
        input.wholesaleEnabled = true;
    } else if (type == kGoods) {
        const bool enabled = co_await ProductPricingPreference::load();
        input.wholesaleEnabled = enabled;
    }
    // The page may have been destroyed or hidden during the wait above. QPointer turns null on
    // destruction, so it is tested before the page is used.
    if (!page || !page->isVisible()) co_return std::nullopt;

    TavlemSheetOptions sheetOptions;
    // The same flag governs the handle, dragging and dismissal, so a preview cannot be closed by
    // these gestures.
    sheetOptions.showDragHandle = !options.educationalPreview;
    sheetOptions.enableDrag = !options.educationalPreview;
    sheetOptions.isDismissible = !options.educationalPreview;
    auto builder = [input](TavlemBottomSheet* sheet) -> QWidget* {
        // The form is created before its help body, because the steps depend on whether it offers
        // the tier choice and the step callback needs its pointer. It can follow the tour only
        // afterwards, as the controller comes from the body.
        auto* content = new SaleActionSheet(sheet, input);
        auto* body =
            new SheetHelpBody(saleSheetHelpSteps(input.type, content->pricingOffered()), content,
                              {.controllerTitle = QStringLiteral("شرح الإضافة للسلة"),
                               .frameTitle = input.name,
                               .launcher = {},
                               .educationalPreview = input.options.educationalPreview,
                               .onExitAllHelp = input.options.onExitAllHelp,
                               .parentTitle = QStringLiteral("الرئيسية"),
                               .canStart = true,
                               .onController = {},
                               .onDispose = {},
                               .includeMissingTargets = true,
                               .settleDuration = {},
                               .onStepChanged = [content](const PageHelpStep& step) { content->showHelpStep(step); }});
        content->followHelp(body->controller());
        return body;
    };
    const QVariant result = co_await showTavlemModalBottomSheet(page.data(), builder, sheetOptions);
    // A sheet closed without a line gives a null value; that, or a value of another type, is
    // reported as no answer.
    if (result.isNull() || !result.canConvert<SaleActionResult>()) co_return std::nullopt;
    co_return result.value<SaleActionResult>();
}
