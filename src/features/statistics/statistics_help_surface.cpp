/*
 * Wraps a statistics sheet, dialog or page in the help frame that runs the tour of its section.
 * The constructor looks up the steps and builds one of two frames, then keeps that frame's
 * controller and help button for the accessors. Later calls go to whichever frame exists. In the
 * sheet form the controller's changes are also watched, so that a preview shown in a plain dialog
 * closes when its tour ends.
 */
#include "features/statistics/statistics_help_surface.h"

#include "features/help/page_tour_surface.h"
#include "features/statistics/statistics_help_previews.h"
#include "features/statistics/statistics_help_steps.h"
#include "ui/help/sheet_help_body.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

StatisticsHelpSurface::StatisticsHelpSurface(QWidget* content, Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("statistics-help-surface"));
    setLayoutDirection(Qt::RightToLeft);
    QList<PageHelpStep> steps = statisticsDetailSteps(m_options.section);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Exactly one of m_body and m_page is set from here on, and the other stays null; event() and
    // setCanStart() rely on that. The steps are moved into the chosen frame and are not usable
    // afterwards.
    if (m_options.asSheet) {
        SheetHelpBody::Options body{.controllerTitle = QStringLiteral("دليل الإحصاء"),
                                    .launcher = &showStatisticsHelpPreview,
                                    .educationalPreview = m_options.help.educationalPreview,
                                    .onExitAllHelp = m_options.help.onExitAllHelp,
                                    .parentTitle = m_options.help.parentTitle,
                                    .canStart = m_options.canStart,
                                    .onController = m_options.onController};
        m_body = new SheetHelpBody(std::move(steps), content, std::move(body), this);
        m_controller = m_body->controller();
        m_orb = m_body->helpOrb();
        column->addWidget(m_body);
        // Only the sheet form listens; for a page onControllerChanged() is not connected, so
        // closing it is not handled here.
        connect(m_controller, &PageHelpController::changed, this, &StatisticsHelpSurface::onControllerChanged);
    } else {
        m_page = new PageTourSurface(content,
                                     {.steps = std::move(steps),
                                      .controllerTitle = QStringLiteral("دليل الإحصاء"),
                                      .launcher = &showStatisticsHelpPreview,
                                      .name = QStringLiteral("statistics"),
                                      .educationalPreview = m_options.help.educationalPreview,
                                      .onExitAllHelp = m_options.help.onExitAllHelp,
                                      .parentTitle = m_options.help.parentTitle,
                                      .canStart = m_options.canStart,
                                      .onController = m_options.onController},
                                     this);
        m_controller = m_page->controller();
        m_orb = m_page->helpOrb();
        column->addWidget(m_page);
    }
}

StatisticsHelpSurface::~StatisticsHelpSurface() = default;

// The search starts at the parent, so a surface passed in finds the one around it and not itself.
// With nested surfaces the nearest wins, and null content gives null.
StatisticsHelpSurface* StatisticsHelpSurface::around(const QWidget* content) {
    for (QWidget* w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* surface = qobject_cast<StatisticsHelpSurface*>(w)) return surface;
    return nullptr;
}

bool StatisticsHelpSurface::event(QEvent* event) {
    // The body finds its sheet (and publishes the tour to the sheet's pinned
    // actions) when it is placed; here the surface is what the sheet places.
    if (event->type() == QEvent::ParentChange && m_body) {
        // Qt sends ParentChange only to the widget that was moved, not to its children, so the
        // body is sent one of its own. sendEvent() delivers it before returning, which is why the
        // event can live on the stack.
        QEvent moved(QEvent::ParentChange);
        QCoreApplication::sendEvent(m_body, &moved);
    }
    return QWidget::event(event);
}

void StatisticsHelpSurface::setCanStart(bool canStart) {
    // The stored option is kept in step with the value handed to the frame.
    m_options.canStart = canStart;
    if (m_body) m_body->setCanStart(canStart);
    if (m_page) m_page->setCanStart(canStart);
}

void StatisticsHelpSurface::onControllerChanged() {
    // The controller is held in a QPointer, which turns null once the controller is deleted.
    if (!m_controller) return;
    const bool active = m_controller->active();
    // In a sheet the frame closes it; a preview dialog has no sheet for the frame to close.
    if (m_wasActive && !active && m_options.help.educationalPreview && !m_closingScheduled) {
        // Never reset, so at most one close is scheduled however many changes follow. The
        // condition above needs a step from active to inactive: changes while the tour runs, or
        // before it starts, don't count.
        m_closingScheduled = true;
        // Deferred to the event loop so that the dialog isn't closed in the middle of the
        // controller's signal. With this object as context, the call is dropped if the surface is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            // The state is looked at again because it may have changed since scheduling: a hidden
            // surface needs no closing, and one inside a bottom sheet is left to the sheet's
            // frame. Rejecting the dialog is what ends its exec().
            if (!isVisible()) return;
            for (QWidget* w = parentWidget(); w; w = w->parentWidget())
                if (qobject_cast<TavlemBottomSheet*>(w)) return;
            if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->reject();
        });
    }
    // Updated last, since the test above compares the previous state with the new one.
    m_wasActive = active;
}
