#pragma once

#include "features/help/help_previews.h"
#include "ui/help/page_help.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class HelpOrbButton;
class PageHelpSurface;
class SheetHelpBody;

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
// content sits in the sheet help frame; as a full page the surface holds a
// PageHelpSurface as the page's body. A preview starts its tour by itself,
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

private:
    void onControllerChanged();
    void closeDialogLater();

    Options m_options;
    QPointer<PageHelpController> m_controller;
    SheetHelpBody* m_body = nullptr;
    PageHelpSurface* m_page = nullptr;
    HelpOrbButton* m_orb = nullptr;
    bool m_wasActive = false;
    bool m_closingScheduled = false;
};
