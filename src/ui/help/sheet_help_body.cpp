/*
 * Joins a sheet's content to a tour of its own: a PageHelpController built from the steps drives a
 * SheetHelpFrame around the content and, outside previews, is started by an orb above it. A card's
 * action comes back through onAction to openPreview, where a shared flag allows one nested preview
 * at a time. Leaving all help goes the other way, from the preview through exitAll to the callback
 * this body was given.
 */
#include "ui/help/sheet_help_body.h"

#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

SheetHelpBody::SheetHelpBody(QList<PageHelpStep> steps, QWidget* content, Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("sheet-help-body-host"));
    // Read before the steps are moved into the controller below. The frame's heading, the orb's
    // tooltip and the previews' parent title all use the result.
    if (m_options.frameTitle.isEmpty() && !steps.isEmpty()) m_options.frameTitle = steps.first().title;
    m_controller = new PageHelpController(std::move(steps), {.title = m_options.controllerTitle,
                                                             .includeMissingTargets = m_options.includeMissingTargets,
                                                             .settleDuration = m_options.settleDuration,
                                                             .onStepChanged = m_options.onStepChanged});
    // Runs before the frame and orb exist, so the callback may use only the controller it is
    // handed.
    if (m_options.onController) m_options.onController(m_controller);
    // The returned task is dropped: a QCoro coroutine starts at once and runs on without its Task
    // object.
    m_controller->onAction = [this](const QString& actionId, QWidget* card) {
        openPreview(card ? card : this, actionId);
    };
    m_frame = new SheetHelpFrame(m_controller, content,
                                 {.title = m_options.frameTitle,
                                  .educationalPreview = m_options.educationalPreview,
                                  .autoStart = m_options.educationalPreview,
                                  .onExitAllHelp = m_options.onExitAllHelp,
                                  .parentTitle = m_options.parentTitle},
                                 this);
    m_frame->setCanStart(m_options.canStart);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!m_options.educationalPreview) {
        auto* orbRow = new QWidget(this);
        orbRow->setObjectName(QStringLiteral("sheet-help-orb-row"));
        m_orb = new HelpOrbButton(QStringLiteral("شرح ") + m_options.frameTitle, 38, orbRow);
        m_orb->setObjectName(QStringLiteral("sheet-help-orb"));
        connect(m_orb, &QAbstractButton::clicked, m_controller, &PageHelpController::start);
        auto* orbLayout = new QHBoxLayout(orbRow);
        orbLayout->setContentsMargins(8, 4, 8, 0);
        orbLayout->addStretch(1);
        orbLayout->addWidget(m_orb);
        column->addWidget(orbRow);
        m_orbInert.setArea(orbRow);
        connect(m_controller, &PageHelpController::changed, this, [this] {
            if (m_controller) m_orbInert.setInert(m_controller->active());
        });
    }
    column->addWidget(m_frame);
}

SheetHelpBody::~SheetHelpBody() {
    // The frame (and its overlay) goes first: it draws the controller's tour.
    delete m_frame;
    // The sheet stops naming the tour (PageHelpScope's property). Plainly
    // cleared: the sheet may be deleting its children, which no walk may visit.
    if (m_sheet) m_sheet->setProperty("pageHelpController", QVariant());
    delete m_controller.data();
    if (m_options.onDispose) m_options.onDispose();
}

bool SheetHelpBody::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && m_controller)
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* sheet = qobject_cast<TavlemBottomSheet*>(w)) {
                m_sheet = sheet;
                PageHelpScope::publish(sheet, m_controller);
                break;
            }
    return QWidget::event(event);
}

void SheetHelpBody::setCanStart(bool canStart) { m_frame->setCanStart(canStart); }

void SheetHelpBody::exitAll() {
    if (m_options.onExitAllHelp) m_options.onExitAllHelp();
    if (m_controller) m_controller->exit();
}

namespace {
// Clears the opening flag however the preview ends.
struct PreviewHold {
    std::shared_ptr<bool> open;
    ~PreviewHold() { *open = false; }
};
} // namespace

QCoro::Task<void> SheetHelpBody::openPreview(QWidget* context, QString section) {
    // A share of the flag, so it can still be cleared if the body is deleted while the preview is
    // open. Nothing suspends between the test and the set, so a second call finds it true and
    // returns.
    const std::shared_ptr<bool> open = m_previewOpen;
    if (*open || !m_options.launcher) co_return;
    *open = true;
    const PreviewHold hold{open};
    // Copied out of the members before the await, because the body may be gone after it. The local
    // launcher also keeps its closure alive until the preview ends.
    const HelpPreviewLauncher launcher = m_options.launcher;
    const QString parentTitle = m_options.frameTitle;
    std::function<void()> exitAll = [self = QPointer<SheetHelpBody>(this)] {
        if (self) self->exitAll();
    };
    co_await launcher(context, section, exitAll, parentTitle);
}

// The first operand does not depend on a tour, so a preview stays blocked after its tour has ended
// too.
bool inventoryHelpBlocked(const QWidget* context, bool educationalPreview) {
    return educationalPreview || PageHelpScope::isActive(context);
}
