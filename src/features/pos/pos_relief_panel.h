#pragma once

#include "ui/theme/tavlem_relief.h"

#include <QWidget>

// A plain container painted with one of the theme's relief decorations
// (the blue bar, the white panel, the dark inset).
class PosReliefPanel : public QWidget {
    Q_OBJECT
public:
    explicit PosReliefPanel(TavlemSurfaceDecoration decoration, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TavlemSurfaceDecoration m_decoration;
};
