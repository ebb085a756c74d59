/*
 * Lays the entries out as a vertical column of plain widgets, a header first and then one row
 * each, and makes the rows in batches because a long statement is slow to build. The constructor
 * makes the header and the first batch, scrolling asks for more, and a resize that changes the
 * size class throws away what exists and builds the same number again. Rows are appended strictly
 * in entry order, so the lists of rows, tiles and option buttons share one index with the shown
 * entries.
 */
#include "features/transactions/statement_table.h"

#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/line_limited_label.h"
#include "ui/widgets/tavlem_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xC6, 0x28, 0x28);
const QColor kEvenBand(0xFD, 0xFE, 0xFF);
const QColor kOddBand(0xF3, 0xF8, 0xFF);

// The pixel size set here replaces the 14 given to the theme, which supplies the rest of the font.
// Sizes grow by a quarter and are rounded: 12 gives 15, and 13 gives 16.25, so 16.
QFont cellFont(qreal pixelSize, bool bold = false) {
    QFont font = TavlemTheme::font(14, bold ? QFont::Bold : QFont::Normal);
    font.setPixelSize(qRound(pixelSize * 1.25));
    return font;
}

// Passing a colour also makes the text bold. A width of 0 leaves the label unfixed, so the stretch
// given by the layout decides its width.
QLabel* cell(const QString& text, const StatementTableLayout& layout, int width, QWidget* parent,
             std::optional<QColor> colour = std::nullopt) {
    auto* label = new QLabel(text, parent);
    label->setFont(cellFont(layout.cellFont, colour.has_value()));
    label->setAlignment(Qt::AlignCenter);
    const int pad = qRound(layout.sidePadding);
    label->setContentsMargins(pad, 0, pad, 0);
    if (width > 0) label->setFixedWidth(width);
    // A palette, not a style sheet: styling each cell was a tenth of the statement's opening.
    if (colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *colour);
        label->setPalette(palette);
    }
    return label;
}
} // namespace

// The bands are computed from `m_shown`, not from the moved-from parameter. This relies on
// `m_shown` being declared before `m_bands`, since members initialise in declaration order.
StatementTable::StatementTable(QList<TransactionModel> shown, QHash<QString, double> balances, Actions actions,
                               QWidget* parent)
    : QWidget(parent), m_shown(std::move(shown)), m_balances(std::move(balances)),
      m_bands(CustomerStatement::bands(m_shown)), m_actions(std::move(actions)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The table has no width of its own yet, so this is an estimate from the parent; `resizeEvent`
    // rebuilds if the real width falls in another size class.
    m_layout = StatementTableLayout::forWidth(parent ? parent->width() - 16 : 1264);
    m_header = makeHeader();
    m_column->addWidget(m_header);
    buildRows(kRowsPerStep);
}

// `count` is a total, not an increment, so a count already reached does nothing. With 130 entries,
// totals of 60, 120 and 180 leave 60, 120 and 130 rows.
void StatementTable::buildRows(int count) {
    while (m_rows.size() < std::min<qsizetype>(count, m_shown.size())) {
        QWidget* row = makeRow(int(m_rows.size()));
        m_rows << row;
        m_column->addWidget(row);
    }
}

void StatementTable::followScroll(QScrollArea* area) {
    QScrollBar* bar = area->verticalScrollBar();
    // Grows once the view is within one page of the end: with a maximum of 3000 and a page step of
    // 600, from 2400 on.
    const auto grow = [this, bar](int value) {
        if (m_rows.size() < m_shown.size() && value >= bar->maximum() - bar->pageStep())
            buildRows(int(m_rows.size()) + kRowsPerStep);
    };
    connect(bar, &QScrollBar::valueChanged, this, grow);
    // New rows change the range without moving the value, so this checks again. It also covers a
    // view taller than its rows, where nothing can scroll and `valueChanged` would not fire.
    connect(bar, &QScrollBar::rangeChanged, this, [grow, bar](int, int) { grow(bar->value()); });
}

void StatementTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const StatementTableLayout fitted = StatementTableLayout::forWidth(width());
    if (fitted.size != m_layout.size) {
        m_layout = fitted;
        applyLayout();
    }
}

void StatementTable::applyLayout() {
    // Taken before the lists are cleared, so a reader far down the statement gets as many rows
    // back as before.
    const int built = int(m_rows.size());
    // Deleting a row also deletes its tile and options button, which are its children. The other
    // two lists then hold dangling pointers and must be cleared before anything reads them.
    for (QWidget* row : std::as_const(m_rows)) delete row;
    m_rows.clear();
    m_tiles.clear();
    m_options.clear();
    delete m_header;
    m_header = makeHeader();
    m_column->insertWidget(0, m_header);
    buildRows(built);
}

QWidget* StatementTable::makeHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("statement-header"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#statement-header { background: #0d47a1; } QLabel { color: white; }"));
    header->setFixedHeight(m_layout.headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Width 0 marks the stretching column. Widths and their order must match those in `makeRow`,
    // or headings drift away from their cells.
    const auto heading = [&](const QString& text, int width) {
        QLabel* label = cell(text, m_layout, width, header);
        label->setFont(cellFont(m_layout.headerFont, true));
        row->addWidget(label, width > 0 ? 0 : 1);
    };
    heading(QStringLiteral("التاريخ\nوالوقت"), m_layout.dateWidth);
    heading(QStringLiteral("سبب"), 0);
    heading(QStringLiteral("أخذت\nمنه"), m_layout.amountWidth);
    heading(QStringLiteral("أعطيت\nله"), m_layout.amountWidth);
    heading(QStringLiteral("الرصيد"), m_layout.amountWidth);
    if (m_actions.edit) heading(QString(), m_layout.optionsWidth);
    return header;
}

QWidget* StatementTable::makeRow(int index) {
    const TransactionModel& entry = m_shown.at(index);
    auto* row = new QWidget(this);
    KeyboardNavigationItem::mark(row, entry.id);
    row->setAutoFillBackground(true);
    QPalette palette = row->palette();
    // Entries with the same band number share a background; only the parity of the number picks
    // the colour.
    palette.setColor(QPalette::Window, m_bands.value(index) % 2 == 0 ? kEvenBand : kOddBand);
    row->setPalette(palette);
    row->setMinimumHeight(m_layout.rowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);

    // The tile covers the cells only. The options button sits beside it in the row, so pressing
    // the button is not a press on the tile.
    auto* tile = new TavlemPressTile(row);
    tile->setObjectName(QStringLiteral("statement-row"));
    auto* cells = new QHBoxLayout(tile);
    cells->setContentsMargins(0, 2, 0, 2);
    cells->setSpacing(0);
    const bool narrow = m_layout.narrow();
    QLabel* date = cell(CustomerStatement::dateCell(entry.timestamp, narrow), m_layout, m_layout.dateWidth, tile);
    date->setObjectName(QStringLiteral("statement-date"));
    cells->addWidget(date);
    auto* reason = new LineLimitedLabel(CustomerStatement::reason(entry), m_layout.reasonLines, tile);
    reason->setObjectName(QStringLiteral("statement-reason"));
    reason->setFont(cellFont(m_layout.cellFont));
    const int pad = qRound(m_layout.sidePadding);
    reason->setContentsMargins(pad, 0, pad, 0);
    cells->addWidget(reason, 1);
    const bool credit = CustomerStatement::isCredit(entry);
    const bool given = CustomerStatement::isDebit(entry) || CustomerStatement::isExpense(entry);
    const QString amount = CustomerStatement::compactAmount(entry.amount, narrow);
    QLabel* received = cell(credit ? amount : QString(), m_layout, m_layout.amountWidth, tile, kGreen);
    received->setObjectName(QStringLiteral("statement-received"));
    cells->addWidget(received);
    QLabel* gave = cell(given ? amount : QString(), m_layout, m_layout.amountWidth, tile, kRed);
    gave->setObjectName(QStringLiteral("statement-given"));
    cells->addWidget(gave);
    // An id missing from the balances counts as 0, and zero is shown in green like a positive
    // balance.
    const double balance = m_balances.value(entry.id, 0);
    QLabel* balanceCell = cell(CustomerStatement::compactAmount(balance, narrow), m_layout, m_layout.amountWidth, tile,
                               balance >= 0 ? kGreen : kRed);
    balanceCell->setObjectName(QStringLiteral("statement-balance"));
    cells->addWidget(balanceCell);
    line->addWidget(tile, 1);
    // The lambda holds its own copy of the entry, although `entry` is a reference here.
    connect(tile, &TavlemPressTile::tapped, this, [this, entry] {
        if (m_actions.tap) m_actions.tap(entry);
    });
    connect(tile, &TavlemPressTile::longPressed, this, [this, entry] {
        if (m_actions.longPress) m_actions.longPress(entry);
    });
    m_tiles << tile;

    QToolButton* options = nullptr;
    if (m_actions.edit) {
        options = new QToolButton(row);
        options->setObjectName(QStringLiteral("statement-options"));
        options->setText(QStringLiteral("⋮"));
        options->setToolTip(QStringLiteral("خيارات المعاملة"));
        options->setAccessibleName(QStringLiteral("خيارات المعاملة"));
        options->setFixedWidth(m_layout.optionsWidth);
        options->setAutoRaise(true);
        auto* menu = new QMenu(options);
        menu->setObjectName(QStringLiteral("statement-options-menu"));
        QAction* edit = menu->addAction(QStringLiteral("تعديل"));
        // Needs no check for an empty function, because the button exists only when `edit` is set.
        connect(edit, &QAction::triggered, this, [this, entry] { m_actions.edit(entry); });
        connect(options, &QToolButton::clicked, menu, [menu, options, edit] {
            menu->popup(options->mapToGlobal(QPoint(0, options->height())));
            // `popup` returns at once, so the single action can be preselected while the menu is
            // open and Enter triggers it.
            menu->setActiveAction(edit);
        });
        line->addWidget(options);
    }
    // Appended even when null, to keep the index in step with the other lists.
    m_options << options;
    return row;
}
