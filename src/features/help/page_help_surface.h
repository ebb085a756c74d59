#pragma once

#include "features/help/help_previews.h"
#include "ui/help/page_help.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class HelpOrbButton;
class PageHelpOverlay;
class PageHelpToolbar;
class QVBoxLayout;
class TavlemPage;

// The body of a full page that runs a tour of its own over its content: the
// help toolbar above the content while the tour runs, the overlay with the
// page border over it, the page kept from going back during the tour (a
// refused back ends it), Esc ending the tour while the page is on top, and
// the scanner kept from reading its keys. The cards' actions open the
// feature's previews, one at a time. A preview keeps its content inert and
// closes its page once its tour has ended.
class PageHelpSurface : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString controllerTitle;
        // The previews the cards open: the feature's launcher and the tour
        // title they go back to.
        QString feature;
        QString previewsParentTitle;
        bool educationalPreview = false;
        HelpExitAll onExitAllHelp;
        // The tour that opened this preview page, named by the back button.
        QString parentTitle;
        // Shown under the toolbar's title in a preview.
        QString previewSubtitle;
        // The label of a help orb above the content; empty: no orb.
        QString orbLabel;
        // A preview starts its tour after its first frame; otherwise the page starts it.
        bool autoStart = true;
        std::function<bool()> canStart;
        // What the overlay lies over; none: the content. A page whose bars
        // hold steps' controls gives itself.
        QPointer<QWidget> coveredArea;
    };
    PageHelpSurface(QList<PageHelpStep> steps, QWidget* content, Options options, QWidget* parent = nullptr);
    ~PageHelpSurface() override;

    PageHelpController* controller() const { return m_controller; }
    HelpOrbButton* helpOrb() const { return m_orb; }
    // Whether a preview opened from this tour's cards is shown.
    bool previewOpen() const { return m_previews.isOpen(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onControllerChanged();
    void setContentInert(bool inert);
    void closePageLater();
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
    QHash<QWidget*, Qt::FocusPolicy> m_focusPolicies;
    bool m_wasActive = false;
    bool m_started = false;
    bool m_closingScheduled = false;
};
