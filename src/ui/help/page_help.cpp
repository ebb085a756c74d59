/*
 * Runs a guided tour over a page and keeps controls findable by their help ids. A move sets the
 * index, tells the host through onStepChanged, emits changed() for the views and then has the
 * target scrolled into view. Controls carry a PageHelpTarget child, which registers them with the
 * nearest published tour and the guided registry and does so again when their surroundings change.
 * Registrations come back to a running tour as one queued refresh, which filters the steps anew
 * and stays on the shown step if it survives.
 */
#include "ui/help/page_help.h"

#include "ui/help/guided_target_registry.h"
#include "ui/help/help_routes.h"
#include "ui/help/page_help_tours.h"
#include "ui/widgets/permission_target.h"
#include "ui/window/window_services.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

namespace {
// The wait between two looks at the settle clock: a settleDuration of 50 ms takes about four such
// waits before the target is revealed.
constexpr int kFrameMs = 16;
}

PageHelpController::PageHelpController(QList<PageHelpStep> steps, Options options, QObject* parent)
    : QObject(parent), m_steps(std::move(steps)), m_options(std::move(options)) {}

PageHelpController::PageHelpController(QList<PageHelpStep> steps, QObject* parent)
    : PageHelpController(std::move(steps), Options{}, parent) {}

bool PageHelpController::hasMountedTarget(const QString& id) const {
    return HelpRoutes::isMounted(m_targets.value(id));
}

QList<PageHelpStep> PageHelpController::filtered() const {
    QList<PageHelpStep> result;
    // Tour order is kept. A step without a target key passes at once, so a tour of whole-page
    // steps runs with no control registered.
    for (const PageHelpStep& step : m_steps)
        if (m_options.includeMissingTargets || step.targetKey.isEmpty() || hasMountedTarget(step.targetKey))
            result.append(step);
    return result;
}

void PageHelpController::start() {
    if (canStart && !canStart()) return;
    // Fields close their editing, and the scanner sees no typing.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    // Filtered before any state changes: a tour with nothing to show leaves the controller as it
    // was.
    QList<PageHelpStep> available = filtered();
    if (available.isEmpty()) return;
    m_available = std::move(available);
    m_index = 0;
    // Set ahead of the callbacks below, which may ask active() or currentStep().
    m_active = true;
    tellRunning(true);
    // The host hears of the step before the views do, so a tab it switches here is already chosen
    // when they measure.
    if (m_options.onStepChanged) m_options.onStepChanged(m_available.first());
    emit changed();
    revealTarget();
}

// On the last of five steps the index is 4 and 4 + 1 equals the size, so the tour ends instead of
// moving.
void PageHelpController::next() {
    if (m_index + 1 == m_available.size())
        exit();
    else
        goTo(m_index + 1);
}

void PageHelpController::previous() { goTo(m_index - 1); }

void PageHelpController::goTo(int i) {
    // This range check also serves previous(): on the first step it asks for -1 and nothing
    // happens.
    if (!m_active || i < 0 || i >= m_available.size()) return;
    m_index = i;
    if (m_options.onStepChanged) m_options.onStepChanged(m_available.at(i));
    emit changed();
    revealTarget();
}

void PageHelpController::exit() {
    if (!m_active) return;
    m_active = false;
    tellRunning(false);
    emit changed();
}

void PageHelpController::tellRunning(bool running) {
    if (running) {
        // The list is looked up at the start only, so the end is reported to the same list even if
        // the scope has moved since.
        const QWidget* scope = m_scope ? m_scope.data() : qobject_cast<QWidget*>(parent());
        m_tours = WindowServices::toursOf(scope);
    }
    if (m_tours) m_tours->setRunning(this, running);
}

void PageHelpController::registerTarget(const QString& id, QWidget* key) {
    m_targets.insert(id, key);
    afterRegistrationChange();
}

void PageHelpController::unregisterTarget(const QString& id, const QWidget* key) {
    const auto it = m_targets.find(id);
    // The entry goes only if it still belongs to `key`. When a rebuilt control has taken over the
    // id, the late departure of the old one must not remove it; a null entry is a widget whose
    // destruction already cleared the pointer.
    if (it != m_targets.end() && (it->data() == key || it->isNull())) m_targets.erase(it);
    afterRegistrationChange();
}

void PageHelpController::afterRegistrationChange() {
    refreshAfterLayout();
    // Put off by one turn of the event loop, because a control just registered may not be laid out
    // yet.
    QTimer::singleShot(0, this, &PageHelpController::geometryChanged);
}

void PageHelpController::refreshAfterLayout() {
    // Many registrations in one turn share a single refresh.
    if (!m_active || m_refreshPending) return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a registration caused by changed() below can queue another refresh.
        m_refreshPending = false;
        if (!m_active) return;
        ++m_refreshCount;
        const QString shown = currentStep().id;
        m_available = filtered();
        // An active tour must have a step, as currentStep() reads the list without a check; an
        // empty list therefore ends the tour.
        if (m_available.isEmpty()) {
            m_active = false;
            tellRunning(false);
            emit changed();
            return;
        }
        // The step is found again by id, since its place may shift: on c in a, b, c, losing a
        // gives b, c and index 1. If c itself is gone, the first step is shown.
        m_index = 0;
        for (int i = 0; i < m_available.size(); ++i)
            if (m_available.at(i).id == shown) m_index = i;
        emit changed();
    });
}

void PageHelpController::geometryChanged() { emit geometryCounterChanged(++m_geometry); }

std::optional<QRect> PageHelpController::targetRect(const QString& id) const {
    const QWidget* key = m_targets.value(id);
    if (!HelpRoutes::isMounted(key)) return std::nullopt;
    return HelpRoutes::clippedGlobalRect(key);
}

void PageHelpController::revealTarget() {
    QElapsedTimer settle;
    settle.start();
    // The id is kept so that a waiting reveal can tell that the tour has moved on and drop out.
    const QString shown = currentStep().id;
    QTimer::singleShot(0, this, [this, shown, settle] { revealAfterSettling(shown, settle); });
}

void PageHelpController::revealAfterSettling(const QString& shown, QElapsedTimer settle) {
    // The user has moved on, or the tour ended.
    if (!m_active || currentStep().id != shown) return;
    // Re-armed frame by frame while a switched tab or section lays out.
    if (settle.elapsed() < m_options.settleDuration.count()) {
        QTimer::singleShot(kFrameMs, this, [this, shown, settle] { revealAfterSettling(shown, settle); });
        return;
    }
    // The reveal may outlast the controller or the target, hence the guarded pointers. They are
    // parameters because those live in the coroutine's frame, while captures would die with the
    // temporary lambda.
    [](QPointer<PageHelpController> controller, QPointer<QWidget> target) -> QCoro::Task<void> {
        if (target) co_await HelpRoutes::reveal(target);
        if (controller) controller->geometryChanged();
    }(this, m_targets.value(currentStep().targetKey));
}

namespace PageHelpScope {
namespace {
constexpr char kProperty[] = "pageHelpController";
}

void publish(QWidget* subtree, PageHelpController* controller) {
    subtree->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(controller)));
    if (controller) controller->setScope(subtree);
    // Targets already under it find their tour now.
    for (QWidget* child : subtree->findChildren<QWidget*>())
        if (PageHelpTarget* target = PageHelpTarget::of(child)) target->resolve();
}

PageHelpController* maybeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kProperty);
        // The first widget with the property decides, even if it holds null: publishing null cuts
        // a subtree off from a tour further up.
        if (value.isValid()) return qobject_cast<PageHelpController*>(value.value<QObject*>());
    }
    return nullptr;
}

bool isActive(const QWidget* widget) {
    const PageHelpController* controller = maybeOf(widget);
    return controller && controller->active();
}
} // namespace PageHelpScope

PageHelpTarget* PageHelpTarget::attach(QWidget* control, const QString& id, bool popupOnly) {
    return new PageHelpTarget(control, id, popupOnly);
}

PageHelpTarget* PageHelpTarget::of(const QWidget* control) {
    // Direct children only, or the target of a control nested inside would be taken for this
    // one's.
    return control->findChild<PageHelpTarget*>(QString(), Qt::FindDirectChildrenOnly);
}

PageHelpTarget::PageHelpTarget(QWidget* control, const QString& id, bool popupOnly)
    : QObject(control), m_control(control), m_id(id), m_popupOnly(popupOnly) {
    PermissionTarget::attach(control, id);
    control->installEventFilter(this);
    resolve();
}

PageHelpTarget::~PageHelpTarget() {
    if (m_controller) m_controller->unregisterTarget(m_id, m_control);
    if (m_registry) m_registry->unregisterTarget(m_id, m_control);
}

void PageHelpTarget::setId(const QString& id) {
    if (id == m_id) return;
    // Not registered anywhere yet: resolve() will use the new id when it enlists the control.
    if (!m_enlisted) {
        m_id = id;
        return;
    }
    if (m_registry) m_registry->unregisterTarget(m_id, m_control);
    if (m_controller) m_controller->unregisterTarget(m_id, m_control);
    m_id = id;
    if (m_registry) m_registry->registerTarget(m_id, m_control, m_route);
    if (m_controller) m_controller->registerTarget(m_id, m_control);
}

bool PageHelpTarget::eventFilter(QObject* watched, QEvent* event) {
    // A move of an ancestor sends the control no ParentChange of its own; the next Show catches
    // it.
    if (watched == m_control && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) resolve();
    return false;
}

namespace {
// The open menu of a drop-down or pop-up menu: a pop-up window that is no dialog.
bool inOpenMenu(const QWidget* control) {
    const QWidget* window = control->window();
    return window != control && window->windowType() == Qt::Popup && !qobject_cast<const QDialog*>(window);
}
} // namespace

void PageHelpTarget::withdraw() {
    if (m_controller) m_controller->unregisterTarget(m_id, m_control);
    if (m_registry) m_registry->unregisterTarget(m_id, m_control);
    m_controller = nullptr;
    m_registry = nullptr;
    m_route = nullptr;
    // Makes the next resolve() register afresh even if route and registry are the same as before.
    m_enlisted = false;
}

void PageHelpTarget::resolve() {
    if (m_popupOnly && !inOpenMenu(m_control)) {
        if (m_enlisted) withdraw();
        return;
    }
    QWidget* route = HelpRoutes::routeOf(m_control);
    GuidedTargetRegistry* registry = WindowServices::targetsOf(m_control);
    if (!m_enlisted || route != m_route || registry != m_registry) {
        if (m_registry && registry != m_registry) m_registry->unregisterTarget(m_id, m_control);
        m_route = route;
        m_registry = registry;
        m_enlisted = true;
        // A control without a parent yet is registered without a route.
        if (m_registry) m_registry->registerTarget(m_id, m_control, route == m_control ? nullptr : route);
    }
    PageHelpController* controller = PageHelpScope::maybeOf(m_control);
    // Stops here when the tour is unchanged, as each registration queues a refresh of the tour.
    if (controller == m_controller) return;
    if (m_controller) m_controller->unregisterTarget(m_id, m_control);
    m_controller = controller;
    if (m_controller) m_controller->registerTarget(m_id, m_control);
}
