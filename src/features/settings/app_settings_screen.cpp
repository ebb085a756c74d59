/*
 * Builds the settings page from foldable sections and carries out its actions: saving, choosing or
 * deleting the logo, deleting the shop's data and reloading this device's data. The constructor
 * creates all the widgets first, then loadSavedSettings() fills them from the shop context and the
 * preferences. Printer edits stay in the widgets and m_printerName until saveSettings() stores
 * them, while logo changes are stored at once. The actions that wait are coroutines, so after a
 * wait they check a guarded pointer before touching the page.
 */
#include "features/settings/app_settings_screen.h"

#include "errors/tavlem_error.h"
#include "features/settings/cash_drawer_settings_section.h"
#include "features/settings/printing_templates_section.h"
#include "features/settings/product_pricing_settings_section.h"
#include "features/settings/settings_dialogs.h"
#include "features/settings/settings_widgets.h"
#include "features/settings/shared_print_station_section.h"
#include "services/shop_context.h"
#include "services/shop_settings_service.h"
#include "services/supabase_session_service.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"
#include "utils/host_platform.h"
#include "utils/log.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Serves as the field's hint, as the name saved when the field is empty, and as a marker:
// loadSavedSettings() treats a shop with exactly this name as having none.
const QString kDefaultName = u"اسم المحل"_s;

// Renaming the shop and deleting its data belong to its owner and managers.
bool managesShop(const ShopContext& shop) { return shop.permissions().admin(); }
// Used in two ways: saveSettings() appends it to a message that the settings were saved, and
// confirmDeleteAllData() shows it alone as a refusal.
const QString kManagersOnly = u"تغيير اسم المحل وحذف بياناته متاحان لمالك المحل أو المدير فقط"_s;
} // namespace

AppSettingsScreen::AppSettingsScreen(SettingsDependencies deps, QWidget* parent)
    : TavlemPage(u"إعدادات التطبيق"_s, parent), m_deps(deps) {
    setObjectName(u"app-settings"_s);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* centre = new QHBoxLayout(page);
    auto* column = new QWidget(page);
    column->setMaximumWidth(1100);
    centre->addWidget(column);
    m_sections = new QVBoxLayout(column);
    m_sections->setContentsMargins(16, 16, 16, 16);
    m_sections->setSpacing(12);
    m_sections->addWidget(
        section(u"بيانات المحل"_s, u"اسم المحل والشعار المستخدمان في الفواتير والتقارير."_s, buildShopSection(), true));
    m_pricing = new ProductPricingSettingsSection(column);
    m_sections->addWidget(m_pricing);
    m_sections->addWidget(new PrintingTemplatesSection(m_deps.printRouter, column));
    m_sharedPrint = new SharedPrintStationSection(m_deps, column);
    m_sections->addWidget(m_sharedPrint);
    m_sections->addWidget(section(
        u"اتصال الطابعة"_s,
        u"طباعة الفواتير تستخدم طابعة النظام حاليًا. إعدادات الشبكة والبلوتوث محفوظة للاستخدام عند تفعيل دعمها."_s,
        buildPrinterSection(), false));
    m_cashDrawer = new CashDrawerSettingsSection(m_deps, column);
    // The chosen name is only held in memory here; it reaches the preferences when the save button
    // is pressed.
    connect(m_cashDrawer, &CashDrawerSettingsSection::printerNameChosen, this,
            [this](const QString& name) { m_printerName = name; });
    m_sections->addWidget(section(u"درج الكاشير"_s,
                                  u"اكتشاف طابعة الإيصالات وتجربة طرق الفتح الشائعة وحفظ الطريقة الناجحة."_s,
                                  m_cashDrawer, false));
    m_sections->addWidget(buildDangerZone());
    m_sections->addStretch(1);
    scroll->setWidget(page);
    setBody(scroll);

    // The save button sits outside the scroll area. It is created after the danger zone, which is
    // why setResetting() has to cope with a null m_save during construction.
    m_save = new QPushButton(u"حفظ الإعدادات"_s, this);
    m_save->setObjectName(u"settings-save"_s);
    m_save->setMinimumHeight(44);
    m_save->setFont(TavlemTheme::font(15, QFont::Bold));
    connect(m_save, &QPushButton::clicked, this, [this] { saveSettings(); });
    bottomBar()->addWidget(m_save);
    // Must come last, since it writes into the name field, the logo box, the mode list and the
    // printer fields built above.
    loadSavedSettings();
}

// Wraps content in a card under a checkable header that folds it. The content arrives with another
// parent and is moved into the card, so the card deletes it later.
QWidget* AppSettingsScreen::section(const QString& title, const QString& subtitle, QWidget* content, bool open) {
    auto* card = SettingsWidgets::card(this);
    auto* column = new QVBoxLayout(card);
    auto* header = new QToolButton(card);
    // The object name is made from the visible title, so rewording a title also changes the name
    // by which the header can be found.
    header->setObjectName(u"app_settings_"_s + title);
    header->setText(title + QLatin1Char('\n') + subtitle);
    header->setAccessibleName(title);
    header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header->setFont(TavlemTheme::font(14, QFont::Bold));
    header->setStyleSheet(u"QToolButton { border: none; text-align: right; padding: 6px; }"_s);
    header->setCheckable(true);
    header->setChecked(open);
    column->addWidget(header);
    content->setParent(card);
    // Changing the parent hides a widget, so visibility is set after it. It is also set directly
    // because the toggled signal is connected only further down and does not report the header's
    // initial state.
    content->setVisible(open);
    column->addWidget(content);
    connect(header, &QToolButton::toggled, content, &QWidget::setVisible);
    return card;
}

QWidget* AppSettingsScreen::buildShopSection() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    m_shopName = new QLineEdit(box);
    m_shopName->setObjectName(u"shop-name"_s);
    m_shopName->setPlaceholderText(kDefaultName);
    m_shopName->setAccessibleName(kDefaultName);
    m_shopName->setMinimumHeight(38);
    column->addWidget(m_shopName);
    auto* logoRow = new QHBoxLayout;
    m_logo = new QLabel(box);
    m_logo->setObjectName(u"logo-box"_s);
    m_logo->setFixedSize(90, 90);
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setStyleSheet(u"border: 1px solid #C9D6E8; border-radius: 10px; background: #F1F4F8; color: #8A99AD;"_s);
    logoRow->addWidget(m_logo);
    auto* pick = new QPushButton(u"اختيار الشعار"_s, box);
    connect(pick, &QPushButton::clicked, this, [this] { pickLogo(); });
    logoRow->addWidget(pick);
    m_deleteLogo = new QPushButton(u"حذف الشعار"_s, box);
    m_deleteLogo->setObjectName(u"delete-logo"_s);
    connect(m_deleteLogo, &QPushButton::clicked, this, [this] { confirmDeleteLogo(); });
    logoRow->addWidget(m_deleteLogo);
    logoRow->addStretch(1);
    column->addLayout(logoRow);
    return box;
}

QWidget* AppSettingsScreen::buildPrinterSection() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->addWidget(new QLabel(u"وضع الطباعة"_s, box));
    m_mode = new QComboBox(box);
    m_mode->setObjectName(u"printer-mode"_s);
    m_mode->setAccessibleName(u"وضع الطباعة"_s);
    m_mode->addItem(u"طابعة النظام"_s, u"system"_s);
    m_mode->addItem(u"شبكة TCP/IP"_s, u"network"_s);
    m_mode->addItem(u"Bluetooth"_s, u"bluetooth"_s);
    // Connected only after the items are added: the first item added to an empty combo box changes
    // the index from -1 to 0, and showMode() would then use notes and rows that do not exist yet.
    connect(m_mode, &QComboBox::currentIndexChanged, this, &AppSettingsScreen::showMode);
    column->addWidget(m_mode);
    m_systemNote = new QLabel(
        u"طابعة الفواتير يتم اختيارها من نافذة طباعة %1. إعداد درج الكاشير موجود في القسم التالي ويكتشف طابعات الإيصالات تلقائيًا."_s
            .arg(HostPlatform::shownName(HostPlatform::key())),
        box);
    m_systemNote->setWordWrap(true);
    column->addWidget(m_systemNote);
    m_network = new QWidget(box);
    auto* networkRow = new QHBoxLayout(m_network);
    networkRow->setContentsMargins(0, 0, 0, 0);
    m_ip = new QLineEdit(m_network);
    m_ip->setObjectName(u"printer-ip"_s);
    m_ip->setPlaceholderText(u"IP الطابعة"_s);
    networkRow->addWidget(m_ip, 2);
    networkRow->addWidget(new QLabel(u"Port"_s, m_network));
    m_port = new QLineEdit(m_network);
    m_port->setObjectName(u"printer-port"_s);
    NumberField::attach(m_port);
    m_port->setAccessibleName(u"Port"_s);
    networkRow->addWidget(m_port, 1);
    column->addWidget(m_network);
    m_bluetooth = new QWidget(box);
    auto* btRow = new QHBoxLayout(m_bluetooth);
    btRow->setContentsMargins(0, 0, 0, 0);
    m_mac = new QLineEdit(m_bluetooth);
    m_mac->setObjectName(u"printer-mac"_s);
    m_mac->setPlaceholderText(u"Bluetooth MAC"_s);
    btRow->addWidget(m_mac);
    column->addWidget(m_bluetooth);
    m_storedOnlyNote =
        new QLabel(u"تنبيه: هذا الوضع محفوظ فقط. طباعة الفواتير الحالية تعمل من خلال طابعة النظام."_s, box);
    m_storedOnlyNote->setWordWrap(true);
    m_storedOnlyNote->setStyleSheet(u"color: #D32F2F;"_s);
    column->addWidget(m_storedOnlyNote);
    return box;
}

QWidget* AppSettingsScreen::buildDangerZone() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    m_reset = new QPushButton(u"حذف البيانات المحلية وإعادة تحميلها"_s, box);
    m_reset->setObjectName(u"reset-local"_s);
    connect(m_reset, &QPushButton::clicked, this, [this] { confirmResetLocalData(); });
    column->addWidget(m_reset);
    m_resetProgress = new QProgressBar(box);
    // An equal minimum and maximum of 0 makes the bar show endless activity instead of a
    // percentage.
    m_resetProgress->setRange(0, 0);
    m_resetProgress->setTextVisible(false);
    m_resetProgress->setFixedHeight(6);
    column->addWidget(m_resetProgress);
    m_resetNote = new QLabel(u"اترك التطبيق مفتوحًا حتى تنتهي إعادة التحميل."_s, box);
    m_resetNote->setAlignment(Qt::AlignCenter);
    m_resetNote->setStyleSheet(u"color: #5B6B80;"_s);
    column->addWidget(m_resetNote);
    m_deleteAll = new QPushButton(u"حذف بيانات المحل نهائيًا"_s, box);
    m_deleteAll->setObjectName(u"delete-all"_s);
    m_deleteAll->setStyleSheet(
        u"QPushButton { background: #D32F2F; color: white; padding: 8px; border-radius: 8px; }"_s);
    connect(m_deleteAll, &QPushButton::clicked, this, [this] { confirmDeleteAllData(); });
    column->addWidget(m_deleteAll);
    QWidget* zone = section(u"منطقة خطرة"_s, u"⚠"_s, box, false);
    // Replaces the whole style given by section(). The search finds the header because it is the
    // only tool button in the card; a tool button placed in the content could make the result
    // ambiguous.
    zone->findChild<QToolButton*>()->setStyleSheet(u"QToolButton { border: none; color: #D32F2F; padding: 6px; }"_s);
    // Puts the button, the bar and the note into their idle state, so it has to follow their
    // creation.
    setResetting(false);
    return zone;
}

// Fills the page without saving anything. The name comes from the shop context first, then from
// target_shop_name, then from shop_name. With the marker name in the context and an empty
// target_shop_name, for example, the field shows shop_name.
void AppSettingsScreen::loadSavedSettings() {
    const AppPreferences& prefs = m_deps.preferences;
    QString name = m_deps.shop.shopName().trimmed();
    if (name.isEmpty() || name == kDefaultName) {
        name = prefs.getString(u"target_shop_name"_s);
        if (name.isEmpty()) name = prefs.getString(u"shop_name"_s);
    }
    m_shopName->setText(name);
    m_logoPath = prefs.getString(u"logo_path"_s);
    const int mode = m_mode->findData(prefs.getString(u"printer_mode"_s, u"system"_s));
    // An unknown stored mode gives -1 from findData() and falls back to entry 0, the system
    // printer.
    m_mode->setCurrentIndex(mode < 0 ? 0 : mode);
    m_printerName = prefs.getString(u"printer_name"_s);
    m_ip->setText(prefs.getString(u"printer_ip"_s));
    m_mac->setText(prefs.getString(u"printer_bt_mac"_s));
    // A port that was never stored shows as 9100, the same value saveSettings() uses when the text
    // is not a number.
    m_port->setText(QString::number(prefs.getInt(u"printer_port"_s).value_or(9100)));
    showLogo();
    // Needed even though the mode list is connected to it: when the stored mode is entry 0, the
    // index does not change, no signal comes, and all the rows would stay visible.
    showMode();
}

// Matches on the stored key of the entry, not its label, so labels can be reworded freely while
// the keys must stay equal to those given in buildPrinterSection().
void AppSettingsScreen::showMode() {
    const QString mode = m_mode->currentData().toString();
    m_systemNote->setVisible(mode == QLatin1String("system"));
    m_network->setVisible(mode == QLatin1String("network"));
    m_bluetooth->setVisible(mode == QLatin1String("bluetooth"));
    m_storedOnlyNote->setVisible(mode != QLatin1String("system"));
}

// Looks at the disk as well as the path, so a logo file removed from outside the page counts as no
// logo.
bool AppSettingsScreen::hasLogo() const { return !m_logoPath.isEmpty() && QFile::exists(m_logoPath); }

void AppSettingsScreen::showLogo() {
    if (hasLogo()) {
        // Expanding keeps the proportions and covers the box: a 200 by 100 image becomes 180 by
        // 90, and the centred 90 by 90 label cuts off 45 pixels on each side.
        m_logo->setPixmap(QPixmap(m_logoPath).scaled(90, 90, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        m_logo->setPixmap({});
        m_logo->setText(u"🖼"_s);
    }
    m_deleteLogo->setVisible(hasLogo());
}

void AppSettingsScreen::setResetting(bool resetting) {
    m_resetting = resetting;
    m_reset->setEnabled(!resetting);
    m_reset->setText(resetting ? u"جاري إعادة تحميل البيانات..."_s : u"حذف البيانات المحلية وإعادة تحميلها"_s);
    m_resetProgress->setVisible(resetting);
    m_resetNote->setVisible(resetting);
    // Saving is blocked as well while the local data is rebuilt. The pointer is still null on the
    // first call, which comes from buildDangerZone().
    if (m_save) m_save->setEnabled(!resetting);
}

// Saves in two stages: the printer settings go to the preferences before the first wait, then the
// shop is renamed through the service. A missing permission, an unknown shop or a failed rename
// therefore costs only the new name, and each of these cases has its own notice.
QCoro::Task<void> AppSettingsScreen::saveSettings() {
    QPointer<AppSettingsScreen> self(this);
    // The services outlive the page, which may close while a request runs.
    const SettingsDependencies deps = m_deps;
    QString name = m_shopName->text().trimmed();
    if (name.isEmpty()) name = kDefaultName;
    // The printer settings are kept whatever happens to the name.
    AppPreferences& prefs = deps.preferences;
    prefs.setString(u"printer_mode"_s, m_mode->currentData().toString());
    prefs.setString(u"printer_name"_s, m_printerName.trimmed());
    prefs.setString(u"printer_ip"_s, m_ip->text().trimmed());
    prefs.setString(u"printer_bt_mac"_s, m_mac->text().trimmed());
    bool portOk = false;
    const int port = m_port->text().trimmed().toInt(&portOk, 10);
    // Empty text or letters fail the conversion and store 9100; "9200" is stored as 9200.
    prefs.setInt(u"printer_port"_s, portOk ? port : 9100);

    if (!managesShop(deps.shop)) {
        TopBarNotice::of(this).showInfo(u"تم حفظ الإعدادات، لكن "_s + kManagersOnly);
        co_return;
    }
    // Tries the sources in order and stops at the first id: the current context, the saved
    // session, then a session and shop obtained with the entered name.
    QString shopId = deps.shop.shopId();
    if (shopId.isEmpty()) shopId = co_await deps.session.getSavedShopId();
    if (shopId.isEmpty()) shopId = co_await deps.session.ensureSessionAndShop(name);
    shopId = shopId.trimmed();
    if (shopId.isEmpty()) {
        // From the first wait on the page may be gone, so the notice is shown only while self is
        // set; the remaining work goes through the local deps copy.
        if (self) TopBarNotice::of(self).showInfo(u"تم حفظ الإعدادات، لكن تعذر تحديد المحل الحالي لتحديث اسمه رسميًا"_s);
        co_return;
    }
    try {
        // The name returned by the service, not the typed one, goes into both preferences and the
        // context, so these agree with what was stored. An empty answer becomes the marker name in
        // the context.
        const QString stored = co_await deps.shopSettings.renameShop(shopId, name);
        deps.preferences.setString(u"shop_name"_s, stored);
        deps.preferences.setString(u"target_shop_name"_s, stored);
        co_await deps.shop.setContext(deps.shop.bossUid(), deps.shop.shopId(), stored.isEmpty() ? kDefaultName : stored,
                                      deps.shop.permissions());
        if (self) TopBarNotice::of(self).showSuccess(u"✅ تم حفظ الإعدادات"_s);
    } catch (const std::exception& error) {
        if (self)
            TopBarNotice::of(self).showInfo(u"تم حفظ الإعدادات، لكن تعذر تحديث اسم المحل رسميًا على السحابة: "_s +
                                            errorText(error));
    }
}

QCoro::Task<void> AppSettingsScreen::pickLogo() {
    QPointer<AppSettingsScreen> self(this);
    auto* dialog = new QFileDialog(this, u"اختيار الشعار"_s);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(u"Images (*.png *.jpg *.jpeg *.bmp *.webp)"_s);
    // open() returns at once, and the coroutine then waits for the finished signal, so no nested
    // event loop runs.
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    // Deletion happens only once control is back in the event loop, so the selected files can
    // still be read below.
    dialog->deleteLater();
    if (!self || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return;
    useLogo(dialog->selectedFiles().first());
}

void AppSettingsScreen::useLogo(const QString& imagePath) {
    const QString target = ShopSettingsService::logoFilePath();
    // QFile::copy() refuses to overwrite an existing file, so the earlier logo has to be removed
    // first.
    QFile::remove(target);
    if (!QFile::copy(imagePath, target)) {
        TopBarNotice::of(this).showError(u"تعذر حفظ الشعار"_s);
        return;
    }
    m_logoPath = target;
    // Stored right away, so the new logo does not depend on the save button.
    m_deps.preferences.setString(u"logo_path"_s, target);
    showLogo();
    TopBarNotice::of(this).showSuccess(u"تم حفظ الشعار بنجاح ✅"_s);
}

QCoro::Task<void> AppSettingsScreen::confirmDeleteLogo() {
    if (!hasLogo()) co_return;
    QPointer<AppSettingsScreen> self(this);
    const ConfirmQuestion question{u"حذف الشعار؟"_s, u"هل تريد حذف الشعار الحالي؟"_s, u"أكيد"_s, true};
    const bool yes = co_await askToConfirm(this, question);
    if (!yes || !self) co_return;
    // The file is removed before m_logoPath is cleared, since the path is still needed here;
    // showLogo() then finds no logo and hides the delete button.
    QFile::remove(m_logoPath);
    m_deps.preferences.remove(u"logo_path"_s);
    m_logoPath.clear();
    showLogo();
    TopBarNotice::of(self).showSuccess(u"تم حذف الشعار ✅"_s);
}

// Checks the permission before asking, so someone who may not delete never gets to the typed
// confirmation. The shop id is read after the answer and so reflects the moment of deletion, not
// the moment the question opened.
QCoro::Task<void> AppSettingsScreen::confirmDeleteAllData() {
    QPointer<AppSettingsScreen> self(this);
    if (!managesShop(m_deps.shop)) {
        TopBarNotice::of(this).showError(kManagersOnly);
        co_return;
    }
    const TypedWordQuestion question{
        .title = u"⚠️ تحذير أمني خطير!"_s,
        .text = u"لحذف كافة بيانات المحل (بضاعة، سجلات، محافظ، صيانة)، يرجى كتابة كلمة \"حذف\" في الحقل أدناه:"_s,
        .hint = u"اكتب كلمة حذف هنا"_s,
        .yesLabel = u"حذف نهائي"_s,
        .refusal = u"يجب كتابة كلمة حذف بشكل صحيح"_s};
    const bool yes = co_await askForTypedWord(this, question);
    if (!yes || !self) co_return;
    const QString shopId = m_deps.preferences.getString(SupabaseSessionService::kShopIdKey);
    if (shopId.isEmpty()) {
        TopBarNotice::of(self).showInfo(u"لم يتم العثور على معرف المحل الحالي."_s);
        co_return;
    }
    try {
        co_await m_deps.shopSettings.deleteAllShopData(shopId);
        // The deletion itself does not need the page; if it closed meanwhile, only clearing the
        // fields and the notice are skipped.
        if (!self) co_return;
        m_shopName->clear();
        m_logoPath.clear();
        showLogo();
        TopBarNotice::of(self).showSuccess(u"✅ تم حذف بيانات المحل من السيرفر بنجاح"_s);
    } catch (const std::exception& error) {
        if (self) TopBarNotice::of(self).showInfo(u"تعذر حذف البيانات: "_s + errorText(error));
    }
}

QCoro::Task<void> AppSettingsScreen::confirmResetLocalData() {
    QPointer<AppSettingsScreen> self(this);
    const TypedWordQuestion question{
        .title = u"إعادة تحميل بيانات المحل"_s,
        .text =
            u"سيتم حذف جميع البيانات المحفوظة على هذا الجهاز، بما فيها العمليات التي لم تصل إلى السيرفر، ثم تنزيل نسخة جديدة من بيانات المحل الموجودة على السيرفر."_s,
        .prompt = u"اكتب كلمة \"حذف\" للمتابعة:"_s,
        .hint = u"حذف"_s,
        .yesLabel = u"حذف وإعادة تحميل"_s,
        .refusal = u"اكتب كلمة حذف بشكل صحيح"_s,
        .closesOnOutsideTap = false};
    const bool yes = co_await askForTypedWord(this, question);
    // The running flag is tested after the answer, because the button is disabled only once a
    // reset starts, and a second question could already be open by then.
    if (!yes || !self || m_resetting) co_return;
    setResetting(true);
    try {
        const QString shopId = m_deps.preferences.getString(SupabaseSessionService::kShopIdKey).trimmed();
        if (shopId.isEmpty()) {
            // No wait has happened since self was checked, so it can be used here without another
            // test.
            TopBarNotice::of(self).showInfo(u"لم يتم العثور على المحل الحالي"_s);
        } else {
            co_await m_deps.shopSettings.resetLocalData(shopId);
            if (self) TopBarNotice::of(self).showSuccess(u"تم حذف البيانات المحلية وإعادة تحميل بيانات المحل بنجاح"_s);
        }
    } catch (const BusinessError& refused) {
        // Handlers are tried in order, so this one stands before the general one: a refusal is
        // shown in its own words and not logged, while other errors are logged and shown as a
        // fixed text.
        if (self) TopBarNotice::of(self).showInfo(refused.message());
    } catch (const std::exception& error) {
        tlog::error(u"Settings"_s, u"Local database reset failed: "_s + errorText(error));
        if (self)
            TopBarNotice::of(self).showInfo(u"تعذر إعادة تحميل البيانات من السيرفر. تحقق من الاتصال وحاول مرة أخرى."_s);
    }
    // The shared exit for success, a missing shop id and both kinds of error. A return added
    // inside the try block would skip it and leave the reset and save buttons disabled.
    if (self) setResetting(false);
}
