#pragma once

#include "ui/widgets/tavlem_raised_surface.h"

#include <QColor>
#include <QIcon>

#include <optional>

class QLabel;

// A list row on a raised surface (radius 11, depth 3) with a small gap around
// it: leading element, title, optional subtitle and trailing element, laid out
// right to left. A selected row shows the pale blue face.
class TavlemListTile : public QWidget {
    Q_OBJECT
public:
    explicit TavlemListTile(const QString& title, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    void setLeading(QWidget* leading);
    // A plain icon is shown in an icon badge of its colour (none: brand blue).
    void setLeadingIcon(const QIcon& icon, std::optional<QColor> color = std::nullopt);
    void setTrailing(QWidget* trailing);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setTileColor(std::optional<QColor> color);
    TavlemRaisedSurface* surface() const { return m_surface; }
    QLabel* titleLabel() const { return m_title; }

signals:
    void tapped();
    void longPressed();

private:
    void updateFace();

    TavlemRaisedSurface* m_surface;
    QLabel* m_title;
    QLabel* m_subtitle;
    class QHBoxLayout* m_row;
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
    std::optional<QColor> m_tileColor;
    bool m_selected = false;
};
