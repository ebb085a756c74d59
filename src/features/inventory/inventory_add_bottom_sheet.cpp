/*
 * Runs the add sheet with its wallet, machine and goods tabs, and the purchase review opened from
 * the goods tab. Handlers store choices in members and refresh() redraws the widgets from them. A
 * write raises m_busy, awaits its repository, emits a guided-task event, clears its input and
 * updates the stored draft. A purchase goes from addToCart() through the review, which hands back
 * a result map, to commitPurchase(). The draft snapshot serves both for saving and for detecting
 * unsaved changes, while a help tour borrows tabs and modes and puts them back.
 */
#include "features/inventory/inventory_add_bottom_sheet.h"

#include "errors/tavlem_error.h"
#include "features/help/example_repositories.h"
#include "features/help/help_examples.h"
#include "features/inventory/inventory_help.h"
#include "features/inventory/inventory_help_previews.h"
#include "features/inventory/inventory_suggestion_boxes.h"
#include "features/inventory/warehouses/warehouse_ui.h"
#include "money/money.h"
#include "repositories/category_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "services/barcode_print_service.h"
#include "services/barcode_scanner.h"
#include "services/guided_task_events.h"
#include "services/permission_access.h"
#include "services/product_pricing_preference.h"
#include "ui/help/help_target_marks.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/widgets/unsaved_changes_guard.h"
#include "ui/window/window_services.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {
// These texts are the entries of the payment boxes, the value sent with a charge and the value
// kept in drafts. Changing one would make stored credit drafts restore as cash, since applyDraft()
// compares with kCredit.
const QString kCash = QStringLiteral("نقدي");
const QString kCredit = QStringLiteral("آجل");

// The trimmed text as a number; 0 when it is not one.
double parseNum(const QLineEdit* field) {
    bool ok = false;
    const double value = field->text().trimmed().toDouble(&ok);
    return ok ? value : 0;
}

// Blank text means "not given": "  A " becomes "A", and "   " becomes nullopt.
std::optional<QString> cleanOptionalText(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString fmtNum(double value) { return WarehouseUi::quantityText(value); }

// A missing value is stored as a null variant, which textIn() turns back into nullopt on restore.
QVariant orNull(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("section-title"));
    title->setFont(TavlemTheme::font(16, QFont::Bold));
    title->setStyleSheet(
        QStringLiteral("QLabel { background: #e8f0fc; color: #1e3a6e; padding: 8px 12px; "
                       "border-radius: 10px; }"));
    return title;
}

// The one target string names the widget and registers it as a help target, so a changed string
// also has to change wherever the help steps refer to it. The hint doubles as the accessible name,
// because a placeholder disappears once text is typed.
QLineEdit* field(const QString& hint, const QString& target, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(target);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(hint);
    PageHelpTarget::attach(edit, target);
    return edit;
}

// The mode toggle of `kind` ("wallet", "machine", "category") and its two choices.
void markToggle(QWidget* toggle, const QList<QPushButton*>& segments, const QString& kind) {
    // Reads segments 0 and 1 without checking, so it must run after actionToggle() has filled the
    // list.
    PageHelpTarget::attach(toggle, QStringLiteral("add.%1.mode").arg(kind));
    PageHelpTarget::attach(segments.at(0), QStringLiteral("coach.add.%1.first").arg(kind));
    PageHelpTarget::attach(segments.at(1), QStringLiteral("coach.add.%1.second").arg(kind));
}

// A line's count in its plain text form: 2 shows as 2.0.
QString plainCount(double value) {
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0.3. The suffix is added to
    // whole numbers alone; 2.5 already has its point, and 1e+20 must not become "1e+20.0".
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

// The JSON number kinds a restored draft may hold for an integer.
std::optional<int> integerIn(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    // Missing and null both mean "not stored" and let the caller use its default; a value of the
    // wrong kind throws instead.
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.typeId() != QMetaType::Int && value.typeId() != QMetaType::LongLong &&
        value.typeId() != QMetaType::Double)
        throw StateError(QStringLiteral("Inventory draft: bad \"%1\"").arg(key));
    // A double is accepted when it is whole: 1.0 passes as 1, while 1.5 throws.
    if (value.typeId() == QMetaType::Double && value.toDouble() != std::floor(value.toDouble()))
        throw StateError(QStringLiteral("Inventory draft: bad \"%1\"").arg(key));
    return static_cast<int>(value.toLongLong());
}

// A sheet's content in its help body, the unsaved-changes guard asked
// whenever the sheet would close outside a tour.
UnsavedChangesGuard* guarded(SheetHelpBody* body, UnsavedChangesGuard::Options options, TavlemBottomSheet* sheet) {
    auto* guard = new UnsavedChangesGuard(std::move(options));
    guard->setContent(body);
    guard->attachTo(sheet);
    // The guard is held weakly, because the frame may ask after it is gone; the pop is then
    // allowed.
    body->frame()->setPopGuard([guard = QPointer<UnsavedChangesGuard>(guard)] { return !guard || guard->allowsPop(); });
    return guard;
}

// The review in its help body ("purchaseReview").
InventoryHelpBody* framedReview(PurchaseReviewSheet* review, const PurchaseReviewSheet::Input& input) {
    return new InventoryHelpBody(QStringLiteral("purchaseReview"), review,
                                 {.educationalPreview = input.educationalPreview,
                                  .onExitAllHelp = input.onExitAllHelp,
                                  .parentTitle = input.parentTitle,
                                  .onDispose = {}});
}

std::optional<QString> textIn(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull()) return std::nullopt;
    // Numbers and other kinds are refused rather than converted, so a damaged id cannot pass as
    // text.
    if (value.typeId() != QMetaType::QString) throw StateError(QStringLiteral("Inventory draft: bad \"%1\"").arg(key));
    return value.toString();
}
} // namespace

// Pairs each text field with its draft key. Saving, restoring and the test for inputs all walk
// this list, so a field added here takes part in all three, and a renamed key leaves the old draft
// value unread.
QList<std::pair<QString, QLineEdit*>> InventoryAddFields::keyed() const {
    return {{QStringLiteral("walletName"), walletName},
            {QStringLiteral("walletAmount"), walletAmount},
            {QStringLiteral("walletPerson"), walletPerson},
            {QStringLiteral("machineName"), machineName},
            {QStringLiteral("machineAmount"), machineAmount},
            {QStringLiteral("machinePerson"), machinePerson},
            {QStringLiteral("category"), category},
            {QStringLiteral("classification"), classification},
            {QStringLiteral("group"), group},
            {QStringLiteral("supplier"), supplier},
            {QStringLiteral("productName"), productName},
            {QStringLiteral("barcode"), barcode},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("buy"), buy},
            {QStringLiteral("sell"), sell},
            {QStringLiteral("wholesale"), wholesale}};
}

// Builds the three tabs first and refreshes once at the end. A live sheet keeps the form hidden
// behind the loading label until restoreDraft() is through; a preview shows the form at once and
// touches neither the draft nor the pricing preference.
InventoryAddSheet::InventoryAddSheet(InventoryDependencies dependencies, Options options, TavlemBottomSheet* sheet)
    : QWidget(sheet), m_dependencies(std::move(dependencies)), m_options(std::move(options)), m_sheet(sheet) {
    setObjectName(QStringLiteral("inventory-add-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 12);
    m_loading = new QLabel(QStringLiteral("…"), this);
    column->addWidget(m_loading);
    m_form = new QWidget(this);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    auto* close = new QPushButton(QStringLiteral("✕"), m_form);
    close->setObjectName(QStringLiteral("add-close"));
    close->setToolTip(QStringLiteral("إغلاق"));
    close->setAccessibleName(QStringLiteral("إغلاق"));
    // Asks for dismissal instead of closing, so the unsaved-changes guard gets its say. Nothing
    // happens while a write runs.
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_sheet && !m_busy) m_sheet->requestDismiss();
    });
    // The help frame around the sheet shows its title.
    header->addWidget(close);
    header->addStretch(1);
    form->addLayout(header);
    m_tabs = new QTabBar(m_form);
    m_tabs->setObjectName(QStringLiteral("add-tabs"));
    // The order of the labels must match the order in which the pages are added below, because the
    // tab index is used directly as the page index.
    for (const QString& label : {QStringLiteral("محافظ"), QStringLiteral("ماكينات"), QStringLiteral("بضاعة")})
        m_tabs->addTab(label);
    m_tabs->setExpanding(true);
    PageHelpTarget::attach(m_tabs, QStringLiteral("add.tabs"));
    TabHelpTargets::attach(m_tabs, {QStringLiteral("coach.add.tab.wallet"), QStringLiteral("coach.add.tab.machine"),
                                    QStringLiteral("coach.add.tab.goods")});
    form->addWidget(m_tabs);
    // The supplier travels to the review (and with the draft); it has no field here.
    m_fields.supplier = new QLineEdit(this);
    m_fields.supplier->hide();
    m_pages = new QStackedWidget(m_form);
    m_pages->addWidget(buildResourceTab(false));
    m_pages->addWidget(buildResourceTab(true));
    m_pages->addWidget(buildGoodsTab());
    form->addWidget(m_pages, 1);
    column->addWidget(m_form, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    m_tabs->setCurrentIndex(std::clamp(m_options.initialTab, 0, 2));
    // Set directly as well, since the tab bar emits nothing when the initial tab is already the
    // current one.
    m_pages->setCurrentIndex(m_tabs->currentIndex());
    m_form->setVisible(m_options.educationalPreview);
    m_loading->setVisible(!m_options.educationalPreview);
    // Until this is true, hasUnsavedInputs() answers false, so closing during the restore raises
    // no question.
    m_draftReady = m_options.educationalPreview;
    // Set before the first refresh(), which would otherwise return at once and leave lists
    // delivered during building undrawn.
    m_built = true;
    refresh();
    if (!m_options.educationalPreview) {
        // The pointer is passed as a parameter, not captured: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the first
        // suspension.
        [](QPointer<InventoryAddSheet> self) -> QCoro::Task<void> {
            const bool wholesale = co_await ProductPricingPreference::load();
            if (!self) co_return;
            self->m_wholesalePricing = wholesale;
            self->refresh();
        }(this);
        restoreDraft();
    }
}

bool InventoryAddSheet::helpBlocked() const { return inventoryHelpBlocked(this, m_options.educationalPreview); }

// Connected by the help body once it has its tour controller. The sheet is the receiver, so the
// connection ends with it.
void InventoryAddSheet::followTour(PageHelpController* tour) {
    connect(tour, &PageHelpController::changed, this, [this, tour = QPointer<PageHelpController>(tour)] {
        if (tour) onTourChanged(tour);
    });
}

// Follows a tour from its first notice to its last. The first one saves the current tab and modes
// in m_beforeTour, and the later ones show the part each step speaks of. When the tour ends, the
// saved choices come back. m_beforeTour also tells refresh() and rebuildCart() that a tour is
// running.
void InventoryAddSheet::onTourChanged(PageHelpController* tour) {
    if (!tour->active()) {
        // An inactive tour with nothing saved has changed nothing here.
        if (!m_beforeTour) return;
        const Choices before = *m_beforeTour;
        // Reset before refresh(), so that the fields shown just for the tour are hidden again.
        m_beforeTour.reset();
        m_tabs->setCurrentIndex(before.tab);
        m_goodsAction = before.goodsAction;
        m_walletPane.action = before.walletAction;
        m_machinePane.action = before.machineAction;
        refresh();
        return;
    }
    if (!m_beforeTour) {
        // Saved before showTask() below can switch the tab or a mode.
        m_beforeTour = Choices{m_tabs->currentIndex(), m_goodsAction, m_walletPane.action, m_machinePane.action};
        // A preview opened for one task starts the tour at its first step.
        const std::optional<QString> task = inventoryHelpSectionTitle(std::exchange(m_options.initialHelpSection, {}));
        // The requested section was taken out of the options, so a later tour starts where its
        // controller puts it. Jumping to the step reports a change again; m_beforeTour is set by
        // then, so that second pass skips this search and goes on to show the task.
        const QList<PageHelpStep>& steps = tour->availableSteps();
        for (int i = 0; task && i < steps.size(); ++i)
            if (steps.at(i).section == *task) {
                if (i != tour->index()) return tour->goTo(i); // comes back here with that step
                break;
            }
    }
    // A section without a key leaves the tab and the modes as they are.
    if (const std::optional<QString> key = inventoryHelpSectionKey(tour->currentStep().section)) showTask(*key);
    refresh();
}

// Turns a task key into a tab and a mode. For example "machineCharge" begins with "machine" and
// ends with "Charge", so it opens the machines tab with action 1, while "purchase" opens the goods
// tab with its second mode. The caller refreshes afterwards.
void InventoryAddSheet::showTask(const QString& key) {
    const bool charging = key.endsWith(QLatin1String("Charge"));
    if (key == u"category" || key == u"purchase") {
        m_tabs->setCurrentIndex(Goods);
        m_goodsAction = key == u"purchase" ? 1 : 0;
    } else {
        const bool machines = key.startsWith(QLatin1String("machine"));
        m_tabs->setCurrentIndex(machines ? Machines : Wallets);
        pane(machines).action = charging ? 1 : 0;
    }
}

// Ends a write: the flag is dropped before refresh(), so that the buttons are enabled and get
// their labels back, and the message follows.
void InventoryAddSheet::endBusyWith(const QString& message) {
    m_busy = false;
    refresh();
    showMessage(message);
}

// Picks the notice style from the wording: a text containing "خطأ" or "فشل" is shown as an error
// and other text as success. New messages must respect this. A sheet that is not visible shows
// nothing.
void InventoryAddSheet::showMessage(const QString& text) {
    if (!isVisible()) return;
    if (text.contains(QStringLiteral("خطأ")) || text.contains(QStringLiteral("فشل")))
        TopBarNotice::of(this).showError(text);
    else
        TopBarNotice::of(this).showSuccess(text);
}

// Makes a two-way switch and appends its buttons to the caller's list, which refresh() later uses
// to check the right one. The given function stores the choice, and the refresh that follows makes
// it visible.
QWidget* InventoryAddSheet::actionToggle(const QString& first, const QString& second, std::function<void(int)> choose,
                                         QList<QPushButton*>* segments) {
    auto* toggle = new QWidget();
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < 2; ++i) {
        auto* segment = new QPushButton(i == 0 ? first : second, toggle);
        segment->setCheckable(true);
        // Buttons with the same parent exclude each other, so checking one in refresh() unchecks
        // the other.
        segment->setAutoExclusive(true);
        segment->setStyleSheet(
            QStringLiteral("QPushButton { padding: 8px; border: 1px solid #cfd8e6; background: white; }"
                           "QPushButton:checked { background: #1e63d6; color: white; }"));
        // Bound to clicked, which setChecked() does not emit, so refresh() can set the buttons
        // without coming back here.
        connect(segment, &QPushButton::clicked, this, [this, choose, i] {
            choose(i);
            refresh();
        });
        row->addWidget(segment, 1);
        segments->append(segment);
    }
    return toggle;
}

// Makes a button that starts a coroutine. Its label is also kept as a property, because refresh()
// replaces the text with "…" during a write and needs the original afterwards.
QPushButton* InventoryAddSheet::actionButton(const QString& label, const QString& target,
                                             std::function<QCoro::Task<void>()> action) {
    auto* button = new QPushButton(label);
    button->setObjectName(target);
    button->setMinimumHeight(46);
    button->setProperty(TavlemTheme::kSolidProperty, true);
    button->setProperty("label", label);
    PageHelpTarget::attach(button, target);
    connect(button, &QPushButton::clicked, this, [this, action] {
        // Tested at the click as well as through the disabled state, so a second click cannot
        // start another write while m_busy is set.
        if (m_busy || helpBlocked()) return;
        action();
    });
    m_actionButtons << button;
    return button;
}

// Builds the wallet or the machine tab; both share this code and differ in texts, in their pane
// and in the repository. The add and charge forms both exist from the start, and refresh() shows
// the one chosen by the pane's action.
QWidget* InventoryAddSheet::buildResourceTab(bool machines) {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    const QString kind = machines ? QStringLiteral("machine") : QStringLiteral("wallet");
    const QString prefix = QStringLiteral("add.%1.").arg(kind);
    column->addWidget(sectionTitle(machines ? QStringLiteral("ماكينات POS") : QStringLiteral("المحافظ"), page));
    // A reference to a member of the sheet, so the toggle's function below may keep it for as long
    // as the sheet lives.
    InventoryResourcePane& state = pane(machines);
    state.payType = kCash;
    auto* toggle = actionToggle(
        machines ? QStringLiteral("إضافة ماكينة") : QStringLiteral("إضافة محفظة"),
        machines ? QStringLiteral("شحن ماكينة") : QStringLiteral("شحن محفظة"),
        [&state](int chosen) { state.action = chosen; }, &state.segments);
    markToggle(toggle, state.segments, kind);
    column->addWidget(toggle);

    auto* add = new QWidget(page);
    auto* addColumn = new QVBoxLayout(add);
    addColumn->setContentsMargins(0, 0, 0, 0);
    QLineEdit* name = field(machines ? QStringLiteral("اسم الماكينة") : QStringLiteral("اسم المحفظة"),
                            prefix + QStringLiteral("name"), add);
    addColumn->addWidget(name);
    addColumn->addWidget(actionButton(QStringLiteral("حفظ"), prefix + QStringLiteral("save"),
                                      [this, machines] { return addResource(machines); }));
    column->addWidget(add);

    auto* charge = new QWidget(page);
    auto* chargeColumn = new QVBoxLayout(charge);
    chargeColumn->setContentsMargins(0, 0, 0, 0);
    auto* box = new QComboBox(charge);
    box->setObjectName(prefix + QStringLiteral("select"));
    box->setAccessibleName(machines ? QStringLiteral("اختر ماكينة") : QStringLiteral("اختر محفظة"));
    box->setMinimumHeight(40);
    PageHelpTarget::attach(box, prefix + QStringLiteral("select"));
    ComboEntryHelpTargets::attach(box, [kind](const QModelIndex& entry) {
        // The placeholder row has an empty id and therefore no target; an entry with the id "m1"
        // in the machine list gives "coach.machine.option.m1".
        const QString id = entry.data(Qt::UserRole).toString();
        return id.isEmpty() ? QString() : QStringLiteral("coach.%1.option.%2").arg(kind, id);
    });
    chargeColumn->addWidget(box);
    QLineEdit* amount =
        NumberField::attach(field(QStringLiteral("قيمة الشحن"), prefix + QStringLiteral("amount"), charge));
    chargeColumn->addWidget(amount);
    auto* pay = new QComboBox(charge);
    pay->setObjectName(prefix + QStringLiteral("payment"));
    pay->setAccessibleName(QStringLiteral("طريقة الدفع"));
    pay->addItems({kCash, kCredit});
    PageHelpTarget::attach(pay, prefix + QStringLiteral("payment"));
    ComboEntryHelpTargets::attach(pay, [](const QModelIndex& entry) {
        return entry.data().toString() == kCash ? QStringLiteral("coach.payment.cash") : QString();
    });
    chargeColumn->addWidget(new QLabel(QStringLiteral("طريقة الدفع"), charge));
    chargeColumn->addWidget(pay);
    QLineEdit* person = field(QStringLiteral("اسم المندوب / العميل"), prefix + QStringLiteral("person"), charge);
    chargeColumn->addWidget(person);
    chargeColumn->addWidget(actionButton(QStringLiteral("تأكيد"), prefix + QStringLiteral("confirm"),
                                         [this, machines] { return chargeResource(machines); }));
    column->addWidget(charge);
    column->addStretch();

    // A change made by refresh() is ignored. A user's change is stored first and then redrawn,
    // because credit brings up the person field.
    connect(pay, &QComboBox::currentTextChanged, this, [this, machines](const QString& text) {
        if (m_filling) return;
        pane(machines).payType = text;
        refresh();
    });
    // Skips refills by refresh(), the empty box (-1) and the placeholder (0), none of which is a
    // choice. The row's data holds the document id and its text the name; chargeResource() needs
    // both.
    connect(box, &QComboBox::currentIndexChanged, this, [this, machines, box](int index) {
        if (m_filling || index <= 0) return;
        pane(machines).selectedId = box->itemData(index).toString();
        pane(machines).selectedName = box->itemText(index);
    });
    (machines ? m_fields.machineName : m_fields.walletName) = name;
    (machines ? m_fields.machineAmount : m_fields.walletAmount) = amount;
    (machines ? m_fields.machinePerson : m_fields.walletPerson) = person;
    // Hands the widgets to the pane, through which refresh() reaches them without knowing which
    // kind it draws.
    state.add = add;
    state.charge = charge;
    state.select = box;
    state.payment = pay;
    // Each delivery replaces the whole list and redraws. One that arrives before the tabs are
    // finished is still kept, and the refresh at the end of the constructor shows it.
    if (machines)
        m_dependencies.machines->watch(this, [this](const QList<POSMachineModel>& list) {
            m_machines = list;
            refresh();
        });
    else
        m_dependencies.wallets->watch(this, [this](const QList<WalletModel>& list) {
            m_wallets = list;
            refresh();
        });
    return page;
}

// Builds the goods tab: a form for a new category, and the purchase form with its cart and confirm
// bar. In a preview the two suggestion boxes are not made, so code using them must allow for null.
QWidget* InventoryAddSheet::buildGoodsTab() {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->addWidget(sectionTitle(QStringLiteral("بضاعة"), page));
    auto* toggle = actionToggle(
        QStringLiteral("قسم جديد"), QStringLiteral("شراء بضاعة"), [this](int chosen) { m_goodsAction = chosen; },
        &m_goodsSegments);
    markToggle(toggle, m_goodsSegments, QStringLiteral("category"));
    column->addWidget(toggle);

    m_newCategory = new QWidget(page);
    auto* categoryColumn = new QVBoxLayout(m_newCategory);
    categoryColumn->setContentsMargins(0, 0, 0, 0);
    m_fields.category = field(QStringLiteral("اسم القسم"), QStringLiteral("add.category.name"), m_newCategory);
    categoryColumn->addWidget(m_fields.category);
    categoryColumn->addWidget(
        actionButton(QStringLiteral("حفظ"), QStringLiteral("add.category.save"), [this] { return addCategory(); }));
    column->addWidget(m_newCategory);

    m_purchase = new QWidget(page);
    auto* purchase = new QVBoxLayout(m_purchase);
    purchase->setContentsMargins(0, 0, 0, 0);
    m_categoryBox = new QComboBox(m_purchase);
    m_categoryBox->setObjectName(QStringLiteral("add.purchase.category"));
    m_categoryBox->setAccessibleName(QStringLiteral("اختر القسم"));
    m_categoryBox->setPlaceholderText(QStringLiteral("اختر القسم"));
    m_categoryBox->setMinimumHeight(40);
    PageHelpTarget::attach(m_categoryBox, QStringLiteral("add.purchase.category"));
    ComboEntryHelpTargets::attach(m_categoryBox, [](const QModelIndex& entry) {
        return QStringLiteral("coach.purchase.category.") + entry.data().toString();
    });
    purchase->addWidget(m_categoryBox);
    m_fields.classification =
        field(QStringLiteral("التصنيف (اختياري)"), QStringLiteral("add.purchase.classification"), m_purchase);
    purchase->addWidget(m_fields.classification);
    if (!m_options.educationalPreview) {
        m_classificationBox = new InventoryClassificationSuggestionBox(
            m_fields.classification, m_dependencies.products,
            [this](const QString& classification) {
                m_fields.classification->setText(classification);
                m_fields.classification->setCursorPosition(static_cast<int>(classification.size()));
            },
            m_purchase);
        purchase->addWidget(m_classificationBox);
    }
    m_fields.group = field(QStringLiteral("المجموعة (اختيارية)"), QStringLiteral("add.purchase.group"), m_purchase);
    m_groupRow = m_fields.group;
    purchase->addWidget(m_fields.group);
    m_fields.productName = field(QStringLiteral("اسم المنتج"), QStringLiteral("add.purchase.name"), m_purchase);
    purchase->addWidget(m_fields.productName);
    // The barcode field comes below; the catalogue box is made once both exist.
    const int catalogueAt = purchase->count();
    auto* countRow = new QHBoxLayout();
    m_fields.quantity =
        NumberField::attach(field(QStringLiteral("الكمية"), QStringLiteral("add.purchase.count"), m_purchase));
    // One is the resting value of this field: hasInputs() does not count it as input, and
    // addToCart() puts it back after each line.
    m_fields.quantity->setText(QStringLiteral("1"));
    m_fields.barcode = field(QStringLiteral("الباركود (اختياري)"), QStringLiteral("add.purchase.barcode"), m_purchase);
    auto* scan = new QPushButton(QStringLiteral("▥"), m_purchase);
    scan->setObjectName(QStringLiteral("add-scan"));
    scan->setToolTip(QStringLiteral("باركود بالكاميرا"));
    scan->setAccessibleName(QStringLiteral("باركود بالكاميرا"));
    connect(scan, &QPushButton::clicked, this, [this] {
        if (helpBlocked()) return;
        // Runs as its own coroutine with a weak pointer, since the sheet may close while the
        // camera is open. Without a scanner, or when no code comes back, the field keeps its text.
        [](QPointer<InventoryAddSheet> self) -> QCoro::Task<void> {
            BarcodeScanner* scanner = WindowServices::scannerOf(self);
            if (!scanner) co_return;
            const std::optional<QString> code = co_await scanner->captureOnce();
            if (self && code) self->m_fields.barcode->setText(*code);
        }(this);
    });
    countRow->addWidget(m_fields.quantity);
    countRow->addWidget(m_fields.barcode, 1);
    countRow->addWidget(scan);
    purchase->addLayout(countRow);
    auto* priceRow = new QHBoxLayout();
    m_fields.buy =
        NumberField::attach(field(QStringLiteral("سعر شراء"), QStringLiteral("add.purchase.buy"), m_purchase));
    m_fields.sell =
        NumberField::attach(field(QStringLiteral("سعر البيع"), QStringLiteral("add.purchase.sell"), m_purchase));
    priceRow->addWidget(m_fields.buy);
    priceRow->addWidget(m_fields.sell);
    purchase->addLayout(priceRow);
    m_fields.wholesale = NumberField::attach(
        field(QStringLiteral("سعر البيع جملة (اختياري)"), QStringLiteral("add.purchase.wholesale"), m_purchase));
    m_wholesaleRow = m_fields.wholesale;
    purchase->addWidget(m_fields.wholesale);
    if (!m_options.educationalPreview) {
        // Made late because it needs both fields, then inserted at the position noted earlier,
        // which puts it right under the product name.
        m_catalogueBox = new InventoryProductCatalogSuggestionBox(
            m_fields.productName, m_fields.barcode, {m_dependencies.products, m_dependencies.warehouses}, 1,
            [this](const ProductModel& product) { chooseCatalogProduct(product); }, m_purchase);
        purchase->insertWidget(catalogueAt, m_catalogueBox);
    }
    purchase->addWidget(actionButton(QStringLiteral("إضافة للسلة"), QStringLiteral("add.purchase.cartAdd"),
                                     [this] { return addToCart(); }));
    auto* cart = new QWidget(m_purchase);
    cart->setObjectName(QStringLiteral("add.purchase.cart"));
    PageHelpTarget::attach(cart, QStringLiteral("add.purchase.cart"));
    m_cartList = new QVBoxLayout(cart);
    m_cartList->setContentsMargins(0, 0, 0, 0);
    purchase->addWidget(cart);
    m_confirmBar = new QWidget(m_purchase);
    m_confirmBar->setObjectName(QStringLiteral("purchase-confirm-bar"));
    PageHelpTarget::attach(m_confirmBar, QStringLiteral("add.purchase.confirm"));
    auto* bar = new QHBoxLayout(m_confirmBar);
    bar->setContentsMargins(0, 0, 0, 0);
    auto* confirm = new QPushButton(QStringLiteral("تأكيد الفاتورة"), m_confirmBar);
    confirm->setObjectName(QStringLiteral("purchase-confirm"));
    confirm->setProperty(TavlemTheme::kSolidProperty, true);
    confirm->setMinimumHeight(46);
    // This button is not among m_actionButtons, so refresh() does not disable it during a write;
    // the busy test has to be made here.
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (!m_busy && !helpBlocked()) openPurchaseReviewAndCommit();
    });
    m_total = new QLabel(m_confirmBar);
    m_total->setObjectName(QStringLiteral("purchase-total"));
    m_total->setFont(TavlemTheme::font(15, QFont::Bold));
    bar->addWidget(confirm, 1);
    bar->addWidget(m_total);
    purchase->addWidget(m_confirmBar);
    column->addWidget(m_purchase);
    column->addStretch();

    // The group field depends on the classification: each change shows or hides it, and blanking
    // the classification also empties the group.
    connect(m_fields.classification, &QLineEdit::textChanged, this, [this] { refresh(); });
    // A newly picked category drops the picked product and its details, since they belong to the
    // former category; the quantity stays.
    connect(m_categoryBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0) return;
        // Stored before the fields are cleared: clearing a filled classification runs refresh(),
        // which refills this very box and selects the entry named by m_selectedCategory.
        m_selectedCategory = m_categoryBox->itemText(index);
        m_selectedProduct.reset();
        for (QLineEdit* cleared : {m_fields.productName, m_fields.barcode, m_fields.buy, m_fields.sell,
                                   m_fields.wholesale, m_fields.classification, m_fields.group})
            cleared->clear();
        showCategoryToBoxes();
    });
    // Categories are handled by name here, so unnamed ones are left out. The refresh selects the
    // chosen name again after the list changes.
    m_dependencies.categories->watchCategoriesForUser(this, [this](const QList<CategoryModel>& categories) {
        m_categoryNames.clear();
        for (const CategoryModel& category : categories)
            if (!category.name.isEmpty()) m_categoryNames << category.name;
        refresh();
    });
    return page;
}

// Redraws the form from the members and can be called at any time. It restores selections, shows
// the parts that fit the modes and pay types, sets the buttons by m_busy and finally rebuilds the
// cart.
void InventoryAddSheet::refresh() {
    if (!m_built) return; // the live lists deliver while the tabs are still being built
    // Clearing and filling the boxes emits index and text changes; while this is set, their
    // handlers ignore them instead of overwriting the stored choices.
    m_filling = true;
    const auto pick = [](QList<QPushButton*>& segments, int index) {
        if (segments.size() == 2) segments[index]->setChecked(true);
    };
    pick(m_goodsSegments, m_goodsAction);
    // Action 0 shows the add form and action 1 the charge form; the same number is the index of
    // the checked segment.
    for (InventoryResourcePane* state : {&m_walletPane, &m_machinePane}) {
        pick(state->segments, state->action);
        state->add->setVisible(state->action == 0);
        state->charge->setVisible(state->action == 1);
        state->payment->setCurrentText(state->payType);
    }
    m_newCategory->setVisible(m_goodsAction == 0);
    m_purchase->setVisible(m_goodsAction == 1);
    // A tour shows every field it explains.
    const bool touring = m_beforeTour.has_value();
    // The person is needed for credit, so the field is hidden for cash outside a tour.
    m_fields.walletPerson->setVisible(touring || m_walletPane.payType == kCredit);
    m_fields.machinePerson->setVisible(touring || m_machinePane.payType == kCredit);
    // A list shows its choice only while the chosen one is listed.
    const auto fillBox = [](QComboBox* box, const QString& placeholder, const QList<std::pair<QString, QString>>& items,
                            const std::optional<QString>& chosen) {
        // The placeholder takes row 0 with an empty id. With the ids a and b listed and b chosen,
        // the count is 3 after b is added, so row 2 is selected. An id that is not listed leaves
        // row 0 selected, though the pane still remembers it.
        box->clear();
        box->addItem(placeholder, QString());
        int current = 0;
        for (const auto& [id, name] : items) {
            box->addItem(name, id);
            if (chosen && *chosen == id) current = box->count() - 1;
        }
        box->setCurrentIndex(current);
    };
    QList<std::pair<QString, QString>> wallets, machines;
    for (const WalletModel& wallet : m_wallets) wallets.append({wallet.documentId, wallet.name});
    for (const POSMachineModel& machine : m_machines) machines.append({machine.documentId, machine.name});
    fillBox(m_walletPane.select, QStringLiteral("اختر محفظة"), wallets, m_walletPane.selectedId);
    fillBox(m_machinePane.select, QStringLiteral("اختر ماكينة"), machines, m_machinePane.selectedId);
    // This box has no placeholder row. An index of -1 shows its placeholder text, and indexOf()
    // gives that same -1 for a category that is no longer listed.
    m_categoryBox->clear();
    m_categoryBox->addItems(m_categoryNames);
    m_categoryBox->setCurrentIndex(m_selectedCategory ? static_cast<int>(m_categoryNames.indexOf(*m_selectedCategory))
                                                      : -1);
    showCategoryToBoxes();
    const bool classified = !m_fields.classification->text().trimmed().isEmpty();
    // A group has no meaning without a classification, and addToCart() would drop it; clearing it
    // here keeps a hidden text out of the draft as well.
    if (!classified && !m_fields.group->text().isEmpty()) m_fields.group->clear();
    m_groupRow->setVisible(touring || classified);
    m_wholesaleRow->setVisible(touring || m_wholesalePricing);
    // With wholesale prices on there are two selling prices, so this field is named as the retail
    // one. The accessible name is copied from the placeholder to stay in step.
    m_fields.sell->setPlaceholderText(m_wholesalePricing ? QStringLiteral("سعر البيع قطاعي")
                                                         : QStringLiteral("سعر البيع"));
    m_fields.sell->setAccessibleName(m_fields.sell->placeholderText());
    // The waiting text replaces each label during a write, and the stored property brings it back.
    for (QPushButton* button : m_actionButtons) {
        button->setEnabled(!m_busy);
        button->setText(m_busy ? QStringLiteral("…") : button->property("label").toString());
    }
    m_filling = false;
    rebuildCart();
}

// Throws the cart's cards away and makes them again from m_cart, adding up the total on the way.
// Cards refer to lines by index, so each change to m_cart has to be followed by a rebuild.
void InventoryAddSheet::rebuildCart() {
    // takeAt() hands the item over, and deleting a layout item does not delete its widget, so both
    // are deleted.
    while (QLayoutItem* item = m_cartList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    double total = 0;
    for (int i = 0; i < m_cart.size(); ++i) {
        const PurchaseCartItem& line = m_cart.at(i);
        total += line.total();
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
            new QLabel(line.categoryName + QStringLiteral(" | ") + plainCount(line.count) + QStringLiteral(" × ") +
                           PermissionAccess::money(line.priceBuy) + QStringLiteral(" | باركود: ") + line.barcode,
                       card);
        subtitle->setObjectName(QStringLiteral("cart-line-subtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto* remove = new QPushButton(QStringLiteral("🗑"), card);
        remove->setAccessibleName(QStringLiteral("حذف"));
        remove->setStyleSheet(QStringLiteral("color: #c62828;"));
        remove->setEnabled(!m_busy);
        // The index is checked again, because a card can outlive its line until the rebuild below
        // has run.
        connect(remove, &QPushButton::clicked, this, [this, i] {
            if (m_busy || helpBlocked() || i >= m_cart.size()) return;
            m_cart.removeAt(i);
            // Queued, because the rebuild deletes this card and its button, which is still in the
            // middle of emitting clicked.
            QMetaObject::invokeMethod(
                this, [this] { rebuildCart(); }, Qt::QueuedConnection);
        });
        row->addWidget(remove);
        m_cartList->addWidget(card);
    }
    // A tour explains the cart and its confirm bar even when nothing has been added, so both then
    // show something to point at.
    if (m_cart.isEmpty() && m_beforeTour) {
        auto* empty = new QLabel(QStringLiteral("سلة الشراء فارغة"));
        empty->setObjectName(QStringLiteral("cart-empty"));
        empty->setStyleSheet(QStringLiteral("color: #777;"));
        m_cartList->addWidget(empty);
    }
    m_confirmBar->setVisible(!m_cart.isEmpty() || m_beforeTour);
    m_total->setText(QStringLiteral("الإجمالي\n") + Money::text(total));
}

// Collects the whole state of the sheet as plain values for the draft store. hasUnsavedInputs()
// compares its encoded form with the last saved one, so whatever is added here also counts as a
// change: once there is input, even switching the tab does.
QVariantMap InventoryAddSheet::draftSnapshot() const {
    QVariantMap fields;
    for (const auto& [key, edit] : m_fields.keyed()) fields.insert(key, edit->text());
    QVariantList cart;
    for (const PurchaseCartItem& line : m_cart) cart << line.toDraft();
    QVariant product;
    if (m_selectedProduct) {
        // The document id is put beside the model's own map, or null when the product has none.
        QVariantMap map = m_selectedProduct->toMap();
        map.insert(QStringLiteral("documentId"), orNull(m_selectedProduct->documentId));
        product = map;
    }
    return {{QStringLiteral("fields"), fields},
            {QStringLiteral("tab"), m_tabs->currentIndex()},
            {QStringLiteral("goodsAction"), m_goodsAction},
            {QStringLiteral("walletAction"), m_walletPane.action},
            {QStringLiteral("machineAction"), m_machinePane.action},
            {QStringLiteral("walletId"), orNull(m_walletPane.selectedId)},
            {QStringLiteral("walletName"), orNull(m_walletPane.selectedName)},
            {QStringLiteral("machineId"), orNull(m_machinePane.selectedId)},
            {QStringLiteral("machineName"), orNull(m_machinePane.selectedName)},
            {QStringLiteral("walletPayType"), m_walletPane.payType},
            {QStringLiteral("machinePayType"), m_machinePane.payType},
            {QStringLiteral("category"), orNull(m_selectedCategory)},
            {QStringLiteral("selectedProduct"), product},
            {QStringLiteral("cart"), cart},
            {QStringLiteral("review"), m_reviewDraft ? QVariant(*m_reviewDraft) : QVariant()}};
}

// Tells whether there is anything worth keeping. The open tab, the modes and the pay types do not
// count, so just looking around leaves no draft behind.
bool InventoryAddSheet::hasInputs() const {
    if (!m_cart.isEmpty() || m_reviewDraft || m_selectedCategory || m_walletPane.selectedId || m_machinePane.selectedId)
        return true;
    for (const auto& [key, edit] : m_fields.keyed()) {
        const QString text = edit->text().trimmed();
        // The quantity starts at 1, so "1" and blank both count as untouched, while "2" is input.
        if (key == QLatin1String("quantity") ? text != QLatin1String("1") && !text.isEmpty() : !text.isEmpty())
            return true;
    }
    return false;
}

// Decides whether closing needs a question, by comparing the present state with the last saved
// one.
bool InventoryAddSheet::hasUnsavedInputs() const {
    if (!m_draftReady) return false;
    // An emptied form still counts when the stored draft had inputs. If a saved cart of two lines
    // is emptied by hand, the store still holds both until the change is saved.
    if (!hasInputs() && !m_savedDraftHadInputs) return false;
    return InventoryAddDraftStore::encode(draftSnapshot()) != m_savedDraftSignature;
}

// Records the present state as the saved one. Both members are set together, because
// hasUnsavedInputs() reads them as a pair.
void InventoryAddSheet::markDraftSaved() {
    m_savedDraftSignature = InventoryAddDraftStore::encode(draftSnapshot());
    m_savedDraftHadInputs = hasInputs();
}

// Stores the inputs and reports whether that worked. It refuses while a write runs, when the
// inputs may be about to be cleared, and while help blocks the sheet.
QCoro::Task<bool> InventoryAddSheet::saveDraft() {
    if (helpBlocked() || m_busy) co_return false;
    try {
        // Opened here when restoring did not get as far as keeping the store.
        if (!m_draftStore) m_draftStore = InventoryAddDraftStore::open(m_dependencies.drafts, m_options.scopeId);
        // With no inputs left the stored draft is removed, so that the next opening starts blank.
        if (hasInputs())
            m_draftStore->write(draftSnapshot());
        else
            m_draftStore->clear();
        // Reached after the store call has succeeded; after a failure the inputs still count as
        // unsaved.
        markDraftSaved();
    } catch (const std::exception&) {
        TopBarNotice::of(this).showError(QStringLiteral("تعذر حفظ المسودة. المدخلات ما زالت مفتوحة"));
        co_return false;
    }
    TopBarNotice::of(this).showSuccess(QStringLiteral("تم حفظ مسودة المخزون؛ ستظهر عند فتح الإضافة مجددًا"));
    co_return true;
}

// Brings the stored draft in line after a recorded operation. Otherwise reopening the sheet could
// bring back a cart that has already become an invoice. It does not test m_busy as saveDraft()
// does, because some callers are still busy at this point.
QCoro::Task<void> InventoryAddSheet::updateDraftAfterCommit() {
    try {
        if (!m_draftStore) m_draftStore = InventoryAddDraftStore::open(m_dependencies.drafts, m_options.scopeId);
        if (hasInputs())
            m_draftStore->write(draftSnapshot());
        else
            m_draftStore->clear();
        markDraftSaved();
    } catch (const std::exception&) {
        // A storage failure is caught here and told apart from the operation, which has succeeded;
        // if it escaped, the caller would report the operation itself as failed.
        TopBarNotice::of(this).showError(QStringLiteral("تم تنفيذ العملية، لكن تعذر تحديث المسودة المحلية"));
    }
    co_return;
}

// Loads the stored draft, if there is one, and then opens the form. There is nothing to await
// inside, so it runs to its end within the constructor's call.
QCoro::Task<void> InventoryAddSheet::restoreDraft() {
    QPointer<InventoryAddSheet> self(this);
    try {
        InventoryAddDraftStore store = InventoryAddDraftStore::open(m_dependencies.drafts, m_options.scopeId);
        const std::optional<QVariantMap> draft = store.read();
        // Kept after a successful read; if opening or reading throws, a later save opens the store
        // anew.
        m_draftStore = store;
        if (draft) applyDraft(*draft);
        // Taken after the draft has been applied, so that restored inputs do not count as unsaved
        // changes.
        markDraftSaved();
    } catch (const std::exception&) {
        if (self) TopBarNotice::of(this).showError(QStringLiteral("تعذر استعادة مسودة المخزون"));
    }
    if (!self) co_return;
    // Done after a failed restore too: the user gets the form and can work on.
    m_draftReady = true;
    m_loading->hide();
    m_form->show();
    refresh();
    co_return;
}

// Sets fields and members from a stored draft without redrawing the whole; restoreDraft()
// refreshes afterwards. A value of the wrong kind throws StateError where a check is made, and
// what was set before it stays set.
void InventoryAddSheet::applyDraft(const QVariantMap& draft) {
    const QVariant fieldsValue = draft.value(QStringLiteral("fields"));
    if (fieldsValue.isValid() && !fieldsValue.isNull()) {
        if (fieldsValue.typeId() != QMetaType::QVariantMap)
            throw StateError(QStringLiteral("Inventory draft: bad fields"));
        const QVariantMap fields = fieldsValue.toMap();
        // Keys that are missing or hold something other than text leave their field as it is.
        for (const auto& [key, edit] : m_fields.keyed())
            if (fields.value(key).typeId() == QMetaType::QString) edit->setText(fields.value(key).toString());
    }
    const std::optional<int> tab = integerIn(draft, QStringLiteral("tab"));
    // A missing tab falls back to the one the sheet was opened with, and one out of range is
    // pulled in: 7 becomes 2.
    m_tabs->setCurrentIndex(std::clamp(tab.value_or(m_options.initialTab), 0, 2));
    m_goodsAction = std::clamp(integerIn(draft, QStringLiteral("goodsAction")).value_or(0), 0, 1);
    for (const bool machines : {false, true}) {
        InventoryResourcePane& state = pane(machines);
        const QString prefix = machines ? QStringLiteral("machine") : QStringLiteral("wallet");
        // Clamped to 0 or 1, because refresh() uses the action as an index into two segments.
        state.action = std::clamp(integerIn(draft, prefix + QStringLiteral("Action")).value_or(0), 0, 1);
        state.selectedId = textIn(draft, prefix + QStringLiteral("Id"));
        state.selectedName = textIn(draft, prefix + QStringLiteral("Name"));
        // A missing or unknown pay type becomes cash.
        state.payType = draft.value(prefix + QStringLiteral("PayType")).toString() == kCredit ? kCredit : kCash;
    }
    m_selectedCategory = textIn(draft, QStringLiteral("category"));
    const QVariant product = draft.value(QStringLiteral("selectedProduct"));
    if (product.typeId() == QMetaType::QVariantMap) m_selectedProduct = ProductModel::fromMap(product.toMap());
    const QVariant cart = draft.value(QStringLiteral("cart"));
    if (cart.isValid() && !cart.isNull()) {
        // A cart that is not a list is refused as a whole, while an entry in it that is not a map
        // is skipped. Lines are appended, so the cart is expected to be empty at this point.
        if (cart.typeId() != QMetaType::QVariantList) throw StateError(QStringLiteral("Inventory draft: bad cart"));
        for (const QVariant& line : cart.toList())
            if (line.typeId() == QMetaType::QVariantMap) m_cart << PurchaseCartItem::fromDraft(line.toMap());
    }
    const QVariant review = draft.value(QStringLiteral("review"));
    if (review.typeId() == QMetaType::QVariantMap) m_reviewDraft = review.toMap();
}

// Both boxes are null in a preview.
void InventoryAddSheet::showCategoryToBoxes() {
    if (m_catalogueBox) m_catalogueBox->setCategory(m_selectedCategory);
    if (m_classificationBox) m_classificationBox->setCategory(m_selectedCategory);
}

// Fills the form from a catalogue product and remembers the product, so that addToCart() can link
// the new line to it.
void InventoryAddSheet::chooseCatalogProduct(const ProductModel& product) {
    m_selectedProduct = product;
    m_filling = true; // one change: the category list does not clear what is written here
    m_fields.productName->setText(product.name);
    m_fields.barcode->setText(product.barcode.value_or(QString()));
    m_fields.buy->setText(fmtNum(product.priceBuy));
    m_fields.sell->setText(fmtNum(product.priceSell));
    // Without a wholesale price of its own, the product's retail price is offered instead.
    m_fields.wholesale->setText(fmtNum(product.priceWholesale.value_or(product.priceSell)));
    // A product without a category keeps the one already chosen. The box itself is set by the
    // refresh at the end.
    if (const QString category = product.categoryName.trimmed(); !category.isEmpty()) m_selectedCategory = category;
    m_fields.classification->setText(product.classificationName.value_or(QString()).trimmed());
    m_fields.group->setText(product.groupName.value_or(QString()).trimmed());
    m_filling = false;
    refresh();
}

// Creates a wallet or machine from its name field. A failure ends the busy state with the error
// text and leaves the name in place for another try.
QCoro::Task<void> InventoryAddSheet::addResource(bool machines) {
    const QString name = (machines ? m_fields.machineName : m_fields.walletName)->text().trimmed();
    if (name.isEmpty()) co_return;
    QPointer<InventoryAddSheet> self(this);
    // Fetched before the write and held weakly: it is needed afterwards even if this sheet is gone
    // by then, when it could no longer be looked up from it.
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    m_busy = true;
    refresh();
    try {
        if (machines)
            co_await m_dependencies.machines->add(name);
        else
            co_await m_dependencies.wallets->add(name);
        const QVariantMap data{{QStringLiteral("name"), name}};
        if (events)
            events->emitEvent(machines ? GuidedTaskEventType::machineCreated : GuidedTaskEventType::walletCreated,
                              data);
        // Below this point members are used, so the sheet must still exist. The event above is
        // sent either way, because the record has been made.
        if (!self) co_return;
        (machines ? m_fields.machineName : m_fields.walletName)->clear();
        // The name is cleared before this, so the updated draft no longer holds it. The update is
        // awaited, hence the second look at self.
        co_await updateDraftAfterCommit();
        if (!self) co_return;
        endBusyWith(QStringLiteral("تم الإضافة بنجاح ✅"));
    } catch (const std::exception& error) {
        if (!self) co_return;
        endBusyWith(QStringLiteral("خطأ: ") + errorText(error));
    }
}

// Charges the chosen wallet or machine. A missing choice or amount ends quietly, while a credit
// charge without a person gives a message.
QCoro::Task<void> InventoryAddSheet::chargeResource(bool machines) {
    // Copied, because the pane's choice can change while the write is awaited.
    const std::optional<QString> id = pane(machines).selectedId;
    const std::optional<QString> name = pane(machines).selectedName;
    const double amount = parseNum(machines ? m_fields.machineAmount : m_fields.walletAmount);
    // Unreadable text was read as 0, so it stops here together with zero, negative and non-finite
    // amounts.
    if (!id || !name || !std::isfinite(amount) || amount <= 0) co_return;
    // A choice no longer listed (removed, or from an older draft) counts as none.
    const bool listed = machines ? std::any_of(m_machines.begin(), m_machines.end(),
                                               [&](const POSMachineModel& m) { return m.documentId == *id; })
                                 : std::any_of(m_wallets.begin(), m_wallets.end(),
                                               [&](const WalletModel& w) { return w.documentId == *id; });
    if (!listed) co_return;
    QPointer<InventoryAddSheet> self(this);
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    m_busy = true;
    refresh();
    try {
        const QString person = (machines ? m_fields.machinePerson : m_fields.walletPerson)->text().trimmed();
        const QString payType = pane(machines).payType;
        // Thrown inside the try so that the catch below shows the text and clears the busy state,
        // just as for a failed write.
        if (payType == kCredit && person.isEmpty()) throw BusinessError(QStringLiteral("اكتب اسم المندوب / العميل"));
        ResourceChargeRequest request;
        request.resourceId = *id;
        request.resourceName = *name;
        request.amount = amount;
        request.payType = payType;
        request.personName = person;
        if (machines)
            co_await m_dependencies.machines->charge(request);
        else
            co_await m_dependencies.wallets->charge(request);
        const QVariantMap data{
            {QStringLiteral("id"), *id}, {QStringLiteral("name"), *name}, {QStringLiteral("amount"), amount}};
        if (events)
            events->emitEvent(machines ? GuidedTaskEventType::machineCharged : GuidedTaskEventType::walletCharged,
                              data);
        if (!self) co_return;
        (machines ? m_fields.machineAmount : m_fields.walletAmount)->clear();
        (machines ? m_fields.machinePerson : m_fields.walletPerson)->clear();
        co_await updateDraftAfterCommit();
        if (!self) co_return;
        endBusyWith(QStringLiteral("تمت العملية ✅"));
    } catch (const std::exception& error) {
        if (!self) co_return;
        endBusyWith(QStringLiteral("خطأ: ") + errorText(error));
    }
}

// Creates a category from its name field. The steps follow addResource(): the event goes out
// before self is checked, and the field is cleared before the draft is updated.
QCoro::Task<void> InventoryAddSheet::addCategory() {
    const QString name = m_fields.category->text().trimmed();
    if (name.isEmpty()) co_return;
    QPointer<InventoryAddSheet> self(this);
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    m_busy = true;
    refresh();
    // The id is made here, before the write, and goes into both the model and the call, so the two
    // agree.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Named: GCC destroys a temporary of an awaited call twice when the call throws.
    const CategoryModel category{id, name};
    try {
        co_await m_dependencies.categories->upsertCategory(category, id, m_options.scopeId);
        if (events) events->emitEvent(GuidedTaskEventType::categoryCreated, {{QStringLiteral("name"), name}});
        if (!self) co_return;
        m_fields.category->clear();
        co_await updateDraftAfterCommit();
        if (!self) co_return;
        endBusyWith(QStringLiteral("تم إضافة القسم ✅"));
    } catch (const std::exception& error) {
        if (!self) co_return;
        endBusyWith(QStringLiteral("خطأ: ") + errorText(error));
    }
}

// Turns the form into a cart line. Nothing is recorded yet: the line lives in m_cart and the draft
// until the invoice is confirmed. Without a category, a name or a positive finite quantity it ends
// quietly.
QCoro::Task<void> InventoryAddSheet::addToCart() {
    const std::optional<QString> classification = cleanOptionalText(m_fields.classification->text());
    // A group is taken only together with a classification, the same rule refresh() applies to the
    // field.
    const std::optional<QString> group = classification ? cleanOptionalText(m_fields.group->text()) : std::nullopt;
    const QString name = m_fields.productName->text().trimmed();
    const double quantity = parseNum(m_fields.quantity);
    const QString wholesaleText = m_fields.wholesale->text().trimmed();
    std::optional<double> wholesale;
    // With wholesale prices on, a blank field means no wholesale price and "0" is accepted, while
    // "abc" or "-1" is refused with a message before anything is added.
    if (m_wholesalePricing) {
        bool ok = false;
        const double value = wholesaleText.toDouble(&ok);
        if (!wholesaleText.isEmpty() && ok) wholesale = value;
        if (!wholesaleText.isEmpty() && (!wholesale || !std::isfinite(*wholesale) || *wholesale < 0)) {
            TopBarNotice::of(this).showError(QStringLiteral("أدخل سعر جملة صحيحًا لا يقل عن صفر"));
            co_return;
        }
    } else if (m_selectedProduct) {
        // With wholesale prices off the field is hidden, so its text is not used; the picked
        // product's own price is carried along unchanged.
        wholesale = m_selectedProduct->priceWholesale;
    }
    QString barcode = m_fields.barcode->text().trimmed();
    // A quantity that is not a finite number adds nothing.
    if (!m_selectedCategory || m_selectedCategory->isEmpty() || name.isEmpty() || !std::isfinite(quantity) ||
        quantity <= 0)
        co_return;
    PurchaseCartItem line;
    line.name = name;
    line.categoryName = *m_selectedCategory;
    line.classificationName = classification;
    line.groupName = group;
    line.count = quantity;
    line.priceBuy = parseNum(m_fields.buy);
    line.priceSell = parseNum(m_fields.sell);
    line.priceWholesale = wholesale;
    // Ties the line to the catalogue product it was filled from. A product typed by hand has no
    // such link.
    if (m_selectedProduct) {
        line.existingProductId = m_selectedProduct->documentId;
        line.existingMainCount = m_selectedProduct->count;
    }
    // Labels come in whole numbers, so a part counts as one: a quantity of 2.5 gives 3 labels, and
    // 0.2 gives 1. The review can change the number.
    line.printCount = static_cast<int>(std::ceil(quantity));
    // A line without a code is given a free one. The codes already in the cart are passed along,
    // trimmed and in lower case, because those lines are not recorded yet and the products cannot
    // know of them.
    if (barcode.isEmpty()) {
        QPointer<InventoryAddSheet> self(this);
        QSet<QString> cartCodes;
        for (const PurchaseCartItem& item : m_cart) cartCodes.insert(item.barcode.trimmed().toLower());
        try {
            barcode = co_await m_dependencies.products->freePurchaseBarcode(cartCodes);
        } catch (const std::exception& error) {
            if (self) showMessage(QStringLiteral("خطأ: ") + errorText(error));
            co_return;
        }
        // The sheet may have closed while the code was fetched, and m_cart with it.
        if (!self) co_return;
    }
    line.barcode = barcode;
    m_cart << line;
    // Category, classification and group stay, which saves typing when several products of one
    // kind follow each other.
    for (QLineEdit* cleared : {m_fields.productName, m_fields.barcode, m_fields.buy, m_fields.sell, m_fields.wholesale})
        cleared->clear();
    m_fields.quantity->setText(QStringLiteral("1"));
    // Forgotten so that the next line is not linked to the same product.
    m_selectedProduct.reset();
    refresh();
}

// Shows the review on top of this sheet and waits for it to close. The invoice is recorded when
// the review was confirmed; any other way of closing leaves the cart as it was.
QCoro::Task<void> InventoryAddSheet::openPurchaseReviewAndCommit() {
    if (helpBlocked() || m_cart.isEmpty()) co_return;
    QPointer<InventoryAddSheet> self(this);
    double total = 0;
    for (const PurchaseCartItem& line : m_cart) total += line.total();
    // The review works on copies of the cart and of the saved review, so nothing changes here
    // until it hands back a result.
    PurchaseReviewSheet::Input input{m_fields.supplier->text(), total, m_cart, m_reviewDraft, false,
                                     m_dependencies.customers};
    // Shared between the handler that fills it and this coroutine that reads it after the wait. It
    // stays empty when the review is dismissed.
    auto result = std::make_shared<std::optional<PurchaseReviewResult>>();
    TavlemSheetOptions options;
    options.maxWidth = 640;
    options.enableDrag = false;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [self, input,
                                                                 result](TavlemBottomSheet* sheet) -> QWidget* {
        auto* review = new PurchaseReviewSheet(input, sheet);
        UnsavedChangesGuard::Options guardOptions;
        // Compared with the state right after the review was built, so restored values alone raise
        // no question.
        guardOptions.hasChanges = [review] {
            return InventoryAddDraftStore::encode(review->snapshot()) != review->initialDraft();
        };
        // The review has no store of its own: its snapshot goes into this sheet's member, and
        // saving this sheet's draft stores it together with the cart.
        guardOptions.onSave = [self, review]() -> QCoro::Task<bool> {
            if (!self || !review) co_return false;
            self->m_reviewDraft = review->snapshot();
            co_return co_await self->saveDraft();
        };
        guardOptions.saveLabel = QStringLiteral("حفظ المسودة");
        guardOptions.message =
            QStringLiteral("هل تود حفظ بيانات المورد والدفع وأعداد الملصقات كمسودة؟ لا تُسجل الفاتورة إلا بزر التأكيد.");
        auto* guard = guarded(framedReview(review, input), guardOptions, sheet);
        QObject::connect(sheet, &TavlemBottomSheet::finished, sheet, [result](const QVariant& value) {
            if (!value.canConvert<QVariantMap>()) return;
            const QVariantMap map = value.toMap();
            // The supplier key marks the map sent by confirm(); a sheet that finishes with
            // anything else counts as not confirmed.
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
    co_await showTavlemModalBottomSheet(this, builder, options);
    // An empty result means there was no confirmation, and a null self that there is no cart left
    // to record.
    if (!self || !*result) co_return;
    co_await commitPurchase(**result);
}

// Records the reviewed cart as one invoice, then clears it, closes the sheet and prints the
// labels. The order matters: printing comes last, so a printer problem cannot hold up or undo the
// purchase.
QCoro::Task<void> InventoryAddSheet::commitPurchase(PurchaseReviewResult review) {
    QPointer<InventoryAddSheet> self(this);
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    // The counts are matched to the cart by position; a line for which the review gives none keeps
    // its own.
    for (int i = 0; i < m_cart.size(); ++i) m_cart[i].printCount = review.printCounts.value(i, m_cart[i].printCount);
    // Gathered now, because the cart is cleared before printing starts. Lines with a blank code or
    // a count of zero get no label.
    QList<BarcodePrintItem> labels;
    for (const PurchaseCartItem& line : m_cart)
        if (!line.barcode.trimmed().isEmpty() && line.printCount > 0)
            labels << BarcodePrintItem{line.name, line.barcode, line.priceSell, line.printCount};
    m_busy = true;
    refresh();
    PurchaseRequest request;
    request.supplierName = review.supplier;
    // The total is added up from the same lines the review was opened with, the sum that its paid
    // and remaining amounts were checked against.
    for (const PurchaseCartItem& line : m_cart) {
        request.lines << line.purchaseLine(m_options.scopeId);
        request.totalAmount += line.total();
    }
    request.paidAmount = review.paid;
    request.debtAmount = review.debt;
    // The products, their raised counts and the invoice: one local transaction.
    request.writesProducts = true;
    const double total = request.totalAmount;
    try {
        // A failure ends here with the cart still in place, so the user can open the review again;
        // no event is sent and no label is printed.
        co_await m_dependencies.purchases->createPurchaseInvoice(request);
    } catch (const std::exception& error) {
        if (!self) co_return;
        endBusyWith(QStringLiteral("خطأ: ") + errorText(error));
        co_return;
    }
    // Sent whether or not the sheet is still open, since the invoice is recorded.
    if (events)
        events->emitEvent(GuidedTaskEventType::purchaseSaved, {{QStringLiteral("total"), total},
                                                               {QStringLiteral("paid"), review.paid},
                                                               {QStringLiteral("debt"), review.debt}});
    if (self) {
        // Cart, supplier and review are emptied before the draft is updated, so that the recorded
        // purchase does not return with the next opening.
        m_cart.clear();
        m_fields.supplier->clear();
        m_reviewDraft.reset();
        m_busy = false;
        refresh();
        co_await updateDraftAfterCommit();
    }
    // Checked once more, because the sheet may have gone during the wait above.
    if (self) {
        showMessage(QStringLiteral("تم حفظ فاتورة الشراء ✅"));
        if (m_sheet) m_sheet->finish();
    }
    if (!labels.isEmpty()) {
        try {
            co_await BarcodePrintService::printBarcodes(labels);
        } catch (const std::exception& error) {
            TopBarNotice::of(self).showError(QStringLiteral("تعذرت الطباعة: ") + errorText(error));
        }
    }
}

// Gives a text that stands for the cart's lines and their order. A saved review carries it, so
// that its amounts are restored only onto the same cart. It is static because the help preview
// needs it before a review exists.
QString PurchaseReviewSheet::cartSignature(const QList<PurchaseCartItem>& lines) {
    QVariantList list;
    for (const PurchaseCartItem& line : lines) list << line.toDraft();
    return InventoryAddDraftStore::encode({{QStringLiteral("lines"), list}});
}

// Builds the review from its input, restores a saved one over it, and connects the amount rules
// last. One label count is kept for each cart line, including lines without a barcode, so
// positions match the cart.
PurchaseReviewSheet::PurchaseReviewSheet(Input input, TavlemBottomSheet* sheet)
    : QWidget(sheet), m_input(std::move(input)), m_sheet(sheet) {
    setObjectName(QStringLiteral("purchase-review"));
    setLayoutDirection(Qt::RightToLeft);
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
    // A preview offers no supplier suggestions.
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
    auto* total = new QLabel(QStringLiteral("الإجمالي: ") + Money::text(m_input.total) + QStringLiteral(" ج.م"), this);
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
            connect(count, &QLineEdit::textChanged, this, [this, i](const QString& text) {
                if (m_input.educationalPreview) return;
                bool ok = false;
                const qlonglong value = text.trimmed().toLongLong(&ok);
                // Blank or unreadable text, "2.5" included, counts as 0 and a negative number
                // becomes 0, while 5000000 is cut to 1000000. Reading as a 64-bit number first
                // lets the limit apply before the value is narrowed to int.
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

    // A saved review comes back in two parts: the supplier in any case, the rest only if the cart
    // is still the one it was made for.
    if (m_input.savedReview) {
        const QVariantMap& saved = *m_input.savedReview;
        if (saved.contains(QStringLiteral("supplier")))
            m_supplier->setText(saved.value(QStringLiteral("supplier")).toString());
        // Amounts, tab and label counts depend on the cart's lines and total; for a changed cart
        // they would no longer fit, so the defaults stay.
        if (saved.value(QStringLiteral("cartSignature")).toString() == cartSignature(m_input.lines)) {
            if (saved.contains(QStringLiteral("paid"))) m_paid->setText(saved.value(QStringLiteral("paid")).toString());
            if (saved.contains(QStringLiteral("debt"))) m_debt->setText(saved.value(QStringLiteral("debt")).toString());
            m_tabs->setCurrentIndex(saved.value(QStringLiteral("tab")).toInt() == 1 ? 1 : 0);
            const QVariantList counts = saved.value(QStringLiteral("printCounts")).toList();
            // Stops at the shorter of the two lists.
            for (int i = 0; i < counts.size() && i < m_printCounts.size(); ++i) m_printCounts[i] = counts.at(i).toInt();
            // The fields exist for printable lines alone, so the k-th field shows the count at the
            // k-th printable position. Outside a preview, a changed text also passes through the
            // limits in the field's own handler.
            for (int k = 0; k < printable.size(); ++k)
                m_labelFields[k]->setText(QString::number(m_printCounts.at(printable.at(k))));
        }
    }
    m_amounts->setVisible(m_tabs->currentIndex() == 1);
    // The starting point for the test of unsaved changes, taken after restoring so that a reopened
    // review counts as unchanged.
    m_initialDraft = InventoryAddDraftStore::encode(snapshot());
    // Restored values trigger nothing: the rules listen from here on.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { m_amounts->setVisible(index == 1); });
    connect(m_paid, &QLineEdit::textChanged, this, [this] { syncFrom(m_paid, m_debt); });
    connect(m_debt, &QLineEdit::textChanged, this, [this] { syncFrom(m_debt, m_paid); });
}

// Keeps paid and remaining adding up to the total while one of them is typed. With a total of 400,
// typing 150 in one puts 250 in the other. Blank or negative text counts as 0 and gives 400, and
// 500 is held to 400 and gives 0.
void PurchaseReviewSheet::syncFrom(QLineEdit* changed, QLineEdit* other) {
    // Setting the other field emits its own change, which calls this again with the roles swapped;
    // m_syncing stops that call, so the text being typed is not rewritten.
    if (m_tabs->currentIndex() != 1 || m_syncing) return;
    bool ok = false;
    const double typed = changed->text().trimmed().toDouble(&ok);
    const double value = std::clamp(ok && std::isfinite(typed) ? typed : 0.0, 0.0, m_input.total);
    m_syncing = true;
    other->setText(Money::text(std::max(m_input.total - value, 0.0)));
    other->setCursorPosition(static_cast<int>(other->text().size()));
    m_syncing = false;
}

// Keeps the amounts as typed text, so a half-entered number comes back the way it was left. The
// encoded form also serves to detect changes.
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

// Checks the supplier and the amounts and finishes the sheet with the result. It records nothing
// itself; the sheet that opened the review does that after reading the map.
void PurchaseReviewSheet::confirm() {
    if (inventoryHelpBlocked(this, m_input.educationalPreview)) return;
    const QString supplier = m_supplier->text().trimmed();
    if (supplier.isEmpty()) {
        TopBarNotice::of(this).showError(QStringLiteral("اكتب اسم المورد"));
        return;
    }
    // In the full-payment tab these values hold, whatever the hidden amount fields contain.
    double paid = m_input.total;
    double debt = 0;
    if (m_tabs->currentIndex() == 1) {
        paid = parseNum(m_paid);
        debt = parseNum(m_debt);
    }
    // The typed amounts are tested as they stand, since syncFrom() corrects the other field and
    // not the typed one. With a total of 400, 300 and 100 leave a difference of 0 and pass.
    const bool accepted = std::isfinite(paid) && std::isfinite(debt) && paid >= 0 && debt >= 0 &&
                          Money::isSettled(paid + debt - m_input.total);
    if (!accepted) {
        TopBarNotice::of(this).showError(
            QStringLiteral("المدفوع + المتبقي يجب أن يساوي الإجمالي (%1)").arg(Money::text(m_input.total)));
        return;
    }
    QVariantList counts;
    for (int count : m_printCounts) counts << count;
    // The keys are read by the handler in openPurchaseReviewAndCommit(). Amounts are held between
    // 0 and the total, which trims an excess small enough to have passed the check above.
    if (m_sheet)
        m_sheet->finish(QVariantMap{{QStringLiteral("supplier"), supplier},
                                    {QStringLiteral("paid"), std::clamp(paid, 0.0, m_input.total)},
                                    {QStringLiteral("debt"), std::clamp(debt, 0.0, m_input.total)},
                                    {QStringLiteral("printCounts"), counts}});
}

// Opens the add sheet inside its help body and its unsaved-changes guard, and returns when it has
// closed. The parameters used later are taken by value, since the coroutine outlives the call that
// started it.
QCoro::Task<void> showInventoryAddBottomSheet(QWidget* context, InventoryDependencies dependencies, int tab,
                                              QString scopeId, InventoryAddHelp help) {
    TavlemSheetOptions options;
    options.maxWidth = 640;
    options.enableDrag = false;
    options.isDismissible = !help.educationalPreview;
    options.heightFactor = 0.9;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [dependencies, tab, scopeId,
                                                                 help](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new InventoryAddSheet(dependencies,
                                              {tab, scopeId, help.educationalPreview, help.initialHelpSection}, sheet);
        // The functions given to the tour and the guard hold the sheet weakly, because they may be
        // asked after it is gone; they then allow the action and report no changes.
        QPointer<InventoryAddSheet> shown(content);
        auto* body =
            new SheetHelpBody(inventoryAddHelpSteps(), content,
                              {.controllerTitle = QStringLiteral("دليل المخزون"),
                               .frameTitle = QStringLiteral("إضافة المخزون"),
                               .launcher = showInventoryHelpPreview,
                               .educationalPreview = help.educationalPreview,
                               .onExitAllHelp = help.onExitAllHelp,
                               .parentTitle = help.parentTitle,
                               .canStart = true,
                               .onController = [content](PageHelpController* tour) { content->followTour(tour); },
                               .onDispose = {},
                               .includeMissingTargets = true});
        // No tour while a write runs.
        body->controller()->canStart = [shown] { return !shown || !shown->isBusy(); };
        UnsavedChangesGuard::Options guardOptions;
        guardOptions.enabled = !help.educationalPreview;
        guardOptions.hasChanges = [shown] { return shown && shown->hasUnsavedInputs(); };
        // Closing waits for a running write, so that its outcome can still be shown and the draft
        // updated.
        guardOptions.canClose = [shown] { return !shown || !shown->isBusy(); };
        guardOptions.onSave = [shown]() -> QCoro::Task<bool> {
            if (!shown) co_return false;
            co_return co_await shown->saveDraft();
        };
        guardOptions.returnSaveResult = true;
        guardOptions.saveLabel = QStringLiteral("حفظ المسودة");
        guardOptions.message = QStringLiteral(
            "لديك مدخلات غير محفوظة. هل تود حفظها كمسودة للعودة إليها لاحقًا؟ لا تُسجل فاتورة الشراء إلا بعد تأكيدها.");
        return guarded(body, guardOptions, sheet);
    };
    co_await showTavlemModalBottomSheet(context, builder, options);
}

// Shows the review filled with one example product, for the help tour. Nothing is recorded here:
// the result of the sheet is not read.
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
    // The same list goes into the signature and into the input. The review restores the amounts,
    // the partial tab and the label count only if the two match, so they must not differ.
    const QList<PurchaseCartItem> lines{line};
    // A partial payment, so that the tour reaches the paid and remaining amounts.
    const QVariantMap review{{QStringLiteral("supplier"), QStringLiteral("مورد تجريبي")},
                             {QStringLiteral("paid"), QStringLiteral("300.00")},
                             {QStringLiteral("debt"), QStringLiteral("100.00")},
                             {QStringLiteral("tab"), 1},
                             {QStringLiteral("printCounts"), QVariantList{4}},
                             {QStringLiteral("cartSignature"), PurchaseReviewSheet::cartSignature(lines)}};
    const PurchaseReviewSheet::Input input{
        QStringLiteral("مورد تجريبي"), line.total(),          lines, review, true, std::make_shared<ExampleCustomers>(),
        std::move(onExitAllHelp),      std::move(parentTitle)};
    TavlemSheetOptions options;
    options.maxWidth = 640;
    options.enableDrag = false;
    options.isDismissible = false;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [input](TavlemBottomSheet* sheet) -> QWidget* {
        // There is no unsaved-changes guard around the preview, since there is nothing to keep.
        return framedReview(new PurchaseReviewSheet(input, sheet), input);
    };
    co_await showTavlemModalBottomSheet(context, builder, options);
}
