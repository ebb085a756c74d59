#pragma once

#include "ui/help/help_inert_area.h"
#include "ui/help/page_help.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class HelpOrbButton;
class SheetHelpFrame;

// Opens a feature's help preview of `section` above `context` and completes
// when it closes; `onExitAllHelp` leaves every help layer at once and
// `parentTitle` names the tour the preview was opened from.
using HelpPreviewLauncher = std::function<QCoro::Task<void>(QWidget* context, QString section,
                                                            std::function<void()> onExitAllHelp, QString parentTitle)>;

// What a feature sheet puts around its content to host its own tour: the
// tour's controller over the section's steps, the content shown in a
// SheetHelpFrame, and the help cards' actions answered by a nested preview,
// one at a time. The tour also reaches the controls a sheet pins below its
// content. Outside previews the help orb above the frame starts the
// tour. Lives exactly as long as the sheet; the controller is its own.
class SheetHelpBody : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString controllerTitle; // "دليل المعاملات", "دليل المخزون", …
        // The frame's heading, also the parent title of the previews opened
        // from the cards; empty: the first step's title.
        QString frameTitle;
        HelpPreviewLauncher launcher;
        bool educationalPreview = false;
        std::function<void()> onExitAllHelp;
        QString parentTitle;
        bool canStart = true;
        // Called once, with the controller, when the body starts.
        std::function<void(PageHelpController*)> onController;
        // Called after the body has disposed its controller.
        std::function<void()> onDispose;
        // The controller's other settings (PageHelpController::Options).
        // Keep the steps whose control is not on screen: a sheet that shows
        // each step's control itself when the step comes up.
        bool includeMissingTargets = false;
        std::chrono::milliseconds settleDuration{0};
        std::function<void(const PageHelpStep&)> onStepChanged;
    };

    SheetHelpBody(QList<PageHelpStep> steps, QWidget* content, Options options, QWidget* parent = nullptr);
    ~SheetHelpBody() override;

    PageHelpController* controller() const { return m_controller; }
    SheetHelpFrame* frame() const { return m_frame; }
    // Null in a preview, which starts its tour by itself.
    HelpOrbButton* helpOrb() const { return m_orb; }
    // Sheets refuse a tour while they save.
    void setCanStart(bool canStart);
    // Whether a preview opened from this body's cards is shown.
    bool previewOpen() const { return *m_previewOpen; }
    // Opens the preview of `section` unless one is shown already; a failing
    // launcher's exception is passed on once the flag is cleared.
    QCoro::Task<void> openPreview(QWidget* context, QString section);

protected:
    bool event(QEvent* event) override;

private:
    // Leaves every layer above the body, then the body's own tour.
    void exitAll();

    Options m_options;
    QPointer<PageHelpController> m_controller;
    SheetHelpFrame* m_frame;
    HelpOrbButton* m_orb = nullptr;
    // The orb's row, left alone like the content while the tour runs: a press
    // on the orb would start the tour over.
    HelpInertArea m_orbInert;
    QPointer<QWidget> m_sheet; // where the controller is published besides the frame
    std::shared_ptr<bool> m_previewOpen = std::make_shared<bool>(false);
};

// Write handlers of previewable sheets and pages return at once when this is
// true: the sheet shows example data, or a tour runs over `context`.
bool inventoryHelpBlocked(const QWidget* context, bool educationalPreview);
