#pragma once

#include <QWidget>
#include <optional>

class TavlemRaisedSurface;

// A card with the raised look: a raised surface (radius 14, depth 3) inside a
// 4 px margin; content goes into body().
class TavlemCard : public QWidget {
    Q_OBJECT
public:
    explicit TavlemCard(QWidget* parent = nullptr);

    TavlemRaisedSurface* body() const { return m_surface; }
    void setContent(QWidget* content);
    void setMargin(int margin);
    void setColor(std::optional<QColor> color);
    // None: the default hairline outline.
    void setOutlineColor(std::optional<QColor> color);
    void setRadius(qreal radius);

private:
    TavlemRaisedSurface* m_surface;
};
