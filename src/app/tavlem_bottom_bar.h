#pragma once

#include <QAbstractButton>
#include <QWidget>

// Paints the artwork of a page icon (home, history, maintenance, inventory,
// transactions, statistics, no-permissions) into `rect`.
void paintPageIcon(QPainter& painter, const QString& pageKey, const QRectF& rect, const QColor& color);

// One page of the bottom bar: a raised 38 × 32 icon box (blue when selected)
// with the label under it.
class TavlemBottomBarItem : public QAbstractButton {
    Q_OBJECT
public:
    TavlemBottomBarItem(const QString& pageKey, const QString& label, QWidget* parent = nullptr);
    QString pageKey() const { return m_pageKey; }
    QSize sizeHint() const override { return {84, 62}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_pageKey;
};

// The page bar at the bottom of the shell; select(index) fires on a tap.
class TavlemBottomBar : public QWidget {
    Q_OBJECT
public:
    TavlemBottomBar(const QList<std::pair<QString, QString>>& pages, int currentIndex, QWidget* parent = nullptr);
    QList<TavlemBottomBarItem*> items() const { return m_items; }

signals:
    void select(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<TavlemBottomBarItem*> m_items;
};
