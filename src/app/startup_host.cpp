/*
 * Shows the start-up page and drives both start-up phases from it. The constructor queues
 * prepareStartup, which launches the foreground coroutine; the result returns through a callback
 * that either swaps the progress bar for the failure box or marks the page ready, emits ready()
 * and then launches the background coroutine. m_error selects which of the two boxes shows, and
 * m_ready stops another run after success. The coroutines catch std::exception themselves, so
 * their tasks are not awaited here.
 */
#include "app/startup_host.h"

#include "app/startup_sequence.h"
#include "errors/tavlem_error.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/brand_logo_frame.h"
#include "utils/log.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

namespace {
// Takes the services by value, so the coroutine frame keeps its own references after the caller
// has returned. A failure only warns, because ready() has already been emitted by then.
QCoro::Task<void> runBackground(StartupSequence::Services services) {
    try {
        co_await StartupSequence::finishStartup(services);
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("Startup"), QStringLiteral("Background startup failed: ") + errorText(e));
    }
}

QCoro::Task<void> runForeground(StartupSequence::Services services, QPointer<StartupHost> host,
                                std::function<void(bool, QString)> done) {
    try {
        co_await StartupSequence::prepareStartup(services);
    } catch (const std::exception& e) {
        // The page may be deleted while the sequence is suspended, and the callback uses its
        // pointer unchecked, so this test has to come first.
        if (host) done(false, errorText(e));
        co_return;
    }
    if (host) done(true, {});
}
} // namespace

StartupHost::StartupHost(StartupSequence::Services services, QWidget* parent) : QWidget(parent), m_services(services) {
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* logo = new BrandLogoFrame(QPixmap(QStringLiteral(":/logo/app_icon_1024.png")), 88, this);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("startup-progress"));
    // An equal minimum and maximum of zero turns the bar into a busy indicator, as no percentage
    // is known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(96, 4);
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: #E2E8F0; border: none; border-radius: 2px; }"
                       "QProgressBar::chunk { background: #004AAD; border-radius: 2px; }"));
    column->addWidget(m_progress, 0, Qt::AlignHCenter);

    m_failure = new QWidget(this);
    auto* failureColumn = new QVBoxLayout(m_failure);
    failureColumn->setSpacing(12);
    auto* text = new QLabel(QStringLiteral("تعذر تشغيل التطبيق"), m_failure);
    text->setObjectName(QStringLiteral("startup-failure"));
    text->setStyleSheet(QStringLiteral("color: #004AAD;"));
    text->setFont(TavlemTheme::font(15, QFont::Bold));
    text->setAlignment(Qt::AlignCenter);
    failureColumn->addWidget(text);
    m_retry = new QPushButton(QStringLiteral("إعادة المحاولة"), m_failure);
    m_retry->setProperty(TavlemTheme::kSolidProperty, true);
    failureColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addWidget(m_failure, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, &StartupHost::prepareStartup);

    showState();
    // Waits for the event loop, so the creator can connect to ready() and failed() before the
    // first run.
    QTimer::singleShot(0, this, &StartupHost::prepareStartup);
}

void StartupHost::showState() {
    m_progress->setVisible(!m_error);
    m_failure->setVisible(m_error);
}

void StartupHost::prepareStartup() {
    if (m_ready) return;
    // Clearing the error first hides the retry button while the new run is under way.
    m_error = false;
    showState();
    QPointer<StartupHost> self(this);
    runForeground(m_services, self, [self, services = m_services](bool ok, QString message) {
        if (!ok) {
            tlog::error(QStringLiteral("Startup"), QStringLiteral("Initialization failed: ") + message);
            self->m_error = true;
            self->showState();
            emit self->failed();
            return;
        }
        self->m_ready = true;
        emit self->ready();
        // Works from the captured copy rather than from the page, which a slot of ready() may
        // already have scheduled for deletion.
        runBackground(services);
    });
}
