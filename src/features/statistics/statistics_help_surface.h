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
class SheetHelpBody;
class TavlemPage;

// How a statistics sheet or page is opened as far as its tour goes: as a help
// preview on example data, the callback leaving every help layer at once, and
// the title of the tour that opened the preview.
struct StatisticsHelpOptions {
    bool educationalPreview = false;
    HelpExitAll onExitAllHelp;
    QString parentTitle = QStringLiteral("الإحصاء");
};

// Hosts a statistics sheet, dialog or page together with its tour "دليل
// الإحصاء" over the steps of one section; the cards' actions open the
// statistics previews, one at a time. As a sheet or dialog (`asSheet`) the
// content sits in the sheet help frame. As a full page the surface is the
// page's body: the help toolbar above the content while the tour runs, the
// overlay with the page border over the content, the page kept from going
// back during the tour (a refused back ends it), Esc ending the tour, and the
// scanner kept from reading its keys. A preview starts its tour by itself,
// keeps its content inert, and closes its page or dialog once the tour ends.
class StatisticsHelpSurface : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString section;
        bool asSheet = true;
        StatisticsHelpOptions help;
        bool canStart = true;
        // Called once, with the controller, when the surface starts.
        std::function<void(PageHelpController*)> onController;
    };
    StatisticsHelpSurface(QWidget* content, Options options, QWidget* parent = nullptr);
    ~StatisticsHelpSurface() override;

    PageHelpController* controller() const { return m_controller; }
    // Null in a preview, which starts its tour by itself.
    HelpOrbButton* helpOrb() const { return m_orb; }
    // A busy sheet refuses its tour until done.
    void setCanStart(bool canStart);
    // The surface hosting `content`, or null.
    static StatisticsHelpSurface* around(const QWidget* content);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildPage(QWidget* content);
    void onControllerChanged();
    void setContentInert(bool inert);
    void closeRouteLater();
    bool handleKey(QKeyEvent* event);
    void exitAll();

    Options m_options;
    QPointer<PageHelpController> m_controller;
    SheetHelpBody* m_body = nullptr;
    HelpOrbButton* m_orb = nullptr;
    // Page mode.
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
