#pragma once

#include "features/settings/settings_dependencies.h"
#include "services/audit_log_entry.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <optional>

class QStackedWidget;
class QVBoxLayout;
class QLabel;

// The shop's newest audit entries (who did what, when), newest first; follows
// the local audit table while shown.
class ActivityLogScreen : public TavlemPage {
    Q_OBJECT
public:
    explicit ActivityLogScreen(SettingsDependencies deps, QWidget* parent = nullptr);

    const QList<AuditLogEntry>& entries() const { return m_entries; }
    bool isLoading() const { return m_loading; }
    // One reload; with the loading indicator when `showLoading`.
    QCoro::Task<void> load(bool showLoading = true);
    // "2025/03/05 - 09:07", or "-" without a time.
    static QString dateText(const std::optional<QDateTime>& time);

signals:
    void loaded();

private:
    SettingsDependencies m_deps;
    void showEntries();
    void setLoading(bool loading);

    QList<AuditLogEntry> m_entries;
    std::optional<QString> m_shopId;
    bool m_loading = true;
    quint64 m_loadTicket = 0;
    QStackedWidget* m_body;
    QWidget* m_loadingView;
    QLabel* m_message;
    QVBoxLayout* m_list;
    QToolButton* m_refresh;
};
