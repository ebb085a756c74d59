/*
 * Builds the side menu as a frameless dialog laid over the whole host window. The constructor
 * fills a panel with a header and a scrolling list, choosing the entries by staff account,
 * permissions, shared mode and which callbacks are set. Tapping an entry closes the dialog first
 * and then runs its callback; the close button or a press beside the panel just closes it.
 * Painting puts a picture of the window under a dark layer, while resizing keeps the panel at the
 * right edge.
 */
#include "app/tavlem_settings_drawer.h"

#include "app/update_indicators.h"
#include "services/update_service.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_relief.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_icon_badge.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int kHeaderHeight = 96;
// The scrim of a side drawer, black at 54 %: the window below reads as set
// aside, where the lighter barrier of a sheet left it looking untouched.
constexpr QRgb kScrim = 0x8A000000;

class DrawerHeader : public QWidget {
public:
    explicit DrawerHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(kHeaderHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TavlemRelief::blue(0).paint(painter, rect());
    }
};

// Maps the drawer's own names to standard icons of the current style. A name without a case gets
// the question mark, which is how the help entry finds its icon.
QIcon iconNamed(const QString& name) {
    const QStyle* style = QApplication::style();
    if (name == QLatin1String("accounts")) return style->standardIcon(QStyle::SP_DirHomeIcon);
    if (name == QLatin1String("settings")) return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (name == QLatin1String("history")) return style->standardIcon(QStyle::SP_FileDialogContentsView);
    if (name == QLatin1String("lock")) return style->standardIcon(QStyle::SP_DialogNoButton);
    if (name == QLatin1String("google")) return style->standardIcon(QStyle::SP_DialogYesButton);
    if (name == QLatin1String("update")) return style->standardIcon(QStyle::SP_BrowserReload);
    return style->standardIcon(QStyle::SP_DialogHelpButton);
}

QLabel* chevron(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("‹"), parent);
    label->setFont(TavlemTheme::font(20, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: #6B819C;"));
    return label;
}
} // namespace

// No staff account means full access; with one, only the primary manager has it. Another manager
// therefore gets false and sees neither the settings entries nor the Google entry.
bool TavlemSettingsDrawer::hasFullAccess(const Entries& entries) {
    return !entries.staffAccount || entries.staffAccount->is_primary_manager;
}

TavlemSettingsDrawer::TavlemSettingsDrawer(Entries entries, QWidget* host)
    : QDialog(host->window(), Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("app-settings-drawer"));
    // The dialog deletes itself after closing, so it has to be created with new and not kept by a
    // plain pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Blocks input to the host window while the drawer is open, but not to unrelated windows.
    setWindowModality(Qt::WindowModal);
    setLayoutDirection(Qt::RightToLeft);
    // Covers the host window exactly, so the picture of it lines up and presses beside the panel
    // arrive here.
    setGeometry(host->window()->geometry());

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("drawer-panel"));
    m_panel->setAutoFillBackground(true);
    QPalette white = m_panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_panel->setPalette(white);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new DrawerHeader(m_panel);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 12, 12);
    auto* shopIcon = new QLabel(header);
    shopIcon->setPixmap(iconNamed(QStringLiteral("accounts")).pixmap(28, 28));
    headerRow->addWidget(shopIcon);
    auto* titles = new QVBoxLayout;
    auto* shopName = new QLabel(entries.shopName, header);
    shopName->setObjectName(QStringLiteral("drawer-shop-name"));
    shopName->setFont(TavlemTheme::font(18, QFont::Bold));
    shopName->setStyleSheet(QStringLiteral("color: white;"));
    shopName->setWordWrap(true);
    // Limits a long shop name to two lines plus two pixels: a line spacing of 24 gives 50.
    shopName->setMaximumHeight(shopName->fontMetrics().lineSpacing() * 2 + 2);
    titles->addWidget(shopName);
    auto* subtitle = new QLabel(QStringLiteral("القائمة الرئيسية"), header);
    subtitle->setFont(TavlemTheme::font(12));
    subtitle->setStyleSheet(QStringLiteral("color: #D9E8FF;"));
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    auto* close = new TavlemRaisedButton(QStringLiteral("✕"), header);
    // The name is set before the next line reads it back as the help target.
    close->setObjectName(QStringLiteral("coach.drawer.close"));
    PageHelpTarget::attach(close, close->objectName());
    close->setPrimary(true);
    close->setToolTip(QStringLiteral("إغلاق القائمة"));
    close->setAccessibleName(QStringLiteral("إغلاق القائمة"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    // F3 on the open drawer closes it again.
    KeyboardMenuAction::attach(close, [this] { reject(); });
    headerRow->addWidget(close, 0, Qt::AlignTop);
    column->addWidget(header);

    auto* scroll = new QScrollArea(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    // The add methods append to this layout and take its parent widget as the parent of their
    // rows, so it must exist before the first of them is called.
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(12, 12, 12, 12);
    m_list->setSpacing(4);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    const bool full = hasFullAccess(entries);
    if (entries.staffAccount) addStaffTile(*entries.staffAccount);
    if (full) {
        addHeading(QStringLiteral("إدارة التطبيق"));
        addEntry(QStringLiteral("إعدادات الحسابات"), QStringLiteral("accounts"), entries.onAccounts);
        addEntry(QStringLiteral("إعدادات التطبيق"), QStringLiteral("settings"), entries.onApplicationSettings);
    }
    // Without a staff account the activity log is offered; with one, its history permission
    // decides, independently of full access.
    if (!entries.staffAccount || entries.staffAccount->permissions.history())
        addEntry(QStringLiteral("سجل النشاط"), QStringLiteral("history"), entries.onActivityLog);
    // The heading appears under the same conditions as the entries below it: the switch needs
    // shared mode, the Google entry full access.
    if (entries.sharedMode || full) addHeading(QStringLiteral("الحساب والوصول"));
    if (entries.sharedMode) addEntry(QStringLiteral("تبديل الحساب الداخلي"), QStringLiteral("lock"), entries.onLock);
    if (full)
        addEntry(entries.googleConnected ? QStringLiteral("تسجيل خروج من حساب جوجل")
                                         : QStringLiteral("تسجيل الدخول بحساب جوجل"),
                 QStringLiteral("google"), entries.onGoogle);
    addHeading(QStringLiteral("الخدمات والمساعدة"));
    addUpdatesEntry(entries.updates, entries.onUpdates);
    if (entries.onHelp) addEntry(QStringLiteral("شرح التطبيق"), QStringLiteral("help"), entries.onHelp);
    m_list->addStretch(1);
    // The window below is dimmed from a picture of it: a see-through window
    // needs a compositor, and without one the rest of the screen turns black.
    m_backdrop = host->window()->grab();
}

void TavlemSettingsDrawer::addHeading(const QString& text) {
    auto* heading = new QLabel(text, m_list->parentWidget());
    heading->setObjectName(QStringLiteral("drawer-heading"));
    heading->setFont(TavlemTheme::font(12, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: #6B819C; padding: 10px 6px 2px 6px;"));
    m_list->addWidget(heading);
}

void TavlemSettingsDrawer::addEntry(const QString& text, const QString& iconName, const std::function<void()>& action) {
    // An empty callback leaves the entry out, so callers hide a row by not setting its action.
    if (!action) return;
    auto* tile = new TavlemListTile(text, m_list->parentWidget());
    // Both Google labels, for signing in and for signing out, contain one of these phrases and so
    // share the name coach.login. Rewording them means changing this test too.
    const bool google = text.contains(QStringLiteral("بحساب جوجل")) || text.contains(QStringLiteral("من حساب جوجل"));
    // Other entries carry their visible text in the name, so a changed label also changes the help
    // target's key. The name has to be set before it is attached below.
    tile->setObjectName(google ? QStringLiteral("coach.login") : QStringLiteral("coach.drawer.") + text);
    PageHelpTarget::attach(tile, tile->objectName());
    tile->titleLabel()->setFont(TavlemTheme::font(13, QFont::Bold));
    tile->setLeadingIcon(iconNamed(iconName), QColor(0xFF0D47A1));
    tile->setTrailing(chevron(tile));
    // The drawer closes before the entry acts, so a pushed page or a dialog is not under it.
    connect(tile, &TavlemListTile::tapped, this, [this, action] {
        reject();
        action();
    });
    m_list->addWidget(tile);
}

// Builds the update row, whose trailing widget holds both a chevron and a pill, with one of them
// showing at a time. Without an update service the row still works, but stays a plain entry with
// the chevron.
void TavlemSettingsDrawer::addUpdatesEntry(UpdateService* updates, const std::function<void()>& action) {
    if (!action) return;
    auto* tile = new TavlemListTile(QStringLiteral("التحديثات"), m_list->parentWidget());
    // Not a help target: its text changes with the update.
    tile->setObjectName(QStringLiteral("drawer-updates"));
    tile->titleLabel()->setFont(TavlemTheme::font(13, QFont::Bold));
    auto* icon = new TavlemIconBadge(iconNamed(QStringLiteral("update")), QColor(0xFF0D47A1), tile->surface());
    tile->setLeading(icon);
    auto* end = new QWidget(tile);
    auto* endRow = new QHBoxLayout(end);
    endRow->setContentsMargins(0, 0, 0, 0);
    QLabel* more = chevron(end);
    auto* pill = new QLabel(end);
    pill->setObjectName(QStringLiteral("drawer-updates-label"));
    pill->setFont(TavlemTheme::font(11, QFont::Bold));
    endRow->addWidget(more);
    endRow->addWidget(pill);
    tile->setTrailing(end);
    connect(tile, &TavlemListTile::tapped, this, [this, action] {
        // Closing comes first, as with the other entries. Deletion on close is deferred, so the
        // captured callback still exists on the next line.
        reject();
        action();
    });
    m_list->addWidget(tile);
    if (!updates) {
        pill->hide();
        return;
    }
    new UpdateDot(*updates, {QColor(0xFF20A66A), QColor(0xFFFF8A00), 1.5, 0}, icon);
    // Captures plain pointers by value, since the lambda runs long after this method has returned.
    // A pending update that is ready shows the green pill, one that is downloading or merely
    // available the orange one; with nothing pending the chevron returns.
    auto sync = [updates, tile, more, pill] {
        const bool pending = updates->isPending();
        const UpdatePhase phase = updates->phase();
        const bool ready = phase == UpdatePhase::ReadyToInstall;
        // The pending test comes first, so the phase has no effect on the subtitle when there is
        // no update.
        tile->setSubtitle(!pending                            ? QString()
                          : ready                             ? QStringLiteral("جاهز للتثبيت")
                          : phase == UpdatePhase::Downloading ? QStringLiteral("جارٍ تحميل التحديث")
                                                              : QStringLiteral("يتوفر تحديث جديد"));
        more->setVisible(!pending);
        pill->setVisible(pending);
        pill->setText(ready ? QStringLiteral("جاهز") : QStringLiteral("جديد"));
        pill->setStyleSheet(
            ready ? QStringLiteral("color: #1B5E20; background: #DDF5E8; border-radius: 8px; padding: 2px 8px;")
                  : QStringLiteral("color: #B35A00; background: #FFEBD1; border-radius: 8px; padding: 2px 8px;"));
    };
    // The tile is the context object, so the connection ends with it and a later change does not
    // reach deleted labels.
    connect(updates, &UpdateService::changed, tile, sync);
    // Sets the state for now, as the signal reports only later changes.
    sync();
}

void TavlemSettingsDrawer::addStaffTile(const SharedDeviceAccount& account) {
    auto* tile = new TavlemListTile(account.display_name, m_list->parentWidget());
    tile->setObjectName(QStringLiteral("drawer-staff-tile"));
    tile->titleLabel()->setFont(TavlemTheme::font(13, QFont::Bold));
    // The primary manager is tested first, so an account that also counts as a manager still gets
    // the more specific title.
    tile->setSubtitle(account.is_primary_manager ? QStringLiteral("المدير الداخلي الأساسي")
                      : account.isManager()      ? QStringLiteral("مدير على الجهاز المشترك")
                                                 : QStringLiteral("موظف على الجهاز المشترك"));
    tile->setLeadingIcon(iconNamed(QStringLiteral("accounts")), QColor(0xFF0D47A1));
    // The row only informs: mouse events pass through it and it has no action to run.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_list->addWidget(tile);
}

void TavlemSettingsDrawer::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Leaves at least 24 pixels free beside the panel for a closing press, and stops growing at
    // kMaxWidth. A window 360 wide allows the panel at most 336.
    const int w = std::min(width() - 24, kMaxWidth);
    // Right to left: the drawer stands at the right edge.
    m_panel->setGeometry(width() - w, 0, w, height());
}

void TavlemSettingsDrawer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture goes down first and the dark layer over it; the panel is a child widget and is
    // painted on top of both, undimmed.
    painter.drawPixmap(QPoint(0, 0), m_backdrop);
    // Uses fromRgba because building a QColor straight from a QRgb ignores the alpha and would
    // paint solid black.
    painter.fillRect(rect(), QColor::fromRgba(kScrim));
}

void TavlemSettingsDrawer::mousePressEvent(QMouseEvent* event) {
    // Position and panel geometry are both in the dialog's coordinates, so they compare directly.
    // The base call after closing still has a live object, because the deletion is deferred.
    if (!m_panel->geometry().contains(event->position().toPoint())) reject();
    QDialog::mousePressEvent(event);
}
