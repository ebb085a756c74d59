/*
 * Runs the settings page where a signed-in user picks a shop, leaves a team, and, as owner, hires
 * and edits staff. State lives in members: the account, the shop list with a selected index, and
 * the employee form being edited. Coroutines change that state through the injected services, then
 * showShops() and showForm() repaint the widgets from it. init() loads the account and shops and
 * must run again after a change in membership of the user. The permission sheet and the team sheet
 * feed the same form, which addEmployee() sends off.
 */
#include "features/settings/accounts_settings_screen.h"

#include "errors/tavlem_error.h"
#include "features/settings/settings_dialogs.h"
#include "features/settings/settings_widgets.h"
#include "features/settings/shared_device_accounts_screen.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/permissions_editor.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/widgets/unsaved_changes_guard.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoroTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// The key is read as Latin-1 and handed to UserPermissions; the label is Arabic UTF-8 and must go
// through QString::fromUtf8, or it would come out garbled.
struct PermissionPage {
    const char* key;
    const char* label;
};
// The order matters: buildPermissionsCard() creates one chip per entry in this order, and
// showForm() later pairs m_pageChips[i] with kPermissionPages[i].
constexpr PermissionPage kPermissionPages[] = {
    {"home", "الرئيسية"}, {"history", "سجل"},   {"maint", "صيانة"},
    {"inv", "المخزون"},   {"trans", "معاملات"}, {"stats", "إحصاء"},
};

const QString kNotTeamManager = u"ليست لديك صلاحية إدارة فريق هذا المحل"_s;

// An explicitly targeted shop wins over the stored session shop. With target_shop_id "s2" and
// supabase_shop_id "s1" the result is "s2"; with no target it is "s1", and it is empty when
// neither is stored.
QString savedShopId(const AppPreferences& prefs) {
    const QString target = prefs.getString(u"target_shop_id"_s);
    return target.isEmpty() ? prefs.getString(u"supabase_shop_id"_s) : target;
}

// A shop of the strip: 126 wide, its icon, name and short role.
class ShopChip : public QPushButton {
public:
    ShopChip(const ShopAccess& shop, bool selected, QWidget* parent) : QPushButton(parent) {
        setObjectName(u"shop-chip"_s);
        setFixedSize(126, 88);
        // A checkable button flips itself on a click, so the checked state is not kept here:
        // showShops() builds new chips and sets it from the selected index.
        setCheckable(true);
        setChecked(selected);
        // The name is cut to 110 pixels so that it stays on its own line inside the 126 pixel
        // chip, which leaves 16 pixels over. The accessible name below keeps the full text.
        setText((shop.isOwner() ? u"🏪"_s : u"🪪"_s) + QLatin1Char('\n') +
                fontMetrics().elidedText(shop.shopName, Qt::ElideRight, 110) + QLatin1Char('\n') +
                shop.shortRoleText());
        setAccessibleName(shop.shopName);
        setStyleSheet(QStringLiteral(
            "QPushButton { background: #F4F7FB; color: #14213D; border: 1px solid #C9D6E8; border-radius: 14px; }"
            "QPushButton:checked { background: #0D47A1; color: white; border: none; }"));
    }
};
} // namespace

// Builds the widgets first and starts loading last, because setLoading() touches m_refresh and the
// three pages of m_body, and init() runs straight away up to its first suspension.
AccountsSettingsScreen::AccountsSettingsScreen(SettingsDependencies deps, QWidget* parent)
    : TavlemPage(u"إعدادات الحسابات"_s, parent), m_deps(deps) {
    setObjectName(u"accounts-settings"_s);
    m_defaultShopName = u"محلي الشخصي"_s;
    // The form starts with no rights granted, the same state resetEmployeeForm() returns to.
    m_editing = UserPermissions::lockedAccess();
    m_refresh = addBarAction(u"⟳"_s, u"تحديث"_s);
    connect(m_refresh, &QToolButton::clicked, this, [this] { init(); });

    auto* holder = new QWidget(this);
    m_body = new QStackedWidget(holder);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(m_body);
    m_loadingView = SettingsWidgets::progressView(m_body);
    m_body->addWidget(m_loadingView);
    m_signedOut = SettingsWidgets::centredText(u"يلزم تسجيل الدخول لعرض إعدادات الحسابات"_s, m_body);
    m_body->addWidget(m_signedOut);
    m_content = buildContent();
    m_body->addWidget(m_content);
    // The layer is a child of the holder and not a page of the stack, so setBusy() can raise it
    // above whichever page is current.
    m_busyLayer = SettingsWidgets::busyLayer(holder);
    setBody(holder);
    setLoading(true);
    init();
}

// Creates the widgets without their changing texts or enabled states; showShops() and showForm()
// fill those in later and dereference the members set here and in the two card builders.
QWidget* AccountsSettingsScreen::buildContent() {
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* overview = new QHBoxLayout;
    auto* strip = new QWidget(page);
    strip->setObjectName(u"account-status"_s);
    strip->setStyleSheet(u"#account-status { background: #0D47A1; border-radius: 14px; }"_s);
    auto* stripRow = new QHBoxLayout(strip);
    m_status = new QLabel(strip);
    m_status->setObjectName(u"account-status-text"_s);
    m_status->setFont(TavlemTheme::font(15, QFont::Bold));
    m_status->setStyleSheet(u"color: white;"_s);
    m_status->setWordWrap(true);
    stripRow->addWidget(m_status, 1);
    m_leave = new QPushButton(u"مغادرة"_s, strip);
    m_leave->setObjectName(u"leave-team"_s);
    connect(m_leave, &QPushButton::clicked, this, [this] { leaveSelectedTeam(); });
    stripRow->addWidget(m_leave);
    overview->addWidget(strip, 5);

    auto* idCard = new SettingsWidgets::TapCard(page);
    idCard->setObjectName(u"user-id-card"_s);
    auto* idColumn = new QVBoxLayout(idCard);
    auto* idTitle = new QLabel(u"معرّف حساب المستخدم على السيرفر"_s, idCard);
    idTitle->setFont(TavlemTheme::font(13, QFont::Bold));
    idColumn->addWidget(idTitle);
    m_userIdText = new QLabel(idCard);
    m_userIdText->setObjectName(u"user-id-text"_s);
    // With text interaction off the label leaves mouse presses to the card around it, whose tap
    // copies the id.
    m_userIdText->setTextInteractionFlags(Qt::NoTextInteraction);
    idColumn->addWidget(m_userIdText);
    m_emailText = new QLabel(idCard);
    m_emailText->setStyleSheet(u"color: #5B6B80;"_s);
    idColumn->addWidget(m_emailText);
    connect(idCard, &SettingsWidgets::TapCard::tapped, this, &AccountsSettingsScreen::copyUserId);
    overview->addWidget(idCard, 6);
    column->addLayout(overview);

    column->addWidget(SettingsWidgets::sectionTitle(u"المحلات المتاحة لهذا الحساب"_s, page));
    m_noShops = new QLabel(u"لا توجد محلات مرتبطة بهذا الحساب حتى الآن"_s, page);
    column->addWidget(m_noShops);
    auto* chips = new QScrollArea(page);
    chips->setFrameShape(QFrame::NoFrame);
    chips->setWidgetResizable(true);
    // The chips are 88 high, so the strip keeps 12 pixels to spare.
    chips->setFixedHeight(100);
    chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* chipsHolder = new QWidget(chips);
    m_chipRow = new QHBoxLayout(chipsHolder);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(10);
    // The trailing stretch keeps the chips packed at the leading edge. showShops() inserts at
    // positions counted from 0, so the stretch stays last.
    m_chipRow->addStretch(1);
    chips->setWidget(chipsHolder);
    column->addWidget(chips);

    auto* management = new QHBoxLayout;
    management->addWidget(buildPermissionsCard(), 5);
    management->addWidget(buildStaffCard(), 7);
    column->addLayout(management);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget* AccountsSettingsScreen::buildPermissionsCard() {
    auto* card = SettingsWidgets::card(this);
    auto* column = new QVBoxLayout(card);
    m_managerBox = new QCheckBox(u"مدير - إعطاء كل الصلاحيات"_s, card);
    m_managerBox->setObjectName(u"member-manager"_s);
    connect(m_managerBox, &QCheckBox::toggled, this, [this](bool on) {
        // toggled() also fires when showForm() sets the box from code. By then m_manager already
        // holds the new value, so the test stops a loop back into setManager(). It also protects a
        // member just loaded: without it, moving the box would replace the permissions that
        // loadMemberIntoForm() had put in m_editing.
        if (on != m_manager) setManager(on);
    });
    column->addWidget(m_managerBox);
    auto* managerNote = new QLabel(u"عند تفعيلها سيتم منح الموظف صلاحيات كل الصفحات."_s, card);
    managerNote->setStyleSheet(u"color: #5B6B80;"_s);
    managerNote->setWordWrap(true);
    column->addWidget(managerNote);
    column->addWidget(SettingsWidgets::sectionTitle(u"صلاحيات الصفحات"_s, card));
    auto* grid = new QGridLayout;
    int i = 0;
    for (const PermissionPage& page : kPermissionPages) {
        auto* chip = new QPushButton(card);
        chip->setObjectName(u"page-chip-"_s + QLatin1String(page.key));
        // Key and label are turned into strings here so that the click handler owns its copies and
        // does not depend on the loop variable.
        const QString key = QLatin1String(page.key);
        const QString label = QString::fromUtf8(page.label);
        connect(chip, &QPushButton::clicked, this, [this, key, label] { showPagePermissionSheet(key, label); });
        // Three chips to a row: entry 4, "trans", lands in row 1, column 1, and the six entries
        // fill two rows.
        grid->addWidget(chip, i / 3, i % 3);
        m_pageChips.append(chip);
        ++i;
    }
    column->addLayout(grid);
    column->addStretch(1);
    return card;
}

QWidget* AccountsSettingsScreen::buildStaffCard() {
    auto* card = SettingsWidgets::card(this);
    auto* column = new QVBoxLayout(card);
    auto* header = new QHBoxLayout;
    header->addWidget(SettingsWidgets::sectionTitle(u"التوظيف وفريق العمل"_s, card), 1);
    m_teamButton = new QPushButton(u"فريق العمل"_s, card);
    m_teamButton->setObjectName(u"team-button"_s);
    connect(m_teamButton, &QPushButton::clicked, this, [this] { showTeamSheet(); });
    header->addWidget(m_teamButton);
    column->addLayout(header);

    auto* shared = new QWidget(card);
    shared->setObjectName(u"shared-box"_s);
    shared->setStyleSheet(u"#shared-box { background: #EEF4FF; border-radius: 12px; }"_s);
    auto* sharedColumn = new QVBoxLayout(shared);
    sharedColumn->addWidget(SettingsWidgets::sectionTitle(u"موظفو الكمبيوتر المشترك"_s, shared));
    auto* sharedText = new QLabel(
        u"اسم مستخدم وكلمة مرور، دخول دون إنترنت، وتحديد الأجهزة المصرح لها. يُفعّل التطبيق شاشة الحسابات الداخلية تلقائيًا على الجهاز المحدد."_s,
        shared);
    sharedText->setWordWrap(true);
    sharedColumn->addWidget(sharedText);
    m_sharedAccounts = new QPushButton(u"إدارة حسابات الجهاز المشترك"_s, shared);
    m_sharedAccounts->setObjectName(u"shared-accounts-button"_s);
    connect(m_sharedAccounts, &QPushButton::clicked, this, &AccountsSettingsScreen::openSharedDeviceAccounts);
    sharedColumn->addWidget(m_sharedAccounts);
    column->addWidget(shared);

    column->addWidget(SettingsWidgets::sectionTitle(u"موظف بجهاز مستقل أو هاتف"_s, card));
    // Shown by showForm() while m_editingMemberId is set, which is what separates editing from
    // adding.
    m_editNotice = new QWidget(card);
    m_editNotice->setObjectName(u"edit-notice"_s);
    m_editNotice->setStyleSheet(u"#edit-notice { background: #FFF4D6; border-radius: 10px; }"_s);
    auto* noticeRow = new QHBoxLayout(m_editNotice);
    auto* noticeText = new QLabel(
        u"أنت الآن تعدّل موظفًا موجودًا. تم تحميل ID والاسم والصلاحيات الحالية في الحقول بالأسفل."_s, m_editNotice);
    noticeText->setWordWrap(true);
    noticeRow->addWidget(noticeText, 1);
    m_cancelEdit = new QPushButton(u"إلغاء"_s, m_editNotice);
    connect(m_cancelEdit, &QPushButton::clicked, this, &AccountsSettingsScreen::cancelEmployeeEdit);
    noticeRow->addWidget(m_cancelEdit);
    column->addWidget(m_editNotice);

    m_identity = SettingsWidgets::field(u"ID الموظف"_s, u"مثال: معرّف المستخدم أو البريد"_s, card, column);
    m_identity->setObjectName(u"member-identity"_s);
    m_name = SettingsWidgets::field(u"اسم الموظف داخل المحل"_s, QString(), card, column);
    m_name->setObjectName(u"member-name"_s);
    // Created without a text, since showForm() words it for adding or for editing.
    m_saveMember = new QPushButton(card);
    m_saveMember->setObjectName(u"member-save"_s);
    connect(m_saveMember, &QPushButton::clicked, this, [this] { addEmployee(); });
    column->addWidget(m_saveMember);
    m_help = new QLabel(card);
    m_help->setWordWrap(true);
    m_help->setStyleSheet(u"color: #5B6B80;"_s);
    column->addWidget(m_help);
    return card;
}

QList<QWidget*> AccountsSettingsScreen::shopChips() const { return m_chips; }

TavlemBottomSheet* AccountsSettingsScreen::teamSheet() const { return m_teamSheet; }

// Falls back to the first shop when the index is out of range, for example index 3 in a list of
// two, and gives nothing for an empty list. The result is a copy, so a coroutine can hold it
// across a suspension even if init() replaces the list meanwhile.
const std::optional<ShopAccess> AccountsSettingsScreen::selectedShop() const {
    if (m_shops.isEmpty()) return std::nullopt;
    if (m_selectedIndex < 0 || m_selectedIndex >= m_shops.size()) return m_shops.first();
    return m_shops.at(m_selectedIndex);
}

// Managing is tied to ownership of the selected shop; with no shop selected the answer is false.
bool AccountsSettingsScreen::canManageSelectedShop() const {
    const auto shop = selectedShop();
    return shop && shop->isOwner();
}

// Picks the visible page from three facts. Loading with no shops shows the progress page; a
// finished load with no user id shows the sign-in hint; otherwise the content stays up. A refresh
// with shops already listed therefore keeps them on screen.
void AccountsSettingsScreen::setLoading(bool loading) {
    m_loading = loading;
    // Both setters recompute the button from both flags, so ending a load does not enable refresh
    // while another operation is still busy, and the reverse.
    m_refresh->setEnabled(!m_loading && !m_busy);
    if (m_loading && m_shops.isEmpty())
        m_body->setCurrentWidget(m_loadingView);
    else
        m_body->setCurrentWidget(m_userId.isEmpty() && !m_loading ? m_signedOut : m_content);
}

// Repaints shops and form as well, since their enabled states depend on m_busy. Callers set the
// state they want shown before calling this.
void AccountsSettingsScreen::setBusy(bool busy) {
    m_busy = busy;
    m_busyLayer->setVisible(busy);
    if (busy) m_busyLayer->raise();
    m_refresh->setEnabled(!m_loading && !m_busy);
    showShops();
    showForm();
}

// Rebuilds the account strip and the chips from m_shops, m_selectedIndex, m_userId and m_email.
// The chip objects are replaced on each call, so no pointer to one should be kept across it.
void AccountsSettingsScreen::showShops() {
    const auto shop = selectedShop();
    m_status->setText(shop ? shop->statusText() : u"لم يتم تحديد محل حالي"_s);
    m_leave->setVisible(shop && !shop->isOwner());
    m_leave->setEnabled(!m_busy);
    // Shortens what is displayed to 360 pixels; m_userId keeps the full id, which is what
    // copyUserId() puts on the clipboard.
    m_userIdText->setText(m_userIdText->fontMetrics().elidedText(m_userId, Qt::ElideRight, 360));
    m_emailText->setText(m_email);
    m_emailText->setVisible(!m_email.isEmpty());
    m_noShops->setVisible(m_shops.isEmpty());
    // A chip may be the sender of the running tap: it goes on the next turn.
    for (QWidget* chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    for (int i = 0; i < m_shops.size(); ++i) {
        auto* chip = new ShopChip(m_shops.at(i), i == m_selectedIndex, m_chipRow->parentWidget());
        // The position is captured by value and refers to m_shops as it is at this rebuild, so a
        // change to the list has to be followed by showShops(). switchShop() checks the range
        // again.
        connect(chip, &QPushButton::clicked, this, [this, i] { switchShop(i); });
        // Old chips may still sit in the layout until their deferred deletion, but they are
        // hidden, and inserting at i puts the new ones in front of them in list order.
        m_chipRow->insertWidget(i, chip);
        m_chips.append(chip);
    }
}

// Pushes the form state into the widgets in one direction. It leaves the identity and name texts
// alone, because those live in the fields themselves and would be lost while the user is typing.
void AccountsSettingsScreen::showForm() {
    const bool owner = canManageSelectedShop();
    const bool editing = !m_editingMemberId.isEmpty();
    m_managerBox->setChecked(m_manager);
    m_managerBox->setEnabled(owner && !m_busy);
    for (int i = 0; i < m_pageChips.size(); ++i) {
        const QString key = QLatin1String(kPermissionPages[i].key);
        const bool allowed = m_editing.valueFor(key);
        // An empty check state means the page is partly granted. It is worked out apart from the
        // check mark, so a chip can carry both the mark and the custom suffix.
        const bool mixed = !m_editing.pageCheckState(key).has_value();
        m_pageChips[i]->setText((allowed ? u"✓ "_s : QString()) + QString::fromUtf8(kPermissionPages[i].label) +
                                (mixed ? u" • مخصصة"_s : QString()));
        m_pageChips[i]->setStyleSheet(
            allowed ? u"QPushButton { background: #DDF5E6; border-radius: 10px; padding: 6px; }"_s
                    : u"QPushButton { background: #EEF1F5; border-radius: 10px; padding: 6px; }"_s);
        // While the manager box is on, the set is full access, so single pages cannot be opened
        // until it is switched off.
        m_pageChips[i]->setEnabled(owner && !m_manager);
    }
    m_sharedAccounts->setEnabled(owner && !m_busy);
    m_editNotice->setVisible(editing);
    m_cancelEdit->setEnabled(!m_busy);
    m_identity->setEnabled(owner && !m_busy);
    m_name->setEnabled(owner && !m_busy);
    m_saveMember->setText(editing ? u"حفظ تعديل الموظف"_s : u"إضافة / تحديث الموظف"_s);
    m_saveMember->setEnabled(owner && !m_busy);
    m_help->setText(
        owner
            ? u"الإضافة باستخدام معرّف المستخدم تمنح الموظف الوصول فورًا. الإضافة بالإيميل تحفظه كعضوية معلّقة حتى يتم ربط الإيميل بحسابه على السيرفر."_s
            : u"لا يمكنك إدارة فريق هذا المحل لأنك لست مديرًا عليه."_s);
}

// Builds a one-entry shop list from preferences so the page has something to show before the
// server answers. It needs m_userId to be set, because the role is derived by comparing it with
// the stored boss id, and it leaves a list that is already filled untouched.
void AccountsSettingsScreen::primeFromCachedShop() {
    const AppPreferences& prefs = m_deps.preferences;
    const QString id = savedShopId(m_deps.preferences).trimmed();
    if (id.isEmpty() || !m_shops.isEmpty()) return;
    QString boss = prefs.getString(u"target_boss_uid"_s).trimmed();
    QString role = u"employee"_s;
    // No stored boss, or the user's own id, means the user owns the shop. For user "u1" a stored
    // boss "u1" gives the owner role, while "b7" gives an employee of "b7".
    if (boss.isEmpty() || boss == m_userId) {
        boss = m_userId;
        role = u"owner"_s;
    }
    QString name = prefs.getString(u"target_shop_name"_s, m_defaultShopName).trimmed();
    // A stored name made up of blanks is empty after trimming, so the default passed to
    // getString() does not cover that case.
    if (name.isEmpty()) name = m_defaultShopName;
    m_shops = {{id, boss, name, role, m_deps.shop.permissions()}};
    m_selectedIndex = 0;
}

// Loads in two stages: the account and a cached shop first, then the session and the real shop
// list. It serves the constructor, the refresh button and leaveSelectedTeam(), and reports its own
// exceptions instead of passing them to the caller.
QCoro::Task<void> AccountsSettingsScreen::init() {
    // The page can be closed while a call is pending. The guarded pointer then turns null, which
    // is what the checks after a suspension rely on before touching members.
    QPointer<AccountsSettingsScreen> self(this);
    setLoading(true);
    try {
        const QString saved = m_deps.preferences.getString(u"shop_name"_s).trimmed();
        m_defaultShopName = saved.isEmpty() ? u"محلي الشخصي"_s : saved;
        const ShopAccountsService::Account account = co_await m_deps.shopAccounts.currentAccount();
        if (!self) co_return;
        m_userId = account.userId;
        m_email = account.email;
        if (m_userId.isEmpty()) {
            // Clearing the list matters for the next attempt: setLoading(true) shows the progress
            // page only when there are no shops.
            m_shops.clear();
            setLoading(false);
            co_return;
        }
        primeFromCachedShop();
        // With a cached shop the content is made visible now, and the rest of the load goes on
        // behind it.
        if (!m_shops.isEmpty()) {
            showShops();
            setLoading(false);
        }
        co_await m_deps.session.ensureSessionAndShop(m_defaultShopName);
        const QList<ShopAccess> shops = co_await m_deps.shopAccounts.loadAvailableShops(m_userId, m_defaultShopName);
        if (!self) co_return;
        // Stays 0, the first shop, when no id is stored or the stored one is not in the list. For
        // shops a, b, c and a stored "c" it becomes 2.
        int index = 0;
        if (const QString id = savedShopId(m_deps.preferences); !id.isEmpty())
            for (int i = 0; i < shops.size(); ++i)
                if (shops.at(i).shopId == id) {
                    index = i;
                    break;
                }
        // List and index are replaced together with no suspension in between, so no repaint can
        // pair the new list with the old index.
        m_shops = shops;
        m_selectedIndex = index;
        showShops();
        showForm();
        // Makes the restored choice the app's current shop, silently, since the user did not just
        // pick it.
        if (!m_shops.isEmpty()) co_await applyShopContext(m_shops.at(m_selectedIndex), false);
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر تحميل إعدادات الحسابات: "_s + errorText(error));
    }
    // Reached after a failure too, so the progress page does not stay up. If the account call
    // itself failed on a first load, m_userId is still empty and the sign-in page appears.
    if (!self) co_return;
    setLoading(false);
    showShops();
    showForm();
}

// Takes the shop by value because callers pass an element of m_shops, and that list may be
// replaced while setContext() is pending. Errors go to the caller, which words the message.
QCoro::Task<void> AccountsSettingsScreen::applyShopContext(ShopAccess shop, bool announce) {
    QPointer<AccountsSettingsScreen> self(this);
    co_await m_deps.shop.setContext(shop.bossUid, shop.shopId, shop.shopName, shop.permissions);
    if (announce && self)
        TopBarNotice::of(self).showSuccess(u"تم تغيير المحل الحالي إلى: "_s + shop.shopName + u" ✅"_s);
}

QCoro::Task<void> AccountsSettingsScreen::switchShop(int index) {
    // Ignores taps while another operation runs, and an index that no longer fits the list.
    if (m_busy || index < 0 || index >= m_shops.size()) co_return;
    QPointer<AccountsSettingsScreen> self(this);
    // Set before setBusy(), whose repaint then already shows the tapped chip as selected. That
    // repaint also retires the chip that sent this click.
    m_selectedIndex = index;
    setBusy(true);
    try {
        co_await applyShopContext(m_shops.at(index), true);
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر تغيير المحل الحالي: "_s + errorText(error));
    }
    if (self) setBusy(false);
}

// For members of someone else's shop; an owner is turned away. The shop is copied before the
// question is asked, so the request concerns the shop named in the dialog even if the selection
// has changed since.
QCoro::Task<void> AccountsSettingsScreen::leaveSelectedTeam() {
    const auto shop = selectedShop();
    if (!shop) {
        TopBarNotice::of(this).showError(u"اختر محلًا أولًا"_s);
        co_return;
    }
    if (shop->isOwner()) {
        TopBarNotice::of(this).showError(u"لا يمكن مغادرة محلك الشخصي من هنا"_s);
        co_return;
    }
    QPointer<AccountsSettingsScreen> self(this);
    const ConfirmQuestion question{
        u"مغادرة فريق العمل"_s,
        u"هل تريد مغادرة فريق محل "_s + shop->shopName +
            u"؟\n\nبعد المغادرة لن تظهر بيانات هذا المحل في التطبيق إلا إذا أعاد المدير تفعيلك."_s,
        u"مغادرة"_s};
    const bool yes = co_await askToConfirm(this, question);
    if (!yes || !self) co_return;
    setBusy(true);
    try {
        co_await m_deps.shopAccounts.leaveShop(shop->shopId, m_userId);
        if (!self) co_return;
        TopBarNotice::of(self).showSuccess(u"تمت مغادرة فريق العمل ✅"_s);
        // Reloads the shop list, as the shop just left may no longer belong in it. Busy stays on
        // throughout, which keeps refresh disabled even after init() ends its own loading state.
        co_await init();
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر مغادرة فريق العمل: "_s + errorText(error));
    }
    if (self) setBusy(false);
}

void AccountsSettingsScreen::copyUserId() {
    if (m_userId.isEmpty()) return;
    QApplication::clipboard()->setText(m_userId);
    TopBarNotice::of(this).showSuccess(u"تم نسخ معرف الحساب ✅"_s);
}

// Gate for the owner actions: it shows the reason itself and returns nothing, so a caller simply
// stops. The caller supplies the text for the case where a shop is selected but not owned.
std::optional<ShopAccess> AccountsSettingsScreen::ownedShopOr(const QString& notOwner) const {
    const auto shop = selectedShop();
    if (!shop) {
        TopBarNotice::of(this).showError(u"اختر محلًا أولًا"_s);
        return std::nullopt;
    }
    if (!shop->isOwner()) {
        TopBarNotice::of(this).showError(notOwner);
        return std::nullopt;
    }
    return shop;
}

void AccountsSettingsScreen::openSharedDeviceAccounts() {
    const auto shop = ownedShopOr(u"حسابات الجهاز المشترك متاحة لمالك المحل فقط"_s);
    if (!shop) return;
    // The new page receives the id and name as they are now. Outside a page stack nothing happens.
    if (TavlemPageStack* stack = TavlemPageStack::of(this))
        stack->push(new SharedDeviceAccountsScreen(m_deps, shop->shopId, shop->shopName));
}

// Switching on grants full access; switching off continues from a plain copy of the current set
// and not from the locked one. m_manager has to change before showForm() runs, because the
// checkbox handler compares against it.
void AccountsSettingsScreen::setManager(bool manager) {
    m_manager = manager;
    m_editing = manager ? UserPermissions::fullAccess() : m_editing.plainCopy();
    showForm();
}

// Dropping m_editingMemberId turns the next save back into an addition. The two fields are cleared
// directly, since showForm() does not write them.
void AccountsSettingsScreen::resetEmployeeForm() {
    m_identity->clear();
    m_name->clear();
    m_editingMemberId.clear();
    m_manager = false;
    m_editing = UserPermissions::lockedAccess();
    showForm();
}

void AccountsSettingsScreen::cancelEmployeeEdit() {
    resetEmployeeForm();
    TopBarNotice::of(this).showSuccess(u"تم إلغاء تعديل الموظف"_s);
}

// Edits the rights of one page on a working copy. Saving moves that copy into m_editing; it
// reaches the server later, when addEmployee() sends the form. The strings are taken by value
// because the coroutine outlasts the click that started it.
QCoro::Task<void> AccountsSettingsScreen::showPagePermissionSheet(QString pageKey, QString label) {
    QPointer<AccountsSettingsScreen> self(this);
    const UserPermissions start = m_editing;
    // Shared between the editor callback, which writes it, and the guard, which compares and saves
    // it. Both outlive the builder call, so a local object would not do. It starts as the whole
    // permission set, not just this page's part.
    auto working = std::make_shared<UserPermissions>(start);
    TavlemSheetOptions options;
    options.enableDrag = false;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [this, pageKey, label, start,
                                                                 working](TavlemBottomSheet* sheet) -> QWidget* {
        UnsavedChangesGuard::Options guardOptions;
        // Compares the resulting access with the starting one, so edits that lead back to the
        // start do not count as unsaved.
        guardOptions.hasChanges = [working, start] { return !working->hasSameAccessAs(start); };
        guardOptions.onSave = [working, self = QPointer<AccountsSettingsScreen>(this)]() -> QCoro::Task<bool> {
            // The screen may be gone by the time the save runs; the sheet's result is still
            // reported as saved.
            if (self) {
                self->m_editing = *working;
                self->showForm();
            }
            co_return true;
        };
        guardOptions.returnSaveResult = true;
        auto* guard = new UnsavedChangesGuard(guardOptions);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(u"صلاحيات "_s + label, content);
        title->setFont(TavlemTheme::font(17, QFont::Bold));
        header->addWidget(title, 1);
        auto* close = new QPushButton(u"✕"_s, content);
        close->setToolTip(u"إغلاق"_s);
        close->setAccessibleName(u"إغلاق"_s);
        header->addWidget(close);
        column->addLayout(header);
        // The callback is passed to the editor's constructor, before there is a pointer to the
        // editor. This holder is created empty and filled right after, and the test in the
        // callback covers a call made during construction or after the editor is deleted.
        auto shown = std::make_shared<QPointer<PermissionsEditor>>();
        auto* editor = new PermissionsEditor(
            start,
            [working, shown](const UserPermissions& next) {
                *working = next;
                // Hands the new set back to the editor so that it displays what was just stored in
                // the working copy.
                if (*shown) (*shown)->setPermissions(next);
            },
            !m_manager, pageKey, content);
        editor->setObjectName(u"page-permissions-editor"_s);
        *shown = editor;
        column->addWidget(editor);
        auto* save = new QPushButton(u"حفظ التعديلات"_s, content);
        save->setObjectName(u"page-permissions-save"_s);
        column->addWidget(save);
        guard->setContent(content);
        guard->attachTo(sheet);
        // Closing and saving both go through the guard and not straight to the sheet, so that
        // hasChanges and onSave are brought into play.
        QObject::connect(close, &QPushButton::clicked, guard, &UnsavedChangesGuard::requestClose);
        QObject::connect(save, &QPushButton::clicked, guard, [guard] { guard->save(); });
        return guard;
    };
    co_await showTavlemModalBottomSheet(this, builder, options);
}

// Serves both adding and editing: an empty editingMemberId in the draft means a new member.
// Everything is copied into the draft before the first suspension, so later changes to the form do
// not affect the request.
QCoro::Task<void> AccountsSettingsScreen::addEmployee() {
    const auto shop = ownedShopOr(kNotTeamManager);
    if (!shop) co_return;
    MemberDraft draft;
    draft.shopId = shop->shopId;
    draft.identity = m_identity->text().trimmed();
    draft.name = m_name->text().trimmed();
    // The text is already trimmed, so a field holding only blanks is refused here.
    if (draft.identity.isEmpty()) {
        TopBarNotice::of(this).showError(u"اكتب ID الموظف أو حساب Google"_s);
        co_return;
    }
    if (draft.name.isEmpty()) {
        TopBarNotice::of(this).showError(u"اكتب اسم الموظف داخل المحل"_s);
        co_return;
    }
    draft.manager = m_manager;
    draft.permissions = m_editing;
    draft.editingMemberId = m_editingMemberId;
    QPointer<AccountsSettingsScreen> self(this);
    // Comes after the checks, so the early returns above cannot leave the busy layer up.
    setBusy(true);
    try {
        const ShopAccountsService::SaveKind kind = co_await m_deps.shopAccounts.saveMember(draft);
        if (self) {
            // The last text is the fallback for every result other than Edited and AddedById.
            const QString text =
                kind == ShopAccountsService::SaveKind::Edited ? u"تم حفظ تعديل بيانات وصلاحيات الموظف ✅"_s
                : kind == ShopAccountsService::SaveKind::AddedById ? u"تمت إضافة الموظف وتفعيل وصوله ✅"_s
                                                                   : u"تم حفظ الموظف بالإيميل كعضوية معلّقة ✅"_s;
            // Happens on success only. After a failure the fields and permissions stay as entered,
            // and the user can try again.
            resetEmployeeForm();
            TopBarNotice::of(self).showSuccess(text);
        }
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر إضافة الموظف: "_s + errorText(error));
    }
    if (self) setBusy(false);
}

// Returned without a parent; the layout of the team sheet takes it over when it is added.
QWidget* AccountsSettingsScreen::memberTile(const TeamMember& member, bool canManage) {
    auto* tile = new QWidget;
    tile->setObjectName(u"member-tile"_s);
    tile->setStyleSheet(member.isActive ? u"#member-tile { background: #F4F7FB; border-radius: 12px; }"_s
                                        : u"#member-tile { background: #FDECEC; border-radius: 12px; }"_s);
    auto* row = new QHBoxLayout(tile);
    auto* avatar = new QLabel(member.isManager() ? u"🛡"_s : u"👤"_s, tile);
    avatar->setFont(TavlemTheme::font(20));
    row->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    // Owner rows get their name from the session service. Other rows fall back to a fixed text
    // when the name is empty, so the tile is not left blank.
    const QString shownName = member.isOwnerRow() ? SupabaseSessionService::ownerShownName(member.displayName)
                              : member.displayName.isEmpty() ? u"موظف بدون اسم"_s
                                                             : member.displayName;
    auto* name = new QLabel(shownName, tile);
    name->setObjectName(u"member-name-label"_s);
    name->setFont(TavlemTheme::font(14, QFont::Bold));
    texts->addWidget(name);
    auto* subtitle = new QLabel(member.subtitle(), tile);
    subtitle->setStyleSheet(u"color: #5B6B80;"_s);
    texts->addWidget(subtitle);
    auto* badges = new QLabel(member.permissionLabels().join(u"  ·  "_s), tile);
    badges->setWordWrap(true);
    badges->setStyleSheet(u"color: #0D47A1;"_s);
    texts->addWidget(badges);
    row->addLayout(texts, 1);
    // The menu is offered to the shop's owner and not on the owner's own row, which cannot be
    // edited or deleted.
    if (canManage && !member.isOwnerRow()) {
        auto* more = new QToolButton(tile);
        more->setObjectName(u"member-menu"_s);
        more->setText(u"⋮"_s);
        more->setAccessibleName(u"خيارات الموظف"_s);
        more->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(more);
        // The actions hold copies of the member, since the reference passed in belongs to the
        // sheet's list. Using the screen as context drops the connections if it is destroyed.
        menu->addAction(u"تعديل الصلاحيات"_s, this, [this, member] { loadMemberIntoForm(member); });
        menu->addAction(member.isActive ? u"تعطيل الموظف"_s : u"تفعيل الموظف"_s, this,
                        [this, member] { toggleMemberActive(member); });
        menu->addAction(u"حذف من الفريق"_s, this, [this, member] { deleteMember(member); });
        more->setMenu(menu);
        row->addWidget(more);
    }
    return tile;
}

// Fetches the members anew on each opening, which is why toggling or deleting a member ends by
// calling it again. Without a selected shop it does nothing.
QCoro::Task<void> AccountsSettingsScreen::showTeamSheet() {
    const auto shop = selectedShop();
    if (!shop) co_return;
    QPointer<AccountsSettingsScreen> self(this);
    QList<TeamMember> members;
    try {
        members = co_await m_deps.shopAccounts.listMembers(shop->shopId);
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر تحميل فريق العمل: "_s + errorText(error));
        co_return;
    }
    if (!self) co_return;
    const bool canManage = shop->isOwner();
    TavlemSheetOptions options;
    options.heightFactor = 0.72;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [this, members, canManage,
                                                                 shop](TavlemBottomSheet* sheet) -> QWidget* {
        // Kept so that the tile actions, which run on the screen, can finish the sheet they were
        // chosen from.
        m_teamSheet = sheet;
        auto* content = new QWidget;
        content->setObjectName(u"team-sheet"_s);
        auto* column = new QVBoxLayout(content);
        column->setSpacing(10);
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(u"فريق عمل "_s + shop->shopName, content);
        title->setFont(TavlemTheme::font(17, QFont::Bold));
        header->addWidget(title, 1);
        auto* close = new QPushButton(u"✕"_s, content);
        close->setAccessibleName(u"إغلاق"_s);
        QObject::connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->finish(); });
        header->addWidget(close);
        column->addLayout(header);
        if (members.isEmpty()) column->addWidget(new QLabel(u"لا يوجد موظفون في هذا المحل حتى الآن"_s, content));
        // canManage was settled when the sheet was opened and applies to the tiles for as long as
        // it is up.
        for (const TeamMember& member : members) column->addWidget(memberTile(member, canManage));
        column->addStretch(1);
        return content;
    };
    co_await showTavlemModalBottomSheet(this, builder, options);
}

// Fills the form from a tile of the team sheet. The member is taken by value because the menu
// action holding the original can disappear with the sheet.
QCoro::Task<void> AccountsSettingsScreen::loadMemberIntoForm(TeamMember member) {
    if (!canManageSelectedShop()) {
        TopBarNotice::of(this).showError(kNotTeamManager);
        co_return;
    }
    if (member.isOwnerRow()) {
        TopBarNotice::of(this).showError(u"لا يمكن تعديل صلاحيات مالك المحل"_s);
        co_return;
    }
    QPointer<AccountsSettingsScreen> self(this);
    if (m_teamSheet) m_teamSheet->finish();
    // The sheet gets 160 ms to go away before the form beneath it changes. The screen may be
    // closed during the wait, hence the check that follows.
    co_await QCoro::sleepFor(std::chrono::milliseconds(160));
    if (!self) co_return;
    m_editingMemberId = member.id;
    m_identity->setText(member.identity());
    m_name->setText(member.displayName.trimmed());
    m_manager = member.isManager();
    // A manager is loaded with full access whatever is stored in the member's own set, matching
    // what setManager(true) produces.
    m_editing = m_manager ? UserPermissions::fullAccess() : member.permissions;
    showForm();
    TopBarNotice::of(self).showSuccess(
        u"تم تحميل بيانات الموظف للتعديل. عدّل الحقول والصلاحيات ثم اضغط حفظ التعديل ✅"_s);
}

QCoro::Task<void> AccountsSettingsScreen::toggleMemberActive(TeamMember member) {
    const auto shop = selectedShop();
    if (!shop) {
        TopBarNotice::of(this).showError(u"اختر محلًا أولًا"_s);
        co_return;
    }
    QPointer<AccountsSettingsScreen> self(this);
    setBusy(true);
    try {
        // Sends the opposite of the state the tile showed: an active member is sent false. The
        // member is a copy and keeps its old state, so the message below reads isActive as the
        // state before the change.
        co_await m_deps.shopAccounts.setMemberActive(shop->shopId, member.id, !member.isActive);
        if (!self) co_return;
        if (m_teamSheet) m_teamSheet->finish();
        TopBarNotice::of(self).showSuccess(member.isActive ? u"تم تعطيل الموظف"_s : u"تم تفعيل الموظف"_s);
        // Busy ends before the sheet is reopened, so the layer does not stay over the screen while
        // showTeamSheet() is awaited. The return then skips the shared cleanup at the end.
        setBusy(false);
        co_await showTeamSheet();
        co_return;
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر تعديل حالة الموظف: "_s + errorText(error));
    }
    if (self) setBusy(false);
}

// Checks ownership and the owner row, then asks for confirmation before contacting the server.
// Shop and member are copies, so the answer applies to the ones the question was about.
QCoro::Task<void> AccountsSettingsScreen::deleteMember(TeamMember member) {
    const auto shop = ownedShopOr(kNotTeamManager);
    if (!shop) co_return;
    if (member.isOwnerRow()) {
        TopBarNotice::of(this).showError(u"لا يمكن حذف مالك المحل"_s);
        co_return;
    }
    QPointer<AccountsSettingsScreen> self(this);
    const QString who = member.displayName.isEmpty() ? u"هذا الموظف"_s : member.displayName;
    const ConfirmQuestion question{
        u"حذف الموظف من الفريق"_s,
        u"هل تريد حذف "_s + who +
            u" من فريق العمل؟\n\nسيتم حذف العضوية إن أمكن، أو إخفاؤها نهائيًا من قائمة الفريق. إذا أردت الإيقاف المؤقت استخدم زر تعطيل الموظف."_s,
        u"حذف"_s, true};
    const bool yes = co_await askToConfirm(this, question);
    if (!yes || !self) co_return;
    setBusy(true);
    try {
        const bool removed = co_await m_deps.shopAccounts.deleteMember(shop->shopId, member.id);
        if (!self) co_return;
        // A false result is a refusal without an exception. The team sheet is left open, as its
        // list has not changed.
        if (!removed) {
            TopBarNotice::of(self).showError(u"لم يتم حذف الموظف بسبب صلاحيات قاعدة البيانات على السيرفر."_s);
            setBusy(false);
            co_return;
        }
        if (m_teamSheet) m_teamSheet->finish();
        TopBarNotice::of(self).showSuccess(u"تم حذف الموظف من الفريق ✅"_s);
        // Leaves 120 ms between finishing the old sheet and opening its replacement with the
        // reloaded list. Busy stays on during the wait.
        co_await QCoro::sleepFor(std::chrono::milliseconds(120));
        if (!self) co_return;
        setBusy(false);
        co_await showTeamSheet();
        co_return;
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر حذف الموظف: "_s + errorText(error));
    }
    if (self) setBusy(false);
}
