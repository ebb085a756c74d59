/*
 * Shows suggestion rows under text fields and hands back the one that is tapped. A change in a
 * field restarts a pause timer; when it fires, the subclass's lookup reads or filters candidates
 * and showRows puts them into reused tiles. The product and classification boxes read
 * asynchronously and number each lookup, so an answer counts only while its number is the latest.
 * The supplier box reads its names once and then filters them in memory. A tile reports its
 * position alone, so each subclass keeps a list in the same order as its rows.
 */
#include "features/inventory/inventory_suggestion_boxes.h"

#include "errors/tavlem_error.h"
#include "features/inventory/inventory_ui.h"
#include "features/inventory/warehouses/warehouse_ui.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/transaction_repository.h"
#include "repositories/warehouse_repository.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_card_grid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

namespace {
// Makes a comparison key, not a text to show: "  Dairy   Milk " becomes "dairy milk".
QString foldedText(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().replace(blanks, QStringLiteral(" ")).toLower();
}

// Each exact text once, in first-seen order, blanks left out.
void collectOnce(QStringList& into, QSet<QString>& seen, const QString& text) {
    // Only the outer blanks are removed before the comparison, so "Ali" and " Ali " count as one
    // text while "Ali" and "ali" are both kept.
    const QString clean = text.trimmed();
    if (clean.isEmpty() || seen.contains(clean)) return;
    seen.insert(clean);
    into << clean;
}
} // namespace

// One candidate: its icon and title on one line cut by the width, and a subtitle.
class InventorySuggestionRow : public TavlemPressTile {
public:
    explicit InventorySuggestionRow(QWidget* parent) : TavlemPressTile(parent) {
        // The divider's style sheet in setRow selects the tile by this object name, so the two
        // must stay the same.
        setObjectName(QStringLiteral("suggestion"));
        // A plain QWidget subclass needs this attribute before a style sheet's border is painted
        // on it.
        setAttribute(Qt::WA_StyledBackground);
        auto* texts = new QVBoxLayout(this);
        texts->setContentsMargins(8, 4, 8, 4);
        texts->setSpacing(1);
        m_title = new QLabel(this);
        // Titles come from stored data; as plain text, a name holding markup characters is shown
        // literally.
        m_title->setTextFormat(Qt::PlainText);
        // Clicks pass through the label to the tile below, which is what reports the tap.
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_title->setMinimumWidth(1); // one line, cut by the width
        texts->addWidget(m_title);
        m_subtitle = new QLabel(this);
        m_subtitle->setTextFormat(Qt::PlainText);
        m_subtitle->setStyleSheet(QStringLiteral("color: #5b6b82;"));
        m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(m_subtitle);
    }

    void setRow(const InventorySuggestionBox::Row& row, bool divider) {
        // The accessible name also serves as the row's stored title: shownTitles reads it back
        // from here.
        setAccessibleName(row.title);
        m_title->setText(row.icon + QLatin1Char(' ') + row.title);
        m_subtitle->setText(row.subtitle);
        // Classification rows have no subtitle; hiding the label gives its height back to the row.
        m_subtitle->setVisible(!row.subtitle.isEmpty());
        // A thin divider under every row but the last; a style sheet is costly, so only on a change.
        if (m_divider == divider) return;
        m_divider = divider;
        setStyleSheet(divider ? QStringLiteral("#suggestion { border-bottom: 1px solid #e3e9f3; }") : QString());
    }

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    bool m_divider = false;
};

// Both sides are folded, so argument order doesn't matter and two blank texts count as the same.
bool sameInventoryText(const QString& a, const QString& b) { return foldedText(a) == foldedText(b); }

// The fields are kept for two uses: the arrow keys move from them into the rows, and
// closeAfterChoice takes the focus from them. The timer calls the virtual lookup, which is
// possible only because it fires from the event loop, after the subclass is built.
InventorySuggestionBox::InventorySuggestionBox(QList<QLineEdit*> fields, int pauseMs, QWidget* parent)
    : QWidget(parent), m_fields(std::move(fields)), m_pause(new QTimer(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_busy = new QProgressBar(this);
    // An empty range makes the bar run without a percentage, since the length of a read is
    // unknown.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(3);
    m_busy->hide();
    column->addWidget(m_busy);
    m_results = new WarehouseRowList(0, this);
    m_results->setObjectName(QStringLiteral("suggestions"));
    m_results->setMaximumHeight(kListHeight);
    m_results->rows()->setSpacing(0);
    m_results->hide();
    column->addWidget(m_results);
    KeyboardSearchResults::attach(m_results, m_fields);
    // One shot per start: starting the running timer again moves the lookup back, so fast typing
    // ends in a single lookup.
    m_pause->setSingleShot(true);
    m_pause->setInterval(pauseMs);
    connect(m_pause, &QTimer::timeout, this, [this] { lookup(); });
}

QStringList InventorySuggestionBox::shownTitles() const {
    QStringList titles;
    // Visibility is asked relative to this box, so the titles are still reported while the box's
    // own page is hidden.
    if (!m_results->isVisibleTo(this)) return titles;
    // Tiles past m_rows are hidden but keep the texts of an earlier, longer list, so the loop
    // stops at m_rows.
    for (int i = 0; i < m_rows; ++i) titles << m_tiles.at(i)->accessibleName();
    return titles;
}

void InventorySuggestionBox::schedule() { m_pause->start(); }

void InventorySuggestionBox::cancelPending() { m_pause->stop(); }

// The bar appears only while there are no rows. A lookup that refreshes visible rows still counts
// as loading but leaves the bar hidden, so the list doesn't jump.
void InventorySuggestionBox::setLoading(bool loading) {
    m_loading = loading;
    m_busy->setVisible(m_loading && m_rows == 0);
}

void InventorySuggestionBox::showRows(const QList<Row>& rows) {
    // Each keystroke answers with new rows: the tiles stay and take the new texts.
    while (m_tiles.size() < rows.size()) {
        // The captured position stays right because tiles are appended and never removed or
        // reordered.
        const int index = static_cast<int>(m_tiles.size());
        auto* tile = new InventorySuggestionRow(m_results->widget());
        connect(tile, &TavlemPressTile::tapped, this, [this, index] { tapped(index); });
        m_results->rows()->addWidget(tile);
        m_tiles << tile;
    }
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        InventorySuggestionRow* tile = m_tiles.at(i);
        // With three rows the divider flag is true for positions 0 and 1 and false for 2. Tiles
        // beyond the rows keep their old texts and are just hidden.
        if (i < rows.size()) tile->setRow(rows.at(i), i + 1 < rows.size());
        tile->setVisible(i < rows.size());
    }
    m_rows = static_cast<int>(rows.size());
    m_results->setVisible(m_rows > 0);
    // The busy bar depends on m_rows, which has just changed, so its visibility is worked out
    // again with the same loading state.
    setLoading(m_loading);
}

// QLineEdit emits textChanged during setText, so handlers that check isWriting see the flag for
// every text set inside `write`.
void InventorySuggestionBox::writeQuietly(const std::function<void()>& write) {
    m_writing = true;
    write();
    m_writing = false;
}

// Hides the rows but leaves the subclass's candidates alone; callers clear those themselves.
void InventorySuggestionBox::closeAfterChoice() {
    showRows({});
    for (QLineEdit* field : m_fields)
        if (field->hasFocus()) field->clearFocus();
}

// --- catalogue products ---

InventoryProductCatalogSuggestionBox::InventoryProductCatalogSuggestionBox(
    QLineEdit* name, QLineEdit* barcode, Sources sources, int minQuery,
    std::function<void(const ProductModel&)> onSelect, QWidget* parent)
    : InventorySuggestionBox({name, barcode}, kPauseMs, parent), m_name(name), m_barcode(barcode),
      m_sources(std::move(sources)), m_minQuery(minQuery), m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("catalogue-suggestions"));
    // Both fields share one handler because either can supply the query. Nothing is looked up at
    // construction, so the list stays empty until a text or the category changes.
    connect(m_name, &QLineEdit::textChanged, this, &InventoryProductCatalogSuggestionBox::onFieldChanged);
    connect(m_barcode, &QLineEdit::textChanged, this, &InventoryProductCatalogSuggestionBox::onFieldChanged);
}

// A new category goes through the same path as a keystroke: it schedules a lookup for a long
// enough query and clears the list otherwise.
void InventoryProductCatalogSuggestionBox::setCategory(std::optional<QString> category) {
    if (category == m_category) return;
    m_category = std::move(category);
    onFieldChanged();
}

QString InventoryProductCatalogSuggestionBox::query() const {
    const QString barcode = m_barcode->text().trimmed();
    // Barcode "7" with name "milk" searches for "milk"; once the barcode is "72", it searches for
    // "72" and ignores the name.
    return barcode.size() >= 2 ? barcode : m_name->text().trimmed();
}

void InventoryProductCatalogSuggestionBox::onFieldChanged() {
    // A chosen product fills the fields through m_onSelect; without this check its own name would
    // be searched again.
    if (isWriting()) return;
    cancelPending();
    // A minimum of 0 still asks for one character, so an empty query is never looked up from here.
    if (query().size() >= std::max(1, m_minQuery)) {
        schedule();
        return;
    }
    startLookup(); // an answer still on its way is dropped
    // A dropped search returns without touching the loading state, so it has to be ended here.
    setLoading(false);
    m_candidates.clear();
    showRows({});
}

// Query and category are read when the pause ends, not when the key was pressed, and are passed by
// value together with a fresh number.
void InventoryProductCatalogSuggestionBox::lookup() {
    search(query(), m_category.value_or(QString()).trimmed(), startLookup());
}

// The parameters are values because a coroutine outlives the call that started it; references
// could dangle after the first co_await.
QCoro::Task<void> InventoryProductCatalogSuggestionBox::search(QString query, QString category, quint64 lookup) {
    // The box may be destroyed while a read is under way, so `self` is checked before members are
    // touched after an await.
    QPointer<InventoryProductCatalogSuggestionBox> self(this);
    setLoading(true);
    QList<ProductModel> found;
    try {
        if (query.size() < 2 && !category.isEmpty()) {
            // One letter within a category: that category's products, read here.
            const QString letter = query.toLower();
            // Built outside the awaited expression (GCC 12 frees a lambda's captures twice otherwise).
            auto read = m_sources.products->productsInCategory(
                [category](const QString& name) { return sameInventoryText(name, category); });
            const QList<ProductModel> products = co_await std::move(read);
            for (const ProductModel& product : products) {
                if (found.size() == kLimit) break;
                // The name is matched without letter case, the barcode as typed: "a" finds
                // "Apple", and "7" finds a product whose barcode contains a 7.
                if (product.name.toLower().contains(letter) ||
                    product.barcode.value_or(QString()).trimmed().contains(query))
                    found << product;
            }
        } else {
            found = co_await m_sources.warehouses->searchProductsForWarehouse(query, kLimit);
            if (!category.isEmpty())
                found.removeIf([&](const ProductModel& p) { return !sameInventoryText(p.categoryName, category); });
        }
    } catch (const std::exception&) {
        // An older lookup that fails must not end the loading state of a newer one, hence the
        // number check here too.
        if (self && isCurrent(lookup)) setLoading(false); // the candidates stay as they were
        co_return;
    }
    // An answer that ends after a later lookup started is dropped.
    if (!self || !isCurrent(lookup)) co_return;
    // Candidates and rows come from the same list in the same order, so a tapped position is a
    // valid index into m_candidates.
    m_candidates = found;
    QList<Row> rows;
    for (const ProductModel& product : found) {
        QString line = product.categoryName + QStringLiteral(" | الرئيسي: ") + WarehouseUi::quantityText(product.count);
        const QString barcode = product.barcode.value_or(QString()).trimmed();
        if (!barcode.isEmpty()) line += QStringLiteral(" | باركود: ") + barcode;
        rows.append({QStringLiteral("🔍"), product.name, line});
    }
    setLoading(false);
    showRows(rows);
}

// The pending pause and any running search are both cancelled first, so neither can reopen the
// list after the choice.
void InventoryProductCatalogSuggestionBox::tapped(int index) {
    if (index < 0 || index >= m_candidates.size()) return;
    cancelPending();
    startLookup();
    // A copy, so the product stays valid whatever the callback does to the candidates.
    const ProductModel product = m_candidates.at(index);
    writeQuietly([&] { m_onSelect(product); });
    m_candidates.clear();
    closeAfterChoice();
}

// --- classifications ---

InventoryClassificationSuggestionBox::InventoryClassificationSuggestionBox(QLineEdit* field,
                                                                           std::shared_ptr<ProductRepository> products,
                                                                           std::function<void(const QString&)> onSelect,
                                                                           QWidget* parent)
    : InventorySuggestionBox({field}, kPauseMs, parent), m_field(field), m_products(std::move(products)),
      m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("classification-suggestions"));
    // The rows are drawn again at once from the known candidates, so a text that now equals one
    // hides it without waiting; the scheduled load then narrows them by the new text.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        render();
        schedule();
    });
    // Loads without any typing, so the list can offer classifications for a field that is still
    // empty.
    schedule();
}

void InventoryClassificationSuggestionBox::setCategory(std::optional<QString> category) {
    if (category == m_category) return;
    m_category = std::move(category);
    schedule();
}

// The query is lower-cased here because load compares it with lower-cased classifications.
void InventoryClassificationSuggestionBox::lookup() {
    load(m_category.value_or(QString()).trimmed(), m_field->text().trimmed().toLower(), startLookup());
}

QCoro::Task<void> InventoryClassificationSuggestionBox::load(QString category, QString query, quint64 lookup) {
    QPointer<InventoryClassificationSuggestionBox> self(this);
    QStringList collected;
    // Without a category nothing is read and the empty list below replaces the old candidates.
    if (!category.isEmpty()) {
        QStringList classifications;
        try {
            // Built outside the awaited expression (GCC 12 frees a lambda's captures twice otherwise).
            auto read = m_products->classificationsInCategory(
                [category](const QString& name) { return sameInventoryText(name, category); });
            classifications = co_await std::move(read);
        } catch (const std::exception&) {
            co_return; // the candidates stay as they were
        }
        QSet<QString> seen;
        for (const QString& stored : classifications) {
            // The limit counts distinct matches already collected, so repeated or blank entries
            // don't use up places.
            if (collected.size() == kLimit) break;
            const QString classification = stored.trimmed();
            if (query.isEmpty() || classification.toLower().contains(query))
                collectOnce(collected, seen, classification);
        }
    }
    if (!self || !isCurrent(lookup)) co_return;
    m_candidates = collected;
    render();
}

// Skipping the typed text shifts positions, so m_shown records what each row holds. With
// candidates A, B, C and "b" typed, the rows are A and C, and a tap on position 1 means C.
void InventoryClassificationSuggestionBox::render() {
    const QString typed = m_field->text().trimmed();
    m_shown.clear();
    QList<Row> rows;
    for (const QString& candidate : m_candidates) {
        if (sameInventoryText(candidate, typed)) continue;
        m_shown << candidate;
        rows.append({QStringLiteral("🏷"), candidate, QString()});
    }
    showRows(rows);
}

// The position refers to m_shown; m_candidates may still hold the entry that was left out.
void InventoryClassificationSuggestionBox::tapped(int index) {
    if (index >= 0 && index < m_shown.size()) m_onSelect(m_shown.at(index));
}

// --- suppliers ---

SupplierCustomerSuggestionBox::SupplierCustomerSuggestionBox(QLineEdit* field,
                                                             std::shared_ptr<CustomerRepository> customers,
                                                             QWidget* parent)
    : InventorySuggestionBox({field}, kPauseMs, parent), m_field(field), m_customers(std::move(customers)),
      m_transactions(std::make_shared<TransactionRepository>()) {
    setObjectName(QStringLiteral("supplier-suggestions"));
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        if (!isWriting()) schedule();
    });
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kReadTimeoutMs);
    // The deadline and loadNames race for m_namesSettled, and whichever comes second does nothing.
    // Names arriving after the deadline are therefore discarded.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // Reads that take too long leave the box without names.
        m_namesSettled = true;
        setLoading(false);
    });
    // Comes last because loadNames starts the deadline, which must have its interval and handler
    // by then.
    loadNames();
}

QCoro::Task<void> SupplierCustomerSuggestionBox::loadNames() {
    QPointer<SupplierCustomerSuggestionBox> self(this);
    setLoading(true);
    m_deadline.start();
    QStringList names;
    try {
        // A missing repository takes the same path as a failed read and ends with an empty list of
        // names.
        if (!m_customers) throw StateError(QStringLiteral("customers unavailable"));
        // Both reads are started before the first await, so they run side by side and share one
        // deadline.
        auto debts = InventoryUi::firstList(m_transactions, &TransactionRepository::watchTransactionsForUser);
        auto customers = InventoryUi::firstList(m_customers, &CustomerRepository::watchCustomersForUser);
        const QList<TransactionModel> records = co_await std::move(debts);
        const QList<CustomerModel> people = co_await std::move(customers);
        QSet<QString> seen;
        // Names from transactions are collected first, so they come before customer names when the
        // list is cut to its limit.
        for (const TransactionModel& record : records) collectOnce(names, seen, record.name.value_or(QString()));
        for (const CustomerModel& customer : people) collectOnce(names, seen, customer.name);
    } catch (const std::exception&) {
        // One failed read drops the names of the other as well, so a partial list is never shown.
        names.clear();
    }
    if (!self || m_namesSettled) co_return;
    m_namesSettled = true;
    m_deadline.stop();
    m_names = names;
    m_foldedNames.clear();
    m_foldedNames.reserve(names.size());
    // Entry i here must stay the lower-cased form of entry i in m_names; lookup matches in one
    // list and shows from the other.
    for (const QString& name : names) m_foldedNames << name.toLower();
    setLoading(false);
    // Called directly, without the pause, so text typed during the read is answered at once.
    lookup();
}

void SupplierCustomerSuggestionBox::lookup() {
    const QString query = m_field->text().trimmed().toLower();
    m_candidates.clear();
    // An empty field offers the first 8 names and two or more characters filter them; a single
    // character clears the list.
    if (query.size() != 1) {
        for (qsizetype i = 0; i < m_names.size() && m_candidates.size() < kLimit; ++i)
            if (query.isEmpty() || m_foldedNames.at(i).contains(query)) m_candidates << m_names.at(i);
    }
    QList<Row> rows;
    for (const QString& name : m_candidates)
        rows.append({QStringLiteral("👤"), name, QStringLiteral("من العملاء والمعاملات")});
    showRows(rows);
}

void SupplierCustomerSuggestionBox::tapped(int index) {
    if (index < 0 || index >= m_candidates.size()) return;
    cancelPending();
    const QString name = m_candidates.at(index);
    // setText emits textChanged, which would schedule a lookup for the chosen name if it ran
    // outside writeQuietly.
    writeQuietly([&] {
        m_field->setText(name);
        m_field->setCursorPosition(static_cast<int>(name.size()));
    });
    m_candidates.clear();
    closeAfterChoice();
}
