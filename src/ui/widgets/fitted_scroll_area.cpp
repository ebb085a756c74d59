/*
 * Measures the content at the full width and switches the vertical bar fully on or off, again on
 * each resize or layout request.
 */
#include "ui/widgets/fitted_scroll_area.h"

#include <QEvent>

FittedScrollArea::FittedScrollArea(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void FittedScrollArea::fit() {
    const QWidget* content = widget();
    if (!content) return;
    const QSize room = contentsRect().size(); // the view without any bar
    const int forWidth = content->heightForWidth(room.width());
    // heightForWidth is negative for content whose height does not depend on its width; the size
    // hint serves then.
    const int height = forWidth >= 0 ? forWidth : content->sizeHint().height();
    const Qt::ScrollBarPolicy policy = height > room.height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
}

void FittedScrollArea::resizeEvent(QResizeEvent* event) {
    // Runs first, so the base class lays out with the bar already decided.
    fit();
    QScrollArea::resizeEvent(event);
}

bool FittedScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // The content asks for a new layout when its text changes.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
    // QScrollArea::setWidget installs this filter on the content, so no separate
    // installEventFilter call is needed.
    return QScrollArea::eventFilter(watched, event);
}
