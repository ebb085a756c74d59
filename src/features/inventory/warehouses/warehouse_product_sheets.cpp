/*
 * Builds the bottom sheets that add a product to a warehouse, edit or remove its stock there, and
 * move stock between the main store and warehouses. The two open functions wrap the forms in a
 * sheet and await one bool, true when a form emits completed(true). Repository calls and questions
 * run in QCoro coroutines whose tasks the click handlers drop, so they hold a QPointer to the
 * widget and check it after an await before touching members. Request counters discard late
 * answers, and the saving and submitting flags stop a second click from repeating a write.
 */
#include "features/inventory/warehouses/warehouse_product_sheets.h"

#include "errors/tavlem_error.h"
#include "features/inventory/warehouses/warehouse_ui.h"
#include "repositories/warehouse_repository.h"
#include "services/barcode_print_service.h"
#include "services/permission_access.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/right_to_left_text.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/top_bar_notice.h"

#include <qcorosignal.h>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Display label for a missing category. The form keeps an empty string internally and turns it
// into this label in categoryText(), so compare against it before treating a displayed name as a
// real category.
const QString kNoCategory = WarehouseCategorySummaryModel::kNoCategory;

// The label goes in as the accessible name alone; the visible caption comes from wrapping the
// field with labelled().
QLineEdit* numberField(const QString& label, const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setAccessibleName(label);
    NumberField::attach(field);
    return field;
}

// Adding the field to the layout makes the returned box its parent.
// WarehouseTransferSheet::refresh() relies on this: it hides the category combo through
// parentWidget(), so the caption disappears with it.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QLabel(label, box));
    column->addWidget(field);
    return box;
}

// Prices and quantities share one format, so what the form writes into a field has the same shape
// in both cases.
QString numberText(double value) { return WarehouseUi::quantityText(value); }

} // namespace

// The line edit stays reachable through field(), which lets the form watch its text, prefill it
// and read it back. The button fills the same line edit, so typed and scanned codes follow one
// path.
WarehouseBarcodeField::WarehouseBarcodeField(QWidget* parent) : QWidget(parent), m_field(new QLineEdit(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_field->setObjectName(QStringLiteral("barcode-field"));
    m_field->setPlaceholderText(QStringLiteral("الباركود (اختياري)"));
    m_field->setAccessibleName(QStringLiteral("الباركود (اختياري)"));
    auto* scanButton = new QPushButton(QStringLiteral("▥"), this);
    scanButton->setObjectName(QStringLiteral("barcode-scan"));
    scanButton->setToolTip(QStringLiteral("قراءة باركود"));
    scanButton->setAccessibleName(QStringLiteral("قراءة باركود"));
    row->addWidget(m_field, 1);
    row->addWidget(scanButton);
    connect(scanButton, &QPushButton::clicked, this, [this] { scan(); });
}

// Returns no value when the question gives none, which scan() treats as "leave the field alone".
// An empty but present answer would clear it.
QCoro::Task<std::optional<QString>> WarehouseBarcodeField::manualBarcodeDialog(QWidget* context) {
    co_return co_await WarehouseUi::askText(context, QStringLiteral("إدخال الباركود"), QString(),
                                            QStringLiteral("اكتب الباركود"), QString(), QStringLiteral("إلغاء"),
                                            QStringLiteral("تم"));
}

// Asks for the code in a dialog and writes it to the field. Inside a product form that write emits
// textChanged, so an entered code also starts a product search in add mode.
QCoro::Task<void> WarehouseBarcodeField::scan() {
    // The blocking callback is optional: an empty std::function is tested first, because calling
    // one throws.
    if (m_scanBlocked && m_scanBlocked()) co_return;
    QPointer<WarehouseBarcodeField> self(this);
    const std::optional<QString> code = co_await manualBarcodeDialog(this);
    // The field may have been destroyed while the dialog was open, so self is tested before
    // m_field is read.
    if (self && code) m_field->setText(*code);
}

// Works in two modes set by `stock`. With a stock row it edits that product and offers printing
// and removal; without one it adds a product, with suggestions while typing. The mode is fixed for
// the life of the form, and search(), save() and removeFromWarehouse() branch on m_stock. The
// router is kept as a reference and must outlive the form.
WarehouseProductForm::WarehouseProductForm(std::shared_ptr<WarehouseRepository> repository, WarehouseModel warehouse,
                                           QString categoryName, std::optional<WarehouseProductStockModel> stock,
                                           PdfPrintRouter& printRouter, QWidget* parent)
    : QWidget(parent), m_repository(std::move(repository)), m_warehouse(std::move(warehouse)),
      m_category(std::move(categoryName)), m_stock(std::move(stock)), m_printRouter(printRouter) {
    setObjectName(QStringLiteral("warehouse-product-form"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    if (m_stock) {
        auto* tools = new QHBoxLayout();
        auto* print = new QPushButton(QStringLiteral("طباعة باركود"), this);
        auto* remove = new QPushButton(QStringLiteral("حذف من المخزن"), this);
        remove->setObjectName(QStringLiteral("remove-from-warehouse"));
        remove->setStyleSheet(QStringLiteral("color: #c62828;"));
        connect(print, &QPushButton::clicked, this, [this] { printBarcode(); });
        connect(remove, &QPushButton::clicked, this, [this] { removeFromWarehouse(); });
        tools->addWidget(print);
        tools->addWidget(remove);
        column->addLayout(tools);
    }
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("product-name"));
    m_name->setAccessibleName(QStringLiteral("اسم المنتج"));
    m_name->setPlaceholderText(QStringLiteral("اسم المنتج"));
    column->addWidget(labelled(QStringLiteral("اسم المنتج"), m_name, this));
    m_results = new WarehouseRowList(0, this);
    m_results->setObjectName(QStringLiteral("product-suggestions"));
    m_results->setMaximumHeight(kResultsHeight);
    m_results->hide();
    column->addWidget(m_results);
    m_categoryLine = new QLabel(this);
    m_categoryLine->setObjectName(QStringLiteral("category-line"));
    // Category names are user data, and a QLabel would otherwise guess the format and could render
    // markup inside a name.
    m_categoryLine->setTextFormat(Qt::PlainText);
    column->addWidget(m_categoryLine);
    m_barcode = new WarehouseBarcodeField(this);
    column->addWidget(m_barcode);
    m_quantity = numberField(QStringLiteral("الكمية"), QStringLiteral("مثال: 10"), this);
    m_quantity->setObjectName(QStringLiteral("product-quantity"));
    column->addWidget(labelled(QStringLiteral("الكمية"), m_quantity, this));
    // The buying price exists only for users with the cost right. Without it m_buy stays unset, so
    // code that touches the field must test it first, as the prefill, choose() and save() do.
    if (PermissionAccess::can(QStringLiteral("data.cost.view"))) {
        m_buy = numberField(QStringLiteral("سعر الشراء"), QStringLiteral("مثال: 9.50"), this);
        m_buy->setObjectName(QStringLiteral("product-buy"));
        column->addWidget(labelled(QStringLiteral("سعر الشراء"), m_buy, this));
    }
    m_sell = numberField(QStringLiteral("سعر البيع"), QStringLiteral("مثال: 12.00"), this);
    m_sell->setObjectName(QStringLiteral("product-sell"));
    column->addWidget(labelled(QStringLiteral("سعر البيع"), m_sell, this));
    column->addStretch(1);
    auto* buttons = new QHBoxLayout();
    m_cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_save = new QPushButton(QStringLiteral("حفظ"), this);
    m_save->setObjectName(QStringLiteral("product-save"));
    m_save->setProperty(TavlemTheme::kSolidProperty, true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit completed(false); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // Both the name and the barcode field drive the one suggestion list, so this has to run after
    // all three widgets exist.
    KeyboardSearchResults::attach(m_results, {m_name, m_barcode->field()});

    // Prefilling happens before the textChanged connections below, so writing these values does
    // not reach search().
    if (m_stock) {
        const WarehouseProductStockModel& s = *m_stock;
        m_name->setText(s.name);
        const QString display = s.displayCategoryName();
        // The label for a missing category is turned back into an empty string here; otherwise
        // save() would file the product under the label as if it were a real category.
        m_categoryValue = display == kNoCategory ? QString() : display;
        if (m_buy) m_buy->setText(numberText(s.priceBuy));
        m_sell->setText(numberText(s.priceSell));
        m_barcode->field()->setText(s.barcode.value_or(QString()));
        m_quantity->setText(numberText(s.quantity));
        // The stock row is rewritten as a catalogue product so that save() and
        // storeGeneratedBarcode() handle an edited row and a chosen suggestion through the same
        // m_selected. The prices, name and barcode copied here are the baseline that save()
        // compares the typed values with.
        ProductModel product;
        product.documentId = s.productId;
        product.name = s.name;
        product.categoryName = s.categoryName;
        product.priceBuy = s.priceBuy;
        product.priceSell = s.priceSell;
        product.priceWholesale = s.priceWholesale;
        product.count = s.count;
        product.barcode = s.barcode;
        m_selected = product;
    } else {
        m_categoryValue = m_category;
    }
    m_categoryLine->setText(QStringLiteral("📁 القسم: ") + categoryText());
    // Single shot and restarted on each accepted keystroke, so the query goes out once typing
    // pauses for the interval. The counter is raised before the call, which makes the new request
    // the current one and turns answers to earlier requests stale.
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDelayMs);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { runSearch(m_pendingSearch, ++m_searchRequest); });
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
    connect(m_barcode->field(), &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
}

QWidget* WarehouseProductForm::results() const { return m_results; }

// Inverse of the mapping in the constructor: an empty or blank value shows as the missing-category
// label, other values show trimmed.
QString WarehouseProductForm::categoryText() const {
    const QString trimmed = m_categoryValue.trimmed();
    return trimmed.isEmpty() ? kNoCategory : trimmed;
}

// Handles typing in the name and barcode fields. Text is trimmed first, so "a " counts as one
// character and clears the list, while "ab" starts the delay.
void WarehouseProductForm::search(const QString& text) {
    // Edit mode has its product already, and m_filling marks the writes made by choose(). Without
    // that second test, filling in the chosen product would start a new search and reopen the
    // list.
    if (m_stock || m_filling) return;
    m_searchTimer.stop();
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 2) {
        ++m_searchRequest; // an answer still on its way is dropped
        showResults({});
        return;
    }
    m_pendingSearch = trimmed;
    m_searchTimer.start();
}

// Takes the text by value because the coroutine outlives the call, and m_pendingSearch can change
// while the answer is on its way. Example: "ab" goes out as request 1, the user deletes one letter
// and the counter becomes 2, so the answer to 1 no longer matches and is ignored.
QCoro::Task<void> WarehouseProductForm::runSearch(QString text, quint64 request) {
    QPointer<WarehouseProductForm> self(this);
    QList<ProductModel> found;
    try {
        found = co_await m_repository->searchProductsForWarehouse(text, kSearchLimit);
    } catch (...) {
        co_return; // a failed search leaves the list as it was
    }
    // An answer for an older query than the newest one is dropped.
    if (self && request == m_searchRequest) showResults(found);
}

// Replaces the whole suggestion list. An empty list also hides the widget, which is how search()
// and choose() close it.
void WarehouseProductForm::showResults(const QList<ProductModel>& products) {
    QList<QWidget*> rows;
    for (const ProductModel& product : products) {
        auto* row = new TavlemListTile(product.name);
        row->setObjectName(QStringLiteral("product-suggestion"));
        row->setAccessibleName(product.name);
        QStringList parts;
        // Blank parts are left out so no stray separator appears: category "Tea" with barcode
        // "123" gives "Tea - 123", a product with just a category gives "Tea", and one with
        // neither gets no subtitle.
        for (const QString& part : {product.categoryName.trimmed(), product.barcode.value_or(QString()).trimmed()})
            if (!part.isEmpty()) parts << part;
        if (!parts.isEmpty()) row->setSubtitle(parts.join(QStringLiteral(" - ")));
        // The product is captured by value because the list passed in belongs to the search
        // coroutine and is gone by the time a row is tapped.
        connect(row, &TavlemListTile::tapped, this, [this, product] { choose(product); });
        rows.append(row);
    }
    m_results->setRows(rows);
    m_results->setVisible(!products.isEmpty());
}

// Turns a suggestion into the product being added. m_selected stays set if the user edits the
// fields afterwards, so save() treats such edits as changes to this existing product and asks for
// confirmation, instead of creating another one.
void WarehouseProductForm::choose(const ProductModel& product) {
    // Stopping the timer cancels a query not yet sent, and raising the counter drops one already
    // sent. Both are needed, or a late answer would reopen the list over the filled form.
    m_searchTimer.stop();
    ++m_searchRequest;
    m_selected = product;
    showResults({});
    // setText emits textChanged synchronously, so the flag has to cover the name and the barcode
    // writes and be cleared after the last one.
    m_filling = true;
    m_name->setText(product.name);
    // A category given when the form was opened wins over the product's own, so the product is
    // filed where the user is working. The product's category is taken over when the form was
    // opened without one.
    if (m_category.trimmed().isEmpty()) m_categoryValue = product.categoryName;
    m_categoryLine->setText(QStringLiteral("📁 القسم: ") + categoryText());
    if (m_buy) m_buy->setText(numberText(product.priceBuy));
    m_sell->setText(numberText(product.priceSell));
    m_barcode->field()->setText(product.barcode.value_or(QString()));
    m_filling = false;
}

// Cancel is locked together with save, so the button cannot report completed(false) while a write
// is still running. Each path of save() that stays on the form after calling this with true must
// call it again with false.
void WarehouseProductForm::setSaving(bool saving) {
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("…") : QStringLiteral("حفظ"));
}

// Validates, then takes one of two routes. A known product first gets its shared catalogue data
// updated if that changed, then its quantity in this warehouse; an unknown one is created together
// with its placement. Refusals before setSaving(true) leave the buttons as they are.
QCoro::Task<void> WarehouseProductForm::save() {
    if (m_saving) co_return;
    QPointer<WarehouseProductForm> self(this);
    const QString name = m_name->text().trimmed();
    QString category = m_categoryValue.trimmed();
    if (category.isEmpty()) category = m_category.trimmed();
    // An empty optional covers both a hidden buying price and text that is not a number; the
    // branches below tell the two apart by testing m_buy. An unreadable selling price counts as 0.
    const std::optional<double> buyTyped = m_buy ? WarehouseUi::readNumber(m_buy->text()) : std::nullopt;
    const double sell = WarehouseUi::readNumber(m_sell->text()).value_or(0);
    const std::optional<double> quantity = WarehouseUi::readNumber(m_quantity->text());
    const QString barcode = m_barcode->field()->text().trimmed();
    if (name.isEmpty()) {
        TopBarNotice::of(this).showError(QStringLiteral("اسم المنتج مطلوب"));
        co_return;
    }
    // Zero is accepted, so a product can be listed in the warehouse without stock. The empty case
    // must be tested first because the comparison reads the value.
    if (!quantity || *quantity < 0) {
        TopBarNotice::of(this).showError(QStringLiteral("الكمية مطلوبة ويجب أن تكون صفر أو أكثر"));
        co_return;
    }
    setSaving(true);
    const std::optional<QString> code = barcode.isEmpty() ? std::nullopt : std::optional<QString>(barcode);
    try {
        // A missing or empty document id means there is no catalogue entry to update, so such a
        // product goes to the creating branch.
        if (m_selected && !m_selected->documentId.value_or(QString()).isEmpty()) {
            // A copy held by the coroutine, so the comparison and the later calls use the same
            // product data across the awaits below.
            const ProductModel selected = *m_selected;
            const QString productId = *selected.documentId;
            // Without the cost right the stored buying price stays.
            const double buy = m_buy ? buyTyped.value_or(0) : selected.priceBuy;
            // Quantity is deliberately not part of this test, since it belongs to one warehouse.
            // Changing the quantity from 10 to 7 saves without a question, while changing the
            // selling price from 12 to 12.5 asks first, because that price applies in other
            // warehouses and the main store too.
            const bool changed = name != selected.name.trimmed() || buy != selected.priceBuy ||
                                 sell != selected.priceSell ||
                                 barcode != selected.barcode.value_or(QString()).trimmed();
            if (changed) {
                const bool confirmed = co_await WarehouseUi::ask(
                    this, QStringLiteral("تأكيد تعديل بيانات المنتج"),
                    QStringLiteral(
                        "هذا التعديل سيطبق على هذا المنتج في كافة المخازن والمخزون الرئيسي.\nهل تريد المتابعة؟"),
                    QStringLiteral("إلغاء"), QStringLiteral("تأكيد"));
                if (!self) co_return;
                if (!confirmed) {
                    // Declining keeps the form open with the typed values, so the buttons must be
                    // enabled again. Nothing has been written at this point.
                    setSaving(false);
                    co_return;
                }
                // Passes the product's own catalogue category, not the one shown in the form. The
                // form's category goes into the warehouse placement further down, so filing a
                // product here leaves its shared category unchanged.
                const WarehouseProductFields fields{name, selected.categoryName, buy, sell, code};
                co_await m_repository->updateCatalogProductShared(productId, fields);
                if (!self) co_return;
            }
            // A missing category is passed on as no value instead of an empty string.
            const std::optional<QString> filed = category.isEmpty() ? std::nullopt : std::optional<QString>(category);
            // Editing a row hands over the typed number as the quantity for this warehouse, while
            // adding a chosen product goes through the adding call. Keep the two apart: the edit
            // field is prefilled with the current stock, so adding it would count that stock
            // twice.
            if (m_stock) {
                const WarehousePlacement placement{m_warehouse.id, filed, *quantity};
                co_await m_repository->setProductQuantityInWarehouse(productId, placement);
            } else {
                co_await m_repository->addProductQuantityToWarehouse(productId, filed, m_warehouse.id, *quantity);
            }
        } else {
            const WarehouseProductFields fields{name, category, buyTyped.value_or(0), sell, code};
            const WarehousePlacement placement{
                m_warehouse.id, category.isEmpty() ? std::nullopt : std::optional<QString>(category), *quantity};
            co_await m_repository->createCatalogProductForWarehouse(fields, placement);
        }
    } catch (const std::exception& e) {
        // The form may be gone when the call fails, and then there is nowhere to show the message.
        // Otherwise the buttons are freed so the user can try again.
        if (!self) co_return;
        TopBarNotice::of(self).showError(QStringLiteral("تعذر الحفظ: ") + errorText(e));
        setSaving(false);
        co_return;
    }
    if (!self) co_return;
    setSaving(false);
    // Emitted last because the sheet finishes on this signal; nothing after it touches the form.
    emit completed(true);
}

// Writes a new barcode to the shared product. Name, category and prices are sent from the stored
// product, so edits still unsaved in the fields do not slip in with the barcode. Returns false
// after showing an error, which makes printBarcode() stop before printing.
QCoro::Task<bool> WarehouseProductForm::storeGeneratedBarcode(QString code) {
    QPointer<WarehouseProductForm> self(this);
    QString productId = m_selected ? m_selected->documentId.value_or(QString()) : QString();
    // The selected product's id comes first, with the stock row as fallback. Without an id there
    // is no saved product that could carry the code.
    if (productId.isEmpty() && m_stock) productId = m_stock->productId;
    if (productId.isEmpty()) {
        TopBarNotice::of(this).showError(QStringLiteral("تعذر حفظ الباركود: المنتج غير محفوظ بعد"));
        co_return false;
    }
    QString name = m_selected ? m_selected->name : m_stock ? m_stock->name : QString();
    QString category = m_selected ? m_selected->categoryName : m_stock ? m_stock->categoryName : QString();
    // Typed values step in just where the stored name or category is blank.
    if (name.trimmed().isEmpty()) name = m_name->text().trimmed();
    if (category.trimmed().isEmpty()) category = m_categoryValue.trimmed();
    const double buy = m_selected ? m_selected->priceBuy : m_stock ? m_stock->priceBuy : 0;
    const double sell = m_selected ? m_selected->priceSell : m_stock ? m_stock->priceSell : 0;
    try {
        const WarehouseProductFields fields{name, category, buy, sell, code};
        co_await m_repository->updateCatalogProductShared(productId, fields);
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر حفظ الباركود: ") + errorText(e));
        co_return false;
    }
    if (!self) co_return false;
    // Keeps the baseline in step with the field. Otherwise a later save() would see the new code
    // as a change and ask for confirmation although it is already stored.
    if (m_selected) m_selected->barcode = code;
    TopBarNotice::of(self).showSuccess(QStringLiteral("تم توليد وحفظ الباركود بنجاح"));
    co_return true;
}

// Prints labels for the code in the field. If the field is blank it offers to generate one, and
// that code is stored before the number of labels is asked, so a label is not printed with a
// generated code that failed to save.
QCoro::Task<void> WarehouseProductForm::printBarcode() {
    QPointer<WarehouseProductForm> self(this);
    QString code = m_barcode->field()->text().trimmed();
    if (code.isEmpty()) {
        const bool generate =
            co_await WarehouseUi::ask(this, QStringLiteral("توليد باركود"),
                                      QStringLiteral("هذا المنتج ليس له باركود. هل تريد توليد باركود تلقائي له الآن؟"),
                                      QStringLiteral("إلغاء"), QStringLiteral("توليد وطباعة"));
        if (!self || !generate) co_return;
        try {
            code = co_await m_repository->freeGeneratedBarcode();
        } catch (const std::exception& e) {
            if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر حفظ الباركود: ") + errorText(e));
            co_return;
        }
        if (!self) co_return;
        m_barcode->field()->setText(code);
        // The store step reports its own errors, so false needs no further message. self is tested
        // again because the form can disappear during that await as well.
        if (!co_await storeGeneratedBarcode(code) || !self) co_return;
    }
    // The label takes the price and name as typed, even if not saved yet. An unreadable price
    // prints as 0, and an empty name gets a generic word.
    const double price = WarehouseUi::readNumber(m_sell->text()).value_or(0);
    QString name = m_name->text().trimmed();
    if (name.isEmpty()) name = QStringLiteral("منتج");
    const std::optional<QString> copiesText = co_await WarehouseUi::askText(
        this, QStringLiteral("طباعة ملصقات الباركود"), QStringLiteral("المنتج: ") + name,
        QStringLiteral("عدد الملصقات"), QStringLiteral("1"), QStringLiteral("إلغاء"), QStringLiteral("طباعة"));
    if (!self || !copiesText) co_return;
    bool ok = false;
    // toInt clears ok for text such as "abc" or "1.5", and the check below then ends quietly, as
    // it does for 0 or a negative number. "3" gives three labels.
    const int copies = copiesText->toInt(&ok);
    const QList<BarcodePrintItem> items{{name, code, price, copies}};
    if (!ok || copies <= 0) co_return;
    // The service lives in the coroutine frame, so it stays alive until the awaited printing ends.
    BarcodePrintService labels(m_printRouter);
    co_await labels.printBarcodes(items);
}

// Removes the stock row from this warehouse; the question names the product and says that other
// places are not affected. Does nothing in add mode, where there is no row.
QCoro::Task<void> WarehouseProductForm::removeFromWarehouse() {
    if (!m_stock) co_return;
    QPointer<WarehouseProductForm> self(this);
    const bool yes =
        co_await WarehouseUi::ask(this, QStringLiteral("حذف المنتج من المخزن"),
                                  QStringLiteral("هل تريد حذف \"%1\" من هذا المخزن فقط؟").arg(m_stock->name),
                                  QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    if (!self || !yes) co_return;
    try {
        co_await m_repository->deleteProductFromWarehouse(m_stock->productId, m_warehouse.id);
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر الحذف: ") + errorText(e));
        co_return;
    }
    if (self) emit completed(true);
}

// Moves a quantity of one product in one of three directions. It works on the stock row as it was
// when the sheet opened, so the figures shown and the limits checked in submit() are that
// snapshot. The list of other warehouses loads after the widgets are built.
WarehouseTransferSheet::WarehouseTransferSheet(std::shared_ptr<WarehouseRepository> repository,
                                               WarehouseModel warehouse, WarehouseProductStockModel stock,
                                               QWidget* parent)
    : QWidget(parent), m_repository(std::move(repository)), m_warehouse(std::move(warehouse)),
      m_stock(std::move(stock)) {
    setObjectName(QStringLiteral("warehouse-transfer-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    auto* card = new QLabel(this);
    card->setObjectName(QStringLiteral("transfer-figures"));
    card->setTextFormat(Qt::PlainText);
    card->setText(m_stock.name + QLatin1Char('\n') + QStringLiteral("الرئيسي: ") + numberText(m_stock.count) +
                  QStringLiteral("  |  ") + m_warehouse.name + QStringLiteral(": ") + numberText(m_stock.quantity));
    card->setStyleSheet(QStringLiteral("background: #e3f0ff; border-radius: 10px; padding: 8px;"));
    column->addWidget(card);
    auto* modes = new QHBoxLayout();
    // The order must follow the values of Mode: refresh() compares the button's position with the
    // mode's number and uses the same number to pick the caption.
    const QList<std::pair<Mode, QString>> labels{{Mode::MainToWarehouse, QStringLiteral("من الرئيسي")},
                                                 {Mode::WarehouseToMain, QStringLiteral("إلى الرئيسي")},
                                                 {Mode::WarehouseToWarehouse, QStringLiteral("لمخزن آخر")}};
    for (const auto& [mode, label] : labels) {
        auto* button = new QPushButton(label, this);
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, mode] { setMode(mode); });
        modes->addWidget(button);
        m_modeButtons.append(button);
    }
    column->addLayout(modes);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("transfer-caption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFont(TavlemTheme::font(15, QFont::Bold));
    column->addWidget(m_caption);
    m_destinationPart = new QWidget(this);
    auto* destination = new QVBoxLayout(m_destinationPart);
    destination->setContentsMargins(0, 0, 0, 0);
    m_destination = new QComboBox(m_destinationPart);
    m_destination->setObjectName(QStringLiteral("destination-warehouse"));
    m_destination->setAccessibleName(QStringLiteral("المخزن المستلم"));
    m_destinationCategory = new QComboBox(m_destinationPart);
    m_destinationCategory->setObjectName(QStringLiteral("destination-category"));
    m_destinationCategory->setAccessibleName(QStringLiteral("القسم داخل المخزن المستلم"));
    m_destinationNote =
        new QLabel(QStringLiteral("المنتج غير موجود في المخزن المستلم؛ سيتم وضعه في هذا القسم."), m_destinationPart);
    m_destinationNote->setWordWrap(true);
    destination->addWidget(labelled(QStringLiteral("المخزن المستلم"), m_destination, m_destinationPart));
    destination->addWidget(
        labelled(QStringLiteral("القسم داخل المخزن المستلم"), m_destinationCategory, m_destinationPart));
    destination->addWidget(m_destinationNote);
    column->addWidget(m_destinationPart);
    m_quantity = numberField(QStringLiteral("الكمية"), QStringLiteral("الكمية"), this);
    m_quantity->setObjectName(QStringLiteral("transfer-quantity"));
    column->addWidget(labelled(QStringLiteral("الكمية"), m_quantity, this));
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("transfer-note"));
    m_note->setPlaceholderText(QStringLiteral("ملاحظة اختيارية"));
    m_note->setAccessibleName(QStringLiteral("ملاحظة اختيارية"));
    // Tab would otherwise insert a tab character and hold keyboard users inside the note.
    m_note->setTabChangesFocus(true);
    setRightToLeftText(m_note);
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * 2 + 16);
    column->addWidget(m_note);
    m_submit = new QPushButton(QStringLiteral("✓ تنفيذ الحركة"), this);
    m_submit->setObjectName(QStringLiteral("transfer-submit"));
    m_submit->setProperty(TavlemTheme::kSolidProperty, true);
    column->addWidget(m_submit);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    // activated reports choices made by the user, not changes made by code. Until the new
    // destination has answered, the product is assumed to be there, which hides the category
    // question, and the old category list is cleared so it cannot be taken for the new one.
    connect(m_destination, &QComboBox::activated, this, [this] {
        m_existsInDestination = true;
        m_destinationCategory->clear();
        refresh();
        loadDestination();
    });
    refresh();
    loadWarehouses();
}

void WarehouseTransferSheet::setMode(Mode mode) {
    m_mode = mode;
    refresh();
}

// Single place that derives the widgets' state from the mode and the loading and submitting flags.
// Call it after changing one of them.
void WarehouseTransferSheet::refresh() {
    static const QStringList captions{QStringLiteral("سحب من المخزون الرئيسي إلى هذا المخزن"),
                                      QStringLiteral("إرجاع من المخزن إلى الرئيسي"),
                                      QStringLiteral("تحويل من هذا المخزن إلى مخزن آخر")};
    const int index = static_cast<int>(m_mode);
    for (int i = 0; i < m_modeButtons.size(); ++i) {
        // A click toggles a checkable button by itself, so the checked state is set again here.
        // Clicking the active mode a second time therefore leaves it checked.
        m_modeButtons[i]->setChecked(i == index);
        m_modeButtons[i]->setProperty(TavlemTheme::kSolidProperty, i == index);
        // Qt does not re-evaluate style sheet rules when a dynamic property changes; unpolishing
        // and polishing again applies the new look.
        m_modeButtons[i]->style()->unpolish(m_modeButtons[i]);
        m_modeButtons[i]->style()->polish(m_modeButtons[i]);
    }
    m_caption->setText(captions.value(index));
    m_destinationPart->setVisible(m_mode == Mode::WarehouseToWarehouse);
    // The category is asked for when the product is known to be missing from the destination.
    // While loading the answer is unknown, so the question stays hidden.
    const bool askCategory = !m_existsInDestination && !m_loadingDestination;
    // The parent is the box made by labelled(), so the caption and the combo hide together.
    m_destinationCategory->parentWidget()->setVisible(askCategory);
    m_destinationNote->setVisible(askCategory);
    m_submit->setEnabled(!m_submitting);
    m_submit->setText(m_submitting ? QStringLiteral("جاري التنفيذ...") : QStringLiteral("✓ تنفيذ الحركة"));
}

// Fills the destination list, leaving out the warehouse the stock comes from. If no other remains,
// the list stays empty and submit() refuses a transfer between warehouses.
QCoro::Task<void> WarehouseTransferSheet::loadWarehouses() {
    QPointer<WarehouseTransferSheet> self(this);
    QList<WarehouseModel> warehouses;
    try {
        warehouses = co_await m_repository->fetchWarehouses();
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر تحميل المخازن: ") + errorText(e));
        co_return;
    }
    if (!self) co_return;
    for (const WarehouseModel& w : warehouses)
        if (w.id != m_warehouse.id) m_destination->addItem(w.name, w.id);
    // Adding the first item selects it without emitting activated, so its details have to be
    // loaded explicitly.
    co_await loadDestination();
}

// Finds out whether the chosen warehouse already holds this product and which categories it
// offers. The counter marks the newest choice: if the user picks A and then B, A's answer carries
// the older number and leaves the flags and list to B's request.
QCoro::Task<void> WarehouseTransferSheet::loadDestination() {
    const QString destination = m_destination->currentData().toString();
    if (destination.isEmpty() || destination == m_warehouse.id) co_return;
    QPointer<WarehouseTransferSheet> self(this);
    const quint64 request = ++m_destinationRequest;
    m_loadingDestination = true;
    refresh();
    QList<WarehouseProductStockModel> stocks;
    QList<WarehouseCategoryModel> categories;
    try {
        stocks = co_await m_repository->fetchWarehouseProducts(destination);
        if (!self) co_return;
        categories = co_await m_repository->fetchWarehouseCategories(destination);
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_loadingDestination = false;
        refresh();
        TopBarNotice::of(self).showError(QStringLiteral("تعذر تحميل أقسام المخزن المستلم: ") + errorText(e));
        co_return;
    }
    // An answer for a destination chosen before the current one is dropped.
    if (!self || request != m_destinationRequest) co_return;
    m_existsInDestination = std::any_of(stocks.begin(), stocks.end(), [this](const WarehouseProductStockModel& s) {
        return s.productId == m_stock.productId;
    });
    QStringList names;
    for (const WarehouseCategoryModel& c : categories)
        if (!c.name.trimmed().isEmpty()) names << c.name.trimmed();
    // The product's present category is proposed first, with the missing-category label as last
    // resort. If the destination lacks it, it is put at the front: category "Tea" with destination
    // categories "Rice" and "Oil" gives "Tea", "Rice", "Oil" with "Tea" selected. If it is there
    // already, the order stays and it is just selected.
    QString fallback = m_stock.displayCategoryName().trimmed();
    if (fallback == kNoCategory) fallback = m_stock.categoryName.trimmed();
    if (fallback.isEmpty()) fallback = kNoCategory;
    if (!names.contains(fallback)) names.prepend(fallback);
    m_destinationCategory->clear();
    m_destinationCategory->addItems(names);
    m_destinationCategory->setCurrentText(fallback);
    m_loadingDestination = false;
    refresh();
}

// Checks the input, then runs the transfer for the current mode. On failure the sheet stays open
// with the input kept; on success completed(true) lets the surrounding sheet finish.
QCoro::Task<void> WarehouseTransferSheet::submit() {
    if (m_submitting) co_return;
    QPointer<WarehouseTransferSheet> self(this);
    const std::optional<double> quantity = WarehouseUi::readNumber(m_quantity->text());
    const QString destination = m_destination->currentData().toString();
    // The first failing check decides the message. The test for a missing quantity must stay in
    // front because the later ones read its value. With 5 in the main store and 3 in this
    // warehouse, 4 may be taken from the main store but is refused in the other two modes; taking
    // exactly what is there is allowed.
    QString refusal;
    if (!quantity || *quantity <= 0)
        refusal = QStringLiteral("أدخل كمية صحيحة أكبر من صفر");
    else if (m_mode == Mode::MainToWarehouse && *quantity > m_stock.count)
        refusal = QStringLiteral("الكمية غير كافية في المخزون الرئيسي");
    else if (m_mode != Mode::MainToWarehouse && *quantity > m_stock.quantity)
        refusal = QStringLiteral("الكمية غير كافية داخل هذا المخزن");
    else if (m_mode == Mode::WarehouseToWarehouse && (destination.isEmpty() || destination == m_warehouse.id))
        refusal = QStringLiteral("اختر مخزنًا آخر للتحويل");
    else if (m_mode == Mode::WarehouseToWarehouse && !m_existsInDestination &&
             m_destinationCategory->currentText().trimmed().isEmpty())
        refusal = QStringLiteral("اختر القسم داخل المخزن المستلم");
    if (!refusal.isEmpty()) {
        TopBarNotice::of(this).showError(refusal);
        co_return;
    }
    // Set before the first await, so a second click finds the flag and returns. The success and
    // error paths both clear it while the sheet still exists.
    m_submitting = true;
    refresh();
    const QString typedNote = m_note->toPlainText().trimmed();
    const std::optional<QString> note = typedNote.isEmpty() ? std::nullopt : std::optional<QString>(typedNote);
    try {
        switch (m_mode) {
        case Mode::MainToWarehouse:
            co_await m_repository->transferMainToWarehouse(note, m_stock.productId, m_warehouse.id, *quantity);
            break;
        case Mode::WarehouseToMain:
            co_await m_repository->transferWarehouseToMain(note, m_stock.productId, m_warehouse.id, *quantity);
            break;
        case Mode::WarehouseToWarehouse: {
            // The category is sent just when the product is not in the destination yet; a product
            // already there is sent without one. The struct stays in the coroutine frame until the
            // awaited call ends.
            const WarehouseRepository::WarehouseTransfer transfer{
                m_existsInDestination ? std::nullopt : std::optional<QString>(m_destinationCategory->currentText()),
                destination,
                note,
                m_stock.productId,
                m_warehouse.id,
                *quantity};
            co_await m_repository->transferWarehouseToWarehouse(transfer);
            break;
        }
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_submitting = false;
        refresh();
        TopBarNotice::of(self).showError(QStringLiteral("تعذر تنفيذ الحركة: ") + errorText(e));
        co_return;
    }
    if (!self) co_return;
    m_submitting = false;
    refresh();
    emit completed(true);
}

// Awaits the sheet and returns true when the product was saved, so the caller knows to reload. The
// repository, warehouse and category are captured by value, but the router by reference, so it
// must live until the sheet closes.
QCoro::Task<bool> WarehouseProductSheets::openAdd(QWidget* context, std::shared_ptr<WarehouseRepository> repository,
                                                  WarehouseModel warehouse, QString categoryName,
                                                  PdfPrintRouter& printRouter) {
    // The builder is made outside the awaited expression (GCC 12 frees a lambda's captures twice otherwise).
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [repository, warehouse, categoryName,
                                                                 &printRouter](TavlemBottomSheet* sheet) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* header = new QHBoxLayout();
        auto* close = new QPushButton(QStringLiteral("✕"), content);
        close->setToolTip(QStringLiteral("إغلاق"));
        close->setAccessibleName(QStringLiteral("إغلاق"));
        close->setFocusPolicy(Qt::NoFocus); // the form opens in its first field; Escape closes it
        auto* title = new QLabel(QStringLiteral("إضافة منتج"), content);
        title->setFont(TavlemTheme::font(18, QFont::Bold));
        header->addWidget(title, 1);
        header->addWidget(close);
        column->addLayout(header);
        // Passing no stock row puts the form in add mode, with suggestions and without the print
        // and remove buttons.
        auto* form = new WarehouseProductForm(repository, warehouse, categoryName, std::nullopt, printRouter, content);
        column->addWidget(form);
        QObject::connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->finish(false); });
        // Cancel, save and the close button end in the same finish() call, so the awaiting
        // coroutine gets its result in one way. The sheet is the connection's context, so the
        // lambda does not run once the sheet is destroyed.
        QObject::connect(form, &WarehouseProductForm::completed, sheet,
                         [sheet](bool changed) { sheet->finish(changed); });
        return content;
    };
    // Tall enough for the whole form and its suggestions at 800 px.
    const TavlemSheetOptions options{.maxWidth = 720, .showDragHandle = true, .heightFactor = 0.88};
    const QVariant result = co_await showTavlemModalBottomSheet(context, builder, options);
    // An invalid QVariant converts to false, so a sheet that ends without a result counts as
    // unchanged.
    co_return result.toBool();
}

// Opens editing and transferring for one stock row as two tabs. Both get their own copy of the
// same row, and finishing either one closes the whole sheet, so one tab does not go on working
// with figures the other has just changed.
QCoro::Task<bool> WarehouseProductSheets::openActions(QWidget* context, std::shared_ptr<WarehouseRepository> repository,
                                                      WarehouseModel warehouse, WarehouseProductStockModel stock,
                                                      QString categoryName, PdfPrintRouter& printRouter) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [repository, warehouse, stock, categoryName,
                                                                 &printRouter](TavlemBottomSheet* sheet) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* header = new QHBoxLayout();
        auto* close = new QPushButton(QStringLiteral("✕"), content);
        close->setToolTip(QStringLiteral("إغلاق"));
        close->setAccessibleName(QStringLiteral("إغلاق"));
        auto* title = new QLabel(stock.name, content);
        // The product name is user data and is shown literally, even if it contains markup.
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        title->setFont(TavlemTheme::font(17, QFont::Bold));
        header->addWidget(close);
        header->addWidget(title, 1);
        column->addLayout(header);
        auto* tabs = new QTabWidget(content);
        tabs->setObjectName(QStringLiteral("product-actions-tabs"));
        // Passing the stock row puts the form in edit mode, where saving sets the quantity and the
        // print and remove buttons appear.
        auto* form = new WarehouseProductForm(repository, warehouse, categoryName, stock, printRouter, tabs);
        auto* transfer = new WarehouseTransferSheet(repository, warehouse, stock, tabs);
        tabs->addTab(form, QStringLiteral("تعديل المنتج"));
        tabs->addTab(transfer, QStringLiteral("تحويل المنتج"));
        column->addWidget(tabs);
        QObject::connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->finish(false); });
        // One handler serves both tabs: the value each reports becomes the result of the sheet, so
        // saving, removing and transferring all come back to the caller as true.
        const auto finish = [sheet](bool changed) { sheet->finish(changed); };
        QObject::connect(form, &WarehouseProductForm::completed, sheet, finish);
        QObject::connect(transfer, &WarehouseTransferSheet::completed, sheet, finish);
        return content;
    };
    const TavlemSheetOptions options{.maxWidth = 720, .showDragHandle = true, .heightFactor = 0.88};
    const QVariant result = co_await showTavlemModalBottomSheet(context, builder, options);
    co_return result.toBool();
}
