/*
 * Blocks input to a control and its descendants through an event filter, without disabling them.
 * The filter object is a direct child of the control, and its presence is what setViewOnly() takes
 * as the current state. It keeps the old focus policies and tooltip, which restore() puts back
 * before the object is deleted.
 */
#include "ui/widgets/view_only_control.h"

#include "ui/widgets/widget_marks.h"

#include <QEvent>
#include <QWidget>

namespace {
constexpr const char* kProperty = "tavlemViewOnly";
}

ViewOnlyControl::ViewOnlyControl(QWidget* control)
    : QObject(control), m_control(control), m_tooltip(control->toolTip()) {
    QList<QWidget*> widgets{control};
    widgets += control->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // The policy must be saved before it is overwritten, since restore() has no other source
        // for it.
        m_focusPolicies.append({w, w->focusPolicy()});
        w->setFocusPolicy(Qt::NoFocus);
        w->installEventFilter(this);
        if (w->hasFocus()) w->clearFocus();
    }
    control->setToolTip(QStringLiteral("عرض فقط"));
}

void ViewOnlyControl::setViewOnly(QWidget* control, bool viewOnly) {
    auto* current = control->findChild<ViewOnlyControl*>(QString(), Qt::FindDirectChildrenOnly);
    // Repeating the same state does nothing; a second filter would save the already changed
    // policies and tooltip as the originals.
    if (viewOnly == bool(current)) return;
    if (viewOnly) {
        control->setProperty(kProperty, true);
        new ViewOnlyControl(control);
    } else {
        current->restore();
        control->setProperty(kProperty, false);
        delete current;
    }
}

bool ViewOnlyControl::isViewOnly(const QWidget* control) { return widgetMark(control, kProperty).toBool(); }

void ViewOnlyControl::restore() {
    for (const auto& [widget, policy] : m_focusPolicies) {
        // Descendants deleted in the meantime have left a null pointer here.
        if (!widget) continue;
        widget->removeEventFilter(this);
        widget->setFocusPolicy(policy);
    }
    if (m_control) m_control->setToolTip(m_tooltip);
}

bool ViewOnlyControl::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        return true;
    case QEvent::FocusIn:
        // NoFocus stops Tab and clicks, but code can still call setFocus(), so focus gained that
        // way is given up again.
        if (auto* w = qobject_cast<QWidget*>(watched)) w->clearFocus();
        return false;
    default:
        return false;
    }
}
