#pragma once

#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

// Pieces the inventory pages share.
namespace InventoryUi {

// The identity the inventory pages work for: the shop id, else the shop
// owner's id, else the signed-in user's id; none when signed out.
std::optional<QString> scopeId();

// Write handlers of the inventory pages, sheets and dialogs do nothing in an
// educational preview (example data).
inline bool inventoryHelpBlocked(bool educationalPreview) { return educationalPreview; }

} // namespace InventoryUi

// Cards laid out in rows from the right: the rule gives the columns for the
// width, the row height for the card width, margins, gaps and free room below.
class InventoryCardGrid : public QScrollArea {
    Q_OBJECT
public:
    struct Rule {
        int margin = 12;
        int gap = 12;
        int bottomRoom = 0;
        std::function<int(int width)> columns;
        std::function<int(int cardWidth, int columns)> rowHeight;
    };
    explicit InventoryCardGrid(Rule rule, QWidget* parent = nullptr);
    // Replaces the cards (the grid owns them).
    void setCards(const QList<QWidget*>& cards);
    const QList<QWidget*>& cards() const { return m_cards; }
    int columns() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    Rule m_rule;
    QWidget* m_canvas;
    QList<QWidget*> m_cards;
};

// A tile that answers a tap and a long press (the keyboard's Enter and
// Shift+Enter reach both through its signals).
class InventoryPressTile : public QWidget {
    Q_OBJECT
public:
    explicit InventoryPressTile(QWidget* parent = nullptr);

signals:
    void tapped();
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer m_hold;
    bool m_heldFired = false;
};
