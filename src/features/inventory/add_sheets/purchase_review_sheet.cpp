/*
 * Shows a purchase for final checking and hands back who supplied it, how it is paid and how many
 * labels to print. The constructor builds the form and then lays a saved review over it; from
 * there the paid and remaining fields keep each other in step through syncFrom(). confirm()
 * validates and passes a map to the bottom sheet, whose finished signal showPurchaseReview() turns
 * into a PurchaseReviewResult. Nothing is posted here: the caller saves the invoice. The help
 * preview opens the same form on example data, without the unsaved-changes guard.
 */
#include "features/inventory/add_sheets/purchase_review_sheet.h"

#include "errors/tavlem_error.h"
#include "features/help/example_repositories.h"
#include "features/help/help_examples.h"
#include "features/inventory/add_sheets/add_sheet_frame.h"
#include "features/inventory/inventory_add_draft_store.h"
#include "features/inventory/inventory_help.h"
#include "features/inventory/inventory_suggestion_boxes.h"
#include "money/money.h"
#include "ui/help/help_target_marks.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

using namespace AddSheetParts;

namespace {
// The review in its help body ("purchaseReview").
InventoryHelpBody* framedReview(PurchaseReviewSheet* review, const PurchaseReviewSheet::Input& input) {
    return new InventoryHelpBody(QStringLiteral("purchaseReview"), review,
                                 {.educationalPreview = input.educationalPreview,
                                  .onExitAllHelp = input.onExitAllHelp,
                                  .parentTitle = input.parentTitle,
                                  .onDispose = {}});
}

// Both openers share these options; the help preview additionally turns off isDismissible on its
// own copy.
TavlemSheetOptions reviewSheetOptions() {
    TavlemSheetOptions options;
    options.maxWidth = 640;
    options.enableDrag = false;
    return options;
}
} // namespace

// The lines' drafts are encoded in cart order, so the text identifies the cart a review was
// written for. The constructor compares it with the saved one before trusting amounts and label
// counts.
QString PurchaseReviewSheet::cartSignature(const QList<PurchaseCartItem>& lines) {
    QVariantList list;
    for (const PurchaseCartItem& line : lines) list << line.toDraft();
    return InventoryAddDraftStore::encode({{QStringLiteral("lines"), list}});
}

// m_total is computed from m_input, not from the parameter, which has been moved from by then.
// This depends on m_input being declared before m_total in the class.
PurchaseReviewSheet::PurchaseReviewSheet(Input input, TavlemBottomSheet* sheet)
    : QWidget(sheet), m_input(std::move(input)), m_total(m_input.purchase.total()), m_sheet(sheet) {
    setObjectName(QStringLiteral("purchase-review"));
    setLayoutDirection(Qt::RightToLeft);
    // One count per cart line, including lines without a barcode, so an index into m_printCounts
    // is also an index into m_input.lines. The caller relies on the same order when it reads the
    // counts back.
    for (const PurchaseCartItem& line : m_input.lines) m_printCounts << line.printCount;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 12);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("مراجعة وتأكيد الفاتورة"), this);
    title->setFont(TavlemTheme::font(17, QFont::Bold));
    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("review-close"));
    close->setToolTip(QStringLiteral("إغلاق المراجعة"));
    close->setAccessibleName(QStringLiteral("إغلاق المراجعة"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_sheet) m_sheet->requestDismiss();
    });
    header->addWidget(title, 1);
    header->addWidget(close);
    column->addLayout(header);
    m_supplier = field(QStringLiteral("اسم المورد"), QStringLiteral("review.supplier"), this);
    m_supplier->setText(m_input.initialSupplier);
    column->addWidget(m_supplier);
    // In the help preview m_supplierBox stays null, so users of supplierBox() must allow for that.
    if (!m_input.educationalPreview) {
        m_supplierBox = new SupplierCustomerSuggestionBox(m_supplier, m_input.customers, this);
        column->addWidget(m_supplierBox);
    }
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("review.tabs"));
    m_tabs->addTab(QStringLiteral("دفع كلي"));
    m_tabs->addTab(QStringLiteral("دفع جزئي"));
    m_tabs->setExpanding(true);
    PageHelpTarget::attach(m_tabs, QStringLiteral("review.tabs"));
    column->addWidget(m_tabs);
    auto* total = new QLabel(QStringLiteral("الإجمالي: ") + Money::text(m_total) + QStringLiteral(" ج.م"), this);
    total->setObjectName(QStringLiteral("review.total"));
    total->setFont(TavlemTheme::font(16, QFont::Bold));
    PageHelpTarget::attach(total, QStringLiteral("review.total"));
    column->addWidget(total);
    m_amounts = new QWidget(this);
    auto* amounts = new QVBoxLayout(m_amounts);
    amounts->setContentsMargins(0, 0, 0, 0);
    amounts->addWidget(new QLabel(QStringLiteral("المدفوع"), m_amounts));
    m_paid = NumberField::attach(field(QStringLiteral("المدفوع"), QStringLiteral("review.paid"), m_amounts));
    amounts->addWidget(m_paid);
    amounts->addWidget(new QLabel(QStringLiteral("المتبقي"), m_amounts));
    m_debt = NumberField::attach(field(QStringLiteral("المتبقي"), QStringLiteral("review.debt"), m_amounts));
    amounts->addWidget(m_debt);
    column->addWidget(m_amounts);
    QList<int> printable;
    for (int i = 0; i < m_input.lines.size(); ++i)
        if (!m_input.lines.at(i).barcode.trimmed().isEmpty()) printable << i;
    if (!printable.isEmpty()) {
        column->addWidget(new QLabel(QStringLiteral("طباعة ملصقات الباركود للأصناف التالية:"), this));
        auto* list = new QWidget(this);
        list->setObjectName(QStringLiteral("review.print"));
        PageHelpTarget::attach(list, QStringLiteral("review.print"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        for (int i : printable) {
            const PurchaseCartItem& line = m_input.lines.at(i);
            auto* row = new QHBoxLayout();
            auto* label = new QLabel(line.name + QStringLiteral("\nباركود: ") + line.barcode, list);
            row->addWidget(label, 1);
            row->addWidget(new QLabel(QStringLiteral("العدد"), list));
            auto* count = new QLineEdit(QString::number(m_printCounts.at(i)), list);
            count->setObjectName(QStringLiteral("review-label-count"));
            count->setAccessibleName(QStringLiteral("العدد"));
            count->setMaximumWidth(90);
            NumberField::attach(count);
            // The captured i is the cart line's index, not the row's position in the list. In the
            // help preview typing leaves the stored counts alone.
            connect(count, &QLineEdit::textChanged, this, [this, i](const QString& text) {
                if (m_input.educationalPreview) return;
                bool ok = false;
                const qlonglong value = text.trimmed().toLongLong(&ok);
                // Text that is not a whole number counts as 0, as does a negative one; 2000000 is
                // held to 1000000. The clamp comes before the cast, so the value fits an int.
                m_printCounts[i] = static_cast<int>(std::clamp<qlonglong>(ok ? value : 0, 0, 1'000'000));
            });
            m_labelFields << count;
            row->addWidget(count);
            rows->addLayout(row);
        }
        column->addWidget(list);
    }
    auto* confirmButton = new QPushButton(QStringLiteral("تأكيد وحفظ الفاتورة"), this);
    confirmButton->setObjectName(QStringLiteral("review.confirm"));
    confirmButton->setProperty(TavlemTheme::kSolidProperty, true);
    confirmButton->setMinimumHeight(46);
    PageHelpTarget::attach(confirmButton, QStringLiteral("review.confirm"));
    connect(confirmButton, &QPushButton::clicked, this, &PurchaseReviewSheet::confirm);
    column->addWidget(confirmButton);

    // The saved review is applied after the fields exist but before the payment handlers are
    // connected. The supplier comes back whatever the cart holds now, since it does not depend on
    // the lines.
    if (m_input.savedReview) {
        const QVariantMap& saved = *m_input.savedReview;
        if (saved.contains(QStringLiteral("supplier")))
            m_supplier->setText(saved.value(QStringLiteral("supplier")).toString());
        // Amounts, tab and counts only make sense for the cart they were entered for. If a third
        // line was added to a two-line cart since, the signatures differ and the form keeps full
        // payment and the cart's own counts.
        if (saved.value(QStringLiteral("cartSignature")).toString() == cartSignature(m_input.lines)) {
            if (saved.contains(QStringLiteral("paid"))) m_paid->setText(saved.value(QStringLiteral("paid")).toString());
            if (saved.contains(QStringLiteral("debt"))) m_debt->setText(saved.value(QStringLiteral("debt")).toString());
            m_tabs->setCurrentIndex(saved.value(QStringLiteral("tab")).toInt() == 1 ? 1 : 0);
            const QVariantList counts = saved.value(QStringLiteral("printCounts")).toList();
            // Bounded by both lists, so a shorter saved list leaves the remaining counts as the
            // cart gave them and a longer one is cut off.
            for (int i = 0; i < counts.size() && i < m_printCounts.size(); ++i) m_printCounts[i] = counts.at(i).toInt();
            // k walks the visible fields and printable.at(k) leads back to the cart line. The
            // count handler is already connected, so a text that changes here passes through its
            // clamp too, except in the help preview.
            for (int k = 0; k < printable.size(); ++k)
                m_labelFields[k]->setText(QString::number(m_printCounts.at(printable.at(k))));
        }
    }
    // Set by hand because the tab's handler is not connected yet, so a restored partial payment
    // would otherwise not decide whether the amounts show.
    m_amounts->setVisible(m_tabs->currentIndex() == 1);
    // Taken after the restore, so a reopened review that nobody touches compares equal and the
    // close guard sees no changes.
    m_initialDraft = InventoryAddDraftStore::encode(snapshot());
    // Restored values trigger nothing: the rules listen from here on.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { m_amounts->setVisible(index == 1); });
    connect(m_paid, &QLineEdit::textChanged, this, [this] { syncFrom(m_paid, m_debt); });
    connect(m_debt, &QLineEdit::textChanged, this, [this] { syncFrom(m_debt, m_paid); });
}

// Writes the rest of the total into the other amount field while the partial tab is open. With a
// total of 400, typing 300 puts 100 in the other field; typing 500 is counted as 400 and puts 0
// there. The typed text itself is not rewritten.
void PurchaseReviewSheet::syncFrom(QLineEdit* changed, QLineEdit* other) {
    if (m_tabs->currentIndex() != 1 || m_syncing) return;
    bool ok = false;
    const double typed = changed->text().trimmed().toDouble(&ok);
    const double value = std::clamp(ok && std::isfinite(typed) ? typed : 0.0, 0.0, m_total);
    // setText() below fires the other field's textChanged, which calls syncFrom() the other way
    // round. Without this flag it would rewrite the field the user is typing in.
    m_syncing = true;
    other->setText(Money::text(std::max(m_total - value, 0.0)));
    other->setCursorPosition(static_cast<int>(other->text().size()));
    m_syncing = false;
}

// Amounts are kept as the text in the fields, so half-typed input survives a save. The keys must
// match those the constructor reads, and changing a value here also changes what the close guard
// counts as an edit.
QVariantMap PurchaseReviewSheet::snapshot() const {
    QVariantList counts;
    for (int count : m_printCounts) counts << count;
    return {{QStringLiteral("supplier"), m_supplier->text()},
            {QStringLiteral("paid"), m_paid->text()},
            {QStringLiteral("debt"), m_debt->text()},
            {QStringLiteral("tab"), m_tabs->currentIndex()},
            {QStringLiteral("printCounts"), counts},
            {QStringLiteral("cartSignature"), cartSignature(m_input.lines)}};
}

void PurchaseReviewSheet::confirm() {
    if (inventoryHelpBlocked(this, m_input.educationalPreview)) return;
    const QString supplier = m_supplier->text().trimmed();
    if (supplier.isEmpty()) {
        TopBarNotice::of(this).showError(QStringLiteral("اكتب اسم المورد"));
        return;
    }
    // Works on a copy, so a refused payment leaves m_input.purchase as it was and the user can
    // correct the fields and confirm again. Full payment is the default, and the amount fields are
    // read only on the partial tab.
    PurchaseRequest paying = m_input.purchase;
    paying.paidAmount = m_total;
    paying.debtAmount = 0;
    if (m_tabs->currentIndex() == 1) {
        paying.paidAmount = number(m_paid);
        paying.debtAmount = number(m_debt);
    }
    // The purchase judges the amounts as entered, before the clamp further down. A refusal shows
    // its message and keeps the review open.
    try {
        paying.checkPaymentAddsUp();
    } catch (const InvalidArgumentError& refused) {
        TopBarNotice::of(this).showError(refused.message());
        return;
    }
    QVariantList counts;
    for (int count : m_printCounts) counts << count;
    if (m_sheet)
        m_sheet->finish(QVariantMap{{QStringLiteral("supplier"), supplier},
                                    {QStringLiteral("paid"), std::clamp(paying.paidAmount, 0.0, m_total)},
                                    {QStringLiteral("debt"), std::clamp(paying.debtAmount, 0.0, m_total)},
                                    {QStringLiteral("printCounts"), counts}});
}

QCoro::Task<std::optional<PurchaseReviewResult>> showPurchaseReview(
    QWidget* context, PurchaseReviewSheet::Input input,
    std::function<QCoro::Task<bool>(QVariantMap review)> saveDraft) {
    // Shared between this coroutine and the finished handler, which fills it while the coroutine
    // is suspended. It stays empty unless the review is confirmed.
    auto result = std::make_shared<std::optional<PurchaseReviewResult>>();
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [input, saveDraft,
                                                                 result](TavlemBottomSheet* sheet) -> QWidget* {
        auto* review = new PurchaseReviewSheet(input, sheet);
        UnsavedChangesGuard::Options guardOptions;
        // Compares encoded text rather than single fields, so setting a value back to what it was
        // counts as no change.
        guardOptions.hasChanges = [review] {
            return InventoryAddDraftStore::encode(review->snapshot()) != review->initialDraft();
        };
        // Saving is asynchronous and the review may be gone when it starts, so the pointer is
        // checked and false is returned in that case.
        guardOptions.onSave = [saveDraft, review = QPointer<PurchaseReviewSheet>(review)]() -> QCoro::Task<bool> {
            if (!review) co_return false;
            co_return co_await saveDraft(review->snapshot());
        };
        guardOptions.saveLabel = QStringLiteral("حفظ المسودة");
        guardOptions.message =
            QStringLiteral("هل تود حفظ بيانات المورد والدفع وأعداد الملصقات كمسودة؟ لا تُسجل الفاتورة إلا بزر التأكيد.");
        auto* guard = guarded(framedReview(review, input), guardOptions, sheet);
        QObject::connect(sheet, &TavlemBottomSheet::finished, sheet, [result](const QVariant& value) {
            // Closing by another route can carry no map, or one without a supplier; both leave the
            // result empty, which the caller reads as not confirmed.
            if (!value.canConvert<QVariantMap>()) return;
            const QVariantMap map = value.toMap();
            if (!map.contains(QStringLiteral("supplier"))) return;
            PurchaseReviewResult confirmed;
            confirmed.supplier = map.value(QStringLiteral("supplier")).toString();
            confirmed.paid = map.value(QStringLiteral("paid")).toDouble();
            confirmed.debt = map.value(QStringLiteral("debt")).toDouble();
            for (const QVariant& count : map.value(QStringLiteral("printCounts")).toList())
                confirmed.printCounts << count.toInt();
            *result = confirmed;
        });
        return guard;
    };
    // The result is read only after the sheet has closed, when the finished handler has had its
    // chance to fill it.
    co_await showTavlemModalBottomSheet(context, builder, reviewSheetOptions());
    co_return *result;
}

QCoro::Task<void> showInventoryPurchaseHelpPreview(QWidget* context, std::function<void()> onExitAllHelp,
                                                   QString parentTitle) {
    const ProductModel& product = HelpExamples::product();
    PurchaseCartItem line;
    line.name = product.name;
    line.categoryName = product.categoryName;
    line.classificationName = product.classificationName;
    line.groupName = product.groupName;
    line.count = 4;
    line.priceBuy = product.priceBuy;
    line.priceSell = product.priceSell;
    line.priceWholesale = product.priceWholesale;
    line.barcode = product.barcode.value_or(QString());
    line.printCount = 4;
    // The same list feeds both the signature and the input. If they differed, the constructor
    // would drop the example's amounts and tab and the review would open on full payment.
    const QList<PurchaseCartItem> lines{line};
    // A partial payment, so that the tour reaches the paid and remaining amounts.
    const QVariantMap review{{QStringLiteral("supplier"), QStringLiteral("مورد تجريبي")},
                             {QStringLiteral("paid"), QStringLiteral("300.00")},
                             {QStringLiteral("debt"), QStringLiteral("100.00")},
                             {QStringLiteral("tab"), 1},
                             {QStringLiteral("printCounts"), QVariantList{4}},
                             {QStringLiteral("cartSignature"), PurchaseReviewSheet::cartSignature(lines)}};
    PurchaseRequest purchase;
    purchase.lines = {line.purchaseLine(HelpExamples::kHelpExampleId)};
    const PurchaseReviewSheet::Input input{.initialSupplier = QStringLiteral("مورد تجريبي"),
                                           .purchase = purchase,
                                           .lines = lines,
                                           .savedReview = review,
                                           .educationalPreview = true,
                                           .customers = std::make_shared<ExampleCustomers>(),
                                           .onExitAllHelp = std::move(onExitAllHelp),
                                           .parentTitle = std::move(parentTitle)};
    TavlemSheetOptions options = reviewSheetOptions();
    options.isDismissible = false;
    // The form goes straight into the help body with no close guard, so leaving the example never
    // offers to save a draft.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [input](TavlemBottomSheet* sheet) -> QWidget* {
        return framedReview(new PurchaseReviewSheet(input, sheet), input);
    };
    co_await showTavlemModalBottomSheet(context, builder, options);
}
