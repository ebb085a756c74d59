#include "features/statistics/statistics_help_surface.h"

#include "features/statistics/statistics_help_steps.h"
#include "services/barcode_scanner.h"
#include "ui/help/help_routes.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/help/window_key_handler.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

StatisticsHelpSurface::StatisticsHelpSurface(QWidget* content, Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("statistics-help-surface"));
    setLayoutDirection(Qt::RightToLeft);
    QList<PageHelpStep> steps = statisticsDetailSteps(m_options.section);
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
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_body);
    } else {
        m_controller = new PageHelpController(std::move(steps), PageHelpController::Options{.title = QStringLiteral("دليل الإحصاء")});
        if (m_options.onController) m_options.onController(m_controller);
        // The first step's title names this tour to the previews opened from its cards.
        const QString title = m_controller->steps().isEmpty() ? m_options.help.parentTitle : m_controller->steps().first().title;
        m_controller->onAction = [this, title](const QString& actionId, QWidget* card) {
            const HelpPreviewRequest request{QStringLiteral("statistics"), actionId, [this] { exitAll(); }, title};
            m_previews.open(card ? card : this, request);
        };
        m_controller->canStart = [self = QPointer<StatisticsHelpSurface>(this)] { return self && self->m_options.canStart; };
        buildPage(content);
        new WindowKeyHandler(this, [this](QKeyEvent* event) { return handleKey(event); });
    }
    connect(m_controller, &PageHelpController::changed, this, &StatisticsHelpSurface::onControllerChanged);
}

StatisticsHelpSurface::~StatisticsHelpSurface() {
    BarcodeScanner::instance().setManualEntryActive(this, false);
    if (m_body) return;  // the body disposes its own controller
    delete m_overlay.data();
    delete m_controller.data();
}

StatisticsHelpSurface* StatisticsHelpSurface::around(const QWidget* content) {
    for (QWidget* w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* surface = qobject_cast<StatisticsHelpSurface*>(w)) return surface;
    return nullptr;
}

bool StatisticsHelpSurface::event(QEvent* event) {
    // The body finds its sheet (and publishes the tour to the sheet's pinned
    // actions) when it is placed; here the surface is what the sheet places.
    if (event->type() == QEvent::ParentChange && m_body) {
        QEvent moved(QEvent::ParentChange);
        QCoreApplication::sendEvent(m_body, &moved);
    }
    return QWidget::event(event);
}

void StatisticsHelpSurface::setCanStart(bool canStart) {
    m_options.canStart = canStart;
    if (m_body) m_body->setCanStart(canStart);
}

void StatisticsHelpSurface::buildPage(QWidget* content) {
    PageHelpScope::publish(this, m_controller);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (!m_options.help.educationalPreview) {
        m_orb = new HelpOrbButton(QStringLiteral("شرح ") + (m_controller->steps().isEmpty() ? QString() : m_controller->steps().first().title),
                                  38, this);
        m_orb->setObjectName(QStringLiteral("statistics-help-orb"));
        connect(m_orb, &QAbstractButton::clicked, m_controller, &PageHelpController::start);
        auto* orbRow = new QHBoxLayout;
        orbRow->setContentsMargins(8, 4, 8, 0);
        orbRow->addStretch(1);
        orbRow->addWidget(m_orb);
        m_column->addLayout(orbRow);
    }
    // The content and, while the tour runs, the overlay above it.
    m_stack = new QWidget(this);
    m_stack->setObjectName(QStringLiteral("statistics-help-stack"));
    auto* stackColumn = new QVBoxLayout(m_stack);
    stackColumn->setContentsMargins(0, 0, 0, 0);
    m_content = content;
    content->setParent(m_stack);
    stackColumn->addWidget(content);
    m_column->addWidget(m_stack, 1);
    setContentInert(m_options.help.educationalPreview);
}

void StatisticsHelpSurface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_body || m_started) return;
    m_started = true;
    for (QWidget* w = parentWidget(); w && !m_page; w = w->parentWidget()) m_page = qobject_cast<TavlemPage*>(w);
    if (m_page)
        // The page goes back only while no tour runs; a refused back ends the tour.
        m_page->setPopGuard([self = QPointer<StatisticsHelpSurface>(this)] {
            if (!self || !self->m_controller || !self->m_controller->active()) return true;
            self->m_controller->exit();
            return false;
        });
    if (m_options.help.educationalPreview)
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && m_controller) m_controller->start();
        });
}

void StatisticsHelpSurface::onControllerChanged() {
    if (!m_controller) return;
    const bool active = m_controller->active();
    if (!m_body) {
        BarcodeScanner::instance().setManualEntryActive(this, active || m_options.help.educationalPreview);
        setContentInert(active || m_options.help.educationalPreview);
        m_content->setAccessibleDescription(active ? QStringLiteral("معطل أثناء الشرح") : QString());
        if (m_orb) m_orb->setVisible(!active);
        if (active && !m_toolbar) {
            PageHelpToolbar::Options options;
            options.onExit = [this] { exitAll(); };
            if (m_options.help.educationalPreview) {
                options.onBack = [self = QPointer<StatisticsHelpSurface>(this)] {
                    if (self && self->m_controller) self->m_controller->exit();
                };
                options.subtitle = QStringLiteral("معاينة تعليمية • ") + m_options.help.parentTitle;
            }
            options.backLabel = QStringLiteral("الرجوع لشرح ") + m_options.help.parentTitle;
            m_toolbar = new PageHelpToolbar(m_controller, options, this);
            m_column->insertWidget(m_orb ? 1 : 0, m_toolbar);
            m_overlay = new PageHelpOverlay(m_controller, {.toolbar = m_toolbar.data(), .surface = nullptr, .pageBorder = true},
                                            m_stack);
            m_overlay->show();
            m_overlay->raise();
        } else if (!active && m_toolbar) {
            // Later: the toolbar's own button may have ended the tour.
            m_toolbar->hide();
            m_toolbar->deleteLater();
            m_overlay->hide();
            m_overlay->deleteLater();
        }
    }
    if (m_wasActive && !active && m_options.help.educationalPreview) closeRouteLater();
    m_wasActive = active;
}

void StatisticsHelpSurface::setContentInert(bool inert) {
    QWidget* content = m_body ? nullptr : m_content;
    if (!content) return;
    content->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    // Focus is taken from every control while inert and given back after.
    if (inert) {
        for (QWidget* w : content->findChildren<QWidget*>())
            if (w->focusPolicy() != Qt::NoFocus && !m_focusPolicies.contains(w)) {
                m_focusPolicies.insert(w, w->focusPolicy());
                w->setFocusPolicy(Qt::NoFocus);
            }
        if (content->isAncestorOf(QApplication::focusWidget())) QApplication::focusWidget()->clearFocus();
    } else {
        for (auto it = m_focusPolicies.cbegin(); it != m_focusPolicies.cend(); ++it)
            if (content->isAncestorOf(it.key())) it.key()->setFocusPolicy(it.value());
        m_focusPolicies.clear();
    }
}

void StatisticsHelpSurface::closeRouteLater() {
    if (m_closingScheduled) return;
    m_closingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        if (m_page) {
            m_page->requestBack();
            return;
        }
        // In a sheet the frame closes it; a dialog has no sheet for the frame to close.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (qobject_cast<TavlemBottomSheet*>(w)) return;
        if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->reject();
    });
}

bool StatisticsHelpSurface::handleKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || !isVisible() || m_previews.isOpen() || !m_controller || !m_controller->active())
        return false;
    if (!HelpRoutes::isCurrentRoute(HelpRoutes::routeOf(this)) || KeyboardNavigationHost::isLastHandledEscape(event)) return false;
    m_controller->exit();
    return true;
}

void StatisticsHelpSurface::exitAll() {
    if (m_options.help.onExitAllHelp) m_options.help.onExitAllHelp();
    if (m_controller) m_controller->exit();
}
