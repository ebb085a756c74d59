#pragma once

#include <QWidget>

#include <functional>

class GlobalSyncProgressIndicator;
class LocalMirrorSyncService;
class QLabel;
class UpdateService;
class UpdateTopBarButton;

// The shell's top bar: shop name, page title and the signed-in staff member.
// Inside the desktop window frame it is drawn in the window's title bar (left
// of the caption buttons); without the frame it is a blue bar in the page.
class TavlemTopBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString shopName;
        QString pageTitle;
        QString staffName;
        // The menu button and F3: opens or closes the settings drawer.
        std::function<void()> onMenu;
        // The update the menu badge and the update button follow (none: neither is shown).
        UpdateService* updates = nullptr;
        // The mirror sync whose progress the bar shows (none: it shows none).
        LocalMirrorSyncService* sync = nullptr;
        // The update button: opens the updates page.
        std::function<void()> onOpenUpdates;
        // The help button "؟" (none: no help button) and its tooltip.
        std::function<void()> onHelp;
        QString helpTooltip;
    };

    explicit TavlemTopBar(Options options, QWidget* parent = nullptr);

    // The row shown in the window's title bar.
    QWidget* titleBarContent() const { return m_titleBarContent; }

private:
    QWidget* m_titleBarContent;
};

// The title-bar form: laid out left to right; parts drop out as the width shrinks.
class TavlemTitleBarContent : public QWidget {
    Q_OBJECT
public:
    explicit TavlemTitleBarContent(const TavlemTopBar::Options& options, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_productTitle;
    QWidget* m_help = nullptr;
    QWidget* m_staffChip;
    GlobalSyncProgressIndicator* m_sync;
    UpdateTopBarButton* m_update = nullptr;
    QLabel* m_pageTitle;
    QLabel* m_shopName;
    QString m_pageTitleText;
};
