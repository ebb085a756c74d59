/*
 * Lets the user pick a report scope in a bottom sheet, builds that report behind a blocking
 * overlay and opens the PDF on the page stack; a receipt goes straight from permission check to
 * render and push. The scope travels as its index in MaintenanceReport::scopes(): it is the radio
 * button's id, then the sheet's result, then the key for the lookup. The page can be destroyed
 * while the picker or the build is awaited, so a QPointer to it is tested after both before the
 * page is used again.
 */
#include "features/maintenance/maintenance_pdf_preview.h"

#include "errors/tavlem_error.h"
#include "features/maintenance/maintenance_help_body.h"
#include "features/maintenance/maintenance_report.h"
#include "printing/business_print_data.h"
#include "printing/print_document.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/pdf_preview_page.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Runs parallel to MaintenanceReport::scopes(): entry i names the tile of scope i. A scope added
// there needs a name here at the same position, or at(i) goes out of range.
const QStringList kScopeTargets{QStringLiteral("report.repairing"), QStringLiteral("report.ready"),
                                QStringLiteral("report.archive")};

// A dimmed layer with a running bar over the whole window while a report is
// built: it takes the keyboard and the pointer and cannot be dismissed. It
// leaves with its owner's scope, whatever way the build ends.
class ReportProgress {
public:
    // The layer is a child of the sheet host, so raise() puts it above its siblings, where it
    // receives the clicks, and setFocus() draws key presses away from the page below.
    explicit ReportProgress(QWidget* context) {
        QWidget* host = TavlemBottomSheet::hostFor(context);
        m_layer = new QWidget(host);
        m_layer->setObjectName(QStringLiteral("maintenance-report-progress"));
        m_layer->setAttribute(Qt::WA_StyledBackground);
        m_layer->setStyleSheet(QStringLiteral("#maintenance-report-progress { background: rgba(0, 0, 0, 90); }"));
        m_layer->setFocusPolicy(Qt::StrongFocus);
        m_layer->setGeometry(host->rect());
        auto* column = new QVBoxLayout(m_layer);
        auto* bar = new QProgressBar(m_layer);
        // A range of 0 to 0 makes the bar run without a percentage, as the build reports no steps.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(220);
        column->addWidget(bar, 0, Qt::AlignCenter);
        m_layer->show();
        m_layer->raise();
        m_layer->setFocus();
    }
    ~ReportProgress() { delete m_layer.data(); }
    ReportProgress(const ReportProgress&) = delete;
    ReportProgress& operator=(const ReportProgress&) = delete;

private:
    // The host owns the layer as its parent. If the host dies first the pointer turns null, and
    // the destructor then deletes nothing instead of deleting twice.
    QPointer<QWidget> m_layer;
};

// Gives the picked scope, or nullopt when the sheet returned no usable index.
QCoro::Task<std::optional<MaintenanceReportScope>> pickScope(QWidget* context, MaintenanceHelpOptions help) {
    const bool preview = help.educationalPreview;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [preview](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setObjectName(QStringLiteral("maintenance-report-picker"));
        content->setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 12, 20, 12);
        auto* title = new QLabel(QStringLiteral("تصدير تقرير الصيانة"), content);
        title->setAlignment(Qt::AlignCenter);
        title->setFont(TavlemTheme::font(18, QFont::Bold));
        layout->addWidget(title);
        auto* create = new TavlemRaisedButton(QStringLiteral("إنشاء ومعاينة PDF"), content);
        create->setObjectName(QStringLiteral("report.create"));
        create->setPrimary(true);
        create->setMinimumHeight(46);
        // Stays disabled until a first choice is accepted, because no tile is checked at the
        // start.
        create->setEnabled(false);
        PageHelpTarget::attach(create, QStringLiteral("report.create"));
        auto* group = new QButtonGroup(content);
        const QList<MaintenanceReportScope>& scopes = MaintenanceReport::scopes();
        for (int i = 0; i < scopes.size(); ++i) {
            auto* tile = new QRadioButton(MaintenanceReport::pickerLabel(scopes.at(i)), content);
            tile->setObjectName(kScopeTargets.at(i));
            tile->setFont(TavlemTheme::font(15, QFont::Bold));
            tile->setMinimumHeight(44);
            PageHelpTarget::attach(tile, kScopeTargets.at(i));
            group->addButton(tile, i);
            layout->addWidget(tile);
        }
        // A tile chosen in a preview or during the tour falls back to the earlier choice.
        auto chosen = std::make_shared<int>(-1);
        // A change of tile toggles two buttons, the old one off and the new one on; the off signal
        // is ignored. The handler keeps its memory in a shared int because its captures are const.
        QObject::connect(group, &QButtonGroup::idToggled, create, [create, group, preview, chosen](int id, bool on) {
            if (!on) return;
            if (!inventoryHelpBlocked(create, preview)) {
                *chosen = id;
                create->setEnabled(true);
                return;
            }
            // Undoing the choice toggles buttons too, and those signals would re-enter this
            // handler. Exclusivity is lifted because an exclusive group refuses to uncheck its
            // checked button. With 0 accepted and tile 2 refused, 2 is cleared and 0 checked
            // again; with -1 no tile stays checked.
            const QSignalBlocker quiet(group);
            group->setExclusive(false);
            group->button(id)->setChecked(false);
            if (*chosen >= 0) group->button(*chosen)->setChecked(true);
            group->setExclusive(true);
        });
        sheet->pinActions(QBoxLayout::TopToBottom, QMargins(20, 4, 20, 16))->addWidget(create);
        // The block is tested again at the click, since a tour may have begun after the choice;
        // checkedId() is -1 while nothing is checked.
        QObject::connect(create, &QAbstractButton::clicked, sheet, [sheet, group, create, preview] {
            if (!inventoryHelpBlocked(create, preview) && group->checkedId() >= 0) sheet->finish(group->checkedId());
        });
        group->button(0)->setFocus();
        return content;
    };
    const QString section = QStringLiteral("report");
    const QVariant chosen = co_await showMaintenanceHelpSheet(context, builder, section, help);
    bool ok = false;
    const int index = chosen.toInt(&ok);
    // 0 is a valid index, and a failed conversion also yields 0, so `ok` has to tell them apart.
    if (chosen.isNull() || !ok || index < 0 || index >= MaintenanceReport::scopes().size()) co_return std::nullopt;
    co_return MaintenanceReport::scopes().at(index);
}

// Takes over the page: the stack gets it, or it is deleted before the throw when the context has
// no stack.
void push(QWidget* context, PdfPreviewPage* page) {
    TavlemPageStack* stack = TavlemPageStack::of(context);
    if (!stack) {
        delete page;
        throw StateError(QStringLiteral("تعذر فتح المعاينة"));
    }
    stack->push(page);
}
} // namespace

QCoro::Task<void> showMaintenanceReportPicker(QWidget* context, std::shared_ptr<MaintenanceRepository> repository,
                                              PdfPrintRouter* printRouter, MaintenanceHelpOptions help) {
    // A preview skips the permission because its picker refuses every choice; that is also why its
    // null `printRouter` is never dereferenced below.
    if (!help.educationalPreview && !PermissionAccess::check(QStringLiteral("maintenance.print"))) co_return;
    const QPointer<QWidget> alive(context);
    const std::optional<MaintenanceReportScope> scope = co_await pickScope(context, help);
    if (!alive || !scope) co_return;
    try {
        MaintenancePdfReport report;
        {
            // The inner scope removes the overlay before the notice or the preview page appears.
            // On a throw, unwinding removes it before the catch block runs.
            const ReportProgress progress(context);
            report = co_await MaintenanceReport::build(*scope, repository);
        }
        if (!alive) co_return;
        if (report.count == 0) {
            TopBarNotice::of(alive).showError(QStringLiteral("لا توجد عمليات في القسم المحدد"));
            co_return;
        }
        // No await lies between the test of `alive` and this call, so the raw `context` is still
        // valid.
        push(context,
             new PdfPreviewPage(report.title, report.bytes, report.fileName, PdfPageFormat::a4(), *printRouter));
    } catch (const std::exception& e) {
        if (alive) TopBarNotice::of(alive).showError(QStringLiteral("تعذر إنشاء تقرير الصيانة: ") + errorText(e));
    }
}

// Nothing is awaited here; co_return alone makes this a coroutine. QCoro starts tasks eagerly, so
// the page is pushed before the call returns.
QCoro::Task<void> showMaintenanceReceiptPreview(QWidget* context, PdfPrintRouter& printRouter, MaintenanceModel job) {
    if (!PermissionAccess::check(QStringLiteral("maintenance.print"))) co_return;
    const RenderedPrintDocument rendered =
        PrintDocument::render(PrintKind::maintenanceReceipt, {maintenancePrintData(job)});
    // The page size comes from the rendered receipt, so the preview follows whatever size the
    // renderer chose.
    const PdfPageFormat format{QStringLiteral("إيصال"), rendered.pageFormat.width(), rendered.pageFormat.height(), 0};
    push(context,
         new PdfPreviewPage(QStringLiteral("معاينة إيصال الاستلام"), rendered.bytes,
                            QStringLiteral("maintenance_receipt_%1.pdf").arg(job.serialNumber), format, printRouter));
    co_return;
}
