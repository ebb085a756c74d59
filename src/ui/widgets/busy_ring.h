#pragma once

#include <QTimer>
#include <QWidget>

// A small turning ring that says work is under way, drawn in the palette's
// highlight colour; it turns only while shown.
class BusyRing : public QWidget {
    Q_OBJECT
public:
    explicit BusyRing(QWidget* parent = nullptr, int diameter = 20, qreal stroke = 2);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_turn;
    qreal m_stroke;
    int m_angle = 0;
};
