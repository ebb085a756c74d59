#pragma once

#include <QWidget>

class QDialog;

// The dimmed layer over a window while one of its dialogs is open. The window
// paints it itself: a see-through dialog covering the window would need a
// compositor, and without one the window turns black.
class DimmedBackdrop : public QWidget {
    Q_OBJECT
public:
    // Lays the layer over the window below `dialog` until the dialog closes.
    static DimmedBackdrop* under(QDialog* dialog);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DimmedBackdrop(QWidget* window);
};
