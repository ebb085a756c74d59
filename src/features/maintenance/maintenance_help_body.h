#pragma once

#include "features/maintenance/maintenance_help_options.h"
#include "ui/help/sheet_help_body.h"

#include <QCoroTask>
#include <QVariant>

#include <functional>

class TavlemBottomSheet;

// The help body of the repair-job sheets: the tour "دليل الصيانة" of one of
// the nine sections, the frame titled by the section ("menu" -> "إجراءات
// الجهاز"), and the cards' actions opening the repair previews.
class MaintenanceHelpBody : public SheetHelpBody {
    Q_OBJECT
public:
    struct Options {
        QString section;
        MaintenanceHelpOptions help;
        bool canStart = true;
        std::function<void(PageHelpController*)> onController;
        std::function<void()> onDispose;
    };
    // Throws InvalidArgumentError for a section the repair sheets do not have.
    MaintenanceHelpBody(QWidget* content, Options options, QWidget* parent = nullptr);

    // The body hosting `content`, or null.
    static MaintenanceHelpBody* around(const QWidget* content);
    // A sheet busy saving refuses its tour until done.
    static void setCanStartAround(const QWidget* content, bool canStart);
};

// Opens a repair-job sheet whose content `builder` makes inside the help body
// of `section`: at most 520 wide for the menus, 640 otherwise; a preview can
// neither be dragged away nor dismissed by a tap outside. Completes with what
// the sheet is closed with.
QCoro::Task<QVariant> showMaintenanceHelpSheet(QWidget* context, std::function<QWidget*(TavlemBottomSheet*)> builder,
                                               QString section, MaintenanceHelpOptions help);
