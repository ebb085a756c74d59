#pragma once

#include "models/shared_device_account.h"

#include <QDialog>
#include <QPixmap>

#include <functional>
#include <optional>

class QVBoxLayout;
class UpdateService;

// The shell's side drawer: the way to everything that is not one of the six
// pages. It only draws the entries the signed-in account may see; what each
// entry does is a callback of the shell. It slides in from the right over a
// dimmed window; Escape, F3, a tap outside or its close button close it.
class TavlemSettingsDrawer : public QDialog {
    Q_OBJECT
public:
    struct Entries {
        QString shopName;
        bool googleConnected = false;
        bool sharedMode = false;
        std::optional<SharedDeviceAccount> staffAccount;
        std::function<void()> onAccounts;
        std::function<void()> onApplicationSettings;
        std::function<void()> onActivityLog;
        std::function<void()> onLock;
        std::function<void()> onGoogle;
        // Entries without an action (help) are left out until their feature plugs in.
        std::function<void()> onUpdates;
        // The update the updates entry follows (its dot, subtitle and label).
        UpdateService* updates = nullptr;
        std::function<void()> onHelp;
    };

    static constexpr int kMaxWidth = 380;

    // Over the window of `host`.
    TavlemSettingsDrawer(Entries entries, QWidget* host);

    // No staff account, or the staff account is the primary manager.
    static bool hasFullAccess(const Entries& entries);
    QWidget* panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addHeading(const QString& text);
    void addEntry(const QString& text, const QString& iconName, const std::function<void()>& action);
    void addStaffTile(const SharedDeviceAccount& account);
    void addUpdatesEntry(UpdateService* updates, const std::function<void()>& action);

    QPixmap m_backdrop; // the window below, as it was when the drawer opened
    QWidget* m_panel;
    QVBoxLayout* m_list;
};
