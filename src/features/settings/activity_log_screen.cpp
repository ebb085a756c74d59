/*
 * Shows a shop's audit entries as tiles and keeps them current. The constructor builds a stack of
 * progress, message and list pages, subscribes to audit changes and starts the first load. A load
 * reads the shop id from the preferences, fetches the entries and ends in showEntries(), which
 * picks the page from m_shopId and m_entries. Loads may overlap, so a ticket counter decides whose
 * result counts, and a guarded pointer tells whether the page still exists after the wait.
 */
#include "features/settings/activity_log_screen.h"

#include "errors/tavlem_error.h"
#include "features/settings/settings_widgets.h"
#include "services/audit_log_reader_service.h"
#include "services/supabase_session_service.h"
#include "ui/theme/tavlem_theme.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
QWidget* activityTile(const AuditLogEntry& entry, QWidget* parent) {
    auto* tile = new QWidget(parent);
    tile->setObjectName(u"activity-tile"_s);
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(u"#activity-tile { background: white; border: 1px solid #D6E2F3; border-radius: 12px; }"_s);
    auto* row = new QHBoxLayout(tile);
    auto* badge = new QLabel(u"🕘"_s, tile);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(u"background: #E8F0FE; border-radius: 8px;"_s);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* label = new QLabel(entry.actionLabel(), tile);
    label->setFont(TavlemTheme::font(14, QFont::Bold));
    texts->addWidget(label);
    texts->addWidget(
        new QLabel(u"بواسطة: "_s + entry.displayActor() + u" ("_s + entry.roleLabel() + QLatin1Char(')'), tile));
    if (!entry.summary.isEmpty()) {
        auto* summary = new QLabel(entry.summary, tile);
        summary->setWordWrap(true);
        // Caps the wrapped summary at two lines plus 2 pixels, so a line spacing of 16 gives 34
        // pixels; text beyond that is cut off.
        summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
        summary->setStyleSheet(u"color: #37474F;"_s);
        texts->addWidget(summary);
    }
    auto* time = new QLabel(ActivityLogScreen::dateText(entry.happenedAt), tile);
    time->setStyleSheet(u"color: #5B6B80;"_s);
    texts->addWidget(time);
    row->addLayout(texts, 1);
    return tile;
}
} // namespace

ActivityLogScreen::ActivityLogScreen(SettingsDependencies deps, QWidget* parent)
    : TavlemPage(u"سجل النشاط"_s, parent), m_deps(deps) {
    setObjectName(u"activity-log"_s);
    m_refresh = addBarAction(u"⟳"_s, u"تحديث"_s);
    connect(m_refresh, &QToolButton::clicked, this, [this] { load(true); });
    m_body = new QStackedWidget(this);
    m_loadingView = SettingsWidgets::progressView(m_body);
    m_body->addWidget(m_loadingView);
    m_message = SettingsWidgets::centredText(QString(), m_body);
    m_body->addWidget(m_message);
    m_body->addWidget(SettingsWidgets::scrollList(m_body, &m_list, 8));
    setBody(m_body);
    // These reloads skip the progress page, so the current list stays readable during the fetch.
    m_deps.auditLog.watchActivity(this, [this] { load(false); });
    load(true);
}

QString ActivityLogScreen::dateText(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) return u"-"_s;
    return time->toLocalTime().toString(u"yyyy/MM/dd - HH:mm"_s);
}

// Only switching loading on changes the visible page. Switching it off leaves the progress page up
// until showEntries() chooses another, so the two calls belong together.
void ActivityLogScreen::setLoading(bool loading) {
    m_loading = loading;
    m_refresh->setEnabled(!loading);
    if (loading) m_body->setCurrentWidget(m_loadingView);
}

QCoro::Task<void> ActivityLogScreen::load(bool showLoading) {
    QPointer<ActivityLogScreen> self(this);
    // Loads overlap when rows arrive quickly: only the newest one may show its list.
    const quint64 ticket = ++m_loadTicket;
    if (showLoading) setLoading(true);
    const QString shopId = m_deps.preferences.getString(SupabaseSessionService::kShopIdKey).trimmed();
    if (shopId.isEmpty()) {
        // Nothing is awaited on this path, but the ticket was already raised, so an older fetch
        // still under way drops its result instead of refilling the list.
        m_shopId.reset();
        m_entries.clear();
    } else {
        try {
            QList<AuditLogEntry> entries = co_await m_deps.auditLog.fetchActivity(shopId);
            // The pointer is tested first because m_loadTicket belongs to the page and must not be
            // read once the page is gone.
            if (!self || ticket != m_loadTicket) co_return;
            m_shopId = shopId;
            m_entries = std::move(entries);
        } catch (const std::exception& error) {
            // A failed read keeps the list shown before.
            if (!self || ticket != m_loadTicket) co_return;
            tlog::warn(u"ActivityLog"_s, errorText(error));
        }
    }
    setLoading(false);
    showEntries();
    emit loaded();
}

void ActivityLogScreen::showEntries() {
    // Removing a layout item does not delete its widget, so both are deleted. The trailing stretch
    // is an item without a widget, and deleting that null pointer does nothing.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_shopId) {
        m_message->setText(u"لا يوجد محل نشط حاليا"_s);
        m_body->setCurrentWidget(m_message);
        return;
    }
    if (m_entries.isEmpty()) {
        m_message->setText(u"لا توجد أنشطة مسجلة بعد"_s);
        m_body->setCurrentWidget(m_message);
        return;
    }
    for (const AuditLogEntry& entry : m_entries) m_list->addWidget(activityTile(entry, m_list->parentWidget()));
    m_list->addStretch(1);
    // Index 2 is the scroll list, the third page added in the constructor; adding a page before it
    // would shift this number.
    m_body->setCurrentIndex(2);
}
