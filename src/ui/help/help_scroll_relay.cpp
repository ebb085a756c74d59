/*
 * Connects the bars of an area's scroll areas to one slot that tells the running tour its geometry
 * changed.
 */
#include "ui/help/help_scroll_relay.h"

#include "ui/help/page_help.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>

HelpScrollRelay::HelpScrollRelay(QWidget* area, PageHelpController* controller)
    : QObject(area), m_area(area), m_controller(controller) {
    refresh();
}

void HelpScrollRelay::followAround(QAbstractScrollArea* around) {
    if (around) follow(around);
}

void HelpScrollRelay::refresh() {
    if (!m_area) return;
    for (QAbstractScrollArea* scrollArea : m_area->findChildren<QAbstractScrollArea*>()) follow(scrollArea);
}

void HelpScrollRelay::follow(QAbstractScrollArea* scrollArea) {
    // The constructor and later refreshes reach the same bars again; the unique connection keeps
    // one scroll from being relayed several times.
    for (QScrollBar* bar : {scrollArea->verticalScrollBar(), scrollArea->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, &HelpScrollRelay::relay, Qt::UniqueConnection);
}

void HelpScrollRelay::relay() {
    if (m_controller && m_controller->active()) m_controller->geometryChanged();
}
