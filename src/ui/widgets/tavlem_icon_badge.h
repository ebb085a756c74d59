#pragma once

#include "ui/widgets/tavlem_raised_surface.h"

#include <QColor>
#include <QIcon>

#include <optional>

// A small raised badge around an icon, outlined in the icon's colour (22 % alpha).
class TavlemIconBadge : public TavlemRaisedSurface {
    Q_OBJECT
public:
    // `color` none: the brand blue.
    TavlemIconBadge(const QIcon& icon, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr,
                    int iconSize = 20);
    QColor outlineColor() const;

private:
    QColor m_color;
};
