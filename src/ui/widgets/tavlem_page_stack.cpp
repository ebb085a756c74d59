/*
 * Implements page navigation on a QStackedWidget: index 0 is the base widget, pages are appended
 * after it, and the last index is the top. A page leaves through remove, reached either from pop,
 * which asks the page's guard, or from popAll, which does not. The back button calls requestBack,
 * which finds the surrounding stack through the parent chain.
 */
#include "ui/widgets/tavlem_page_stack.h"

#include "ui/theme/tavlem_relief.h"
#include "ui/theme/tavlem_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The blue app bar of a pushed page.
class PageAppBar : public QWidget {
public:
    explicit PageAppBar(QWidget* parent) : QWidget(parent) { setFixedHeight(56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TavlemRelief::blue(0).paint(painter, rect());
    }
};

QToolButton* barButton(const QString& text, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(toolTip);
    // The text may be a bare symbol such as the back arrow, so the tooltip is preferred as the
    // accessible name.
    button->setAccessibleName(toolTip.isEmpty() ? text : toolTip);
    button->setFont(TavlemTheme::font(14, QFont::Bold));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: white; padding: 6px 10px; border-radius: 8px; }"
                       "QToolButton:disabled { color: rgba(255,255,255,90); }"
                       "QToolButton:hover { background: rgba(255,255,255,40); }"));
    return button;
}
} // namespace

TavlemPage::TavlemPage(const QString& title, QWidget* parent) : QWidget(parent) {
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, QColor(0xF5, 0xF8, 0xFC));
    setPalette(white);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* bar = new PageAppBar(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    m_back = barButton(QStringLiteral("→"), QStringLiteral("رجوع"), bar);
    m_back->setObjectName(QStringLiteral("page-back"));
    connect(m_back, &QToolButton::clicked, this, &TavlemPage::requestBack);
    row->addWidget(m_back);
    m_title = new QLabel(title, bar);
    m_title->setObjectName(QStringLiteral("page-title"));
    m_title->setFont(TavlemTheme::font(17, QFont::Bold));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    // Ignoring the width hint lets a long title be cut off instead of widening the bar.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(4);
    row->addLayout(m_actions);
    m_column->addWidget(bar);
}

void TavlemPage::setTitle(const QString& title) { m_title->setText(title); }

QString TavlemPage::title() const { return m_title->text(); }

// Index 1 is just below the app bar, so the body stays above the bottom bar even when that was
// created first.
void TavlemPage::setBody(QWidget* body) { m_column->insertWidget(1, body, 1); }

QToolButton* TavlemPage::addBarAction(const QString& text, const QString& toolTip) {
    auto* button = barButton(text, toolTip, this);
    m_actions->addWidget(button);
    return button;
}

// Created on the first call, so a page that never asks for it has no empty strip. Later calls
// return the same layout.
QVBoxLayout* TavlemPage::bottomBar() {
    if (!m_bottom) {
        m_bottom = new QWidget(this);
        m_bottom->setObjectName(QStringLiteral("page-bottom-bar"));
        auto* column = new QVBoxLayout(m_bottom);
        column->setContentsMargins(16, 8, 16, 12);
        m_column->addWidget(m_bottom);
    }
    return static_cast<QVBoxLayout*>(m_bottom->layout());
}

// A page that is buried or in no stack ignores the request; without the check it would pop a
// different page.
void TavlemPage::requestBack() {
    if (TavlemPageStack* stack = TavlemPageStack::of(this); stack && stack->top() == this) stack->pop();
}

TavlemPageStack::TavlemPageStack(QWidget* base, QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("page-stack"));
    addWidget(base);
}

TavlemPageStack* TavlemPageStack::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* stack = qobject_cast<TavlemPageStack*>(w)) return stack;
    return nullptr;
}

void TavlemPageStack::push(TavlemPage* page) {
    addWidget(page);
    setCurrentWidget(page);
    emit topChanged(page);
}

// A count of 1 means that just the base is left, which gives null.
TavlemPage* TavlemPageStack::top() const {
    return count() > 1 ? qobject_cast<TavlemPage*>(widget(count() - 1)) : nullptr;
}

bool TavlemPageStack::pop() {
    TavlemPage* page = top();
    if (!page || !page->allowsPop()) return false;
    remove(page);
    return true;
}

// Each remove shortens the stack by one, so the loop ends at the base.
void TavlemPageStack::popAll() {
    while (TavlemPage* page = top()) remove(page);
}

// Listeners of both signals find the stack already shortened, and closed comes before topChanged.
// With the base and two pages, removal leaves a count of 2 and shows index 1.
void TavlemPageStack::remove(TavlemPage* page) {
    removeWidget(page);
    setCurrentIndex(count() - 1);
    emit page->closed();
    // Deletion is deferred because this can run inside a click on the page's own back button.
    page->deleteLater();
    emit topChanged(top());
}
