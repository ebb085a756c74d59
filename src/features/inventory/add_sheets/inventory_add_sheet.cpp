/*
 * Assembles the add sheet from three pages under one tab bar and opens it inside a help body and a
 * close guard. The pages share one AddSheetFrame, which locks their buttons during a write and
 * reaches the draft through three callbacks set here: draftSnapshot collects the state, hasInputs
 * says whether it is worth keeping, and applyDraft puts it back. A help tour drives the same tabs
 * and page actions, so onTourChanged saves the user's choices when it starts and restores them at
 * its end. Changes made through setAction become visible with the frame's next update.
 */
#include "features/inventory/add_sheets/inventory_add_sheet.h"

#include "errors/tavlem_error.h"
#include "features/inventory/add_sheets/add_sheet_frame.h"
#include "features/inventory/add_sheets/goods_add_sheet.h"
#include "features/inventory/add_sheets/purchase_sheet.h"
#include "features/inventory/add_sheets/resource_add_sheet.h"
#include "features/inventory/inventory_help.h"
#include "features/inventory/inventory_help_previews.h"
#include "ui/help/help_target_marks.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <utility>

// These names are stored in the draft, so renaming one makes applyDraft skip the text saved under
// the old name. hasInputs also singles out "quantity" by its name.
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

// m_options is declared before m_frame and so is filled first. The frame's settings are read from
// the member because the options argument has already been moved from.
InventoryAddSheet::InventoryAddSheet(InventoryDependencies dependencies, Options options, TavlemBottomSheet* sheet)
    : QWidget(sheet), m_options(std::move(options)),
      m_frame(new AddSheetFrame({m_options.scopeId, m_options.educationalPreview, dependencies.drafts}, this, sheet)) {
    setObjectName(QStringLiteral("inventory-add-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 12);
    auto* header = new QHBoxLayout();
    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("add-close"));
    close->setToolTip(QStringLiteral("إغلاق"));
    close->setAccessibleName(QStringLiteral("إغلاق"));
    connect(close, &QPushButton::clicked, m_frame, &AddSheetFrame::dismissSheet);
    // The help frame around the sheet shows its title.
    header->addWidget(close);
    header->addStretch(1);
    column->addLayout(header);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("add-tabs"));
    // The labels, the help targets and the pages added below must keep the order of the Tab enum,
    // because a tab's index is passed straight to the stack and also stored in the draft.
    for (const QString& label : {QStringLiteral("محافظ"), QStringLiteral("ماكينات"), QStringLiteral("بضاعة")})
        m_tabs->addTab(label);
    m_tabs->setExpanding(true);
    PageHelpTarget::attach(m_tabs, QStringLiteral("add.tabs"));
    TabHelpTargets::attach(m_tabs, {QStringLiteral("coach.add.tab.wallet"), QStringLiteral("coach.add.tab.machine"),
                                    QStringLiteral("coach.add.tab.goods")});
    column->addWidget(m_tabs);
    m_wallets = new ResourceAddSheet(ResourceAddSheet::Kind::Wallets, dependencies, m_frame);
    m_machines = new ResourceAddSheet(ResourceAddSheet::Kind::Machines, dependencies, m_frame);
    m_goods = new GoodsAddSheet(dependencies, m_frame);
    m_purchase = m_goods->purchase();
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_wallets);
    m_pages->addWidget(m_machines);
    m_pages->addWidget(m_goods);
    column->addWidget(m_pages, 1);
    const PurchaseSheet::Fields& bought = m_purchase->fields();
    // The values are matched by position and all have the same type, so two swapped lines would
    // still compile and save texts under the wrong keys. Keep the order of InventoryAddFields.
    m_fields = {m_wallets->nameField(),
                m_wallets->amountField(),
                m_wallets->personField(),
                m_machines->nameField(),
                m_machines->amountField(),
                m_machines->personField(),
                m_goods->categoryField(),
                bought.classification,
                bought.group,
                bought.supplier,
                bought.productName,
                bought.barcode,
                bought.quantity,
                bought.buy,
                bought.sell,
                bought.wholesale};
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    m_tabs->setCurrentIndex(std::clamp(m_options.initialTab, 0, 2));
    // The tab bar already stands on 0 after its first tab was added, so choosing 0 emits no
    // currentChanged; setting the page directly does not depend on the signal.
    m_pages->setCurrentIndex(m_tabs->currentIndex());
    // Must come before restoreDraft, which calls apply and snapshot.
    m_frame->setDraft({.snapshot = [this] { return draftSnapshot(); },
                       .hasInputs = [this] { return hasInputs(); },
                       .apply = [this](const QVariantMap& draft) { applyDraft(draft); }});
    // Runs after the initial tab is set, so a tab stored in the draft wins over it. A preview does
    // not load the user's draft.
    if (!m_options.educationalPreview) m_frame->restoreDraft();
    // The goods page shows its choice only on changed, so this first update is what hides the part
    // that is not chosen.
    m_frame->update();
}

const QList<PurchaseCartItem>& InventoryAddSheet::cart() const { return m_purchase->cart(); }
bool InventoryAddSheet::isBusy() const { return m_frame->isBusy(); }
bool InventoryAddSheet::isDraftReady() const { return m_frame->isDraftReady(); }
QComboBox* InventoryAddSheet::categoryBox() const { return m_purchase->categoryBox(); }
InventoryProductCatalogSuggestionBox* InventoryAddSheet::catalogueBox() const { return m_purchase->catalogueBox(); }
InventoryClassificationSuggestionBox* InventoryAddSheet::classificationBox() const {
    return m_purchase->classificationBox();
}
QComboBox* InventoryAddSheet::walletBox() const { return m_wallets->selectBox(); }
QComboBox* InventoryAddSheet::machineBox() const { return m_machines->selectBox(); }

void InventoryAddSheet::followTour(PageHelpController* tour) {
    // The sheet is the context object, so the connection ends with it. The handler holds the tour
    // weakly and does not keep it alive.
    connect(tour, &PageHelpController::changed, this, [this, tour = QPointer<PageHelpController>(tour)] {
        if (tour) onTourChanged(tour);
    });
}

// Runs at each change of the tour, and m_beforeTour tells the cases apart. Unset with an active
// tour means a start: the choices are saved and the tour may jump to the requested task. Set with
// an active tour means a further step, whose task is shown. Set with an inactive tour means the
// end, and the choices are put back.
void InventoryAddSheet::onTourChanged(PageHelpController* tour) {
    if (!tour->active()) {
        if (!m_beforeTour) return;
        const Choices before = *m_beforeTour;
        // Cleared so that further changes of an inactive tour return at the check above and leave
        // alone what the user chooses afterwards.
        m_beforeTour.reset();
        m_frame->setTouring(false);
        m_tabs->setCurrentIndex(before.tab);
        m_goods->setAction(before.goodsAction);
        m_wallets->setAction(before.walletAction);
        m_machines->setAction(before.machineAction);
        m_frame->update();
        return;
    }
    if (!m_beforeTour) {
        m_beforeTour = Choices{m_tabs->currentIndex(), m_goods->action(), m_wallets->action(), m_machines->action()};
        m_frame->setTouring(true);
        // A preview opened for one task starts the tour at its first step.
        const std::optional<QString> task = inventoryHelpSectionTitle(std::exchange(m_options.initialHelpSection, {}));
        const QList<PageHelpStep>& steps = tour->availableSteps();
        for (int i = 0; task && i < steps.size(); ++i)
            if (steps.at(i).section == *task) {
                // If the section starts at step 3 and the tour stands on 0, goTo(3) leads to a
                // nested run that shows the task, and this one returns. If the tour is already on
                // that step, the loop ends and the code below shows it. Later steps of the same
                // section are not considered.
                if (i != tour->index()) return tour->goTo(i); // comes back here with that step
                break;
            }
    }
    // A section without a key leaves the tab and the actions as they are.
    if (const std::optional<QString> key = inventoryHelpSectionKey(tour->currentStep().section)) showTask(*key);
    m_frame->update();
}

// "walletCharge" leads to the wallets tab with Charge, "machine" to the machines tab with Add, and
// "purchase" to the goods tab with Purchase. Any other key that does not start with "machine"
// falls to the wallets tab, so a new kind of task needs its own branch. The caller has to run the
// frame's update afterwards.
void InventoryAddSheet::showTask(const QString& key) {
    const bool charging = key.endsWith(QLatin1String("Charge"));
    if (key == u"category" || key == u"purchase") {
        m_tabs->setCurrentIndex(Goods);
        m_goods->setAction(key == u"purchase" ? GoodsAddSheet::Purchase : GoodsAddSheet::NewCategory);
    } else {
        const bool machines = key.startsWith(QLatin1String("machine"));
        m_tabs->setCurrentIndex(machines ? Machines : Wallets);
        resources(machines)->setAction(charging ? ResourceAddSheet::Charge : ResourceAddSheet::Add);
    }
}

// The texts go untrimmed into the nested "fields" map, while the pages add their own keys beside
// "tab" on the outer level, where a repeated key would overwrite an earlier one. The frame stores
// this map and also compares its encoding to find unsaved changes, so whatever is added here takes
// part in that comparison.
QVariantMap InventoryAddSheet::draftSnapshot() const {
    QVariantMap fields;
    for (const auto& [key, edit] : m_fields.keyed()) fields.insert(key, edit->text());
    QVariantMap draft{{QStringLiteral("fields"), fields}, {QStringLiteral("tab"), m_tabs->currentIndex()}};
    m_goods->writeDraft(draft);
    m_wallets->writeDraft(draft);
    m_machines->writeDraft(draft);
    m_purchase->writeDraft(draft);
    return draft;
}

// The open tab and the goods page's toggle are not looked at, so a sheet where only these changed
// counts as empty and its draft is cleared instead of written.
bool InventoryAddSheet::hasInputs() const {
    if (m_purchase->hasChoices() || m_wallets->hasChoice() || m_machines->hasChoice()) return true;
    for (const auto& [key, edit] : m_fields.keyed()) {
        const QString text = edit->text().trimmed();
        // A quantity of "1" is treated like an empty one, while "2" counts as input. In the other
        // fields anything but blanks counts.
        if (key == QLatin1String("quantity") ? text != QLatin1String("1") && !text.isEmpty() : !text.isEmpty())
            return true;
    }
    return false;
}

bool InventoryAddSheet::hasUnsavedInputs() const { return m_frame->hasUnsavedInputs(); }

QCoro::Task<bool> InventoryAddSheet::saveDraft() { return m_frame->saveDraft(); }

// restoreDraft calls this inside its try block, so a StateError ends the restore with a notice.
// Whatever was applied before the throw stays in the pages.
void InventoryAddSheet::applyDraft(const QVariantMap& draft) {
    const QVariant fieldsValue = draft.value(QStringLiteral("fields"));
    if (fieldsValue.isValid() && !fieldsValue.isNull()) {
        if (fieldsValue.typeId() != QMetaType::QVariantMap)
            throw StateError(QStringLiteral("Inventory draft: bad fields"));
        const QVariantMap fields = fieldsValue.toMap();
        // A key that is missing or does not hold text leaves its field untouched, so a draft
        // stored without one of the fields still loads.
        for (const auto& [key, edit] : m_fields.keyed())
            if (fields.value(key).typeId() == QMetaType::QString) edit->setText(fields.value(key).toString());
    }
    const std::optional<int> tab = AddSheetParts::integerIn(draft, QStringLiteral("tab"));
    // A stored 9 becomes 2, and a draft without a tab falls back to the one the sheet was opened
    // on. The signal connected in the constructor moves the page along.
    m_tabs->setCurrentIndex(std::clamp(tab.value_or(m_options.initialTab), 0, 2));
    m_goods->applyDraft(draft);
    m_wallets->applyDraft(draft);
    m_machines->applyDraft(draft);
    m_purchase->applyDraft(draft);
}

// The sheet receives nested widgets from the builder: the content sits in a help body, and the
// body in the unsaved-changes guard. Dependencies, scope and help are taken by value, so the
// coroutine owns its copies while it waits for the sheet to close.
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
        // The callbacks below may be asked after the content is destroyed. With this pointer null
        // they report no changes, allow closing and refuse to save.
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
        // Refuses closing during a write, the same rule that dismissSheet applies to the close
        // button.
        guardOptions.canClose = [shown] { return !shown || !shown->isBusy(); };
        guardOptions.onSave = [shown]() -> QCoro::Task<bool> {
            if (!shown) co_return false;
            // saveDraft shows its own notice when the store fails, so only its result is passed
            // on.
            co_return co_await shown->saveDraft();
        };
        guardOptions.returnSaveResult = true;
        guardOptions.saveLabel = QStringLiteral("حفظ المسودة");
        guardOptions.message = QStringLiteral(
            "لديك مدخلات غير محفوظة. هل تود حفظها كمسودة للعودة إليها لاحقًا؟ لا تُسجل فاتورة الشراء إلا بعد تأكيدها.");
        return AddSheetParts::guarded(body, guardOptions, sheet);
    };
    co_await showTavlemModalBottomSheet(context, builder, options);
}
