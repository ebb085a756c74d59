/*
 * Collects products into a purchase cart, has the user review it, then saves it as an invoice and
 * prints labels. Fields and the selected catalogue product feed addToCart(), which appends to
 * m_cart; refresh() redraws the form and cart from the members, and request() turns the cart into
 * the purchase used for the total, the review and the save. openReviewAndCommit() waits for the
 * review and passes a confirmed result to commit(). m_filling tells the category handler that the
 * code, not the user, is changing the list. writeDraft() and applyDraft() carry the choices and
 * cart between sessions.
 */
#include "features/inventory/add_sheets/purchase_sheet.h"

#include "errors/tavlem_error.h"
#include "features/inventory/add_sheets/add_sheet_frame.h"
#include "features/inventory/add_sheets/purchase_review_sheet.h"
#include "features/inventory/inventory_field_text.h"
#include "features/inventory/inventory_suggestion_boxes.h"
#include "features/inventory/warehouses/warehouse_ui.h"
#include "money/money.h"
#include "repositories/category_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "services/barcode_print_service.h"
#include "services/barcode_scanner.h"
#include "services/guided_task_events.h"
#include "services/permission_access.h"
#include "services/product_pricing_preference.h"
#include "ui/help/help_target_marks.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/window_services.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace AddSheetParts;

using InventoryFieldText::cleanOptional;
using InventoryFieldText::fieldNumber;

// Builds the form top to bottom and connects handlers last, so setting up the fields does not run
// them. In the educational preview the suggestion boxes are not created and the pricing preference
// is not loaded.
PurchaseSheet::PurchaseSheet(const InventoryDependencies& dependencies, AddSheetFrame* frame)
    : m_dependencies(dependencies), m_frame(frame) {
    const bool preview = m_frame->isEducationalPreview();
    auto* purchase = new QVBoxLayout(this);
    purchase->setContentsMargins(0, 0, 0, 0);
    // Never placed in the layout: it only carries the text handed to the review as its initial
    // supplier, and commit() clears it.
    m_fields.supplier = new QLineEdit(this);
    m_fields.supplier->hide();
    m_categoryBox = new QComboBox(this);
    m_categoryBox->setObjectName(QStringLiteral("add.purchase.category"));
    m_categoryBox->setAccessibleName(QStringLiteral("اختر القسم"));
    m_categoryBox->setPlaceholderText(QStringLiteral("اختر القسم"));
    m_categoryBox->setMinimumHeight(40);
    PageHelpTarget::attach(m_categoryBox, QStringLiteral("add.purchase.category"));
    // Gives every entry of the list its own help target, named by the fixed prefix followed by the
    // category's name as displayed.
    ComboEntryHelpTargets::attach(m_categoryBox, [](const QModelIndex& entry) {
        return QStringLiteral("coach.purchase.category.") + entry.data().toString();
    });
    purchase->addWidget(m_categoryBox);
    m_fields.classification =
        field(QStringLiteral("التصنيف (اختياري)"), QStringLiteral("add.purchase.classification"), this);
    purchase->addWidget(m_fields.classification);
    if (!preview) {
        m_classificationBox = new InventoryClassificationSuggestionBox(
            m_fields.classification, m_dependencies.products,
            [this](const QString& classification) {
                m_fields.classification->setText(classification);
                m_fields.classification->setCursorPosition(static_cast<int>(classification.size()));
            },
            this);
        purchase->addWidget(m_classificationBox);
    }
    m_fields.group = field(QStringLiteral("المجموعة (اختيارية)"), QStringLiteral("add.purchase.group"), this);
    purchase->addWidget(m_fields.group);
    m_fields.productName = field(QStringLiteral("اسم المنتج"), QStringLiteral("add.purchase.name"), this);
    purchase->addWidget(m_fields.productName);
    // The barcode field comes below; the catalogue box is made once both exist.
    const int catalogueAt = purchase->count();
    auto* countRow = new QHBoxLayout();
    m_fields.quantity =
        NumberField::attach(field(QStringLiteral("الكمية"), QStringLiteral("add.purchase.count"), this));
    m_fields.quantity->setText(QStringLiteral("1"));
    m_fields.barcode = field(QStringLiteral("الباركود (اختياري)"), QStringLiteral("add.purchase.barcode"), this);
    auto* scan = new QPushButton(QStringLiteral("▥"), this);
    scan->setObjectName(QStringLiteral("add-scan"));
    scan->setToolTip(QStringLiteral("باركود بالكاميرا"));
    scan->setAccessibleName(QStringLiteral("باركود بالكاميرا"));
    connect(scan, &QPushButton::clicked, this, [this] {
        if (m_frame->helpBlocked()) return;
        // The sheet is passed as a parameter instead of captured: parameters are copied into the
        // coroutine and live as long as it does, while this temporary lambda is gone after the
        // first suspension.
        [](QPointer<PurchaseSheet> self) -> QCoro::Task<void> {
            BarcodeScanner* scanner = WindowServices::scannerOf(self);
            if (!scanner) co_return;
            const std::optional<QString> code = co_await scanner->captureOnce();
            // The sheet may close while the camera is open, and a capture may end without a code;
            // either way the barcode field is left alone.
            if (self && code) self->m_fields.barcode->setText(*code);
        }(this);
    });
    countRow->addWidget(m_fields.quantity);
    countRow->addWidget(m_fields.barcode, 1);
    countRow->addWidget(scan);
    purchase->addLayout(countRow);
    auto* priceRow = new QHBoxLayout();
    m_fields.buy = NumberField::attach(field(QStringLiteral("سعر شراء"), QStringLiteral("add.purchase.buy"), this));
    m_fields.sell = NumberField::attach(field(QStringLiteral("سعر البيع"), QStringLiteral("add.purchase.sell"), this));
    priceRow->addWidget(m_fields.buy);
    priceRow->addWidget(m_fields.sell);
    purchase->addLayout(priceRow);
    m_fields.wholesale = NumberField::attach(
        field(QStringLiteral("سعر البيع جملة (اختياري)"), QStringLiteral("add.purchase.wholesale"), this));
    purchase->addWidget(m_fields.wholesale);
    if (!preview) {
        m_catalogueBox = new InventoryProductCatalogSuggestionBox(
            m_fields.productName, m_fields.barcode, {m_dependencies.products, m_dependencies.warehouses}, 1,
            [this](const ProductModel& product) { chooseCatalogProduct(product); }, this);
        // Outside the preview five widgets were in the layout when catalogueAt was taken, so the
        // box goes in at index 5, directly under the product name, although it is created after
        // the price fields.
        purchase->insertWidget(catalogueAt, m_catalogueBox);
    }
    purchase->addWidget(m_frame->actionButton(QStringLiteral("إضافة للسلة"), QStringLiteral("add.purchase.cartAdd"),
                                              [this] { return addToCart(); }));
    auto* cart = new QWidget(this);
    cart->setObjectName(QStringLiteral("add.purchase.cart"));
    PageHelpTarget::attach(cart, QStringLiteral("add.purchase.cart"));
    m_cartList = new QVBoxLayout(cart);
    m_cartList->setContentsMargins(0, 0, 0, 0);
    purchase->addWidget(cart);
    m_confirmBar = new QWidget(this);
    m_confirmBar->setObjectName(QStringLiteral("purchase-confirm-bar"));
    PageHelpTarget::attach(m_confirmBar, QStringLiteral("add.purchase.confirm"));
    auto* bar = new QHBoxLayout(m_confirmBar);
    bar->setContentsMargins(0, 0, 0, 0);
    auto* confirm = new QPushButton(QStringLiteral("تأكيد الفاتورة"), m_confirmBar);
    confirm->setObjectName(QStringLiteral("purchase-confirm"));
    confirm->setProperty(TavlemTheme::kSolidProperty, true);
    confirm->setMinimumHeight(46);
    connect(confirm, &QPushButton::clicked, this, [this] {
        // The busy check keeps a second review from opening while an invoice is being saved.
        if (!m_frame->isBusy() && !m_frame->helpBlocked()) openReviewAndCommit();
    });
    m_total = new QLabel(m_confirmBar);
    m_total->setObjectName(QStringLiteral("purchase-total"));
    m_total->setFont(TavlemTheme::font(15, QFont::Bold));
    bar->addWidget(confirm, 1);
    bar->addWidget(m_total);
    purchase->addWidget(m_confirmBar);

    // Whether the group field shows depends on this text, so each edit redraws the form.
    connect(m_fields.classification, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_categoryBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // refresh() empties and refills the list, which also moves the current index. Without this
        // test every redraw would wipe the product fields; a negative index means nothing is
        // selected.
        if (m_filling || index < 0) return;
        // Stored before the fields are cleared: clearing a filled classification runs refresh(),
        // which rebuilds the list from m_selectedCategory and would otherwise select the previous
        // category again.
        m_selectedCategory = m_categoryBox->itemText(index);
        m_selectedProduct.reset();
        // The product details belonged to the earlier category, so they go together with the
        // selected product. The quantity is kept.
        for (QLineEdit* cleared : {m_fields.productName, m_fields.barcode, m_fields.buy, m_fields.sell,
                                   m_fields.wholesale, m_fields.classification, m_fields.group})
            cleared->clear();
        showCategoryToBoxes();
    });
    connect(m_frame, &AddSheetFrame::changed, this, &PurchaseSheet::refresh);
    // Each delivery replaces the whole list of names. Unnamed categories are left out, and
    // refresh() then restores the selection by name, so it survives a change of order.
    m_dependencies.categories->watchCategoriesForUser(this, [this](const QList<CategoryModel>& categories) {
        m_categoryNames.clear();
        for (const CategoryModel& category : categories)
            if (!category.name.isEmpty()) m_categoryNames << category.name;
        refresh();
    });
    // Runs beside the constructor and redraws when the preference arrives, since it decides
    // whether the wholesale field shows and how the retail price is labelled. The sheet may be
    // gone by then, hence the check.
    if (!preview)
        [](QPointer<PurchaseSheet> self) -> QCoro::Task<void> {
            const bool wholesale = co_await ProductPricingPreference::load();
            if (!self) co_return;
            self->m_wholesalePricing = wholesale;
            self->refresh();
        }(this);
}

// Built anew from m_cart on every call, so the total shown and the invoice saved follow the same
// rules. Supplier and payment are not set here; commit() adds them from the review.
PurchaseRequest PurchaseSheet::request() const {
    PurchaseRequest request;
    for (const PurchaseCartItem& line : m_cart) request.lines << line.purchaseLine(m_frame->scopeId());
    // The products, their raised counts and the invoice: one local transaction.
    request.writesProducts = true;
    return request;
}

// Brings the widgets in line with the members and may run at any time, as it leaves the cart and
// the chosen category unchanged. Typed text stays too, except a group without a classification.
void PurchaseSheet::refresh() {
    m_filling = true;
    m_categoryBox->clear();
    m_categoryBox->addItems(m_categoryNames);
    // A chosen category that is missing from the names, for example before the first delivery,
    // gives index -1: the list shows no selection while m_selectedCategory keeps the choice.
    m_categoryBox->setCurrentIndex(m_selectedCategory ? static_cast<int>(m_categoryNames.indexOf(*m_selectedCategory))
                                                      : -1);
    showCategoryToBoxes();
    const bool touring = m_frame->isTouring();
    const bool classified = !m_fields.classification->text().trimmed().isEmpty();
    // A group has meaning only under a classification, so it is emptied when the classification is
    // blank. During a tour the field still shows, so that the tour can point at it.
    if (!classified && !m_fields.group->text().isEmpty()) m_fields.group->clear();
    m_fields.group->setVisible(touring || classified);
    m_fields.wholesale->setVisible(touring || m_wholesalePricing);
    m_fields.sell->setPlaceholderText(m_wholesalePricing ? QStringLiteral("سعر البيع قطاعي")
                                                         : QStringLiteral("سعر البيع"));
    m_fields.sell->setAccessibleName(m_fields.sell->placeholderText());
    m_filling = false;
    rebuildCart();
}

// Throws away the cards and builds one per cart line, which renews the index each delete button
// holds. Code that changes m_cart has to get here afterwards, directly or through refresh().
void PurchaseSheet::rebuildCart() {
    // takeAt() hands over only the layout item; the card still belongs to its parent widget, so
    // both must be deleted.
    while (QLayoutItem* item = m_cartList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_cart.size(); ++i) {
        const PurchaseCartItem& line = m_cart.at(i);
        auto* card = new QFrame();
        card->setObjectName(QStringLiteral("cart-line"));
        card->setStyleSheet(
            QStringLiteral("#cart-line { background: white; border: 1px solid #d6e2f5; border-radius: 10px; }"));
        auto* row = new QHBoxLayout(card);
        auto* texts = new QVBoxLayout();
        auto* title = new QLabel(line.name + QStringLiteral("  🖨"), card);
        title->setToolTip(QStringLiteral("باركود الصنف ضمن قائمة الطباعة"));
        title->setFont(TavlemTheme::font(14, QFont::Bold));
        auto* subtitle =
            new QLabel(line.categoryName + QStringLiteral(" | ") + fieldNumber(line.count) + QStringLiteral(" × ") +
                           PermissionAccess::money(line.priceBuy) + QStringLiteral(" | باركود: ") + line.barcode,
                       card);
        subtitle->setObjectName(QStringLiteral("cart-line-subtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto* remove = new QPushButton(QStringLiteral("🗑"), card);
        remove->setAccessibleName(QStringLiteral("حذف"));
        remove->setStyleSheet(QStringLiteral("color: #c62828;"));
        remove->setEnabled(!m_frame->isBusy());
        // i is the position at the time the card was built. Between a removal and the queued
        // rebuild the old cards remain, so an index past the end is ignored. Busy is tested again
        // because the enabled state was set only at build time.
        connect(remove, &QPushButton::clicked, this, [this, i] {
            if (m_frame->isBusy() || m_frame->helpBlocked() || i >= m_cart.size()) return;
            m_cart.removeAt(i);
            // Queued because the rebuild deletes the very button whose click is still being
            // handled.
            QMetaObject::invokeMethod(
                this, [this] { rebuildCart(); }, Qt::QueuedConnection);
        });
        row->addWidget(remove);
        m_cartList->addWidget(card);
    }
    // During a tour an empty cart gets a placeholder, and the confirm bar below stays visible, so
    // both help targets have something to show.
    if (m_cart.isEmpty() && m_frame->isTouring()) {
        auto* empty = new QLabel(QStringLiteral("سلة الشراء فارغة"));
        empty->setObjectName(QStringLiteral("cart-empty"));
        empty->setStyleSheet(QStringLiteral("color: #777;"));
        m_cartList->addWidget(empty);
    }
    m_confirmBar->setVisible(!m_cart.isEmpty() || m_frame->isTouring());
    m_total->setText(QStringLiteral("الإجمالي\n") + Money::text(request().total()));
}

// A category alone counts as a choice, even with an empty cart. Text typed into the fields is not
// looked at here.
bool PurchaseSheet::hasChoices() const { return !m_cart.isEmpty() || m_reviewDraft || m_selectedCategory; }

// Adds this sheet's keys to a draft the caller owns. Absent choices are written too, as null
// values, and applyDraft() reads the same keys back.
void PurchaseSheet::writeDraft(QVariantMap& draft) const {
    QVariantList cart;
    for (const PurchaseCartItem& line : m_cart) cart << line.toDraft();
    QVariant product;
    if (m_selectedProduct) {
        QVariantMap map = m_selectedProduct->toMap();
        // The document id is inserted beside the product's own map, so that a restored product can
        // still be tied to the stored one when it is added to the cart.
        map.insert(QStringLiteral("documentId"), orNull(m_selectedProduct->documentId));
        product = map;
    }
    draft.insert(QStringLiteral("category"), orNull(m_selectedCategory));
    draft.insert(QStringLiteral("selectedProduct"), product);
    draft.insert(QStringLiteral("cart"), cart);
    draft.insert(QStringLiteral("review"), m_reviewDraft ? QVariant(*m_reviewDraft) : QVariant());
}

// Restores what writeDraft() stored. A product or review of the wrong type is passed over, but a
// cart that is present and not a list throws StateError; entries of that list that are not maps
// are skipped. Lines are appended to m_cart, and the widgets change only at the next refresh().
void PurchaseSheet::applyDraft(const QVariantMap& draft) {
    m_selectedCategory = textIn(draft, QStringLiteral("category"));
    const QVariant product = draft.value(QStringLiteral("selectedProduct"));
    if (product.typeId() == QMetaType::QVariantMap) m_selectedProduct = ProductModel::fromMap(product.toMap());
    const QVariant cart = draft.value(QStringLiteral("cart"));
    if (cart.isValid() && !cart.isNull()) {
        if (cart.typeId() != QMetaType::QVariantList) throw StateError(QStringLiteral("Inventory draft: bad cart"));
        for (const QVariant& line : cart.toList())
            if (line.typeId() == QMetaType::QVariantMap) m_cart << PurchaseCartItem::fromDraft(line.toMap());
    }
    const QVariant review = draft.value(QStringLiteral("review"));
    if (review.typeId() == QMetaType::QVariantMap) m_reviewDraft = review.toMap();
}

void PurchaseSheet::showCategoryToBoxes() {
    if (m_catalogueBox) m_catalogueBox->setCategory(m_selectedCategory);
    if (m_classificationBox) m_classificationBox->setCategory(m_selectedCategory);
}

// Fills the form from a catalogue entry and remembers the entry itself, because addToCart() needs
// its id, its stock count and its stored wholesale price, which the fields do not carry.
void PurchaseSheet::chooseCatalogProduct(const ProductModel& product) {
    m_selectedProduct = product;
    m_filling = true; // one change: the category list does not clear what is written here
    m_fields.productName->setText(product.name);
    m_fields.barcode->setText(product.barcode.value_or(QString()));
    m_fields.buy->setText(WarehouseUi::quantityText(product.priceBuy));
    m_fields.sell->setText(WarehouseUi::quantityText(product.priceSell));
    // Without a wholesale price the retail price is proposed: a product sold at 50 shows 50 here.
    // It reaches the cart only when wholesale pricing is on; otherwise addToCart() takes the
    // product's own value and leaves it absent.
    m_fields.wholesale->setText(WarehouseUi::quantityText(product.priceWholesale.value_or(product.priceSell)));
    // Only the member changes here; the list follows at the next refresh(). A product without a
    // category keeps the current choice.
    if (const QString category = product.categoryName.trimmed(); !category.isEmpty()) m_selectedCategory = category;
    m_fields.classification->setText(product.classificationName.value_or(QString()).trimmed());
    m_fields.group->setText(product.groupName.value_or(QString()).trimmed());
    m_filling = false;
    m_frame->update();
}

// Validates the fields, builds one cart line, obtains a barcode if none was typed, then appends
// the line and resets the form. An invalid wholesale price shows a message; a missing category or
// name, or a quantity that is not above zero, simply ends the call.
QCoro::Task<void> PurchaseSheet::addToCart() {
    const std::optional<QString> classification = cleanOptional(m_fields.classification->text());
    // A group is dropped when no classification is given, the same rule refresh() applies to the
    // field.
    const std::optional<QString> group = classification ? cleanOptional(m_fields.group->text()) : std::nullopt;
    const QString name = m_fields.productName->text().trimmed();
    const double quantity = number(m_fields.quantity);
    const QString wholesaleText = m_fields.wholesale->text().trimmed();
    std::optional<double> wholesale;
    // With wholesale pricing on, a blank field means no wholesale price and 0 is accepted, while
    // "abc", -1 or an infinite value is refused. With it off, the hidden field is ignored and the
    // selected product keeps the price it already had.
    if (m_wholesalePricing) {
        bool ok = false;
        const double value = wholesaleText.toDouble(&ok);
        if (!wholesaleText.isEmpty() && ok) wholesale = value;
        if (!wholesaleText.isEmpty() && (!wholesale || !std::isfinite(*wholesale) || *wholesale < 0)) {
            TopBarNotice::of(this).showError(QStringLiteral("أدخل سعر جملة صحيحًا لا يقل عن صفر"));
            co_return;
        }
    } else if (m_selectedProduct) {
        wholesale = m_selectedProduct->priceWholesale;
    }
    QString barcode = m_fields.barcode->text().trimmed();
    // A quantity that is not a finite number adds nothing.
    if (!m_selectedCategory || m_selectedCategory->isEmpty() || name.isEmpty() || !std::isfinite(quantity) ||
        quantity <= 0)
        co_return;
    // The line takes its values from the form before the barcode is awaited, so edits made during
    // the wait do not change it.
    PurchaseCartItem line;
    line.name = name;
    line.categoryName = *m_selectedCategory;
    line.classificationName = classification;
    line.groupName = group;
    line.count = quantity;
    line.priceBuy = number(m_fields.buy);
    line.priceSell = number(m_fields.sell);
    line.priceWholesale = wholesale;
    // These two tie the line to a product that already exists, with the stock count it had when it
    // was picked. Without a selection they keep their defaults.
    if (m_selectedProduct) {
        line.existingProductId = m_selectedProduct->documentId;
        line.existingMainCount = m_selectedProduct->count;
    }
    // Rounds up so that a fractional quantity still gets whole labels: 2.5 gives 3 and 0.25 gives
    // 1. The user can change the number in the review.
    line.printCount = static_cast<int>(std::ceil(quantity));
    if (barcode.isEmpty()) {
        QPointer<PurchaseSheet> self(this);
        QSet<QString> cartCodes;
        // Barcodes already in the cart are passed along so that the repository can take them into
        // account: these lines are not saved yet. They are trimmed and lowercased first.
        for (const PurchaseCartItem& item : m_cart) cartCodes.insert(item.barcode.trimmed().toLower());
        try {
            barcode = co_await m_dependencies.products->freePurchaseBarcode(cartCodes);
        } catch (const std::exception& error) {
            if (self) m_frame->showMessage(QStringLiteral("خطأ: ") + errorText(error));
            co_return;
        }
        // The sheet may have closed during the wait; its members must not be touched after that.
        if (!self) co_return;
    }
    line.barcode = barcode;
    m_cart << line;
    // Category, classification and group stay filled, so the next product of the same kind needs
    // only its own details.
    for (QLineEdit* cleared : {m_fields.productName, m_fields.barcode, m_fields.buy, m_fields.sell, m_fields.wholesale})
        cleared->clear();
    m_fields.quantity->setText(QStringLiteral("1"));
    m_selectedProduct.reset();
    m_frame->update();
}

// An empty cart has nothing to review. If the review closes without a confirmation, the cart stays
// as it is and nothing is saved.
QCoro::Task<void> PurchaseSheet::openReviewAndCommit() {
    if (m_frame->helpBlocked() || m_cart.isEmpty()) co_return;
    QPointer<PurchaseSheet> self(this);
    PurchaseReviewSheet::Input input{.initialSupplier = m_fields.supplier->text(),
                                     .purchase = request(),
                                     .lines = m_cart,
                                     .savedReview = m_reviewDraft,
                                     .customers = m_dependencies.customers};
    // Named, not temporaries of the co_await expression (g++ 12 destroys those twice).
    auto saveReview = [self](QVariantMap review) -> QCoro::Task<bool> {
        if (!self) co_return false;
        // Stored before saveDraft() is called, because writeDraft() takes the review from this
        // member. It also becomes the savedReview the next time the review opens.
        self->m_reviewDraft = std::move(review);
        co_return co_await self->m_frame->saveDraft();
    };
    QCoro::Task<std::optional<PurchaseReviewResult>> review = showPurchaseReview(this, std::move(input), saveReview);
    const std::optional<PurchaseReviewResult> result = co_await std::move(review);
    if (!self || !result) co_return;
    co_await commit(*result);
}

// Posts the confirmed purchase. Label counts and labels are settled first, the save follows, and
// only a successful save empties the cart, closes the sheet and goes on to printing.
QCoro::Task<void> PurchaseSheet::commit(PurchaseReviewResult review) {
    QPointer<PurchaseSheet> self(this);
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    // The counts match the cart by position, so the cart must still hold the lines the review was
    // opened with. A line without a count in the result keeps its own.
    for (int i = 0; i < m_cart.size(); ++i) m_cart[i].printCount = review.printCounts.value(i, m_cart[i].printCount);
    // Gathered now because the cart is emptied after the save. Lines without a barcode or with a
    // count of 0 get no label.
    QList<BarcodePrintItem> labels;
    for (const PurchaseCartItem& line : m_cart)
        if (!line.barcode.trimmed().isEmpty() && line.printCount > 0)
            labels << BarcodePrintItem{line.name, line.barcode, line.priceSell, line.printCount};
    // Set before the first wait, so that confirming again or deleting a line is refused while the
    // save runs.
    m_frame->beginBusy();
    PurchaseRequest purchase = request();
    purchase.supplierName = review.supplier;
    purchase.paidAmount = review.paid;
    purchase.debtAmount = review.debt;
    const double total = purchase.total();
    try {
        co_await m_dependencies.purchases->createPurchaseInvoice(purchase);
    } catch (const std::exception& error) {
        if (!self) co_return;
        // A failed save keeps the cart and any review draft, so the user can try again, and
        // returns before the event and the printing.
        m_frame->endBusyWith(QStringLiteral("خطأ: ") + errorText(error));
        co_return;
    }
    // Reported only once the invoice is stored, and through a pointer held apart from the sheet,
    // so a closed sheet does not prevent the event.
    if (events)
        events->emitEvent(GuidedTaskEventType::purchaseSaved, {{QStringLiteral("total"), total},
                                                               {QStringLiteral("paid"), review.paid},
                                                               {QStringLiteral("debt"), review.debt}});
    if (self) {
        // Emptied before the frame updates its draft, so a draft written from this state no longer
        // contains the purchase just saved.
        m_cart.clear();
        m_fields.supplier->clear();
        m_reviewDraft.reset();
        m_frame->endBusy();
        m_frame->updateDraftAfterCommit();
        m_frame->showMessage(QStringLiteral("تم حفظ فاتورة الشراء ✅"));
        m_frame->finishSheet();
    }
    if (!labels.isEmpty()) {
        // The invoice is already stored at this point, so a printing failure is only shown as a
        // notice and undoes nothing.
        try {
            BarcodePrintService printer(*m_dependencies.printRouter);
            co_await printer.printBarcodes(labels);
        } catch (const std::exception& error) {
            // The sheet may have closed meanwhile: then the window in front shows it.
            TopBarNotice::of(self).showError(QStringLiteral("تعذرت الطباعة: ") + errorText(error));
        }
    }
}
