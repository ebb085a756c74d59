/*
 * Wraps a page's content so a help tour can run over it. The constructor builds the controller,
 * the orb and the stack. The first show finds the enclosing page and, in a preview, queues the
 * tour's start. From then on the controller's changed signal drives the interface through
 * onControllerChanged, which creates or removes the toolbar and overlay as a pair. Esc, a refused
 * back and the toolbar's buttons all end the tour through the controller's exit, so teardown has
 * one path.
 */
#include "features/help/page_tour_surface.h"

#include "ui/help/help_routes.h"
#include "ui/help/help_scroll_relay.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/help/window_key_handler.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

PageTourSurface::PageTourSurface(QWidget* content, Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("page-tour-surface"));
    setLayoutDirection(Qt::RightToLeft);
    // The steps are moved out of m_options here, so later code must read them from the controller,
    // as the title below does.
    m_controller = new PageHelpController(std::move(m_options.steps),
                                          PageHelpController::Options{.title = m_options.controllerTitle});
    if (m_options.onController) m_options.onController(m_controller);
    // The first step's title names this tour to the previews opened from its cards.
    const QString title = m_controller->steps().isEmpty() ? m_options.parentTitle : m_controller->steps().first().title;
    const QString previewsTitle = m_options.previewsParentTitle.isEmpty() ? title : m_options.previewsParentTitle;
    // The preview's title is fixed now, while the launcher is copied when an action fires. An
    // action without a card uses the surface itself as its context.
    m_controller->onAction = [this, previewsTitle](const QString& actionId, QWidget* card) {
        QWidget* const context = card ? card : this;
        m_previews.open([launcher = m_options.launcher, context, actionId, this, previewsTitle] {
            return launcher(
                context, actionId, [this] { exitAll(); }, previewsTitle);
        });
    };
    // The options are read at each call, so a later setCanStart takes effect. startsWhen is asked
    // only if canStart is true.
    m_controller->canStart = [self = QPointer<PageTourSurface>(this)] {
        return self && self->m_options.canStart && (!self->m_options.startsWhen || self->m_options.startsWhen());
    };
    PageHelpScope::publish(this, m_controller);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (!m_options.educationalPreview && m_options.showOrb) {
        m_orb = new HelpOrbButton(QStringLiteral("شرح ") + title, 38, this);
        m_orb->setObjectName(m_options.name + QStringLiteral("-help-orb"));
        connect(m_orb, &QAbstractButton::clicked, m_controller, &PageHelpController::start);
        auto* orbRow = new QHBoxLayout;
        orbRow->setContentsMargins(8, 4, 8, 0);
        orbRow->addStretch(1);
        orbRow->addWidget(m_orb);
        m_column->addLayout(orbRow);
    }
    // The content and, while the tour runs, the overlay above it.
    m_stack = new QWidget(this);
    m_stack->setObjectName(m_options.name + QStringLiteral("-help-stack"));
    auto* stackColumn = new QVBoxLayout(m_stack);
    stackColumn->setContentsMargins(0, 0, 0, 0);
    m_content = content;
    content->setParent(m_stack);
    stackColumn->addWidget(content);
    m_column->addWidget(m_stack, 1);
    m_inert.setArea(content);
    // A preview is inert from construction, before its tour starts, and stays so between tour
    // states.
    m_inert.setInert(m_options.educationalPreview);
    m_scrollRelay = new HelpScrollRelay(content, m_controller);
    new WindowKeyHandler(this, [this](QKeyEvent* event) { return handleKey(event); });
    connect(m_controller, &PageHelpController::changed, this, &PageTourSurface::onControllerChanged);
}

// The controller is created without a parent, so it is deleted here. The overlay goes first
// because it was built on that controller, and explicitly because coveredArea may lie outside this
// surface's children. Either pointer may already be null.
PageTourSurface::~PageTourSurface() {
    delete m_overlay.data();
    delete m_controller.data();
}

void PageTourSurface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show does this work; hiding and showing the surface again neither replaces
    // the guard nor restarts a preview.
    if (m_started) return;
    m_started = true;
    for (QWidget* w = parentWidget(); w && !m_page; w = w->parentWidget()) m_page = qobject_cast<TavlemPage*>(w);
    if (m_page)
        // The page goes back only while no tour runs; a refused back ends the tour.
        m_page->setPopGuard([self = QPointer<PageTourSurface>(this)] {
            // A surface or controller that is gone must not hold the page, so back is then
            // allowed.
            if (!self || !self->m_controller || !self->m_controller->active()) return true;
            self->m_controller->exit();
            return false;
        });
    if (m_options.educationalPreview && m_options.autoStart)
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && m_controller) m_controller->start();
        });
}

// The signal can arrive repeatedly during one tour, so m_toolbar marks whether the tour's widgets
// exist and m_wasActive lets the end be seen as a change from true to false.
void PageTourSurface::onControllerChanged() {
    if (!m_controller) return;
    const bool active = m_controller->active();
    m_manualEntry.set(this, active || m_options.educationalPreview);
    m_inert.setInert(active || m_options.educationalPreview);
    m_content->setAccessibleDescription(active ? QStringLiteral("معطل أثناء الشرح") : QString());
    if (m_orb) m_orb->setVisible(!active);
    if (active && !m_toolbar) {
        m_scrollRelay->refresh();
        PageHelpToolbar::Options options;
        options.onExit = [this] { exitAll(); };
        if (m_options.educationalPreview) {
            // Back ends just this preview's tour, while onExit above also calls the opener's exit
            // callback.
            options.onBack = [self = QPointer<PageTourSurface>(this)] {
                if (self && self->m_controller) self->m_controller->exit();
            };
            options.subtitle = m_options.previewSubtitle.isEmpty()
                                   ? QStringLiteral("معاينة تعليمية • ") + m_options.parentTitle
                                   : m_options.previewSubtitle;
        }
        options.backLabel = QStringLiteral("الرجوع لشرح ") + m_options.parentTitle;
        m_toolbar = new PageHelpToolbar(m_controller, options, this);
        // With an orb its row holds index 0, so the toolbar goes to 1; without one it goes to 0.
        // Both put it above the stack.
        m_column->insertWidget(m_orb ? 1 : 0, m_toolbar);
        QWidget* covered = m_options.coveredArea ? m_options.coveredArea.data() : m_stack;
        m_overlay = new PageHelpOverlay(m_controller,
                                        {.toolbar = m_toolbar.data(), .surface = nullptr, .pageBorder = true}, covered);
        m_overlay->show();
        m_overlay->raise();
    } else if (!active && m_toolbar) {
        // Later: the toolbar's own button may have ended the tour.
        m_toolbar->hide();
        m_toolbar->deleteLater();
        m_overlay->hide();
        m_overlay->deleteLater();
    }
    // m_closingScheduled is not reset, so a preview asks its page to go back at most once. The
    // tour is inactive by then, so the pop guard no longer refuses.
    if (m_wasActive && !active && m_options.educationalPreview && !m_closingScheduled) {
        // The preview page closes a frame after its tour, if still shown.
        m_closingScheduled = true;
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && m_page) m_page->requestBack();
        });
    }
    m_wasActive = active;
}

// Returns true only when this press ended the tour. While a card's preview is open, Esc is left to
// that preview.
bool PageTourSurface::handleKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || !isVisible() || m_previews.isOpen() || !m_controller ||
        !m_controller->active())
        return false;
    if (!HelpRoutes::isCurrentRoute(HelpRoutes::routeOf(this)) || KeyboardNavigationHost::isLastHandledEscape(event))
        return false;
    m_controller->exit();
    return true;
}

// The callback runs before this tour ends and must leave the surface alive, since m_controller is
// read after it.
void PageTourSurface::exitAll() {
    if (m_options.onExitAllHelp) m_options.onExitAllHelp();
    if (m_controller) m_controller->exit();
}
