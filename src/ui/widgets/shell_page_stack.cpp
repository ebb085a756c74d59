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
    // The shell holds its views (waiting, sign-in, pages) in a stacked layout:
    // the outermost such holder gets the pages as one more view. Without one
    // the pages cover the window.
    QWidget* owner = nullptr;
    for (QWidget* w = context; w; w = w->parentWidget())
        if (qobject_cast<QStackedLayout*>(w->layout())) owner = w;
    if (!owner) owner = context->window();
    if (auto* existing = owner->findChild<ShellPageStack*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new ShellPageStack(qobject_cast<QStackedLayout*>(owner->layout()), owner);
}

void ShellPageStack::push(QWidget* page, Guard guard) {
    if (m_pages.isEmpty() && m_host && m_host->currentWidget() != this) m_under = m_host->currentWidget();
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
