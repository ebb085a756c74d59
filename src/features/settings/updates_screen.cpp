/*
 * Shows how far the app's updater has got and passes the user's choices on to it, both as a
 * settings page and as a modal dialog for a mandatory update. Each view holds a reference to the
 * UpdateService it is given, so the service must outlive it. Clicks call the service and do not
 * touch the widgets; the service's changed signal then runs the view's sync(), which reads the
 * current phase, update and progress again and resets the widgets from them. The helpers at the
 * top give both views the same look, download display and button captions.
 */
#include "features/settings/updates_screen.h"

#include "features/settings/settings_widgets.h"
#include "services/update_service.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kBlue = u"#1565C0"_s;
const QString kGreen = u"#20A66A"_s;
const QString kRed = u"#D32F2F"_s;

// The colour is applied as a style sheet, so a later setStyleSheet() on the label replaces it and
// has to name a colour again. Wrapping is on by default; callers that need a single line turn it
// off.
QLabel* textLabel(const QString& text, int pixelSize, bool bold, const QString& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TavlemTheme::font(pixelSize, bold ? QFont::Bold : QFont::Normal));
    label->setStyleSheet(u"color: %1;"_s.arg(color));
    label->setWordWrap(true);
    return label;
}

// The 28 pixel icon sits in a fixed 32 pixel square, the same size as the icon labels that sync()
// fills later, so the rows line up.
QLabel* iconLabel(QStyle::StandardPixmap icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(QApplication::style()->standardIcon(icon).pixmap(28, 28));
    label->setFixedSize(32, 32);
    return label;
}

// The range is left to the caller: showDownloadState() sets it on each update during a download,
// while the bar for a running check gets an endless range once.
QProgressBar* progressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    return bar;
}

// Borrowed pointers to one view's download widgets, which stay owned by their Qt parents. Callers
// fill it by position, so the order of bar, amount and error must match the calls in both sync()
// methods.
struct DownloadViews {
    QProgressBar* bar;
    QLabel* amount;
    QLabel* error;
};

// While downloading: the bar (determinate with the known fraction, else running
// without end) and the amount under it; the error message whenever there is one.
void showDownloadState(const DownloadViews& views, const UpdateService& service, bool withPercentage) {
    // Bar and amount are hidden outside a download, so they may keep old values; the next download
    // overwrites them before they matter.
    const bool downloading = service.phase() == UpdatePhase::Downloading;
    views.bar->setVisible(downloading);
    views.amount->setVisible(downloading);
    if (downloading) {
        const std::optional<double> fraction = service.downloadProgress();
        // A range of 0 to 0 is how QProgressBar shows an endless animation. The range must be set
        // before the value: a new bar spans 0 to 100 and would ignore 375.
        views.bar->setRange(0, fraction ? 1000 : 0);
        // Thousandths give smoother steps than whole percents: a fraction of 0.375 becomes 375 of
        // 1000.
        if (fraction) views.bar->setValue(int(*fraction * 1000));
        views.amount->setText(updateDownloadLabel(service, withPercentage));
    }
    views.error->setText(service.errorMessage());
    views.error->setVisible(!service.errorMessage().isEmpty());
}

// The button is returned without caption or colours; the caller adds them, and setFilled() is what
// gives it its style.
QPushButton* actionButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    button->setFont(TavlemTheme::font(14, QFont::Bold));
    return button;
}

// Filled marks the main step and outlined marks cancelling. Each call replaces the whole style
// sheet, so the page can switch one button between the two looks as the phase changes. Only the
// filled look has its own disabled colour, which the dialog's main button shows during a download.
void setFilled(QPushButton* button, bool filled) {
    button->setStyleSheet(
        filled ? u"QPushButton { background: #1565C0; color: white; border-radius: 10px; padding: 0 18px; }"
                 "QPushButton:disabled { background: #B0BEC5; }"
                 "QPushButton:focus { border: 2px solid #0D47A1; }"_s
               : u"QPushButton { background: white; color: #1565C0; border: 1px solid #1565C0;"
                 " border-radius: 10px; padding: 0 18px; }"
                 "QPushButton:focus { border: 2px solid #0D47A1; }"_s);
}

// Each phase not named here gets the download caption, Downloading included. The page therefore
// puts its own cancel caption in place during a download, and the dialog keeps this one on a
// disabled button.
QString mainActionText(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::ReadyToInstall:
        return u"تثبيت الآن"_s;
    case UpdatePhase::Failed:
        return u"إعادة المحاولة"_s;
    default:
        return u"تحميل التحديث"_s;
    }
}
} // namespace

// Builds the amount in up to three parts: bytes so far, the total if it is at least 1, and the
// percentage if it is asked for and the fraction is known. With a total of 0 and no fraction only
// the first part is left. A fraction of 0.375 is 37.5 percent, which lround() turns into 38.
QString updateDownloadLabel(const UpdateService& service, bool withPercentage) {
    QString text = UpdateVersions::formatBytes(service.downloadedBytes());
    if (service.totalBytes() >= 1) text += u" من "_s + UpdateVersions::formatBytes(service.totalBytes());
    const std::optional<double> fraction = service.downloadProgress();
    if (withPercentage && fraction) text += u"  •  "_s + QString::number(std::lround(*fraction * 100)) + u"%"_s;
    return text;
}

// Builds all widgets once, most of them without text, and leaves texts and visibility to sync().
// The status and details blocks share one card, and sync() shows exactly one of them.
UpdatesScreen::UpdatesScreen(UpdateService& service, QWidget* parent)
    : TavlemPage(u"التحديثات"_s, parent), m_service(service) {
    setObjectName(u"updates"_s);
    QVBoxLayout* column = nullptr;
    setBody(SettingsWidgets::scrollList(this, &column, 14));
    // scrollList() fills in the column pointer, so this must come after it. The widget that holds
    // the column becomes the parent of the cards and the check button.
    QWidget* list = column->parentWidget();

    auto* versionCard = SettingsWidgets::card(list);
    auto* versionRow = new QHBoxLayout(versionCard);
    versionRow->addWidget(iconLabel(QStyle::SP_MessageBoxInformation, versionCard));
    auto* versionTexts = new QVBoxLayout;
    versionTexts->addWidget(textLabel(u"الإصدار المثبت"_s, 12, false, u"#6B7A8F"_s, versionCard));
    m_version = textLabel({}, 16, true, u"#17324D"_s, versionCard);
    m_version->setObjectName(u"installed-version"_s);
    m_version->setWordWrap(false);
    // A version is Latin text: it still stands at the right edge under its caption.
    m_version->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    versionTexts->addWidget(m_version);
    versionRow->addLayout(versionTexts, 1);
    versionRow->addWidget(iconLabel(QStyle::SP_ComputerIcon, versionCard));
    column->addWidget(versionCard);

    auto* autoCard = SettingsWidgets::card(list);
    auto* autoColumn = new QVBoxLayout(autoCard);
    m_autoDownload = new QCheckBox(u"تحميل التحديثات تلقائيًا"_s, autoCard);
    m_autoDownload->setObjectName(u"auto-download"_s);
    m_autoDownload->setFont(TavlemTheme::font(14, QFont::Bold));
    autoColumn->addWidget(m_autoDownload);
    autoColumn->addWidget(
        textLabel(u"عند توفر تحديث جديد سيتم تحميله أثناء استخدام التطبيق، ثم إعلامك عندما يصبح جاهزًا للتثبيت."_s, 12,
                  false, u"#5B6B80"_s, autoCard));
    // Passes the user's choice to the service. sync() sets the same box from the service and
    // blocks its signals meanwhile, so this runs for real toggles only.
    connect(m_autoDownload, &QCheckBox::toggled, this, [this](bool on) { m_service.setAutoDownloadEnabled(on); });
    column->addWidget(autoCard);

    auto* updateCard = SettingsWidgets::card(list);
    auto* updateColumn = new QVBoxLayout(updateCard);

    m_status = new QWidget(updateCard);
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    m_statusIcon = new QLabel(m_status);
    m_statusIcon->setFixedSize(32, 32);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    auto* statusTexts = new QVBoxLayout;
    m_statusHeading = textLabel({}, 15, true, kBlue, m_status);
    m_statusHeading->setObjectName(u"update-status-heading"_s);
    statusTexts->addWidget(m_statusHeading);
    m_statusText = textLabel({}, 13, false, u"#5B6B80"_s, m_status);
    m_statusText->setObjectName(u"update-status-text"_s);
    statusTexts->addWidget(m_statusText);
    m_statusBusy = progressBar(m_status);
    // The length of a check is unknown, so this bar always runs without end; sync() only shows or
    // hides it.
    m_statusBusy->setRange(0, 0);
    statusTexts->addWidget(m_statusBusy);
    statusRow->addLayout(statusTexts, 1);
    updateColumn->addWidget(m_status);

    m_details = new QWidget(updateCard);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    auto* headingRow = new QHBoxLayout;
    m_detailsIcon = new QLabel(m_details);
    m_detailsIcon->setFixedSize(32, 32);
    headingRow->addWidget(m_detailsIcon, 0, Qt::AlignTop);
    auto* headingTexts = new QVBoxLayout;
    m_detailsHeading = textLabel({}, 16, true, u"#17324D"_s, m_details);
    m_detailsHeading->setObjectName(u"update-heading"_s);
    headingTexts->addWidget(m_detailsHeading);
    m_detailsVersion = textLabel({}, 12, false, u"#6B7A8F"_s, m_details);
    headingTexts->addWidget(m_detailsVersion);
    headingRow->addLayout(headingTexts, 1);
    m_mandatory = textLabel(u"إجباري"_s, 12, true, u"white"_s, m_details);
    m_mandatory->setObjectName(u"update-mandatory"_s);
    m_mandatory->setWordWrap(false);
    // This replaces the sheet textLabel() set, so the white text colour is stated again along with
    // the badge background.
    m_mandatory->setStyleSheet(u"background: #D32F2F; color: white; border-radius: 8px; padding: 2px 10px;"_s);
    headingRow->addWidget(m_mandatory, 0, Qt::AlignTop);
    details->addLayout(headingRow);
    m_messageBox = new QWidget(m_details);
    m_messageBox->setObjectName(u"update-message-box"_s);
    // Lets a plain QWidget paint the background and border from its style sheet. The rule selects
    // by object name, which keeps the border off the two labels inside the box.
    m_messageBox->setAttribute(Qt::WA_StyledBackground);
    m_messageBox->setStyleSheet(
        u"#update-message-box { border: 1px solid #D6E2F0; border-radius: 10px; background: #F7FAFE; }"_s);
    auto* messageColumn = new QVBoxLayout(m_messageBox);
    messageColumn->setSpacing(6);
    m_messageTitle = textLabel({}, 14, true, u"#17324D"_s, m_messageBox);
    m_messageText = textLabel({}, 13, false, u"#34495E"_s, m_messageBox);
    messageColumn->addWidget(m_messageTitle);
    messageColumn->addWidget(m_messageText);
    details->addWidget(m_messageBox);
    m_size = textLabel({}, 13, false, u"#34495E"_s, m_details);
    m_size->setObjectName(u"update-size"_s);
    details->addWidget(m_size);
    m_progress = progressBar(m_details);
    m_progress->setObjectName(u"update-progress"_s);
    details->addWidget(m_progress);
    m_progressLabel = textLabel({}, 13, false, u"#34495E"_s, m_details);
    m_progressLabel->setObjectName(u"update-progress-label"_s);
    m_progressLabel->setAlignment(Qt::AlignCenter);
    details->addWidget(m_progressLabel);
    m_error = textLabel({}, 13, true, kRed, m_details);
    m_error->setObjectName(u"update-error"_s);
    details->addWidget(m_error);
    m_action = actionButton(u"update-action"_s, m_details);
    connect(m_action, &QPushButton::clicked, this, &UpdatesScreen::runAction);
    details->addWidget(m_action);
    m_hint = textLabel(u"يمكنك متابعة استخدام التطبيق وسيستمر التحميل."_s, 12, false, u"#6B7A8F"_s, m_details);
    m_hint->setAlignment(Qt::AlignCenter);
    details->addWidget(m_hint);
    updateColumn->addWidget(m_details);
    column->addWidget(updateCard);

    m_check = new QToolButton(list);
    m_check->setObjectName(u"update-check"_s);
    m_check->setText(u"البحث عن تحديثات"_s);
    m_check->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_check->setIconSize(QSize(18, 18));
    m_check->setFont(TavlemTheme::font(14, QFont::Bold));
    m_check->setMinimumSize(280, 44);
    m_check->setStyleSheet(
        u"QToolButton { background: white; color: #1565C0; border: 1px solid #1565C0; border-radius: 10px;"
        " padding: 0 18px; } QToolButton:disabled { color: #90A4AE; border-color: #B0BEC5; }"
        " QToolButton:focus { border: 2px solid #0D47A1; }"_s);
    connect(m_check, &QToolButton::clicked, this, [this] { m_service.refresh(); });
    // Each tick turns the spinner by 30 degrees, so twelve ticks of 80 ms make a full turn in just
    // under a second. The modulo takes 330 back to 0.
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        m_check->setIcon(SettingsWidgets::spinnerIcon(m_spinnerAngle));
    });
    column->addWidget(m_check, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&m_service, &UpdateService::changed, this, &UpdatesScreen::sync);
    // The signal reports later changes only, so the state at opening is read here. It has to come
    // last, as sync() uses the widgets created above.
    sync();
}

// Safe to repeat at any time in the sense that it derives everything from the service; the
// spinner's angle is the one display value kept between calls.
void UpdatesScreen::sync() {
    const UpdateService& service = m_service;
    const UpdatePhase phase = service.phase();
    const auto& installed = service.installedVersion();
    m_version->setText(installed && !installed->version.isEmpty() ? installed->version : u"جارٍ قراءة الإصدار..."_s);
    {
        // Without the blocker, setChecked() would emit toggled and write the value just read back
        // into the service.
        const QSignalBlocker quiet(m_autoDownload);
        m_autoDownload->setChecked(service.autoDownloadEnabled());
    }
    // Idle counts as checking for the display, so a page opened before the first check shows the
    // checking text and not a claim that the app is up to date.
    const bool checking = phase == UpdatePhase::Idle || phase == UpdatePhase::Checking;
    // Failed has two meanings: without an update the check itself failed, with one the failure
    // belongs to a known update. The second case goes to the details block, where the error and
    // the retry button are.
    const bool failedCheck = phase == UpdatePhase::Failed && !service.update();
    // These conditions overlap: with no update, Idle and Failed also make this true. The branches
    // below therefore test checking first, then the failed check, and only then this one.
    const bool upToDate = !service.update() || phase == UpdatePhase::UpToDate;
    const bool showStatus = checking || failedCheck || upToDate;
    m_status->setVisible(showStatus);
    m_details->setVisible(!showStatus);
    m_statusBusy->setVisible(checking);
    if (checking) {
        m_statusIcon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_BrowserReload).pixmap(28, 28));
        m_statusHeading->setText(u"جارٍ التحقق من التحديثات"_s);
        m_statusHeading->setStyleSheet(u"color: %1;"_s.arg(kBlue));
        m_statusText->clear();
    } else if (failedCheck) {
        m_statusIcon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(28, 28));
        m_statusHeading->setText(u"تعذر التحقق من التحديثات"_s);
        m_statusHeading->setStyleSheet(u"color: %1;"_s.arg(kRed));
        m_statusText->setText(service.errorMessage().isEmpty() ? u"حاول مرة أخرى"_s : service.errorMessage());
    } else if (upToDate) {
        m_statusIcon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(28, 28));
        m_statusHeading->setText(u"أنت تستخدم أحدث إصدار"_s);
        m_statusHeading->setStyleSheet(u"color: %1;"_s.arg(kGreen));
        m_statusText->setText(u"لا توجد تحديثات جديدة في الوقت الحالي."_s);
    }
    m_statusText->setVisible(!m_statusText->text().isEmpty());

    // Details appear only when an update exists and the phase is not Idle, Checking or UpToDate.
    // showStatus is already true without an update; testing the update here as well guards the
    // dereferences below.
    if (const auto& update = service.update(); update && !showStatus) {
        const bool ready = phase == UpdatePhase::ReadyToInstall;
        const bool downloading = phase == UpdatePhase::Downloading;
        m_detailsIcon->setPixmap(QApplication::style()
                                     ->standardIcon(ready ? QStyle::SP_DialogApplyButton : QStyle::SP_ArrowDown)
                                     .pixmap(28, 28));
        m_detailsHeading->setText(ready ? u"التحديث جاهز للتثبيت"_s : u"يوجد تحديث جديد"_s);
        m_detailsVersion->setText(u"الإصدار "_s + update->latestVersion);
        m_detailsVersion->setVisible(!update->latestVersion.isEmpty());
        m_mandatory->setVisible(service.isMandatory());
        m_messageTitle->setText(update->title);
        m_messageTitle->setVisible(!update->title.isEmpty());
        m_messageText->setText(update->message);
        m_messageText->setVisible(!update->message.isEmpty());
        m_messageBox->setVisible(!update->title.isEmpty() || !update->message.isEmpty());
        const qint64 advertised = service.advertisedFileSizeBytes();
        m_size->setText(u"حجم الملف: "_s + UpdateVersions::formatBytes(advertised));
        m_size->setVisible(advertised > 0);
        showDownloadState({m_progress, m_progressLabel, m_error}, service, true);
        // During a download the same button cancels. This choice must stay in step with the switch
        // in runAction(), or the caption would promise a different action.
        m_action->setText(downloading ? u"إلغاء التحميل"_s : mainActionText(phase));
        setFilled(m_action, !downloading);
        m_hint->setVisible(downloading);
    }
    // No new check can be started from the page during a check or a download. Idle leaves the
    // button enabled even though the status block shows checking.
    m_check->setEnabled(phase != UpdatePhase::Checking && phase != UpdatePhase::Downloading);
    // While a check runs a small spinner stands in for the icon.
    if (phase == UpdatePhase::Checking) {
        // Calling start() on a running timer restarts its interval, so changes arriving faster
        // than every 80 ms would keep the spinner still. The icon is set at once below, without
        // waiting for the first tick.
        if (!m_spinner.isActive()) m_spinner.start();
        m_check->setIcon(SettingsWidgets::spinnerIcon(m_spinnerAngle));
    } else {
        m_spinner.stop();
        m_check->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
    }
}

// Reads the phase at the time of the click. The default case covers Failed too, so a retry is
// simply another download request.
void UpdatesScreen::runAction() {
    switch (m_service.phase()) {
    case UpdatePhase::Downloading:
        m_service.cancelDownload();
        break;
    case UpdatePhase::ReadyToInstall:
        install();
        break;
    default:
        m_service.downloadUpdate();
        break;
    }
}

QCoro::Task<void> UpdatesScreen::install() {
    // The page can be destroyed while the installer is being opened. The QPointer then becomes
    // null, and the coroutine ends without touching the page to show a notice.
    QPointer<UpdatesScreen> self(this);
    const UpdateInstallResult result = co_await m_service.installUpdate();
    if (!self) co_return;
    if (result == UpdateInstallResult::InstallerOpened)
        TopBarNotice::of(self).showSuccess(u"تم فتح مثبت التحديث."_s);
    else
        TopBarNotice::of(self).showError(u"تعذر فتح مثبت التحديث."_s);
}

MandatoryUpdateDialog::MandatoryUpdateDialog(UpdateService& service, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_service(service) {
    setObjectName(u"mandatory-update-dialog"_s);
    setLayoutDirection(Qt::RightToLeft);
    setModal(true);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(iconLabel(QStyle::SP_BrowserReload, this));
    titleRow->addWidget(textLabel(u"تحديث إجباري مطلوب"_s, 17, true, kRed, this), 1);
    column->addLayout(titleRow);
    m_version = textLabel({}, 14, false, u"#17324D"_s, this);
    // The version line carries bold tags, so rich text is set outright and not left to detection;
    // sync() escapes the version before inserting it.
    m_version->setTextFormat(Qt::RichText);
    column->addWidget(m_version);
    m_message = textLabel({}, 13, false, u"#34495E"_s, this);
    m_message->setObjectName(u"mandatory-message"_s);
    column->addWidget(m_message);
    m_progress = progressBar(this);
    column->addWidget(m_progress);
    m_progressLabel = textLabel({}, 13, false, u"#34495E"_s, this);
    m_progressLabel->setObjectName(u"mandatory-progress-label"_s);
    m_progressLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_progressLabel);
    m_error = textLabel({}, 13, true, kRed, this);
    column->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = actionButton(u"mandatory-cancel"_s, this);
    m_cancel->setText(u"إلغاء التحميل"_s);
    setFilled(m_cancel, false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_service.cancelDownload(); });
    buttons->addWidget(m_cancel);
    m_main = actionButton(u"mandatory-main"_s, this);
    setFilled(m_main, true);
    // One button serves both steps, chosen by the phase when it is clicked: install once the file
    // is ready, otherwise download, which also covers a retry after a failure.
    connect(m_main, &QPushButton::clicked, this, [this] {
        if (m_service.phase() == UpdatePhase::ReadyToInstall)
            m_service.installUpdate();
        else
            m_service.downloadUpdate();
    });
    buttons->addWidget(m_main);
    column->addLayout(buttons);
    connect(&m_service, &UpdateService::changed, this, &MandatoryUpdateDialog::sync);
    sync();
}

// Ignoring the event refuses a close request, such as one sent by the window system, and leaves
// the dialog open.
void MandatoryUpdateDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

// Unlike the page, the dialog has no separate status view: without an update it hides the version
// and falls back to a general message.
void MandatoryUpdateDialog::sync() {
    const UpdateService& service = m_service;
    const auto& update = service.update();
    const bool downloading = service.phase() == UpdatePhase::Downloading;
    const bool hasVersion = update && !update->latestVersion.isEmpty();
    // Escaping keeps markup characters in the version as text: "2<3" is inserted as "2&lt;3" and
    // displayed as it was.
    m_version->setText(hasVersion ? u"الإصدار الجديد: <b>%1</b>"_s.arg(update->latestVersion.toHtmlEscaped())
                                  : QString());
    m_version->setVisible(hasVersion);
    m_message->setText(update && !update->message.isEmpty() ? update->message
                                                            : u"يلزم تثبيت أحدث إصدار للاستمرار في استخدام التطبيق."_s);
    // Passes false, so the amount appears without a percentage here; the bar still shows the
    // fraction when it is known.
    showDownloadState({m_progress, m_progressLabel, m_error}, service, false);
    m_cancel->setVisible(downloading);
    m_main->setText(mainActionText(service.phase()));
    // During a download the main button is disabled, so a second click cannot request another one,
    // and the cancel button appears beside it.
    m_main->setEnabled(!downloading);
}
