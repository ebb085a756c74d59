#pragma once

#include "features/help/help_previews.h"
#include "ui/help/help_inert_area.h"
#include "ui/help/page_help.h"
#include "ui/window/window_services.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class HelpOrbButton;
class HelpScrollRelay;
class PageHelpOverlay;
class PageHelpToolbar;
class QVBoxLayout;
class TavlemPage;

// The body of a feature page that runs its own tour: the help orb above the
// content, and while the tour runs the help toolbar in its place and the
// overlay with the page border over the content; the page kept from going
// back during the tour (a refused back ends it), Esc ending the tour, and the
// scanner kept from reading its keys. The cards' actions open the feature's
// previews, one at a time. A preview starts its tour by itself, keeps its
// content inert, and closes its page once the tour ends.
class PageTourSurface : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<PageHelpStep> steps;
        QString controllerTitle;      // "دليل الإحصاء", "دليل المخزون", …
        HelpPreviewLauncher launcher; // the feature's previews the cards open
        QString name;                 // names the orb "<name>-help-orb" and the content's stack "<name>-help-stack"
        bool educationalPreview = false;
        HelpExitAll onExitAllHelp;
        QString parentTitle;
        bool canStart = true;
        // Called once, with the controller, when the surface starts.
        std::function<void(PageHelpController*)> onController;
        // No orb: the page starts its tour from a control of its own.
        bool showOrb = true;
        // A preview starts its tour after its first frame; otherwise the page starts it.
        bool autoStart = true;
        // Checked with `canStart` before the tour starts; none: nothing more.
        std::function<bool()> startsWhen;
        // The title the previews opened from the cards go back to; empty: the first step's.
        QString previewsParentTitle;
        // What the overlay lies over; none: the content. A page whose bars hold
        // steps' controls gives itself.
        QPointer<QWidget> coveredArea;
        // A preview's line under the toolbar's title; empty: "معاينة تعليمية • " and `parentTitle`.
        QString previewSubtitle;
    };
    PageTourSurface(QWidget* content, Options options, QWidget* parent = nullptr);
    ~PageTourSurface() override;

    PageHelpController* controller() const { return m_controller; }
    // Null in a preview, which starts its tour by itself.
    HelpOrbButton* helpOrb() const { return m_orb; }
    void setCanStart(bool canStart) { m_options.canStart = canStart; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onControllerChanged();
    bool handleKey(QKeyEvent* event);
    void exitAll();

    Options m_options;
    QPointer<PageHelpController> m_controller;
    HelpOrbButton* m_orb = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_stack = nullptr;
    QWidget* m_content = nullptr;
    QPointer<PageHelpToolbar> m_toolbar;
    QPointer<PageHelpOverlay> m_overlay;
    QPointer<TavlemPage> m_page;
    HelpPreviewGate m_previews;
    HelpInertArea m_inert;
    HelpScrollRelay* m_scrollRelay = nullptr;
    bool m_wasActive = false;
    bool m_started = false;
    ManualEntryClaim m_manualEntry{this}; // held while the tour runs or the surface only shows
    bool m_closingScheduled = false;
};
