#pragma once

#include "features/pos/pos_raised_button.h"
#include "features/pos/pos_relief_panel.h"
#include "repositories/suggestions_repository.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class TavlemListTile;

// The search box of the sales screen. It is the scanner's field: codes typed
// by the keyboard-wedge scanner are still recognised while it is edited. The
// keyboard host moves over its results while the cashier types.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);
};

// A small button of the search row: icon and, from a 1000 wide window, its label.
class SmallActionBtn : public PosRaisedButton {
    Q_OBJECT
public:
    SmallActionBtn(const QString& label, const QIcon& icon, std::function<void()> action, QWidget* parent = nullptr);
    void setAction(std::function<void()> action);
    void setShowLabel(bool show);
    // "home.extra", "home.expense" or "home.barcode", by the label.
    static QString targetIdFor(const QString& label);

private:
    QString m_label;
    std::function<void()> m_action;
};

// The search results of the sales screen: one row per item, or the empty text.
class SearchResultsPane : public PosReliefPanel {
    Q_OBJECT
public:
    using PickAction = std::function<void(const SuggestionItem&)>;
    SearchResultsPane(PickAction pick, QWidget* parent = nullptr);

    void setItems(const QList<SuggestionItem>& items);
    void setDisabled(bool disabled);

    int rowCount() const { return int(m_items.size()); }
    TavlemListTile* row(int index) const { return index < m_items.size() ? m_tiles.value(index) : nullptr; }
    QLabel* emptyText() const { return m_empty; }

private:
    void pick(int index);
    TavlemListTile* addTile();

    PickAction m_pick;
    QList<SuggestionItem> m_items;
    QList<TavlemListTile*> m_tiles;
    QList<QString> m_tileKinds; // the type each tile's badge and kind line show
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    QLabel* m_empty;
    bool m_disabled = false;
};
