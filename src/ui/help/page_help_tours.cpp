/*
 * Keeps the list of running tours free of duplicates and signals only the changes between none
 * running and at least one running.
 */
#include "ui/help/page_help_tours.h"

#include "ui/help/page_help.h"

void PageHelpTours::setRunning(const PageHelpController* tour, bool running) {
    const bool before = anyActive();
    if (m_running.removeAll(tour) > 0) disconnect(tour, nullptr, this, nullptr);
    if (running) {
        m_running.append(tour);
        connect(tour, &QObject::destroyed, this, [this, tour] { setRunning(tour, false); });
    }
    if (anyActive() != before) emit anyActiveChanged(anyActive());
}
