/*
 * Provides the search input, small action buttons and the list of search results. Results arrive
 * through setItems, which writes them into a pool of reusable tiles, and a tapped tile reports its
 * position to pick, which looks the item up and calls the pick callback. The lists of tiles and
 * tile kinds grow together, and a tile's index is also the index of its item, so their order must
 * not change.
 */
#include "features/pos/pos_search_row.h"

#include "ui/help/page_help.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_list_tile.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("home.search"));
    PageHelpTarget::attach(this, QStringLiteral("home.search"));
    setPlaceholderText(QStringLiteral("ابحث بالاسم أو الباركود..."));
    setAccessibleName(QStringLiteral("بحث"));
    setFont(TavlemTheme::font(15));
    setMinimumHeight(42);
    setClearButtonEnabled(false);
    // The same blue border whether focused or not.
    setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1.5px solid %1; border-radius: 8px;"
                                 " padding: 0 8px; }")
                      .arg(TavlemColors::brandBlue.name()));
    // The action has no handler here; it only places the magnifier icon inside the field.
    addAction(GlyphIcons::glyph(QStringLiteral("🔍"), TavlemColors::brandBlue, 22), QLineEdit::TrailingPosition);
    KeyboardScannerInput::mark(this);
}

// The click handler reads m_action at the time of the click, so setAction can swap the action
// without connecting again.
SmallActionBtn::SmallActionBtn(const QString& label, const QIcon& icon, std::function<void()> action, QWidget* parent)
    : PosRaisedButton(label, parent), m_label(label) {
    setObjectName(targetIdFor(label));
    setIcon(icon);
    setIconSize(QSize(21, 21));
    setToolTip(label);
    setAccessibleName(label);
    setMinimumHeight(44);
    setMinimumWidth(48);
    setAction(std::move(action));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
    PageHelpTarget::attach(this, targetIdFor(label));
}

// An empty function disables the button, so the enabled state follows whether there is something
// to run.
void SmallActionBtn::setAction(std::function<void()> action) {
    m_action = std::move(action);
    setEnabled(bool(m_action));
}

// The label is kept in m_label because hiding it clears the button's text. The tooltip and
// accessible name stay, so the icon alone still has a name.
void SmallActionBtn::setShowLabel(bool show) { setText(show ? m_label : QString()); }

// Labels are matched as exact text, and any label not listed gets the barcode target. Changing the
// wording of a button therefore means changing it here too.
QString SmallActionBtn::targetIdFor(const QString& label) {
    if (label == QStringLiteral("إضافة بند")) return QStringLiteral("home.extra");
    if (label == QStringLiteral("مصروف / خصم")) return QStringLiteral("home.expense");
    return QStringLiteral("home.barcode");
}

SearchResultsPane::SearchResultsPane(PickAction pick, QWidget* parent)
    : PosReliefPanel(TavlemRelief::panel(), parent), m_pick(std::move(pick)) {
    setObjectName(QStringLiteral("home.results"));
    PageHelpTarget::attach(this, QStringLiteral("home.results"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 10);
    m_empty = new QLabel(QStringLiteral("لا توجد نتائج مطابقة للبحث"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: grey;"));
    layout->addWidget(m_empty);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* host = new QWidget(m_scroll);
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    // The stretch stays last because addTile inserts before it, which keeps a short list at the
    // top.
    m_list->addStretch(1);
    m_scroll->setWidget(host);
    layout->addWidget(m_scroll, 1);
    // Runs last because it needs both the empty text and the scroll area; it starts the pane with
    // the text shown and the list hidden.
    setItems({});
}

namespace {
// The badge glyph and kind line of a result of `type`.
std::pair<QString, QString> faceOf(const QString& type) {
    if (type == QLatin1String("goods")) return {QStringLiteral("▣"), QStringLiteral("بضاعة")};
    if (type == QLatin1String("pos")) return {QStringLiteral("▤"), QStringLiteral("ماكينة رصيد")};
    return {QStringLiteral("◫"), QStringLiteral("محفظة")};
}
} // namespace

// The captured index stays right for the tile's lifetime because tiles are only appended. The kind
// starts empty, so the first item with a type sets the icon and the subtitle.
TavlemListTile* SearchResultsPane::addTile() {
    const int index = int(m_tiles.size());
    auto* tile = new TavlemListTile(QString(), m_scroll->widget());
    tile->titleLabel()->setWordWrap(true);
    tile->titleLabel()->setMaximumHeight(40);
    auto* add = new QLabel(QStringLiteral("+"), tile);
    add->setFont(TavlemTheme::font(20, QFont::Bold));
    add->setStyleSheet(QStringLiteral("color: %1;").arg(TavlemColors::brandBlue.name()));
    tile->setTrailing(add);
    connect(tile, &TavlemListTile::tapped, this, [this, index] { pick(index); });
    m_list->insertWidget(index, tile);
    m_tiles << tile;
    m_tileKinds << QString();
    return tile;
}

void SearchResultsPane::setItems(const QList<SuggestionItem>& items) {
    m_items = items;
    // Each keystroke refills the same tiles in place; tiles beyond the items
    // wait hidden for a longer list. A tile may be the sender of the pick
    // that refills the list: it is never deleted here.
    while (m_tiles.size() < items.size()) addTile();
    for (int i = 0; i < m_tiles.size(); ++i) {
        TavlemListTile* tile = m_tiles[i];
        if (i >= items.size()) {
            tile->hide();
            continue;
        }
        const SuggestionItem& item = items[i];
        tile->setObjectName(QStringLiteral("coach.home.product.") + item.id);
        tile->titleLabel()->setText(item.name);
        // The icon and subtitle depend only on the type, so they are made again only when the type
        // changes. A hidden tile keeps its kind, so the check still holds when it returns.
        if (m_tileKinds[i] != item.type) {
            const auto [symbol, kind] = faceOf(item.type);
            tile->setLeadingIcon(GlyphIcons::glyph(symbol, TavlemColors::brandBlue, 20));
            tile->setSubtitle(kind);
            m_tileKinds[i] = item.type;
        }
        tile->show();
    }
    m_empty->setVisible(items.isEmpty());
    m_scroll->setVisible(!items.isEmpty());
}

// Only the flag changes: the rows keep their look, and pick ignores taps while it is set.
void SearchResultsPane::setDisabled(bool disabled) { m_disabled = disabled; }

void SearchResultsPane::pick(int index) {
    // While the cart is saved the rows do nothing.
    if (m_disabled || index < 0 || index >= m_items.size() || !m_pick) return;
    // The item is copied because the callback may call setItems, which replaces m_items while the
    // item is still in use.
    const SuggestionItem item = m_items[index];
    m_pick(item);
}
