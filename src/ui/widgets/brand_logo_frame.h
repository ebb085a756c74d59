#pragma once

#include <QPixmap>
#include <QWidget>

// The white raised frame around the shop's logo: inner padding 6.8 % of the
// size, outer corners 23 %, the image clipped to 16 %.
class BrandLogoFrame : public QWidget {
    Q_OBJECT
public:
    BrandLogoFrame(const QPixmap& image, int size = 88, QWidget* parent = nullptr);

    qreal padding() const { return 0.068 * m_size; }
    qreal outerRadius() const { return 0.23 * m_size; }
    qreal innerRadius() const { return 0.16 * m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    int m_size;
};
