/*
 * Lists a shop's internal accounts for shared devices and lets them be created, edited and
 * switched on or off. A load replaces m_listing, and the cards, the primary manager warning and
 * the add button's text are derived from it. For an edit, a StaffAccountEditor is wrapped in an
 * UnsavedChangesGuard inside a bottom sheet; saving validates the fields into a draft, passes it
 * to saveAccount(), and the list is loaded again once the sheet reports success. The page can be
 * destroyed while a coroutine waits, so the coroutines hold a QPointer to it and test that before
 * using the page again.
 */
#include "features/settings/shared_device_accounts_screen.h"

#include "errors/tavlem_error.h"
#include "features/settings/settings_widgets.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/permissions_editor.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/widgets/unsaved_changes_guard.h"
#include "utils/host_platform.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

SharedDeviceAccountsScreen::SharedDeviceAccountsScreen(SettingsDependencies deps, QString shopId, QString shopName,
                                                       QWidget* parent)
    : TavlemPage(u"موظفو الجهاز المشترك — "_s + shopName, parent), m_deps(deps), m_shopId(std::move(shopId)),
      m_shopName(std::move(shopName)) {
    setObjectName(u"shared-device-accounts"_s);
    m_refresh = addBarAction(u"⟳"_s, u"تحديث"_s);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_refresh, &QToolButton::clicked, this, [this] { load(); });

    auto* holder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(holder);
    holderLayout->addWidget(m_body);
    m_loadingView = SettingsWidgets::progressView(m_body);
    m_body->addWidget(m_loadingView);
    // Added second, so it has index 1, the number load() switches to. The call also sets m_list,
    // the column that showAccounts() fills.
    m_body->addWidget(SettingsWidgets::scrollList(m_body, &m_list, 10));
    // A child of the holder but not in its layout, so it can lie over the stack.
    m_busyLayer = SettingsWidgets::busyLayer(holder);
    setBody(holder);

    m_add = new QPushButton(bottomBar()->parentWidget());
    m_add->setObjectName(u"staff-add"_s);
    m_add->setMinimumHeight(42);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The first account has to be the primary manager. Until one exists, the button opens the
        // editor with the manager box forced on; afterwards an empty request means an ordinary new
        // account.
        if (hasPrimaryManager())
            openEditor({});
        else
            openEditor({.forceManager = true, .markPrimaryManager = true});
    });
    bottomBar()->addWidget(m_add);
    // setBusy() uses m_refresh, m_busyLayer and m_add, so it can run only once all three exist.
    // load() calls it too and therefore also comes last.
    setBusy(false);
    load();
}

// Answers from the last successful load, so it is false before the first one and keeps its old
// answer when a later one fails.
bool SharedDeviceAccountsScreen::hasPrimaryManager() const {
    return std::any_of(m_listing.accounts.begin(), m_listing.accounts.end(),
                       [](const SharedDeviceAccount& a) { return a.is_primary_manager; });
}

// Loading and writing are separate states: either one disables refresh, but only a write disables
// the add button and shows the layer. The button's text is set here too, so this must run after
// m_listing changes.
void SharedDeviceAccountsScreen::setBusy(bool busy) {
    m_busy = busy;
    m_busyLayer->setVisible(busy);
    if (busy) m_busyLayer->raise();
    m_refresh->setEnabled(!m_loading && !m_busy);
    m_add->setEnabled(!m_busy);
    m_add->setText(hasPrimaryManager() ? u"إضافة موظف"_s : u"إنشاء حساب المدير"_s);
}

QCoro::Task<void> SharedDeviceAccountsScreen::load() {
    QPointer<SharedDeviceAccountsScreen> self(this);
    m_loading = true;
    m_body->setCurrentWidget(m_loadingView);
    // Passes the current value back in, since only the buttons need to be worked out again after
    // m_loading changed.
    setBusy(m_busy);
    try {
        StaffAccountsService::Listing listing = co_await m_deps.staffAccounts.load(m_shopId);
        if (!self) co_return;
        // Assigned only after the wait has succeeded, so a failed reload leaves the earlier
        // accounts on display.
        m_listing = std::move(listing);
    } catch (const std::exception&) {
        if (self)
            TopBarNotice::of(self).showError(
                u"تعذر تحميل حسابات الجهاز المشترك. تأكد من الاتصال وتحديث قاعدة البيانات."_s);
    }
    // Reached after a failure as well, so the page always leaves the loading view if it still
    // exists.
    if (!self) co_return;
    m_loading = false;
    showAccounts();
    m_body->setCurrentIndex(1);
    setBusy(m_busy);
}

// Empties the column and builds it again from m_listing. Widget pointers taken from the list do
// not survive this call.
void SharedDeviceAccountsScreen::showAccounts() {
    // takeAt() hands over the layout item but not its widget, so both are deleted. The closing
    // stretch has no widget, and deleting the null pointer does nothing.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* parent = m_list->parentWidget();
    m_list->addWidget(SettingsWidgets::sectionTitle(u"الحسابات الداخلية"_s, parent));
    // Tests for a primary manager, not for an empty list: a shop with ordinary accounts only still
    // gets the warning, and a shop with none gets both this and the empty card below.
    if (!hasPrimaryManager()) {
        auto* warning = new QWidget(parent);
        warning->setObjectName(u"primary-warning"_s);
        warning->setAttribute(Qt::WA_StyledBackground);
        warning->setStyleSheet(u"#primary-warning { background: #FFF4D6; border-radius: 12px; }"_s);
        auto* column = new QVBoxLayout(warning);
        column->addWidget(SettingsWidgets::sectionTitle(u"أنشئ حسابك الداخلي أولًا"_s, warning));
        auto* text = new QLabel(u"يجب أن يكون للمالك حساب مدير داخلي قبل تفعيل الدخول المشترك على أي جهاز."_s, warning);
        text->setWordWrap(true);
        column->addWidget(text);
        auto* create = new QPushButton(u"إنشاء حساب المدير الأساسي"_s, warning);
        create->setObjectName(u"create-primary"_s);
        create->setEnabled(!m_busy);
        connect(create, &QPushButton::clicked, this,
                [this] { openEditor({.forceManager = true, .markPrimaryManager = true}); });
        column->addWidget(create);
        m_list->addWidget(warning);
    }
    if (m_listing.accounts.isEmpty()) {
        auto* none = SettingsWidgets::card(parent);
        auto* column = new QVBoxLayout(none);
        column->addWidget(new QLabel(u"لا توجد حسابات داخلية بعد."_s, none));
        m_list->addWidget(none);
    }
    for (const SharedDeviceAccount& account : m_listing.accounts) m_list->addWidget(accountCard(account));
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    m_list->addStretch(1);
}

QWidget* SharedDeviceAccountsScreen::accountCard(const SharedDeviceAccount& account) {
    auto* card = SettingsWidgets::card(m_list->parentWidget());
    card->setProperty("accountId", account.id);
    auto* row = new QHBoxLayout(card);
    auto* avatar = new QLabel(account.isManager() ? u"🛡"_s : u"👤"_s, card);
    avatar->setFont(TavlemTheme::font(20));
    avatar->setStyleSheet(account.is_active ? u"color: #0D47A1;"_s : u"color: #D32F2F;"_s);
    row->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(account.display_name, card);
    name->setFont(TavlemTheme::font(14, QFont::Bold));
    texts->addWidget(name);
    // The primary manager is tested first, so that this account is not labelled as a plain
    // manager.
    const QString role = account.is_primary_manager ? u"المدير الأساسي"_s : account.isManager() ? u"مدير"_s : u"موظف"_s;
    // Username, role and number of allowed devices: "ahmed", an ordinary employee with two
    // devices, reads "ahmed • موظف • 2 جهاز".
    auto* line = new QLabel(
        account.username + u" • "_s + role + u" • "_s + QString::number(account.allowed_device_ids.size()) + u" جهاز"_s,
        card);
    line->setObjectName(u"account-line"_s);
    line->setStyleSheet(u"color: #5B6B80;"_s);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    auto* more = new QToolButton(card);
    more->setObjectName(u"account-menu"_s);
    more->setText(u"⋮"_s);
    more->setAccessibleName(u"خيارات الحساب"_s);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setEnabled(!m_busy);
    auto* menu = new QMenu(more);
    // The account is captured by value, because the reference points into m_listing, which a
    // reload replaces while the card's menu may still be in use.
    menu->addAction(u"تعديل الحساب أو كلمة المرور"_s, this, [this, account] { openEditor({.account = account}); });
    // The primary manager's menu has no entry to switch the account off, so this page offers no
    // way to disable it.
    if (!account.is_primary_manager)
        menu->addAction(account.is_active ? u"تعطيل الحساب"_s : u"تفعيل الحساب"_s, this,
                        [this, account] { toggleActive(account); });
    more->setMenu(menu);
    row->addWidget(more);
    return card;
}

// Shows the editor for a new or existing account and finishes when the sheet closes. An empty
// `account` in the request means a new one.
QCoro::Task<bool> SharedDeviceAccountsScreen::openEditor(EditorRequest request) {
    QPointer<SharedDeviceAccountsScreen> self(this);
    TavlemSheetOptions options;
    options.enableDrag = false;
    // Copies, so an open sheet keeps the devices it started with even if m_listing is replaced
    // meanwhile.
    const QList<ShopDevice> devices = m_listing.devices;
    const QString thisDevice = m_listing.thisDeviceId;
    const QString shopId = m_shopId;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [this, request, devices, thisDevice,
                                                                 shopId](TavlemBottomSheet* sheet) -> QWidget* {
        auto* editor = new StaffAccountEditor(request, devices, thisDevice);
        // Held in a QPointer, so editor() returns null again once the sheet has destroyed the
        // editor.
        m_editor = editor;
        UnsavedChangesGuard::Options guardOptions;
        // The guard's callbacks may be called when the editor is already gone, so they test this
        // pointer first. A vanished editor counts as having no changes.
        QPointer<StaffAccountEditor> editorGuard(editor);
        guardOptions.hasChanges = [editorGuard] { return editorGuard && editorGuard->hasChanges(); };
        guardOptions.onSave = [editorGuard, shopId,
                               self = QPointer<SharedDeviceAccountsScreen>(this)]() -> QCoro::Task<bool> {
            if (!editorGuard || !self) co_return false;
            StaffAccountDraft draft;
            // A broken rule is shown in the editor's own error line, and nothing is sent.
            // Returning false keeps the sheet open with the input intact.
            if (const std::optional<QString> error = editorGuard->validate(shopId, &draft)) {
                editorGuard->setError(*error);
                co_return false;
            }
            // The captures belong to the lambda object, not to the coroutine's frame, so none of
            // them may be used after this wait. `draft` is a local and lives in the frame.
            co_return co_await self->saveAccount(draft);
        };
        guardOptions.returnSaveResult = true;
        guardOptions.saveLabel = u"حفظ التعديلات"_s;
        auto* guard = new UnsavedChangesGuard(guardOptions);
        guard->setContent(editor);
        guard->attachTo(sheet);
        // Closing goes through the guard instead of straight to the sheet, so that unsaved input
        // is taken into account.
        QObject::connect(editor->closeButton(), &QPushButton::clicked, guard, &UnsavedChangesGuard::requestClose);
        QObject::connect(editor->saveButton(), &QPushButton::clicked, guard, [guard] { guard->save(); });
        return guard;
    };
    const QVariant result = co_await showTavlemModalBottomSheet(this, builder, options);
    if (!self) co_return false;
    // An empty QVariant converts to false, so a sheet closed without a save result causes no
    // reload.
    const bool saved = result.toBool();
    if (saved) co_await load();
    co_return saved;
}

// Sends the draft to the service and reports the outcome in the top bar. A second call while a
// write is running returns false without sending anything.
QCoro::Task<bool> SharedDeviceAccountsScreen::saveAccount(StaffAccountDraft draft) {
    if (m_busy) co_return false;
    QPointer<SharedDeviceAccountsScreen> self(this);
    // The window's channel, not the page's: the first account allowed on this
    // device locks it, and the shell replaces this page with the staff sign-in
    // before the save returns; the owner still learns that it was saved.
    const QPointer<TopBarNotice> notice(&TopBarNotice::of(this));
    setBusy(true);
    try {
        co_await m_deps.staffAccounts.save(draft);
        // Shown before the page is tested, because the notice can outlive it.
        if (notice) notice->showSuccess(u"تم حفظ حساب الموظف ✅"_s);
        // The write has succeeded even though the page is gone, so the answer is still true; only
        // the page's own state is left alone.
        if (!self) co_return true;
        setBusy(false);
        co_return true;
    } catch (const BusinessError& error) {
        // A BusinessError's text is shown as it stands, while other exceptions get a prefix saying
        // that the save failed.
        if (self) TopBarNotice::of(self).showError(errorText(error));
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر حفظ الحساب: "_s + errorText(error));
    }
    if (self) setBusy(false);
    co_return false;
}

// Takes the account by value, so the coroutine keeps its own copy while the list it came from is
// replaced.
QCoro::Task<void> SharedDeviceAccountsScreen::toggleActive(SharedDeviceAccount account) {
    QPointer<SharedDeviceAccountsScreen> self(this);
    setBusy(true);
    try {
        // Sends the opposite of the state in the copied account, which is the state the menu entry
        // was labelled from.
        co_await m_deps.staffAccounts.setActive(m_shopId, account.id, !account.is_active);
        if (self) co_await load();
    } catch (const BusinessError& error) {
        if (self) TopBarNotice::of(self).showError(errorText(error));
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showError(u"تعذر تغيير حالة الحساب: "_s + errorText(error));
    }
    if (self) setBusy(false);
}

// Works out the starting rights and devices first, then builds the form from them. Each input gets
// its starting value before its signal is connected, so building the form does not run the change
// handlers.
StaffAccountEditor::StaffAccountEditor(SharedDeviceAccountsScreen::EditorRequest request, QList<ShopDevice> devices,
                                       QString thisDeviceId, QWidget* parent)
    : QWidget(parent), m_request(std::move(request)) {
    setObjectName(u"staff-account-editor"_s);
    setLayoutDirection(Qt::RightToLeft);
    const std::optional<SharedDeviceAccount>& account = m_request.account;
    // A manager gets full access whatever rights are stored with the account. A new ordinary
    // employee starts locked, and an existing one starts with the stored rights.
    m_manager = m_request.forceManager || (account && account->isManager());
    m_permissions = m_manager ? UserPermissions::fullAccess()
                    : account ? account->permissions
                              : UserPermissions::lockedAccess();
    if (account) m_devices = account->allowed_device_ids;
    // A new account starts with this device allowed. An existing one keeps its list as it is, even
    // when this device is not in it.
    if (!account && !m_devices.contains(thisDeviceId)) m_devices.append(thisDeviceId);
    // Taken after the defaults are filled in, so an untouched new form, with this device already
    // ticked, does not count as changed.
    m_startManager = m_manager;
    m_startPermissions = m_permissions;
    m_startDevices = m_devices;
    const bool editingPrimary = account && account->is_primary_manager;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 16);
    auto* header = new QHBoxLayout;
    const QString title = account                        ? u"تعديل حساب "_s + account->display_name
                          : m_request.markPrimaryManager ? u"إنشاء حساب المدير الداخلي الأساسي"_s
                                                         : u"إضافة موظف للجهاز المشترك"_s;
    header->addWidget(SettingsWidgets::sectionTitle(title, this), 1);
    m_close = new QPushButton(u"✕"_s, this);
    m_close->setToolTip(u"إغلاق"_s);
    m_close->setAccessibleName(u"إغلاق"_s);
    header->addWidget(m_close);
    column->addLayout(header);

    m_name = SettingsWidgets::field(u"اسم الموظف داخل المحل"_s, QString(), this, column);
    m_name->setObjectName(u"staff-name"_s);
    m_username = SettingsWidgets::field(u"اسم المستخدم"_s, u"مثال: ahmed"_s, this, column);
    m_username->setObjectName(u"staff-username"_s);
    // For an existing account an empty password means no change, which the label says and
    // validate() allows.
    m_password = SettingsWidgets::field(account ? u"كلمة مرور جديدة (اتركها فارغة دون تغيير)"_s : u"كلمة المرور"_s,
                                        QString(), this, column);
    m_password->setObjectName(u"staff-password"_s);
    m_password->setEchoMode(QLineEdit::Password);
    auto* eye = new QToolButton(this);
    eye->setText(u"👁"_s);
    eye->setToolTip(u"إظهار كلمة المرور"_s);
    connect(eye, &QToolButton::clicked, this, [this, eye] {
        const bool hidden = m_password->echoMode() == QLineEdit::Password;
        m_password->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        eye->setToolTip(hidden ? u"إخفاء كلمة المرور"_s : u"إظهار كلمة المرور"_s);
    });
    column->addWidget(eye, 0, Qt::AlignLeft);
    if (account) {
        m_name->setText(account->display_name);
        m_username->setText(account->username);
    }

    m_managerBox = new QCheckBox(u"مدير - كل صلاحيات صفحات العمل"_s, this);
    m_managerBox->setObjectName(u"staff-manager"_s);
    // Must come before the connection below: setManager() uses m_editor, which is not created yet
    // at this point.
    m_managerBox->setChecked(m_manager);
    // The box is locked when the request demands a manager or when the primary manager is edited,
    // so that role cannot be dropped here.
    m_managerBox->setEnabled(!m_request.forceManager && !editingPrimary);
    connect(m_managerBox, &QCheckBox::toggled, this, &StaffAccountEditor::setManager);
    column->addWidget(m_managerBox);
    auto* managerNote = new QLabel((m_request.markPrimaryManager && !account) || editingPrimary
                                       ? u"هذا هو حساب المدير الداخلي الأساسي للمحل."_s
                                       : u"صلاحيات كاملة لصفحات العمل."_s,
                                   this);
    managerNote->setStyleSheet(u"color: #5B6B80;"_s);
    column->addWidget(managerNote);

    column->addWidget(SettingsWidgets::sectionTitle(u"صلاحيات الصفحات"_s, this));
    // The callback needs the very editor whose constructor receives it, so it gets a shared holder
    // that is filled after construction. Until then the holder is null and the callback only
    // stores the rights.
    auto shown = std::make_shared<QPointer<PermissionsEditor>>();
    m_editor = new PermissionsEditor(
        m_permissions,
        [this, shown](const UserPermissions& next) {
            // m_permissions is what validate() saves, so each change is stored here and then
            // handed back to the editor to display.
            m_permissions = next;
            if (*shown) (*shown)->setPermissions(next);
        },
        !m_manager, QString(), this);
    *shown = m_editor;
    column->addWidget(m_editor);

    column->addWidget(SettingsWidgets::sectionTitle(u"الأجهزة المصرح لها"_s, this));
    auto* deviceNote = new QLabel(u"تفعيل أي جهاز هنا يجعله يستخدم شاشة الحسابات الداخلية تلقائيًا."_s, this);
    deviceNote->setWordWrap(true);
    column->addWidget(deviceNote);
    for (const ShopDevice& device : devices) {
        auto* box = new QCheckBox(device.platform.isEmpty()
                                      ? device.displayName()
                                      : device.displayName() + u" — "_s + HostPlatform::shownName(device.platform),
                                  this);
        box->setObjectName(u"staff-device"_s);
        box->setChecked(m_devices.contains(device.deviceId));
        // Copied for the handler, because `device` refers into a parameter that ends with the
        // constructor.
        const QString id = device.deviceId;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            // Keeps the list free of duplicates, which the size comparison in hasChanges() relies
            // on.
            if (on && !m_devices.contains(id)) m_devices.append(id);
            if (!on) m_devices.removeAll(id);
        });
        column->addWidget(box);
        m_deviceBoxes.append(box);
    }
    m_error = new QLabel(this);
    m_error->setObjectName(u"staff-error"_s);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setFont(TavlemTheme::font(13, QFont::Bold));
    m_error->setStyleSheet(u"color: #D32F2F;"_s);
    m_error->hide();
    column->addWidget(m_error);
    m_save = new QPushButton(u"حفظ الحساب"_s, this);
    m_save->setObjectName(u"staff-save"_s);
    m_save->setMinimumHeight(42);
    column->addWidget(m_save);
}

// isVisible() is also false while a parent is hidden, so this returns an empty string when the
// sheet is not on screen, even with an error set.
QString StaffAccountEditor::errorText() const { return m_error->isVisible() ? m_error->text() : QString(); }

// An empty text hides the line, so passing an empty string clears the error.
void StaffAccountEditor::setError(const QString& error) {
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

// Runs when the manager box is toggled. Ticking it replaces the rights with full access and locks
// the rights editor; clearing it continues from a plain copy of the current rights and unlocks the
// editor. The rights must be set before they are passed on.
void StaffAccountEditor::setManager(bool manager) {
    m_manager = manager;
    m_permissions = manager ? UserPermissions::fullAccess() : m_permissions.plainCopy();
    m_editor->setPermissions(m_permissions);
    m_editor->setEnabled(!manager);
}

// Compares the form with the state it opened with. Devices are compared without regard to order:
// starting from A, B, clearing A and ticking it again gives B, A, which has the same size and
// still holds both, so nothing counts as changed. A typed password is always a change.
bool StaffAccountEditor::hasChanges() const {
    const std::optional<SharedDeviceAccount>& account = m_request.account;
    const bool same = m_manager == m_startManager && m_permissions.hasSameAccessAs(m_startPermissions) &&
                      m_name->text() == (account ? account->display_name : QString()) &&
                      m_username->text() == (account ? account->username : QString()) && m_password->text().isEmpty() &&
                      m_devices.size() == m_startDevices.size() &&
                      std::all_of(m_startDevices.begin(), m_startDevices.end(),
                                  [this](const QString& d) { return m_devices.contains(d); });
    return !same;
}

// Checks the rules from top to bottom and returns the first failure. `draft` is written only after
// all of them pass, so a failed check leaves it as it was.
std::optional<QString> StaffAccountEditor::validate(const QString& shopId, StaffAccountDraft* draft) const {
    // Matched against the trimmed name: " ali " passes as "ali" with 3 characters, while "al i"
    // fails because of the inner space.
    static const QRegularExpression username(u"^[^\\s]{3,40}$"_s);
    const QString name = m_name->text().trimmed();
    const QString user = m_username->text().trimmed();
    const QString password = m_password->text();
    if (name.isEmpty()) return u"اكتب اسم الموظف"_s;
    if (!username.match(user).hasMatch()) return u"اسم المستخدم من 3 إلى 40 حرفًا وبدون مسافات"_s;
    // A new account needs a password, and an empty one has size 0 and fails here. For an existing
    // account an empty password passes this rule and the next, but "12345" fails the next one.
    if (!m_request.account && password.size() < 6) return u"كلمة المرور يجب ألا تقل عن 6 أحرف"_s;
    if (!password.isEmpty() && password.size() < 6) return u"كلمة المرور الجديدة يجب ألا تقل عن 6 أحرف"_s;
    if (m_devices.isEmpty()) return u"اختر جهازًا مصرحًا له على الأقل"_s;
    draft->shopId = shopId;
    draft->account = m_request.account;
    draft->name = name;
    draft->username = user;
    draft->password = password;
    draft->manager = m_manager;
    // An account that is already the primary manager stays so when edited, although the edit
    // request does not set markPrimaryManager.
    draft->primaryManager =
        m_request.markPrimaryManager || (m_request.account && m_request.account->is_primary_manager);
    draft->permissions = m_manager ? UserPermissions::fullAccess() : m_permissions;
    draft->allowedDeviceIds = m_devices;
    return std::nullopt;
}
