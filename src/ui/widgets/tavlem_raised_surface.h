#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <optional>

class QPainter;

// How a raised surface looks at a moment.
struct RaisedLook {
    bool primary = false;
    bool enabled = true;
    std::optional<QColor> color;       // none or white: the standard face
    std::optional<QColor> borderColor; // none: the hairline
    qreal radius = 11;
    qreal depth = 3; // height of the lower lip in px
    bool pressed = false;

    bool isDark() const;
    // Space kept below the face for the lip and the soft shadow.
    int bottomSpace() const { return int(std::ceil(depth)) + 2; }
};

// Paints a raised face into `rect` (which includes the space for the lip):
// gradient face, outline, hard lip and soft shadow; pressed moves it 2 px down.
void paintRaisedSurface(QPainter& painter, const QRectF& rect, const RaisedLook& look);

// The one pressable surface every raised control is built on. Content goes in
// its layout; tapped/longPressed fire only while it is enabled.
class TavlemRaisedSurface : public QWidget {
    Q_OBJECT
public:
    explicit TavlemRaisedSurface(QWidget* parent = nullptr);

    void setPrimary(bool primary);
    void setColor(std::optional<QColor> color);
    void setBorderColor(std::optional<QColor> color);
    void setRadius(qreal radius);
    void setDepth(qreal depth);
    void setPadding(int padding);
    bool isPressed() const { return m_look.pressed; }
    RaisedLook look() const;
    // Something listens to a tap or a long press: the surface is a control,
    // else only a face for the controls laid on it.
    bool isTappable() const;

signals:
    void tapped();
    void longPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPressed(bool pressed);
    void updateMargins();

    RaisedLook m_look;
    int m_padding = 0;
    QTimer m_longPress;
    bool m_longPressFired = false;
};
