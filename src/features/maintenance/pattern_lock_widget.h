#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>

// The 3x3 unlock pattern: a drag chooses the cells it comes near (cells are
// numbered 0..8 row by row from the top left); at the end of a drag the chosen
// cells are reported as "0,4,8". From the keyboard, digits 1..9 choose the
// cells of a phone keypad and Enter reports them, whether the grid holds the
// focus or the keyboard selection rests on it. Read-only, it only paints.
class PatternLockWidget : public QWidget {
    Q_OBJECT
public:
    explicit PatternLockWidget(const QString& pattern = {}, QWidget* parent = nullptr);

    void setReadOnly(bool readOnly);
    QList<int> cells() const { return m_cells; }
    QString patternText() const;

    // The cell (not yet in `chosen`) whose centre lies within 0.3 of a cell's width of `position`.
    static std::optional<int> cellAt(const QSizeF& size, const QPointF& position, const QList<int>& chosen);
    static QPointF centreOf(const QSizeF& size, int cell);

    QSize sizeHint() const override { return {300, 300}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

signals:
    void patternChanged(const QString& pattern);
    // Enter on the grid while the keyboard selection rests on it: the typed cells are reported.
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSizeF gridSize() const;
    void touch(const QPointF& position);
    void finish();

    QList<int> m_cells;
    std::optional<QPointF> m_finger;
    bool m_readOnly = false;
};
