/*
 * Switches an area's mouse input and keyboard focus off and on again, holding its controls' focus
 * policies in a list in between.
 */
#include "ui/help/help_inert_area.h"

#include <QApplication>

void HelpInertArea::setArea(QWidget* area) {
    if (area == m_area) return;
    const bool inert = m_inert;
    // Released first, because the saved policies belong to the old area's controls.
    setInert(false);
    m_area = area;
    setInert(inert);
}

void HelpInertArea::setInert(bool inert) {
    m_inert = inert;
    if (!m_area) return;
    m_area->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    if (inert) {
        // Controls made since the last call are caught too; each policy is kept once.
        for (QWidget* w : m_area->findChildren<QWidget*>()) {
            // Skips controls silenced by an earlier call; saving them again would add NoFocus
            // after their real policy, and the release would end on it.
            if (w->focusPolicy() == Qt::NoFocus) continue;
            m_focusPolicies.append({w, w->focusPolicy()});
            w->setFocusPolicy(Qt::NoFocus);
        }
        if (QWidget* focused = QApplication::focusWidget(); m_area->isAncestorOf(focused)) focused->clearFocus();
        return;
    }
    for (const auto& [widget, policy] : std::as_const(m_focusPolicies))
        if (widget) widget->setFocusPolicy(policy);
    m_focusPolicies.clear();
}
