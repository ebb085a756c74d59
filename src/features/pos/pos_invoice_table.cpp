/*
 * Shows the controller's cart as rows and sends the cashier's edits back to it. A committed editor
 * value goes to updateCartLine, and every stateChanged runs refresh, which either rebuilds the
 * rows or writes the values into the existing ones. Removing, clearing and undoing go through
 * resetEditorsThen, which forces a rebuild with fresh editors. The line keys and the generation of
 * the last build decide between the two paths. Each refresh ends in updateFooter and applySize,
 * which settle what is enabled and visible.
 */
#include "features/pos/pos_invoice_table.h"

#include "features/pos/invoice_number_field.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_raised_button.h"
#include "money/money.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "utils/arabic_count.h"
#include "utils/tavlem_types.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Width shares of the columns: name, quantity, price, total.
constexpr int kShares[] = {40, 17, 21, 22};
// Also the unit in which placeholderRows measures the free height.
constexpr int kRowHeight = 60;
// Lines with a caption over each amount are taller, but placeholderRows still counts them as one
// row each.
constexpr int kBalanceRowHeight = 78;

// These names are part of the editor keys and are also what callers pass to editor().
const QString kQuantity = QStringLiteral("quantity");
const QString kPrice = QStringLiteral("price");

// Such lines show a balance and a cash amount instead of quantity and price, and get no editors.
bool isBalanceLine(const CartItemModel& line) {
    return line.product.categoryName == QLatin1String("pos") || line.product.categoryName == QLatin1String("wallets");
}

// An amount written left to right that shrinks to fit its cell.
QLabel* amountLabel(const QString& text, QWidget* parent, int pixelSize = 14) {
    auto* label = new QLabel(text, parent);
    label->setLayoutDirection(Qt::LeftToRight);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(TavlemTheme::font(pixelSize, QFont::Bold));
    // The minimum of 1 and the Ignored policy keep the text's length out of the layout, so a long
    // amount cannot push its column out of line with the other rows.
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The amount is written without its sign: -250 appears as 250.
QWidget* captionOver(const QString& caption, double value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QLabel(caption, box);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TavlemTheme::font(11));
    title->setStyleSheet(QStringLiteral("color: #5A6F8A;"));
    layout->addWidget(title);
    layout->addWidget(amountLabel(Money::text(std::abs(value)), box));
    return box;
}

// Placeholders use this cell too, with empty text, so the tinted total column continues below the
// last line.
QLabel* totalCell(const QString& text, QWidget* parent) {
    auto* total = amountLabel(text, parent);
    total->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; color: %2; }")
                             .arg(TavlemColors::pageBackground.name(), TavlemColors::brandBlue.name()));
    return total;
}

// The shares add up to 100, so they read as percentages. Call this after the four cells are added,
// because QBoxLayout ignores a stretch for an index that does not exist yet.
void setShares(QHBoxLayout* layout) {
    for (int i = 0; i < 4; ++i) layout->setStretch(i, kShares[i]);
}

QWidget* rowFrame(int height) {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("invoiceRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    // The selector names the row itself, so the background and the bottom border do not spread to
    // the labels and editors inside it.
    row->setStyleSheet(QStringLiteral("#invoiceRow { background: white; border-bottom: 1px solid %1; }")
                           .arg(TavlemColors::lightLip.name()));
    row->setFixedHeight(height);
    return row;
}

} // namespace

// The controller is not owned and must be set and outlive the table, since refresh reads its state
// from the constructor onwards.
PosInvoiceTable::PosInvoiceTable(PosController* controller, std::function<void()> onCheckout, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_onCheckout(std::move(onCheckout)) {
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("home.invoice"));
    PageHelpTarget::attach(this, QStringLiteral("home.invoice"));
    // A QWidget subclass does not paint the background and border of its style sheet without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("PosInvoiceTable { background: white; border: 1px solid %1; border-radius: 14px; }")
                      .arg(TavlemColors::hairline.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(4, 0, 4, 0);
    auto* icon = new QLabel(m_header);
    icon->setPixmap(GlyphIcons::glyph(QStringLiteral("▤"), TavlemColors::brandBlue, 22).pixmap(22, 22));
    m_headerTitle = new QLabel(QStringLiteral("الفاتورة الحالية"), m_header);
    m_headerTitle->setFont(TavlemTheme::font(16, QFont::Bold));
    m_headerTitle->setStyleSheet(QStringLiteral("color: %1;").arg(TavlemColors::brandBlue.name()));
    m_count = new QLabel(m_header);
    m_count->setStyleSheet(QStringLiteral("color: #5A6F8A;"));
    header->addWidget(icon);
    header->addWidget(m_headerTitle);
    header->addStretch(1);
    header->addWidget(m_count);
    layout->addWidget(m_header);

    m_columnTitles = new QWidget(this);
    m_columnTitles->setFixedHeight(36);
    m_columnTitles->setAttribute(Qt::WA_StyledBackground);
    m_columnTitles->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 8px; color: white;").arg(TavlemColors::deepBlue.name()));
    auto* titles = new QHBoxLayout(m_columnTitles);
    titles->setContentsMargins(4, 0, 4, 0);
    for (const QString& text :
         {QStringLiteral("الصنف"), QStringLiteral("عدد"), QStringLiteral("سعر"), QStringLiteral("إجمالي")}) {
        auto* label = new QLabel(text, m_columnTitles);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(TavlemTheme::font(13, QFont::Bold));
        titles->addWidget(label);
    }
    setShares(titles);
    layout->addWidget(m_columnTitles);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // This stretch keeps the rows at the top and must remain the last item: rebuildRows stops when
    // only it is left, and shownRowCount subtracts it.
    m_rows->addStretch(1);
    scroll->setWidget(m_rowsHost);
    layout->addWidget(scroll, 1);

    m_emptyHint = new QLabel(QStringLiteral("ابدأ بإضافة صنف من الأقسام أو البحث"), this);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setStyleSheet(QStringLiteral("color: #5A6F8A;"));
    layout->addWidget(m_emptyHint);
    m_invalidNote = new QLabel(QStringLiteral("أدخل عددًا أكبر من صفر وسعرًا صحيحًا لا يقل عن صفر."), this);
    m_invalidNote->setWordWrap(true);
    m_invalidNote->setStyleSheet(QStringLiteral("color: %1;").arg(TavlemColors::error.name()));
    layout->addWidget(m_invalidNote);

    m_totalRow = new QWidget(this);
    auto* totalRow = new QHBoxLayout(m_totalRow);
    totalRow->setContentsMargins(4, 0, 4, 0);
    auto* totalCaption = new QLabel(QStringLiteral("إجمالي الفاتورة"), m_totalRow);
    totalCaption->setFont(TavlemTheme::font(15, QFont::Bold));
    totalRow->addWidget(totalCaption);
    totalRow->addStretch(1);
    m_total = new QLabel(m_totalRow);
    m_total->setObjectName(QStringLiteral("home.total"));
    PageHelpTarget::attach(m_total, QStringLiteral("home.total"));
    m_total->setLayoutDirection(Qt::LeftToRight);
    m_total->setFont(TavlemTheme::font(20, QFont::Bold));
    m_total->setStyleSheet(QStringLiteral("color: %1;").arg(TavlemColors::brandBlue.name()));
    m_total->setAccessibleName(QStringLiteral("إجمالي الفاتورة"));
    totalRow->addWidget(m_total);
    layout->addWidget(m_totalRow);

    auto* buttons = new QHBoxLayout();
    m_confirm = new PosRaisedButton(QStringLiteral("تأكيد الفاتورة"), this);
    m_confirm->setObjectName(QStringLiteral("home.confirm"));
    m_confirm->setPrimary(true);
    m_confirm->setMinimumHeight(46);
    PageHelpTarget::attach(m_confirm, QStringLiteral("home.confirm"));
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("home.clear"));
    PageHelpTarget::attach(m_clear, QStringLiteral("home.clear"));
    m_clear->setIcon(GlyphIcons::glyph(QStringLiteral("🗑"), TavlemColors::error, 22));
    m_clear->setIconSize(QSize(22, 22));
    m_clear->setToolTip(QStringLiteral("إفراغ الفاتورة"));
    m_clear->setAccessibleName(QStringLiteral("إفراغ الفاتورة"));
    m_clear->setMinimumSize(44, 44);
    m_undo = new QToolButton(this);
    m_undo->setObjectName(QStringLiteral("home.undo"));
    PageHelpTarget::attach(m_undo, QStringLiteral("home.undo"));
    m_undo->setIcon(GlyphIcons::glyph(QStringLiteral("↶"), TavlemColors::brandBlue, 22));
    m_undo->setIconSize(QSize(22, 22));
    m_undo->setToolTip(QStringLiteral("تراجع عن الحذف"));
    m_undo->setAccessibleName(QStringLiteral("تراجع عن الحذف"));
    m_undo->setMinimumSize(44, 44);
    buttons->addWidget(m_confirm, 1);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_undo);
    layout->addLayout(buttons);

    connect(m_confirm, &QAbstractButton::clicked, this, [this] {
        // A focused editor commits or resets before the checkout reads the cart.
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        if (m_onCheckout) m_onCheckout();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { resetEditorsThen([this] { m_controller->clearCart(); }); });
    connect(m_undo, &QToolButton::clicked, this,
            [this] { resetEditorsThen([this] { m_controller->undoCartChange(); }); });
    connect(m_controller, &PosController::stateChanged, this, &PosInvoiceTable::refresh);
    // The first refresh has to come after all widgets exist, because updateFooter and applySize
    // touch nearly every one of them.
    refresh();
}

// Returns null when the row has no such editor, as for balance and expense lines, or for the price
// when the user may not edit it.
InvoiceNumberField* PosInvoiceTable::editor(int row, const QString& field) const {
    return m_editors.value(QString::number(row) + QLatin1Char('-') + field);
}

// An index outside the lines gives null, so placeholder rows have no button here.
QToolButton* PosInvoiceTable::removeButton(int row) const {
    return row >= 0 && row < m_removeButtons.size() ? m_removeButtons.at(row).data() : nullptr;
}

// The trailing stretch is an item of the layout too and is not counted.
int PosInvoiceTable::shownRowCount() const { return m_rows->count() - 1; }

// Either side is enough: a table 800 wide and 250 high is compact because of its height.
bool PosInvoiceTable::isCompact() const { return width() < 600 || height() < 260; }

// Runs a cart change that must not keep any half-typed input. The focus is cleared first, so that
// the focused editor finishes against the old lines and their indexes.
void PosInvoiceTable::resetEditorsThen(const std::function<void()>& operation) {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    m_invalidEditors.clear();
    // Raised before the operation, so that a stateChanged sent during it already rebuilds the
    // rows. The invalid marks were just dropped, so the editors must be new even when the
    // operation leaves the line keys unchanged, for example when only a quantity differs.
    ++m_editorGeneration;
    operation();
    // Covers an operation that sends no stateChanged. If a rebuild has already happened, the
    // generations match and this call only writes the values.
    refresh();
}

// Identifies the lines by name, category, action and document id, in cart order. Quantity and
// price are left out on purpose: with them in the key, committing an edit would rebuild the rows
// and delete the editor in use. A missing action or id counts as empty text.
QStringList PosInvoiceTable::lineKeys() const {
    QStringList keys;
    for (const CartItemModel& line : m_controller->state().items)
        keys << line.product.name + QLatin1Char('|') + line.product.categoryName + QLatin1Char('|') +
                    line.actionType.value_or(QString()) + QLatin1Char('|') +
                    line.product.documentId.value_or(QString());
    return keys;
}

void PosInvoiceTable::refresh() {
    const auto& items = m_controller->state().items;
    // The built generation starts at -1 and the editor generation at 0, so the first call builds
    // the rows even for an empty cart, whose key list equals the initial empty one.
    if (lineKeys() != m_shownKeys || m_builtGeneration != m_editorGeneration) {
        rebuildRows();
    } else {
        refreshPlaceholders();
        for (int i = 0; i < items.size(); ++i) {
            // Rows without an editor for the field give null here and are passed over.
            if (auto* quantity = editor(i, kQuantity)) quantity->setValue(items[i].quantity);
            if (auto* price = editor(i, kPrice)) price->setValue(items[i].product.priceSell);
            if (i < m_lineTotals.size() && m_lineTotals[i])
                m_lineTotals[i]->setText(Money::text(PosState::lineSellValue(items[i])));
        }
    }
    // Runs after both paths, so that newly built editors and buttons also get the right enabled
    // state while a sale is being saved.
    updateFooter();
}

// Counts the empty rows needed to fill the visible area. With 310 pixels, 310 / 60 rounds up to 6
// rows, so 2 lines leave 4 placeholders; with 6 or more lines there are none. The target stays
// between 1 and 20 rows whatever the height.
int PosInvoiceTable::placeholderRows() const {
    const int available = m_rowsHost->parentWidget() ? m_rowsHost->parentWidget()->height() : kRowHeight;
    const int least = std::clamp(int(std::ceil(available / double(kRowHeight))), 1, 20);
    return std::max(0, least - int(m_controller->state().items.size()));
}

void PosInvoiceTable::rebuildRows() {
    // Takes rows from the front until only the stretch is left. takeAt gives up ownership of the
    // item, so the widget and the item are both deleted here; the row's editors, button and labels
    // go with it.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_editors.clear();
    m_removeButtons.clear();
    m_lineTotals.clear();
    const int lines = m_controller->state().items.size();
    // makeRow appends to the remove buttons and line totals, so it has to run once per line in
    // ascending order for their positions to match the line indexes.
    for (int i = 0; i < lines; ++i) m_rows->insertWidget(i, makeRow(i));
    // The first-use coach reads "the cart has lines" from the first line's row.
    if (lines > 0) PageHelpTarget::attach(m_rows->itemAt(0)->widget(), QStringLiteral("coach.home.cartReady"));
    const int placeholders = placeholderRows();
    for (int i = 0; i < placeholders; ++i) m_rows->insertWidget(lines + i, makePlaceholder());
    // These three record what is on screen. refresh compares against the keys and the generation,
    // and refreshPlaceholders works out its positions from the keys and the placeholder count.
    m_shownKeys = lineKeys();
    m_shownPlaceholders = placeholders;
    m_builtGeneration = m_editorGeneration;
}

void PosInvoiceTable::refreshPlaceholders() {
    // Only the empty rows change: the line rows and their editors (one may
    // have the focus while the cashier types) stay.
    const int lines = int(m_shownKeys.size());
    // Placeholders sit between the lines and the stretch. With 2 lines and 4 placeholders they
    // hold positions 2 to 5, so the last one is taken from 2 + 4 - 1 = 5, and a new one goes in at
    // 6, just before the stretch.
    const int wanted = placeholderRows();
    for (; m_shownPlaceholders > wanted; --m_shownPlaceholders) {
        QLayoutItem* item = m_rows->takeAt(lines + m_shownPlaceholders - 1);
        delete item->widget();
        delete item;
    }
    for (; m_shownPlaceholders < wanted; ++m_shownPlaceholders)
        m_rows->insertWidget(lines + m_shownPlaceholders, makePlaceholder());
}

QWidget* PosInvoiceTable::makePlaceholder() {
    QWidget* row = rowFrame(kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    // Three empty widgets stand in for name, quantity and price, so that the four shares apply as
    // in a real row.
    for (int i = 0; i < 3; ++i) layout->addWidget(new QWidget(row));
    layout->addWidget(totalCell({}, row));
    setShares(layout);
    return row;
}

// Builds the editor for one field of a line and registers it under a key such as "0-price". It has
// no parent until makeRow adds it to the row's layout.
QWidget* PosInvoiceTable::makeEditorCell(int index, const QString& field, double value, bool positiveOnly) {
    const QString name = m_controller->state().items[index].product.name;
    const QString label = (field == kQuantity ? QStringLiteral("عدد ") : QStringLiteral("سعر ")) + name;
    auto* editorField = new InvoiceNumberField(label, value, positiveOnly);
    editorField->setObjectName(QStringLiteral("invoice-%1-%2-%3").arg(m_editorGeneration).arg(index).arg(field));
    editorField->setFont(TavlemTheme::font(14, QFont::Bold));
    editorField->setMinimumWidth(1);
    editorField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const QString key = QString::number(index) + QLatin1Char('-') + field;
    m_editors.insert(key, editorField);
    // The captured index stays right because a change in the sequence of line keys rebuilds the
    // rows. A price commit passes nullopt as the quantity, so that only the price is given.
    connect(editorField, &InvoiceNumberField::valueCommitted, this, [this, index, field](double v) {
        if (field == kQuantity)
            m_controller->updateCartLine(index, v);
        else
            m_controller->updateCartLine(index, std::nullopt, v);
    });
    connect(editorField, &InvoiceNumberField::validityChanged, this, [this, key](bool valid) {
        // True only when the editor's state flips: remove reports whether the key was there, and
        // contains is asked before the insert below. Further invalid input in the same editor
        // therefore does not run updateFooter again.
        const bool changed = valid ? m_invalidEditors.remove(key) : !m_invalidEditors.contains(key);
        if (!valid) m_invalidEditors.insert(key);
        if (changed) updateFooter();
    });
    return editorField;
}

// The line is a reference into the controller's state and serves only while the row is being
// built; the slots capture the index instead, since the state may change before they run.
QWidget* PosInvoiceTable::makeRow(int index) {
    const CartItemModel& line = m_controller->state().items[index];
    const QString category = line.product.categoryName;
    const QString action = line.actionType.value_or(QString());
    const bool balance = isBalanceLine(line);
    const bool expense = TavlemTypes::isExpenseAction(action);

    QWidget* row = rowFrame(balance ? kBalanceRowHeight : kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* nameCell = new QWidget(row);
    nameCell->setMinimumWidth(1);
    // The name may not widen its column either; it wraps up to the height limit, and the tooltip
    // holds it in full.
    nameCell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* nameLayout = new QHBoxLayout(nameCell);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(2);
    auto* remove = new QToolButton(nameCell);
    remove->setText(QStringLiteral("✕"));
    remove->setAutoRaise(true);
    remove->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; font-weight: bold; }").arg(TavlemColors::error.name()));
    remove->setToolTip(QStringLiteral("حذف ") + line.product.name);
    remove->setAccessibleName(QStringLiteral("حذف ") + line.product.name);
    connect(remove, &QToolButton::clicked, this,
            [this, index] { resetEditorsThen([this, index] { m_controller->removeFromCart(index); }); });
    m_removeButtons << remove;
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* name = new QLabel(line.product.name, nameCell);
    name->setWordWrap(true);
    name->setMaximumHeight(40);
    name->setFont(TavlemTheme::font(13, QFont::Bold));
    name->setToolTip(line.product.name);
    texts->addWidget(name);
    QString kind;
    // The expense check comes first, so an expense on a machine or wallet is labelled as an
    // expense. For wallets, every action other than the withdrawal one is labelled as a deposit.
    if (expense)
        kind = QStringLiteral("مصروف / خصم");
    else if (category == QLatin1String("pos"))
        kind = QStringLiteral("شحن رصيد");
    else if (category == QLatin1String("wallets"))
        kind = action == QStringLiteral("سحب_كاش") ? QStringLiteral("سحب كاش") : QStringLiteral("إيداع كاش");
    if (!kind.isEmpty()) {
        auto* kindLabel = new QLabel(kind, nameCell);
        kindLabel->setFont(TavlemTheme::font(11));
        kindLabel->setStyleSheet(QStringLiteral("color: #5A6F8A;"));
        texts->addWidget(kindLabel);
    }
    nameLayout->addLayout(texts, 1);
    nameLayout->addWidget(remove);
    layout->addWidget(nameCell);

    // Here the balance check comes first, so machine and wallet lines get the two captioned
    // amounts even for an expense action.
    if (balance) {
        // A wallet line holds its balance amount in priceBuy, a machine line in quantity. Both
        // take the cash amount from priceSell.
        const double amount = category == QLatin1String("wallets") ? line.product.priceBuy : line.quantity;
        layout->addWidget(captionOver(QStringLiteral("الرصيد"), amount, row));
        layout->addWidget(captionOver(QStringLiteral("النقدي"), line.product.priceSell, row));
    } else if (expense) {
        // Expense lines show quantity and price as plain text, so they can only be removed here,
        // not edited.
        layout->addWidget(amountLabel(InvoiceNumberField::format(line.quantity), row));
        layout->addWidget(amountLabel(Money::text(line.product.priceSell), row));
    } else {
        layout->addWidget(makeEditorCell(index, kQuantity, line.quantity, true));
        // The permission is read when the row is built; a later change shows at the next rebuild.
        if (PermissionAccess::can(QStringLiteral("sale.price.edit")))
            layout->addWidget(makeEditorCell(index, kPrice, line.product.priceSell, false));
        else
            layout->addWidget(amountLabel(Money::text(line.product.priceSell), row));
    }
    QLabel* total = totalCell(Money::text(PosState::lineSellValue(line)), row);
    total->setAccessibleName(QStringLiteral("إجمالي ") + line.product.name);
    m_lineTotals << total;
    layout->addWidget(total);
    setShares(layout);
    return row;
}

void PosInvoiceTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applySize();
    // The count is -1 until rebuildRows has run, and before that there are no rows to adjust.
    if (m_shownPlaceholders >= 0) refreshPlaceholders();
}

// Drops parts step by step as the height shrinks. At 800 by 200 the header is shown at 32 pixels
// and the column titles stay, but the total row is hidden; at a height of 160 the header and the
// invalid note are gone as well, and below 135 so are the titles.
void PosInvoiceTable::applySize() {
    const int h = height();
    const bool compact = isCompact();
    m_header->setVisible(h >= 190);
    m_header->setFixedHeight(h < 260 ? 32 : 44);
    m_columnTitles->setVisible(h >= 135);
    m_totalRow->setVisible(!compact);
    m_confirm->setMinimumHeight(compact ? 42 : 46);
    const PosState& state = m_controller->state();
    m_emptyHint->setVisible(state.items.isEmpty() && h >= 260);
    m_invalidNote->setVisible(!m_invalidEditors.isEmpty() && h >= 180);
    // The number is isolated so that a minus sign stays before it inside Arabic text.
    const QString total = QChar(0x2066) + Money::text(state.totalSell()) + QChar(0x2069);
    m_total->setText(total + Money::kCurrencySuffix);
    const QString label = state.isSaving ? QStringLiteral("⏳ تأكيد الفاتورة") : QStringLiteral("✓ تأكيد الفاتورة");
    // The total row is hidden in compact mode, so the button carries the total instead.
    m_confirm->setText(compact ? label + QStringLiteral("  ") + total : label);
}

// Derives what the cashier may do from the cart, the saving flag and the invalid editors. One
// invalid editor blocks confirming, but clearing stays possible.
void PosInvoiceTable::updateFooter() {
    const PosState& state = m_controller->state();
    const bool hasLines = !state.items.isEmpty();
    m_count->setText(arabicCount(state.items.size(), ArabicCounts::kItems));
    m_confirm->setEnabled(hasLines && !state.isSaving && m_invalidEditors.isEmpty());
    m_clear->setEnabled(hasLines && !state.isSaving);
    m_undo->setVisible(!state.isSaving && m_controller->undoSnapshot().has_value());
    // While saving, neither the remove buttons nor the editors can change the cart; the same loops
    // enable them again afterwards. The pointers turn null when their row is deleted, hence the
    // checks.
    for (const auto& button : m_removeButtons)
        if (button) button->setEnabled(!state.isSaving);
    for (const auto& field : m_editors)
        if (field) field->setEnabled(!state.isSaving);
    // Comes last because the invalid note, the hint and the totals depend on the same state and
    // also change without a resize.
    applySize();
}
