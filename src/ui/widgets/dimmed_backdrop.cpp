/*
 * Covers a dialog's parent window with a translucent child widget that follows the window's size
 * and deletes itself when the dialog finishes or is destroyed.
 */
#include "ui/widgets/dimmed_backdrop.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>

DimmedBackdrop* DimmedBackdrop::under(QDialog* dialog) {
    QWidget* below = dialog->parentWidget();
    // A dialog without a parent has nothing to dim, so callers must expect null.
    if (!below) return nullptr;
    auto* layer = new DimmedBackdrop(below->window());
    connect(dialog, &QDialog::finished, layer, &QObject::deleteLater);
    // Covers a dialog deleted without finishing; when both signals arrive, the repeated
    // deleteLater is harmless.
    connect(dialog, &QObject::destroyed, layer, &QObject::deleteLater);
    return layer;
}

DimmedBackdrop::DimmedBackdrop(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("dimmed-backdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    // Qt does not resize a child outside a layout with its parent, so the layer watches the
    // window's resize events.
    window->installEventFilter(this);
    raise();
    show();
}

void DimmedBackdrop::paintEvent(QPaintEvent*) {
    // The barrier colour of the bottom sheets.
    QPainter(this).fillRect(rect(), QColor::fromRgba(0x52000000));
}

bool DimmedBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
