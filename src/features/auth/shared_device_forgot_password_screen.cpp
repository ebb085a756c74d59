/*
 * Builds a static help page with one card of advice for staff and one for the manager, above a
 * button that opens the contact page. The page resets no password and does not close itself: both
 * of its back buttons emit backRequested(), and the owner decides what to show next. The contact
 * page, in contrast, is pushed from here onto the surrounding page stack.
 */
#include "features/auth/shared_device_forgot_password_screen.h"

#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/contact_screen.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// A white rounded card with an accent badge, a bold title and a message.
QWidget* guidanceCard(const QString& badge, const QString& title, const QString& message, const QColor& accent,
                      QWidget* parent) {
    auto* card = new QFrame(parent);
    // The style sheet below selects by this name. Without the selector the border and background
    // would also apply to the labels inside the card, because style sheets reach child widgets.
    card->setObjectName(QStringLiteral("guidance-card"));
    QColor border = accent;
    // Border and badge fill are the accent colour at 22% and 10% opacity. They must be written
    // with HexArgb further down, since plain name() drops the alpha and would give the full accent
    // colour.
    border.setAlphaF(0.22);
    QColor badgeFill = accent;
    badgeFill.setAlphaF(0.10);
    card->setStyleSheet(
        QStringLiteral("#guidance-card { background: white; border-radius: 16px; border: 1px solid %1; }")
            .arg(border.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* icon = new QLabel(badge, card);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFont(TavlemTheme::font(18, QFont::Bold));
    // The radius of 20 is half of the fixed 40 by 40 size, which makes the badge a circle; the two
    // must change together.
    icon->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 20px;")
                            .arg(badgeFill.name(QColor::HexArgb), accent.name()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    auto* heading = new QLabel(title, card);
    heading->setFont(TavlemTheme::font(15, QFont::Bold));
    texts->addWidget(heading);
    // The paragraph tag is there for the line height. As the label then reads its text as HTML,
    // the message is escaped first, so that a "<" or "&" in it shows as typed.
    auto* body = new QLabel(QStringLiteral("<p style='line-height:155%'>%1</p>").arg(message.toHtmlEscaped()), card);
    body->setWordWrap(true);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    return card;
}
} // namespace

SharedDeviceForgotPasswordScreen::SharedDeviceForgotPasswordScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shared-device-forgot-password"));
    // Child widgets inherit the direction, so the rows are mirrored: the back button, added first,
    // stands at the right edge.
    setLayoutDirection(Qt::RightToLeft);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* appBar = new QWidget(this);
    auto* barRow = new QHBoxLayout(appBar);
    auto* back = new QPushButton(QStringLiteral("رجوع"), appBar);
    back->setFlat(true);
    barRow->addWidget(back);
    auto* barTitle = new QLabel(QStringLiteral("نسيت كلمة المرور"), appBar);
    barTitle->setFont(TavlemTheme::font(17, QFont::Bold));
    barRow->addWidget(barTitle, 1);
    outer->addWidget(appBar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    // Created without a parent because setWidget() makes the scroll area its owner.
    auto* canvas = new QWidget();
    scroll->setWidget(canvas);
    auto* centreRow = new QHBoxLayout(canvas);
    auto* columnHost = new QWidget(canvas);
    // On a wide window the column stops at 560 pixels and stays centred; on a narrower one it
    // shrinks with the canvas, which the scroll area resizes.
    columnHost->setMaximumWidth(560);
    auto* column = new QVBoxLayout(columnHost);
    column->setSpacing(14);
    centreRow->addWidget(columnHost, 0, Qt::AlignHCenter | Qt::AlignTop);

    auto* icon = new QLabel(QStringLiteral("?"), columnHost);
    icon->setFont(TavlemTheme::font(48));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: #004AAD;"));
    column->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("كيف تستعيد الدخول؟"), columnHost);
    title->setFont(TavlemTheme::font(20, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* lead =
        new QLabel(QStringLiteral("لحماية بيانات المحل، لا يتم عرض أو إرسال كلمات المرور من هذه الشاشة."), columnHost);
    lead->setWordWrap(true);
    lead->setAlignment(Qt::AlignCenter);
    lead->setStyleSheet(QStringLiteral("color: #64748B;"));
    column->addWidget(lead);
    column->addWidget(
        guidanceCard(QStringLiteral("ID"), QStringLiteral("إذا كنت موظفًا"),
                     QStringLiteral("اطلب من المدير إنشاء كلمة مرور جديدة لحسابك من صفحة إدارة الحسابات."),
                     QColor(0x0E, 0xA5, 0xE9), columnHost));
    column->addWidget(
        guidanceCard(QStringLiteral("★"), QStringLiteral("إذا كنت المدير"),
                     QStringLiteral("تواصل مع الدعم الفني للتحقق من ملكية المحل ومساعدتك على استعادة الدخول."),
                     QColor(0x7C, 0x3A, 0xED), columnHost));
    auto* support = new QPushButton(QStringLiteral("التواصل مع الدعم الفني"), columnHost);
    support->setObjectName(QStringLiteral("contact-support"));
    support->setMinimumHeight(44);
    // The stack is looked up at the click, not while the page is being built, when it may not have
    // been placed in one yet. Outside a stack the button does nothing.
    connect(support, &QPushButton::clicked, this, [this] {
        if (TavlemPageStack* stack = TavlemPageStack::of(this)) stack->push(new ContactScreen);
    });
    column->addWidget(support);
    auto* backToLogin = new QPushButton(QStringLiteral("العودة إلى تسجيل الدخول"), columnHost);
    backToLogin->setFlat(true);
    column->addWidget(backToLogin, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The bar's button and the one at the bottom take the same way out, so an owner has a single
    // signal to connect.
    connect(back, &QPushButton::clicked, this, &SharedDeviceForgotPasswordScreen::backRequested);
    connect(backToLogin, &QPushButton::clicked, this, &SharedDeviceForgotPasswordScreen::backRequested);
}
