#include "ui/widgets/shell_page_stack.h"

#include <QEvent>
#include <QStackedLayout>

ShellPageStack::ShellPageStack(QStackedLayout* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_pagesLayout(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("shell-page-stack"));
    m_pagesLayout->setContentsMargins(0, 0, 0, 0);
    if (m_host) m_host->addWidget(this);
    else parent->installEventFilter(this);
}

bool ShellPageStack::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

ShellPageStack* ShellPageStack::of(QWidget* context) {
    // A page of the stack pushes onto the same stack.
    for (QWidget* w = context; w; w = w->parentWidget())
        if (auto* stack = qobject_cast<ShellPageStack*>(w)) return stack;
    // The shell holds its views (sign-in, pages) in a stacked layout: the
    // nearest such holder gets the pages as one more view, so a switch of the
    // shell to its sign-in view also hides them. Without one they cover the window.
    QWidget* owner = nullptr;
    for (QWidget* w = context; w && !owner; w = w->parentWidget())
        if (qobject_cast<QStackedLayout*>(w->layout())) owner = w;
    if (!owner) owner = context->window();
    if (auto* existing = owner->findChild<ShellPageStack*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new ShellPageStack(qobject_cast<QStackedLayout*>(owner->layout()), owner);
}

void ShellPageStack::push(QWidget* page, Guard guard) {
    if (m_host && m_host->currentWidget() != this) {
        // The shell showed another view meanwhile (e.g. it was rebuilt): pages left from before go.
        for (const Entry& entry : std::as_const(m_pages))
            if (entry.page) entry.page->deleteLater();
        m_pages.clear();
        m_under = m_host->currentWidget();
    }
    page->setParent(this);
    m_pagesLayout->addWidget(page);
    m_pages.append({page, std::move(guard)});
    showTop();
}

bool ShellPageStack::pop(QWidget* page) {
    if (m_pages.isEmpty() || m_pages.last().page != page) return false;
    if (m_pages.last().guard && !m_pages.last().guard()) return false;
    m_pages.removeLast();
    m_pagesLayout->removeWidget(page);
    page->hide();
    page->deleteLater();
    showTop();
    emit popped(page);
    return true;
}

QWidget* ShellPageStack::top() const { return m_pages.isEmpty() ? nullptr : m_pages.last().page.data(); }

void ShellPageStack::showTop() {
    while (!m_pages.isEmpty() && !m_pages.last().page) m_pages.removeLast();
    if (m_pages.isEmpty()) {
        if (m_host && m_under) m_host->setCurrentWidget(m_under);
        else hide();
        return;
    }
    m_pagesLayout->setCurrentWidget(m_pages.last().page);
    if (m_host) m_host->setCurrentWidget(this);
    else {
        setGeometry(parentWidget()->rect());
        show();
        raise();
    }
}
