/*
 * Signs a staff member in on a shared device: it lists the accounts the service allows, takes a
 * password and shows the outcome. Two stacked layouts are nested: the outer one swaps the login
 * page with the password help page, the inner one swaps the loading, form and empty bodies inside
 * the card. loadScreenData() fetches the accounts, applyAccounts() turns them into the list and
 * the selection, and showBody() picks the body from that state. login() then runs as a coroutine
 * that may outlast the screen.
 */
#include "features/auth/shared_device_login_screen.h"

#include "features/auth/shared_device_forgot_password_screen.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/brand_logo_frame.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_card.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_raised_surface.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
const QString kChooseUser = QStringLiteral("اختر اسم المستخدم");

// The bundled icon stands in when no path is saved, when the file is gone and also when the file
// exists but does not load as an image.
QPixmap logoImage(const AppPreferences& preferences) {
    const QString path = preferences.getString(QStringLiteral("logo_path")).trimmed();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QPixmap shopLogo(path);
        if (!shopLogo.isNull()) return shopLogo;
    }
    return QPixmap(QStringLiteral(":/logo/app_icon_1024.png"));
}

QLabel* centred(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
} // namespace

SharedDeviceLoginScreen::SharedDeviceLoginScreen(AuthDependencies deps, QWidget* parent)
    : QWidget(parent), m_deps(deps) {
    setObjectName(QStringLiteral("shared-device-login"));
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    // The palette passes to the child widgets as their default, so the help page created below
    // starts from the same window colour.
    QPalette pale = palette();
    pale.setColor(QPalette::Window, QColor::fromRgba(0xFFE3F2FD));
    setPalette(pale);

    auto* pages = new QStackedLayout(this);
    auto* loginPage = new QWidget(this);
    pages->addWidget(loginPage);
    auto* outer = new QVBoxLayout(loginPage);
    auto* scroll = new QScrollArea(loginPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* canvas = new QWidget();
    canvas->setAutoFillBackground(false);
    scroll->setWidget(canvas);
    auto* centreRow = new QHBoxLayout(canvas);
    auto* column = new QVBoxLayout();
    auto* columnHost = new QWidget(canvas);
    columnHost->setMaximumWidth(440);
    columnHost->setLayout(column);
    centreRow->addWidget(columnHost, 0, Qt::AlignCenter);

    column->addStretch(1);
    column->addWidget(new BrandLogoFrame(logoImage(m_deps.preferences), 88, columnHost), 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto* card = new TavlemCard(columnHost);
    card->setColor(QColor(Qt::white));
    auto* content = new QWidget();
    auto* cardColumn = new QVBoxLayout(content);
    cardColumn->setContentsMargins(22, 20, 22, 18);
    cardColumn->setSpacing(10);
    m_shopName = centred(m_deps.shop.shopName(), content);
    m_shopName->setFont(TavlemTheme::font(18, QFont::Bold));
    cardColumn->addWidget(m_shopName);
    auto* subtitle = centred(QStringLiteral("تسجيل الدخول إلى الجهاز"), content);
    subtitle->setStyleSheet(QStringLiteral("color: #64748B;"));
    cardColumn->addWidget(subtitle);

    auto* bodyHost = new QWidget(content);
    // Only this part of the card is swapped, so the shop name and the subtitle stay in place while
    // the accounts load.
    m_bodies = new QStackedLayout(bodyHost);
    cardColumn->addWidget(bodyHost);

    m_loadingBody = new QWidget(bodyHost);
    auto* loadingColumn = new QVBoxLayout(m_loadingBody);
    auto* spinner = new QProgressBar(m_loadingBody);
    // An empty range makes the bar show a running animation instead of a percentage, as the
    // duration is not known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(96, 4);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_bodies->addWidget(m_loadingBody);

    m_formBody = new QWidget(bodyHost);
    auto* form = new QVBoxLayout(m_formBody);
    form->setContentsMargins(0, 6, 0, 0);
    form->setSpacing(10);
    form->addWidget(new QLabel(QStringLiteral("اسم المستخدم"), m_formBody));
    m_accountList = new QComboBox(m_formBody);
    m_accountList->setObjectName(QStringLiteral("login-account"));
    // Keeps the box from growing with its longest entry, so that a long name does not push the
    // form wider than the column's limit.
    m_accountList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    form->addWidget(m_accountList);
    form->addWidget(new QLabel(QStringLiteral("كلمة المرور"), m_formBody));
    auto* passwordRow = new QHBoxLayout();
    m_password = new QLineEdit(m_formBody);
    m_password->setObjectName(QStringLiteral("login-password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("كلمة المرور"));
    passwordRow->addWidget(m_password, 1);
    m_eye = new TavlemEyeButton(false, QStringLiteral("إظهار كلمة المرور"), m_formBody);
    passwordRow->addWidget(m_eye);
    form->addLayout(passwordRow);
    m_forgot = new QPushButton(QStringLiteral("نسيت كلمة المرور؟"), m_formBody);
    m_forgot->setFlat(true);
    // In a right-to-left layout Qt mirrors AlignLeft, so the button stands at the right, where the
    // lines start.
    form->addWidget(m_forgot, 0, Qt::AlignLeft);
    m_error = centred(QString(), m_formBody);
    m_error->setObjectName(QStringLiteral("login-error"));
    m_error->setFont(TavlemTheme::font(13, QFont::Bold));
    m_error->setStyleSheet(QStringLiteral("color: #B91C1C;"));
    m_error->hide();
    form->addWidget(m_error);
    m_login = new QPushButton(QStringLiteral("دخول"), m_formBody);
    m_login->setObjectName(QStringLiteral("login-submit"));
    m_login->setProperty(TavlemTheme::kSolidProperty, true);
    m_login->setMinimumHeight(48);
    form->addWidget(m_login);
    auto* offline = centred(QStringLiteral("يمكن تسجيل الدخول دون إنترنت"), m_formBody);
    offline->setStyleSheet(QStringLiteral("color: #15803D;"));
    form->addWidget(offline);
    m_bodies->addWidget(m_formBody);

    m_emptyBody = new QWidget(bodyHost);
    auto* emptyColumn = new QVBoxLayout(m_emptyBody);
    auto* notice =
        centred(QStringLiteral(
                    "لا توجد حسابات مصرح لها على هذا الجهاز.\nتواصل مع المدير أو أعد المحاولة بعد الاتصال بالإنترنت."),
                m_emptyBody);
    notice->setObjectName(QStringLiteral("login-no-accounts"));
    notice->setStyleSheet(QStringLiteral(
        "background: #FFFBEB; border: 1px solid #FDE68A; border-radius: 10px; padding: 12px; color: #92400E;"));
    emptyColumn->addWidget(notice);
    auto* retry = new QPushButton(QStringLiteral("إعادة المحاولة"), m_emptyBody);
    retry->setFlat(true);
    emptyColumn->addWidget(retry, 0, Qt::AlignHCenter);
    m_bodies->addWidget(m_emptyBody);

    card->setContent(content);
    column->addWidget(card);
    column->addStretch(1);

    auto* forgotPage = new SharedDeviceForgotPasswordScreen(this);
    pages->addWidget(forgotPage);
    // Both pages stay alive and are only swapped, so the chosen account and the typed password are
    // still there on return.
    connect(m_forgot, &QPushButton::clicked, this, [pages, forgotPage] { pages->setCurrentWidget(forgotPage); });
    connect(forgotPage, &SharedDeviceForgotPasswordScreen::backRequested, this,
            [pages, loginPage] { pages->setCurrentWidget(loginPage); });

    connect(m_eye, &QAbstractButton::clicked, this, [this] {
        // The field's echo mode is the only record of whether the password is shown; the button's
        // state and the tooltip are derived from it on each click.
        const bool show = m_password->echoMode() == QLineEdit::Password;
        m_password->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
        m_eye->setGuardedVisible(show);
        m_eye->setToolTip(show ? QStringLiteral("إخفاء كلمة المرور") : QStringLiteral("إظهار كلمة المرور"));
    });
    // activated() comes only from a choice by the user, not from clear() or setCurrentIndex().
    // Refilling the list in applyAccounts() therefore neither drops the selection nor wipes an
    // error through this handler.
    connect(m_accountList, &QComboBox::activated, this, [this](int index) {
        const QString id = m_accountList->itemData(index).toString();
        // Reset first, so that an id with no match in m_accounts leaves no selection instead of
        // the previous account.
        m_selected.reset();
        for (const SharedDeviceAccount& account : m_accounts)
            if (account.id.trimmed() == id) m_selected = account;
        setError({});
    });
    connect(m_password, &QLineEdit::returnPressed, this, &SharedDeviceLoginScreen::login);
    // Enter in the password field signs in, also through the keyboard host.
    KeyboardNavigationMarkers::markOwnKeys(m_password, {Qt::Key_Return, Qt::Key_Enter});
    connect(m_login, &QPushButton::clicked, this, &SharedDeviceLoginScreen::login);
    connect(retry, &QPushButton::clicked, this, [this] { loadScreenData(true); });
    // A change during the service's own loading is skipped. Otherwise the list is refreshed
    // without the loading body, so the form does not flicker away under the user.
    connect(&m_deps.accounts, &SharedDeviceAccountService::changed, this, [this] {
        if (!m_deps.accounts.isLoading()) loadScreenData(false);
    });
    connect(&m_deps.shop, &ShopContext::shopNameChanged, m_shopName, &QLabel::setText);
    // Comes last because loading uses the error label, the bodies and the account list, which must
    // exist by then.
    loadScreenData(true);
}

// isVisible() also depends on the parents, so this is empty whenever the form body is not on
// display, for instance behind the help page, even if the label still has a text.
QString SharedDeviceLoginScreen::errorText() const { return m_error->isVisible() ? m_error->text() : QString(); }

void SharedDeviceLoginScreen::loadScreenData(bool showLoading) {
    // The number marks the latest load. Should fetching the accounts trigger another load before
    // it returns, say 6 inside 5, the inner one applies its accounts and the outer one finds 5
    // outdated and stops, so older results cannot overwrite newer ones.
    const quint64 generation = ++m_loadGeneration;
    // A refresh without the loading body also leaves the current error in place.
    if (showLoading) {
        m_loading = true;
        setError({});
        showBody();
    }
    const QList<SharedDeviceAccount> accounts = m_deps.accounts.loadAuthorizedAccounts();
    if (generation != m_loadGeneration) return;
    applyAccounts(accounts);
}

// Rebuilds the list and the selection from a fresh set of accounts. Entries are matched by trimmed
// id, those with a blank id are dropped, and a later duplicate replaces the earlier one in its
// position: "a", "b", " a" gives two entries, the third account followed by "b".
void SharedDeviceLoginScreen::applyAccounts(const QList<SharedDeviceAccount>& accounts) {
    QList<SharedDeviceAccount> indexed;
    for (const SharedDeviceAccount& account : accounts) {
        const QString id = account.id.trimmed();
        if (id.isEmpty()) continue;
        const auto same = std::find_if(indexed.begin(), indexed.end(),
                                       [&](const SharedDeviceAccount& a) { return a.id.trimmed() == id; });
        if (same != indexed.end())
            *same = account;
        else
            indexed.append(account);
    }
    m_accounts = indexed;
    // The selection is carried over by id, which also picks up the account's new data, such as a
    // changed username. It is lost when the account is no longer listed; a single remaining
    // account is then selected without asking.
    std::optional<SharedDeviceAccount> selected;
    if (m_selected)
        for (const SharedDeviceAccount& account : m_accounts)
            if (account.id.trimmed() == m_selected->id.trimmed()) selected = account;
    if (!selected && m_accounts.size() == 1) selected = m_accounts.first();
    m_selected = selected;

    m_accountList->clear();
    for (const SharedDeviceAccount& account : m_accounts)
        m_accountList->addItem(account.display_name + QStringLiteral(" — ") + account.username, account.id.trimmed());
    // Filling an empty box makes its first entry current by itself. Setting -1 when nothing is
    // selected keeps the box from showing a name that login() would refuse as not chosen.
    m_accountList->setCurrentIndex(m_selected ? m_accountList->findData(m_selected->id.trimmed()) : -1);
    // Must precede showBody(), which tests this flag first and would otherwise stay on the loading
    // body.
    m_loading = false;
    showBody();
}

void SharedDeviceLoginScreen::showBody() {
    if (m_loading)
        m_bodies->setCurrentWidget(m_loadingBody);
    else if (m_accounts.isEmpty())
        m_bodies->setCurrentWidget(m_emptyBody);
    else {
        m_bodies->setCurrentWidget(m_formBody);
        // With an account already selected the password is the next thing to type; without one the
        // focus is left alone.
        if (m_selected) m_password->setFocus();
    }
}

void SharedDeviceLoginScreen::setError(const QString& text) {
    m_error->setText(text);
    // An empty text hides the label, so setError({}) is the way to clear an error.
    m_error->setVisible(!text.isEmpty());
}

// Locks the form during a sign-in. The flag is needed besides the disabled controls because
// login() tests it itself, whichever way it was called.
void SharedDeviceLoginScreen::setBusy(bool busy) {
    m_busy = busy;
    for (QWidget* control :
         {static_cast<QWidget*>(m_accountList), static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_eye),
          static_cast<QWidget*>(m_forgot), static_cast<QWidget*>(m_login)})
        control->setEnabled(!busy);
}

void SharedDeviceLoginScreen::login() {
    if (m_busy) return;
    if (!m_selected) {
        setError(kChooseUser);
        TopBarNotice::of(this).showError(kChooseUser);
        return;
    }
    setBusy(true);
    setError({});
    // The sign-in may end after the screen is destroyed; the guarded pointer turns null then,
    // where a plain one would dangle.
    QPointer<SharedDeviceLoginScreen> self(this);
    // The lambda captures nothing and takes its values as parameters, because parameters are kept
    // in the coroutine's frame while captures would vanish with the temporary lambda at the first
    // suspension. The account service is passed by reference and so has to outlive the sign-in.
    [](QPointer<SharedDeviceLoginScreen> screen, SharedDeviceAccountService& accounts, QString password,
       QString username) -> QCoro::Task<void> {
        QString message;
        // A thrown std::exception becomes the message, so it takes the same path as a returned
        // error and the form is unlocked again.
        try {
            message = co_await accounts.login(password, username);
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        // Nothing of the screen may be touched before this check. After it the form is unlocked,
        // and an empty message clears the error line and raises no notice.
        if (!screen) co_return;
        screen->setBusy(false);
        screen->setError(message);
        if (!message.isEmpty()) TopBarNotice::of(screen).showError(message);
    }(self, m_deps.accounts, m_password->text(), m_selected->username);
}
