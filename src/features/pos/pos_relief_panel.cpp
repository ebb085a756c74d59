/*
 * Paints a relief decoration over the widget's whole rectangle on each paint event; child widgets
 * are drawn on top.
 */
#include "features/pos/pos_relief_panel.h"

#include <QPainter>

PosReliefPanel::PosReliefPanel(TavlemSurfaceDecoration decoration, QWidget* parent)
    : QWidget(parent), m_decoration(std::move(decoration)) {}

void PosReliefPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_decoration.paint(painter, QRectF(rect()));
}
