/*
 * Wraps a repair-job sheet's content in the shared help frame and opens it as a modal bottom
 * sheet. The caller's builder makes the content, a body built around it looks up the tour and
 * frame title by section name, and the value the sheet closes with comes back to the caller.
 * Content already on screen can find its body again through its parent chain.
 */
#include "features/maintenance/maintenance_help_body.h"

#include "features/maintenance/maintenance_help_previews.h"
#include "features/maintenance/maintenance_help_steps.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

namespace {
// Both this lookup and the steps lookup in the constructor throw for an unknown section, so no
// body is built without a tour and title.
SheetHelpBody::Options bodyOptions(const MaintenanceHelpBody::Options& options) {
    return {.controllerTitle = QStringLiteral("دليل الصيانة"),
            .frameTitle = maintenanceHelpSectionTitle(options.section),
            .launcher = &showMaintenanceHelpPreview,
            .educationalPreview = options.help.educationalPreview,
            .onExitAllHelp = options.help.onExitAllHelp,
            .parentTitle = options.help.parentTitle,
            .canStart = options.canStart,
            .onController = options.onController,
            .onDispose = options.onDispose};
}
} // namespace

MaintenanceHelpBody::MaintenanceHelpBody(QWidget* content, Options options, QWidget* parent)
    : SheetHelpBody(maintenanceSheetHelpSteps(options.section), content, bodyOptions(options), parent) {}

MaintenanceHelpBody* MaintenanceHelpBody::around(const QWidget* content) {
    // The search starts at the parent, so a body passed as `content` does not find itself. Null
    // content gives null.
    for (QWidget* w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* body = qobject_cast<MaintenanceHelpBody*>(w)) return body;
    return nullptr;
}

void MaintenanceHelpBody::setCanStartAround(const QWidget* content, bool canStart) {
    if (MaintenanceHelpBody* body = around(content)) body->setCanStart(canStart);
}

QCoro::Task<QVariant> showMaintenanceHelpSheet(QWidget* context, std::function<QWidget*(TavlemBottomSheet*)> builder,
                                               QString section, MaintenanceHelpOptions help) {
    const bool menu = section == QLatin1String("menu") || section == QLatin1String("ready");
    TavlemSheetOptions options;
    options.maxWidth = menu ? 520 : 640;
    // The receive form takes nearly the window's height: within the usual limit
    // its fields are cut below the pinned title band and need scrolling.
    if (section == QLatin1String("add") || section == QLatin1String("edit")) options.heightFactor = 0.92;
    options.enableDrag = !help.educationalPreview;
    options.isDismissible = !help.educationalPreview;
    const std::function<QWidget*(TavlemBottomSheet*)> framed = [builder, section,
                                                                help](TavlemBottomSheet* sheet) -> QWidget* {
        // The content is built first, inside the sheet, and then handed to the body. Both lambda
        // captures are copies, because the builder runs after this function's arguments were
        // passed on.
        return new MaintenanceHelpBody(builder(sheet), {.section = section, .help = help});
    };
    co_return co_await showTavlemModalBottomSheet(context, framed, options);
}
