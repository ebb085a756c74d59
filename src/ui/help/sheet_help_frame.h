#pragma once

#include "ui/help/help_inert_area.h"
#include "ui/help/page_help_overlay.h"
#include "ui/window/window_services.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class HelpScrollRelay;
class PageHelpController;
class QKeyEvent;
class QLabel;
class QVBoxLayout;
class TavlemBottomSheet;

// The frame in which a bottom sheet shows its content and runs its own tour:
// the title as heading (the help toolbar in its place while the tour runs),
// the overlay above the sheet, the sheet's controls and dismissal blocked
// during the tour, Esc ending it, and the scanner kept from reading its keys.
// As a help preview on example data it starts its tour by itself, is
// read-only, and closes when its tour ends.
class SheetHelpFrame : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        bool educationalPreview = false;
        bool autoStart = false;
        // Leaves every help layer at once (the preview's parent tour included).
        std::function<void()> onExitAllHelp;
        QString parentTitle;
    };
    // `controller` belongs to the sheet, which creates and deletes it.
    SheetHelpFrame(PageHelpController* controller, QWidget* child, Options options, QWidget* parent = nullptr);
    ~SheetHelpFrame() override;

    // Whether a tour may start now (the confirm sheet answers false while busy).
    void setCanStart(bool canStart) { m_canStart = canStart; }
    // The sheet's own test before it may close (unsaved changes); asked only while no tour runs.
    void setPopGuard(std::function<bool()> guard) { m_popGuard = std::move(guard); }
    PageHelpController* controller() const { return m_controller; }
    PageHelpOverlay* overlay() const { return m_overlay; }
    // The title, or the toolbar while the tour runs; in a sheet, pinned above its scrolling content.
    QWidget* header() const { return m_header; }
    QWidget* body() const { return m_body; }
    // The toolbar's exit: leaves all help.
    void exitAll();
    // Marks a heading the sheet's content shows of its own (a form's title):
    // while the tour runs it gives way to the toolbar, which names the sheet.
    static void markOwnTitle(QWidget* title);

    // Below this width a running tour cuts a tall body down to keep room for the card.
    static constexpr int kNarrowWidth = 600;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onControllerChanged();
    void rebuildHeader();
    void applyBodyLimits();
    void applyInertness();
    void showOwnTitles(bool shown);
    bool handleKey(QKeyEvent* event);

    QPointer<PageHelpController> m_controller;
    Options m_options;
    bool m_canStart = true;
    std::function<bool()> m_popGuard;
    bool m_wasActive = false;
    bool m_closingScheduled = false;
    bool m_started = false;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_headerSlot;
    QWidget* m_header = nullptr;
    PageHelpToolbar* m_toolbar = nullptr;
    QWidget* m_body;
    // The body and the sheet's pinned buttons, left alone during a tour or in a preview.
    HelpInertArea m_bodyInert;
    HelpInertArea m_actionsInert;
    HelpScrollRelay* m_scrollRelay;
    QList<QPointer<QWidget>> m_hiddenTitles;
    QPointer<PageHelpOverlay> m_overlay;
    QPointer<TavlemBottomSheet> m_sheet;
    ManualEntryClaim m_manualEntry{this}; // held while the tour runs or the frame only shows
};

// The round "؟" button with the caption "شرح التطبيق" that opens the help.
class HelpOrbButton : public QAbstractButton {
    Q_OBJECT
public:
    // `size` is the orb's outer size (the shell uses 38, and 34 in the title bar).
    HelpOrbButton(const QString& tooltip, qreal size, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {132, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};
