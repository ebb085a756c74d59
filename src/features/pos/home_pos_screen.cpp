/*
 * Runs the sales page: it finds an item by search, barcode or pickers, asks for the sale details
 * in a sheet, puts the line in the cart and checks the cart out. PosCatalogue supplies lists,
 * balances and suggestions, PosController holds the cart, and their signals drive the refresh
 * methods. Each user action is a coroutine started through startRoad, which shows its failure as a
 * notice. Sheets and dialogs suspend these coroutines, so each one checks that the page still
 * exists before touching it again.
 */
#include "features/pos/home_pos_screen.h"

#include "errors/tavlem_error.h"
#include "features/pos/add_extra_sheet.h"
#include "features/pos/cash_audit_sheet.h"
#include "features/pos/categories_pick_bottom_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_counters_bar.h"
#include "features/pos/pos_footer_inputs_bar.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_pickers_pane.h"
#include "features/pos/pos_search_row.h"
#include "features/pos/sale_action_sheet.h"
#include "models/product_model.h"
#include "repositories/cash_audit_repository.h"
#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "services/barcode_scanner.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/log.h"

#include <QBoxLayout>
#include <QCoroSignal>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSoundEffect>
#include <QStackedWidget>

namespace {

const QString kSignInFirst = QStringLiteral("uid = null (غير مسجل). سجل دخول أولًا.");
const QString kNoUid = QStringLiteral("uid = null (غير مسجل).");
// A reference rather than a copy: copying a static of another unit at start-up could read it
// before it is constructed.
const QString& kGoods = PosCatalogue::kGoods;

// The failure shows on the window of `screen`, or the active one once it is gone.
QCoro::Task<void> guarded(QPointer<QWidget> screen, QCoro::Task<void> task) {
    // Exceptions of the road end here, since nobody awaits the outer task. The QPointer becomes
    // null when the page is destroyed during the wait, so the failure can be reported without
    // touching a dead widget.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("HomePos"), ::errorText(e));
        TopBarNotice::of(screen).showError(::errorText(e));
    }
}

std::optional<double> optionalNumber(const QVariantMap& data, const QString& key) {
    const QVariant value = data.value(key);
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toDouble();
}

// A small modal dialog headed by its title; the caller fills and deletes it.
QDialog* makeDialog(QWidget* parent, const QString& title) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setFont(TavlemTheme::font(16, QFont::Bold));
    layout->addWidget(heading);
    return dialog;
}

} // namespace

// m_pos and m_catalogue are built from m_deps, so m_deps has to be declared before them in the
// class. The catalogue must exist before buildUi, which connects the retry button to it and reads
// its state, and connectCatalogue follows because it needs the audit and the widgets.
HomePosScreen::HomePosScreen(HomePosDependencies dependencies, QWidget* parent)
    : QWidget(parent), m_deps(std::move(dependencies)), m_pos(m_deps.pos.get()),
      m_catalogue(new PosCatalogue(m_deps, this)) {
    setObjectName(QStringLiteral("home"));
    setLayoutDirection(Qt::RightToLeft);
    // The balance is passed as a function, so the audit reads the value of the moment it asks and
    // not the one at construction.
    m_audit = new CashAudit(this, m_deps.cashAudits, m_deps.services.session,
                            [this] { return m_catalogue->drawerBalance(); });
    buildUi();
    connectCatalogue();

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_catalogue->setQuery(text);
        refreshSide();
    });
    m_deps.services.scanner.start();
    connect(&m_deps.services.scanner, &BarcodeScanner::codeScanned, this,
            [this](const QString& code) { startRoad(handleBarcodeScan(code)); });
    connect(m_pos, &PosController::stateChanged, this, &HomePosScreen::refreshSaving);
    refreshSide();
    refreshSaving();
}

HomePosScreen::~HomePosScreen() = default;

// Routes each catalogue signal to the one part that depends on it. A change of user goes through
// refreshSide, which replaces the pickers of the former user, and the start of a new binding drops
// the audit draft.
void HomePosScreen::connectCatalogue() {
    connect(m_catalogue, &PosCatalogue::userChanged, this, &HomePosScreen::refreshSide);
    connect(m_catalogue, &PosCatalogue::statusChanged, this, &HomePosScreen::refreshBanner);
    connect(m_catalogue, &PosCatalogue::bindingStarted, m_audit, &CashAudit::resetDraft);
    connect(m_catalogue, &PosCatalogue::drawerBalanceChanged, m_counters, &CountersBar::setDrawerBalance);
    connect(m_catalogue, &PosCatalogue::balancesChanged, this, &HomePosScreen::refreshCounters);
    connect(m_catalogue, &PosCatalogue::suggestionsChanged, this,
            [this] { m_results->setItems(m_catalogue->suggestions()); });
}

DesktopPickersPane* HomePosScreen::pickersPane() const { return m_pickers.data(); }

void HomePosScreen::buildUi() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 8);
    root->setSpacing(8);

    m_counters = new CountersBar([this] { startRoad(showCashAuditSheet()); }, this);
    root->addWidget(m_counters);

    m_searchRow = new QWidget(this);
    m_searchRow->setFixedHeight(50);
    // The row reads left to right: the buttons of wide pages stand left of the field.
    m_searchRow->setLayoutDirection(Qt::LeftToRight);
    auto* searchRow = new QHBoxLayout(m_searchRow);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(8);
    // The buttons sit in holders that follow the page width, so that their
    // permission targets alone decide whether the buttons themselves show.
    m_wideButtons = new QWidget(m_searchRow);
    auto* wideButtons = new QHBoxLayout(m_wideButtons);
    wideButtons->setContentsMargins(0, 0, 0, 0);
    wideButtons->setSpacing(8);
    // The three search-row buttons start with empty actions. refreshSaving fills them at the end
    // of the constructor and swaps them whenever the cart state changes.
    m_extraButton =
        new SmallActionBtn(QStringLiteral("إضافة بند"), GlyphIcons::glyph(QStringLiteral("+"), TavlemColors::brandBlue),
                           {}, m_wideButtons);
    m_expenseButton = new SmallActionBtn(QStringLiteral("مصروف / خصم"),
                                         GlyphIcons::glyph(QStringLiteral("−"), QColor(0xFFF44336)), {}, m_wideButtons);
    wideButtons->addWidget(m_extraButton);
    wideButtons->addWidget(m_expenseButton);
    m_search = new SearchField(m_searchRow);
    m_search->setLayoutDirection(Qt::RightToLeft);
    m_narrowButtons = new QWidget(m_searchRow);
    auto* narrowButtons = new QHBoxLayout(m_narrowButtons);
    narrowButtons->setContentsMargins(0, 0, 0, 0);
    m_barcodeButton = new SmallActionBtn(
        QStringLiteral("باركود"), GlyphIcons::glyph(QStringLiteral("▥"), TavlemColors::brandBlue), {}, m_narrowButtons);
    narrowButtons->addWidget(m_barcodeButton);
    searchRow->addWidget(m_wideButtons);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_narrowButtons);
    root->addWidget(m_searchRow);

    m_progress = new QProgressBar(this);
    m_progress->setFixedHeight(2);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 0);
    root->addWidget(m_progress);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("homeErrorBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    m_banner->setStyleSheet(
        QStringLiteral("#homeErrorBanner { background: #FFEBEE; border: 1px solid #EF9A9A;"
                       " border-radius: 10px; }"));
    auto* banner = new QHBoxLayout(m_banner);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setWordWrap(true);
    m_bannerText->setStyleSheet(QStringLiteral("color: %1;").arg(TavlemColors::error.name()));
    auto* retry = new QPushButton(QStringLiteral("إعادة المحاولة"), m_banner);
    connect(retry, &QPushButton::clicked, m_catalogue, &PosCatalogue::rebind);
    banner->addWidget(m_bannerText, 1);
    banner->addWidget(retry);
    m_bannerNotice = new TopBarErrorNotice(this);
    root->addWidget(m_banner);

    auto* main = new QWidget(this);
    m_mainLayout = new QBoxLayout(QBoxLayout::LeftToRight, main);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(12);
    m_side = new QStackedWidget(main);
    m_results = new SearchResultsPane(
        [this](const SuggestionItem& item) {
            // A pick from the results while an invoice is being saved is ignored.
            if (!m_pos->state().isSaving) startRoad(openActionForSuggestion(item));
        },
        m_side);
    m_signInText = new QLabel(QStringLiteral("يرجى تسجيل الدخول أولًا"), m_side);
    m_signInText->setAlignment(Qt::AlignCenter);
    m_side->addWidget(m_results);
    m_side->addWidget(m_signInText);
    m_table = new PosInvoiceTable(
        m_pos, [this] { startRoad(checkout()); }, main);
    m_mainLayout->addWidget(m_side, 7);
    m_mainLayout->addWidget(m_table, 6);
    root->addWidget(main, 1);

    m_footer = new PosFooterInputsBar([this] { startRoad(openCategories()); }, [this] { startRoad(openAddExtra()); },
                                      [this] { startRoad(openExpense()); }, this);
    root->addWidget(m_footer);

    KeyboardSearchResults::attach(m_results, {m_search});
    refreshBanner();
    // Has to come last: it reaches the footer, the main layout and, through refreshSide, the
    // widgets of the side pane.
    applyLayout();
}

void HomePosScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The cashier types or scans at once.
    m_search->setFocus(Qt::OtherFocusReason);
}

void HomePosScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

// Chooses between two arrangements by the page's own width. Wide pages show the side pane beside
// the table, with the extra and expense buttons in the search row; narrow ones stack the two and
// use the footer and the barcode button. m_wide is set before refreshSide, which reads it.
void HomePosScreen::applyLayout() {
    const bool wide = width() >= kWideFrom;
    const bool changed = wide != m_wide;
    m_wide = wide;
    m_wideButtons->setVisible(wide);
    m_narrowButtons->setVisible(!wide);
    // Labels follow the width of the whole window, not of the page, so a narrow page in a wide
    // window still has labelled buttons.
    const bool labels = window()->width() >= kWideFrom;
    for (SmallActionBtn* button : {m_extraButton, m_expenseButton, m_barcodeButton}) button->setShowLabel(labels);
    m_footer->setVisible(!wide);
    m_mainLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // On wide pages the spare width is shared 7 to 6, so 1300 pixels split into about 700 and 600.
    // On narrow ones the side pane has a fixed height and the table takes the rest.
    m_mainLayout->setStretch(0, wide ? 7 : 0);
    m_mainLayout->setStretch(1, wide ? 6 : 1);
    // A narrow page needs this at each resize because the pane's height depends on the page's. A
    // wide page needs it only when it has just become wide.
    if (changed || !wide) refreshSide();
}

// Decides what the side pane shows. Search text wins, then the sign-in text when there is no user,
// then the pickers. The pickers exist only while they are shown: typing a search removes them, and
// clearing it builds a new pane for the current user.
void HomePosScreen::refreshSide() {
    const bool searching = !m_search->text().trimmed().isEmpty();
    const QString userId = userIdInEffect();
    const bool pickers = m_wide && !searching && !userId.isEmpty();
    if (m_pickers && (!pickers || m_pickersUserId != userId)) {
        m_side->removeWidget(m_pickers);
        m_pickers->deleteLater();
        // deleteLater keeps the old pane alive until the event loop runs, so the pointer is
        // cleared by hand. Otherwise the next check would take the old pane for a usable one and
        // build none for the new user.
        m_pickers = nullptr;
    }
    if (pickers && !m_pickers) {
        PosPaneSources sources{m_deps.categories, m_deps.products, m_deps.machines, m_deps.wallets};
        m_pickers = new DesktopPickersPane(
            sources, userId, [this](const SuggestionItem& item) { startRoad(openActionForSuggestion(item)); }, m_side);
        m_pickersUserId = userId;
        m_side->addWidget(m_pickers);
    }
    if (m_wide) {
        // Lifts the fixed height that the narrow branch sets, which would otherwise stay on after
        // the page has grown wide.
        m_side->setMinimumHeight(0);
        m_side->setMaximumHeight(QWIDGETSIZE_MAX);
        m_side->setVisible(true);
        if (searching)
            m_side->setCurrentWidget(m_results);
        else if (userId.isEmpty())
            m_side->setCurrentWidget(m_signInText);
        else
            m_side->setCurrentWidget(m_pickers);
    } else {
        m_side->setVisible(searching);
        m_side->setCurrentWidget(m_results);
        const int available = m_side->parentWidget()->height();
        // About a third of the height, capped at 170: 500 pixels give 160, while 600 would give
        // 192 and are cut to 170.
        m_side->setFixedHeight(std::min(170, int(available * 0.32)));
    }
}

void HomePosScreen::refreshCounters() { m_counters->setItems(m_catalogue->machinesThenWallets()); }

void HomePosScreen::refreshBanner() {
    const std::optional<QString> error = m_catalogue->errorText();
    m_progress->setVisible(m_catalogue->isLoading());
    m_banner->setVisible(error.has_value());
    m_bannerText->setText(error.value_or(QString()));
    m_bannerNotice->setMessage(error.value_or(QString()));
}

// Called on each change of the cart state. During a save the buttons get an empty function and the
// footer and results are switched off, so these entries start no new item; afterwards the actions
// are set again.
void HomePosScreen::refreshSaving() {
    const bool saving = m_pos->state().isSaving;
    m_extraButton->setAction(saving ? std::function<void()>() : [this] { startRoad(openAddExtra()); });
    m_expenseButton->setAction(saving ? std::function<void()>() : [this] { startRoad(openExpense()); });
    m_barcodeButton->setAction(saving ? std::function<void()>() : [this] { startRoad(scanBarcodeOrSearch()); });
    m_footer->setEnabledActions(!saving);
    m_results->setDisabled(saving);
}

// Starts an action without waiting for it. A QCoro task runs from the moment it is called, so the
// first part of the road is already done here, and dropping the outer task does not stop it. An
// exception thrown before this point is kept in the task and appears when guarded awaits it.
void HomePosScreen::startRoad(QCoro::Task<void> task) {
    auto road = guarded(this, std::move(task));
    Q_UNUSED(road);
}

// ---- item entry ----

QString HomePosScreen::resolvedDocId(const SuggestionItem& item) {
    // The first key with a non-null value decides, even if its text is blank; a blank text then
    // falls back to item.id. For example, a null documentId and a firebase_doc_id of " 42 " give
    // "42".
    QVariant id;
    for (const char* key : {"documentId", "firebase_doc_id", "id"}) {
        const QVariant value = item.data.value(QString::fromLatin1(key));
        if (value.isValid() && !value.isNull()) {
            id = value;
            break;
        }
    }
    const QString text = (id.isValid() ? id.toString() : item.id).trimmed();
    return text.isEmpty() ? item.id : text;
}

// Writes the one resolved id, as text, under all three keys and into the item itself, so later
// readers get the same id whichever key they use.
SuggestionItem HomePosScreen::withDocumentIds(const SuggestionItem& item) {
    const QString id = resolvedDocId(item);
    QVariantMap data = item.data;
    data.insert(QStringLiteral("documentId"), id);
    data.insert(QStringLiteral("firebase_doc_id"), id);
    data.insert(QStringLiteral("id"), id);
    return SuggestionItem{item.type, id, item.name, data};
}

// The common end of search, barcode and pickers: it opens the sale sheet for the item and adds the
// confirmed line to the cart. The item is taken by value because the caller's copy may be gone
// while the sheet is open. Goods bring a count and prices, while machines and wallets bring a
// balance as the available amount and leave both prices at 0.
QCoro::Task<void> HomePosScreen::openActionForSuggestion(SuggestionItem item) {
    QPointer<HomePosScreen> self(this);
    const QString userId = userIdInEffect();
    if (userId.isEmpty()) {
        setErrorText(kSignInFirst);
        co_return;
    }
    const SuggestionItem resolved = withDocumentIds(item);
    const QVariantMap& data = resolved.data;
    // A missing number reads as 0 here, unlike the optional values below, where absence is kept.
    auto number = [&data](const char* key) { return data.value(QString::fromLatin1(key)).toDouble(); };
    SaleActionOptions options;
    options.userId = userId;
    double available = 0;
    double priceBuy = 0;
    double priceSell = 0;
    if (resolved.type == kGoods) {
        available = number("count");
        priceBuy = number("priceBuy");
        priceSell = number("priceSell");
        options.defaultPriceWholesale = optionalNumber(data, QStringLiteral("priceWholesale"));
        const QVariant barcode = data.value(QStringLiteral("barcode"));
        if (barcode.isValid() && !barcode.isNull()) options.barcode = barcode.toString();
    } else if (resolved.type == PosCatalogue::kMachines || resolved.type == PosCatalogue::kWallets) {
        available = number("currentBalance");
        if (resolved.type == PosCatalogue::kWallets) {
            options.walletDailyUsage = optionalNumber(data, QStringLiteral("dailyUsage"));
            options.walletMonthlyUsage = optionalNumber(data, QStringLiteral("monthlyUsage"));
            options.walletMaxDailyLimit = optionalNumber(data, QStringLiteral("maxDailyLimit"));
            options.walletMaxMonthlyLimit = optionalNumber(data, QStringLiteral("maxMonthlyLimit"));
        }
    } else {
        // An item of another type ends here without opening a sheet.
        co_return;
    }
    const QString type = resolved.type;
    const QString name = resolved.name;
    auto sheet = showSaleActionBottomSheet(this, type, name, available, priceBuy, priceSell, options);
    const std::optional<SaleActionResult> result = co_await std::move(sheet);
    // Stops when the page was destroyed during the wait or the sheet was closed without a result.
    // The order matters, as m_pos below belongs to the page.
    if (!self || !result) co_return;

    ProductModel product;
    // The id comes from the resolved item and the other fields from the sheet, so the values the
    // cashier confirmed are the ones that reach the cart.
    product.documentId = resolved.id;
    product.userId = result->product.userId;
    product.name = result->product.name;
    product.categoryName = result->product.categoryName;
    product.priceBuy = result->product.priceBuy;
    product.priceSell = result->product.priceSell;
    product.priceWholesale = result->product.priceWholesale;
    product.count = result->product.count;
    product.barcode = result->product.barcode;
    m_pos->addResolvedItem(result->actionType, product, result->quantity, result->pricingTier);
    // The text stays as typed; the results list shows its empty state until it changes.
    m_catalogue->clearSuggestions();
}

// Serves both the scanner and the typed barcode. A match among the goods goes on to the sale
// sheet, and without one a short error is shown.
QCoro::Task<void> HomePosScreen::searchByBarcodeAndOpenAction(QString code) {
    if (userIdInEffect().isEmpty()) {
        setErrorText(kNoUid);
        co_return;
    }
    QPointer<HomePosScreen> self(this);
    if (const std::optional<SuggestionItem> item = m_catalogue->goodsWithBarcode(code)) {
        co_await openActionForSuggestion(*item);
        co_return;
    }
    // A failed lookup, shown as one, for as long as the other quick scan answers.
    if (self)
        TopBarNotice::of(self).showError(QStringLiteral("لم يتم العثور على منتج بهذا الباركود"),
                                         std::chrono::seconds(2));
}

QCoro::Task<void> HomePosScreen::handleBarcodeScan(QString code) {
    const QString trimmed = code.trimmed();
    // A scan of nothing but spaces is dropped before any lookup and gives no sound either.
    if (trimmed.isEmpty()) co_return;
    QPointer<HomePosScreen> self(this);
    co_await searchByBarcodeAndOpenAction(trimmed);
    // The feedback follows the end of the whole road, also when nothing was found.
    if (self) scanFeedback();
}

void HomePosScreen::scanFeedback() {
    // The sound is created at the first scan and then reused; stopping it first lets a quick
    // second scan play from the beginning.
    if (!m_beep) {
        m_beep = new QSoundEffect(this);
        m_beep->setSource(QUrl(QStringLiteral("qrc:/sounds/beep.wav")));
    }
    m_beep->stop();
    m_beep->play();
}

// Asks for a barcode in a dialog and then takes the same way as a scan, but without the sound. The
// dialog is opened with open and awaited through its finished signal, so the event loop keeps
// running and the page can be destroyed meanwhile.
QCoro::Task<void> HomePosScreen::scanBarcodeOrSearch() {
    if (userIdInEffect().isEmpty()) {
        setErrorText(kSignInFirst);
        co_return;
    }
    QPointer<HomePosScreen> self(this);
    QDialog* dialog = makeDialog(this, QStringLiteral("إدخال باركود"));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("typedBarcode"));
    field->setLayoutDirection(Qt::RightToLeft);
    field->setPlaceholderText(QStringLiteral("اكتب الباركود ثم موافق"));
    dialog->layout()->addWidget(field);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), dialog);
    auto* ok = new QPushButton(QStringLiteral("موافق"), dialog);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    KeyboardNavigationMarkers::markOwnKeys(field, {Qt::Key_Return, Qt::Key_Enter});
    const QPointer<QDialog> guard(dialog);
    dialog->open();
    field->setFocus();
    const int accepted = co_await qCoro(dialog, &QDialog::finished);
    // The field belongs to the dialog, so it is read only while the guard shows the dialog alive,
    // and before the dialog is deleted. Cancelling and a blank text both give an empty answer,
    // which ends the road.
    const QString answer = guard && accepted == QDialog::Accepted ? field->text().trimmed() : QString();
    if (guard) guard->deleteLater();
    if (!self || answer.isEmpty()) co_return;
    co_await searchByBarcodeAndOpenAction(answer);
}

QCoro::Task<void> HomePosScreen::openCategories() {
    const QString userId = userIdInEffect();
    if (userId.isEmpty()) {
        setErrorText(kSignInFirst);
        co_return;
    }
    QPointer<HomePosScreen> self(this);
    const std::optional<SuggestionItem> item = co_await showCategoriesPickBottomSheet(this, userId, m_deps);
    if (!self || !item) co_return;
    co_await openActionForSuggestion(*item);
}

QCoro::Task<void> HomePosScreen::openAddExtra() {
    if (!PermissionAccess::check(QStringLiteral("home.services"))) co_return;
    QPointer<HomePosScreen> self(this);
    const std::optional<AddExtraResult> result = co_await showAddExtraBottomSheet(this);
    if (!self || !result) co_return;
    // Read after the sheet has closed, because the user may have changed while it was open.
    const QString userId = userIdInEffect();
    if (userId.isEmpty()) {
        setErrorText(kSignInFirst);
        co_return;
    }
    // A service is not a stored product: it has no document id, only a name and a selling price,
    // and enters the cart with quantity 1.
    ProductModel product;
    product.userId = userId;
    product.name = result->name;
    product.categoryName = kGoods;
    product.priceSell = result->amount;
    m_pos->addResolvedItem(QStringLiteral("بيع_خدمة"), product, 1);
}

// Handles both expenses and invoice discounts. With one of the two permissions the kind is settled
// without asking, with both a dialog asks, and with neither the action ends here. From then on the
// two kinds differ only in their texts and action type.
QCoro::Task<void> HomePosScreen::openExpense() {
    const bool expenseAllowed = PermissionAccess::can(QStringLiteral("home.expense"));
    const bool discountAllowed = PermissionAccess::can(QStringLiteral("home.discount"));
    if (!expenseAllowed && !discountAllowed) {
        // The answer is already known to be no and is not used; the call is made for what check
        // does on a refusal.
        PermissionAccess::check(QStringLiteral("home.expense"));
        co_return;
    }
    QPointer<HomePosScreen> self(this);
    bool discount = discountAllowed && !expenseAllowed;
    if (expenseAllowed && discountAllowed) {
        QDialog* dialog = makeDialog(this, QStringLiteral("نوع البند"));
        dialog->setObjectName(QStringLiteral("expenseKindDialog"));
        auto* expense = new QPushButton(QStringLiteral("مصروف"), dialog);
        auto* invoiceDiscount = new QPushButton(QStringLiteral("خصم على الفاتورة"), dialog);
        dialog->layout()->addWidget(expense);
        dialog->layout()->addWidget(invoiceDiscount);
        connect(expense, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
        connect(invoiceDiscount, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
        const QPointer<QDialog> guard(dialog);
        dialog->open();
        const int choice = co_await qCoro(dialog, &QDialog::finished);
        if (guard) guard->deleteLater();
        // The buttons finish the dialog with 1 or 2, while closing it another way gives 0,
        // QDialog::Rejected, and adds nothing.
        if (!self || (choice != 1 && choice != 2)) co_return;
        discount = choice == 2;
    }
    const QString title = discount ? QStringLiteral("خصم على الفاتورة") : QStringLiteral("تسجيل مصروف");
    const QString initialName = discount ? QStringLiteral("خصم") : QStringLiteral("مصروف");
    const std::optional<AddExtraResult> result = co_await showAddExtraBottomSheet(this, title, initialName);
    if (!self || !result) co_return;
    const QString userId = userIdInEffect();
    if (userId.isEmpty()) {
        setErrorText(kNoUid);
        co_return;
    }
    ProductModel product;
    product.userId = userId;
    product.name = result->name;
    product.categoryName = kGoods;
    // The amount is entered with its sign turned: 30 in the sheet becomes a price of -30 in the
    // cart.
    product.priceSell = -result->amount;
    m_pos->addResolvedItem(discount ? QStringLiteral("خصم_فاتورة") : QStringLiteral("مصروف_خصم"), product, 1);
}

QCoro::Task<void> HomePosScreen::showCashAuditSheet() {
    co_await m_audit->showSheet(m_catalogue->machines(), m_catalogue->wallets());
}

// ---- checkout ----

QCoro::Task<void> HomePosScreen::checkout() {
    // The page's part of a checkout: confirm, save, report, then print. The user is read again
    // after the sheet because a sign-out may have happened while it was open, and a dismissed
    // sheet leaves the cart as it was.
    QPointer<HomePosScreen> self(this);
    const double total = m_pos->state().totalSell();
    const std::optional<ConfirmInvoiceResult> answer =
        co_await showConfirmInvoiceSheet(this, total, m_deps.customers, m_deps.services);
    if (!self || !answer) co_return;
    const QString userId = userIdInEffect();
    if (userId.isEmpty()) {
        setErrorText(kNoUid);
        co_return;
    }
    // Filled by position, so the order must match the fields of PosCheckout. The print choice is
    // not part of it, since printing follows a successful save below.
    const PosCheckout request{answer->customerName, answer->customerPhone,  answer->note,
                              answer->paidAmount,   answer->openCashDrawer, userId};
    const PosCheckoutOutcome outcome = co_await m_pos->checkout(request);
    if (!self) co_return;
    // The outcome is read in this order: a failure text means nothing more is done, no invoice
    // ends the road quietly, and only a stored invoice reports success.
    if (!outcome.failure.isEmpty()) {
        TopBarNotice::of(self).showError(QStringLiteral("تعذر حفظ الفاتورة: ") + outcome.failure);
        co_return;
    }
    if (!outcome.invoice) co_return; // another checkout was running
    TopBarNotice::of(self).showSuccess(QStringLiteral("تم حفظ الفاتورة بنجاح"));
    // A drawer that did not open is reported after the success notice and does not stop the
    // receipt, because the sale is already stored.
    if (outcome.drawerFailure)
        TopBarNotice::of(self).showError(QStringLiteral("تم حفظ الفاتورة، لكن تعذر فتح الدرج: ") +
                                         *outcome.drawerFailure);
    const QString storedId = outcome.invoice->id;
    // The receipt is the stored invoice (with its number), not the cart's model.
    if (answer->printInvoice && !storedId.isEmpty()) co_await m_deps.services.printer.printInvoiceById(this, storedId);
}
