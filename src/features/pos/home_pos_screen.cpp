#include "features/pos/home_pos_screen.h"

#include "errors/tavlem_error.h"
#include "features/pos/add_extra_sheet.h"
#include "features/pos/cash_audit_sheet.h"
#include "features/pos/categories_pick_bottom_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_counters_bar.h"
#include "features/pos/pos_footer_inputs_bar.h"
#include "features/pos/pos_icons.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_pickers_pane.h"
#include "features/pos/pos_search_row.h"
#include "features/pos/sale_action_sheet.h"
#include "models/pos_machine_model.h"
#include "models/product_model.h"
#include "models/wallet_model.h"
#include "repositories/cash_audit_repository.h"
#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "repositories/pos_machine_repository.h"
#include "repositories/product_repository.h"
#include "repositories/safe_repository.h"
#include "repositories/wallet_repository.h"
#include "services/barcode_scanner.h"
#include "services/cash_drawer_service.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "services/shop_scope.h"
#include "services/signed_in_user.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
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
#include <QTimer>

namespace {

// The keys every pick item carries, whatever it sells, followed by its own.
QVariantMap pickData(const QString& userId, const QString& id, const QString& name,
                     std::initializer_list<std::pair<QString, QVariant>> own) {
    QVariantMap data{{QStringLiteral("userId"), userId},           {QStringLiteral("id"), id},
                     {QStringLiteral("documentId"), id},           {QStringLiteral("firebase_doc_id"), id},
                     {QStringLiteral("name"), name}};
    for (const auto& [key, value] : own) data.insert(key, value);
    return data;
}

const QString kSignInFirst = QStringLiteral("uid = null (غير مسجل). سجل دخول أولًا.");
const QString kNoUid = QStringLiteral("uid = null (غير مسجل).");
const QString kGoods = QStringLiteral("goods");
const QString kPos = QStringLiteral("pos");
const QString kWallets = QStringLiteral("wallets");

QCoro::Task<void> guarded(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("HomePos"), ::errorText(e));
        TopBarNotice::showError(::errorText(e));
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

// The sales page's item of a product; none for a product without an id.
std::optional<SuggestionItem> productItem(const ProductModel& product, const QString& userId) {
    const QString id = product.documentId.value_or(QString());
    if (id.isEmpty()) return std::nullopt;
    return SuggestionItem{kGoods, id, product.name,
                          pickData(userId, id, product.name,
                                   {{QStringLiteral("categoryName"), product.categoryName},
                                    {QStringLiteral("priceBuy"), product.priceBuy},
                                    {QStringLiteral("priceSell"), product.priceSell},
                                    {QStringLiteral("count"), product.count},
                                    {QStringLiteral("barcode"), product.barcode.value_or(QString())}})};
}

QString barcodeOf(const SuggestionItem& item) {
    return item.data.value(QStringLiteral("barcode")).toString().trimmed();
}

} // namespace

void HomePosScreen::ItemMap::put(SuggestionItem item) {
    const auto found = index.constFind(item.id);
    if (found != index.cend()) {
        items[*found] = std::move(item);
        return;
    }
    index.insert(item.id, items.size());
    items.append(std::move(item));
}

std::optional<SuggestionItem> HomePosScreen::goodsItem(const QString& id) const {
    const auto at = m_goodsItems.index.constFind(id);
    if (at == m_goodsItems.index.cend()) return std::nullopt;
    return m_goodsItems.items.at(*at);
}

void HomePosScreen::ItemMap::indexBarcodes() {
    // The first item of each barcode, for the scanner's lookup.
    barcodes.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString code = barcodeOf(items.at(i));
        if (!code.isEmpty() && !barcodes.contains(code)) barcodes.insert(code, i);
    }
}

void HomePosScreen::ItemMap::clear() {
    items.clear();
    index.clear();
    barcodes.clear();
}

HomePosScreen::HomePosScreen(HomePosDependencies dependencies, QWidget* parent)
    : QWidget(parent), m_deps(std::move(dependencies)), m_pos(m_deps.pos.get()) {
    setObjectName(QStringLiteral("home"));
    setLayoutDirection(Qt::RightToLeft);
    m_audit = new CashAudit(this, m_deps.cashAudits, [this] { return m_drawerBalance; });
    buildUi();

    connect(m_search, &QLineEdit::textChanged, this, &HomePosScreen::recomputeSuggestionsIfNeeded);
    BarcodeScanner::instance().start();
    connect(&BarcodeScanner::instance(), &BarcodeScanner::codeScanned, this,
            [this](const QString& code) { startRoad(handleBarcodeScan(code)); });
    connect(m_pos, &PosController::stateChanged, this, &HomePosScreen::refreshSaving);

    SignedInUser::watch(this, [this](std::optional<QString> userId) { onAuthEvent(userId); });
    if (const auto user = SignedInUser::currentId(); user && !user->isEmpty()) {
        m_uid = *user;
        const QString boss = ShopContext::instance().bossUid();
        m_bossUid = boss.isEmpty() ? *user : boss;
        // After the first frame, when the page is still shown.
        QTimer::singleShot(0, this, [this] {
            if (m_bossUid) bindAllLive(*m_bossUid);
        });
    }
    connect(&ShopContext::instance(), &ShopContext::bossUidChanged, this, &HomePosScreen::onBossUidChanged);
    connect(&ShopContext::instance(), &ShopContext::permissionsChanged, this, &HomePosScreen::onPermissionsChanged);
    refreshSide();
    refreshSaving();
}

HomePosScreen::~HomePosScreen() { cancelSubscriptions(); }

DesktopPickersPane* HomePosScreen::pickersPane() const { return m_pickers.data(); }

QString HomePosScreen::userIdInEffect() const {
    if (m_bossUid && !m_bossUid->isEmpty()) return *m_bossUid;
    return m_uid.value_or(QString());
}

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
    m_extraButton = new SmallActionBtn(QStringLiteral("إضافة بند"),
                                       PosIcons::glyph(QStringLiteral("+"), TavlemColors::brandBlue), {}, m_wideButtons);
    m_expenseButton = new SmallActionBtn(QStringLiteral("مصروف / خصم"),
                                         PosIcons::glyph(QStringLiteral("−"), QColor(0xFFF44336)), {}, m_wideButtons);
    wideButtons->addWidget(m_extraButton);
    wideButtons->addWidget(m_expenseButton);
    m_search = new SearchField(m_searchRow);
    m_search->setLayoutDirection(Qt::RightToLeft);
    m_narrowButtons = new QWidget(m_searchRow);
    auto* narrowButtons = new QHBoxLayout(m_narrowButtons);
    narrowButtons->setContentsMargins(0, 0, 0, 0);
    m_barcodeButton = new SmallActionBtn(QStringLiteral("باركود"),
                                         PosIcons::glyph(QStringLiteral("▥"), TavlemColors::brandBlue), {},
                                         m_narrowButtons);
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
    m_banner->setStyleSheet(QStringLiteral("#homeErrorBanner { background: #FFEBEE; border: 1px solid #EF9A9A;"
                                           " border-radius: 10px; }"));
    auto* banner = new QHBoxLayout(m_banner);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setWordWrap(true);
    m_bannerText->setStyleSheet(QStringLiteral("color: %1;").arg(TavlemColors::error.name()));
    auto* retry = new QPushButton(QStringLiteral("إعادة المحاولة"), m_banner);
    connect(retry, &QPushButton::clicked, this, [this] {
        const QString userId = userIdInEffect();
        if (!userId.isEmpty()) bindAllLive(userId);
    });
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
            if (!m_pos->state().isSaving) startRoad(openActionForSuggestion(item));
        },
        m_side);
    m_signInText = new QLabel(QStringLiteral("يرجى تسجيل الدخول أولًا"), m_side);
    m_signInText->setAlignment(Qt::AlignCenter);
    m_side->addWidget(m_results);
    m_side->addWidget(m_signInText);
    m_table = new PosInvoiceTable(m_pos, [this] { startRoad(checkout()); }, main);
    m_mainLayout->addWidget(m_side, 7);
    m_mainLayout->addWidget(m_table, 6);
    root->addWidget(main, 1);

    m_footer = new PosFooterInputsBar([this] { startRoad(openCategories()); }, [this] { startRoad(openAddExtra()); },
                                      [this] { startRoad(openExpense()); }, this);
    root->addWidget(m_footer);

    KeyboardSearchResults::attach(m_results, {m_search});
    refreshBanner();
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

void HomePosScreen::applyLayout() {
    const bool wide = width() >= kWideFrom;
    const bool changed = wide != m_wide;
    m_wide = wide;
    m_wideButtons->setVisible(wide);
    m_narrowButtons->setVisible(!wide);
    const bool labels = window()->width() >= kWideFrom;
    for (SmallActionBtn* button : {m_extraButton, m_expenseButton, m_barcodeButton}) button->setShowLabel(labels);
    m_footer->setVisible(!wide);
    m_mainLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_mainLayout->setStretch(0, wide ? 7 : 0);
    m_mainLayout->setStretch(1, wide ? 6 : 1);
    if (changed || !wide) refreshSide();
}

void HomePosScreen::refreshSide() {
    const bool searching = !m_search->text().trimmed().isEmpty();
    const QString userId = userIdInEffect();
    const bool pickers = m_wide && !searching && !userId.isEmpty();
    if (m_pickers && (!pickers || m_pickersUserId != userId)) {
        m_side->removeWidget(m_pickers);
        m_pickers->deleteLater();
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
        m_side->setFixedHeight(std::min(170, int(available * 0.32)));
    }
}

void HomePosScreen::refreshCounters() {
    m_counters->setDrawerBalance(m_drawerBalance);
    m_counters->setItems(machinesThenWallets());
}

void HomePosScreen::refreshBanner() {
    m_progress->setVisible(m_loading);
    m_banner->setVisible(m_errorText.has_value());
    m_bannerText->setText(m_errorText.value_or(QString()));
    m_bannerNotice->setMessage(m_errorText.value_or(QString()));
}

void HomePosScreen::refreshSaving() {
    const bool saving = m_pos->state().isSaving;
    m_extraButton->setAction(saving ? std::function<void()>() : [this] { startRoad(openAddExtra()); });
    m_expenseButton->setAction(saving ? std::function<void()>() : [this] { startRoad(openExpense()); });
    m_barcodeButton->setAction(saving ? std::function<void()>() : [this] { startRoad(scanBarcodeOrSearch()); });
    m_footer->setEnabledActions(!saving);
    m_results->setDisabled(saving);
}

void HomePosScreen::setErrorText(std::optional<QString> text) {
    m_errorText = std::move(text);
    refreshBanner();
}

void HomePosScreen::startRoad(QCoro::Task<void> task) {
    auto road = guarded(std::move(task));
    Q_UNUSED(road);
}

QList<SuggestionItem> HomePosScreen::machinesThenWallets() const { return m_machineItems.items + m_walletItems.items; }

// ---- live data ----

void HomePosScreen::cancelSubscriptions() {
    delete m_binding;
    m_binding = nullptr;
}

void HomePosScreen::bindAllLive(QString userId) {
    cancelSubscriptions();
    m_errorText.reset();
    m_loading = true;
    m_goodsLoaded = m_machinesLoaded = m_walletsLoaded = false;
    m_drawerBalance = 0;
    m_audit->resetDraft();
    m_goodsItems.clear();
    m_machineItems.clear();
    m_walletItems.clear();
    m_allItems.clear();
    m_suggestions.clear();
    m_results->setItems({});
    refreshCounters();
    refreshBanner();
    refreshSide();
    m_binding = new QObject(this);
    startRoad(bindRealtimeCountersAndLists(std::move(userId), m_binding));
}

QCoro::Task<void> HomePosScreen::bindRealtimeCountersAndLists(QString userId, QPointer<QObject> binding) {
    QPointer<HomePosScreen> self(this);
    try {
        const QString shopId = co_await ShopScope::shopIdOrEmpty();
        // A newer binding (or the page's end) took over while the shop id was read.
        if (!self || !binding) co_return;
        if (shopId.isEmpty()) co_return;
        SafeRepository().watchBalance(binding, [this](double balance) {
            m_drawerBalance = balance;
            m_counters->setDrawerBalance(balance);
        });
        m_deps.products->watchProductRowsForUser(
            binding, [this, userId](const QList<ProductModel>& list, const LiveListPatch& patch) {
                onProducts(list, patch, userId);
            });
        m_deps.machines->watchMachines(binding,
                                      [this, userId](const QList<POSMachineModel>& list) { onMachines(list, userId); });
        m_deps.wallets->watchWallets(binding,
                                    [this, userId](const QList<WalletModel>& list) { onWallets(list, userId); });
        setErrorText(std::nullopt);
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_loading = false;
        setErrorText(QStringLiteral("خطأ تحميل بيانات نقطة البيع من السيرفر: ") + ::errorText(e));
    }
}

void HomePosScreen::onProducts(const QList<ProductModel>& products, const LiveListPatch& patch,
                               const QString& userId) {
    if (!patch.whole && m_goodsLoaded && patchGoods(products, patch, userId)) return afterItemsChanged();
    ItemMap map;
    map.items.reserve(products.size());
    for (const ProductModel& product : products)
        if (auto item = productItem(product, userId)) map.put(std::move(*item));
    map.indexBarcodes();
    m_goodsItems = std::move(map);
    m_goodsLoaded = true;
    afterListEvent();
}

bool HomePosScreen::patchGoods(const QList<ProductModel>& products, const LiveListPatch& patch,
                               const QString& userId) {
    if (!patch.removed.isEmpty()) return false;
    bool barcodesMoved = false;
    for (const qsizetype row : patch.updated) {
        std::optional<SuggestionItem> item = productItem(products.at(row), userId);
        const auto at = item ? m_goodsItems.index.constFind(item->id) : m_goodsItems.index.cend();
        if (at == m_goodsItems.index.cend()) return false;
        barcodesMoved |= barcodeOf(m_goodsItems.items.at(*at)) != barcodeOf(*item);
        // The goods lead the searched list, so an item keeps its place in both.
        m_allItems[*at] = *item;
        m_goodsItems.items[*at] = std::move(*item);
    }
    if (barcodesMoved) m_goodsItems.indexBarcodes();
    return true;
}

void HomePosScreen::onMachines(const QList<POSMachineModel>& machines, const QString& userId) {
    ItemMap map;
    for (const POSMachineModel& machine : machines) {
        if (machine.documentId.isEmpty()) continue;
        const QString id = machine.documentId;
        map.put(SuggestionItem{kPos, id, machine.name,
                               pickData(userId, id, machine.name, {{QStringLiteral("currentBalance"), machine.balance}})});
    }
    m_machineItems = std::move(map);
    m_machinesLoaded = true;
    afterListEvent();
}

void HomePosScreen::onWallets(const QList<WalletModel>& wallets, const QString& userId) {
    ItemMap map;
    for (const WalletModel& wallet : wallets) {
        if (wallet.documentId.isEmpty()) continue;
        const QString id = wallet.documentId;
        map.put(SuggestionItem{kWallets, id, wallet.name,
                               pickData(userId, id, wallet.name,
                                        {{QStringLiteral("currentBalance"), wallet.currentBalance},
                                         {QStringLiteral("dailyUsage"), wallet.dailyUsage},
                                         {QStringLiteral("monthlyUsage"), wallet.monthlyUsage},
                                         {QStringLiteral("maxDailyLimit"), wallet.maxDailyLimit},
                                         {QStringLiteral("maxMonthlyLimit"), wallet.maxMonthlyLimit}})});
    }
    m_walletItems = std::move(map);
    m_walletsLoaded = true;
    afterListEvent();
}

void HomePosScreen::afterListEvent() {
    m_allItems = m_goodsItems.items + m_machineItems.items + m_walletItems.items;
    afterItemsChanged();
}

void HomePosScreen::afterItemsChanged() {
    recomputeSuggestionsIfNeeded();
    m_loading = !(m_goodsLoaded && m_machinesLoaded && m_walletsLoaded);
    refreshCounters();
    refreshBanner();
}

void HomePosScreen::recomputeSuggestionsIfNeeded() {
    const QString query = m_search->text().trimmed();
    if (!query.isEmpty()) {
        m_suggestions = m_deps.suggestions->filterSuggestions(m_allItems, query);
        m_results->setItems(m_suggestions);
    } else if (!m_suggestions.isEmpty()) {
        m_suggestions.clear();
        m_results->setItems({});
    }
    refreshSide();
}

void HomePosScreen::onAuthEvent(std::optional<QString> userId) {
    std::optional<QString> boss;
    if (userId && !userId->isEmpty()) {
        const QString shopBoss = ShopContext::instance().bossUid();
        boss = shopBoss.isEmpty() ? *userId : shopBoss;
    }
    if (!userId || userId->isEmpty() || !boss) {
        cancelSubscriptions();
        m_uid.reset();
        m_bossUid.reset();
        m_drawerBalance = 0;
        m_goodsItems.clear();
        m_machineItems.clear();
        m_walletItems.clear();
        m_allItems.clear();
        m_suggestions.clear();
        m_results->setItems({});
        m_goodsLoaded = m_machinesLoaded = m_walletsLoaded = false;
        m_loading = false;
        setErrorText(QStringLiteral("لم يتم تسجيل الدخول بعد (uid = null)."));
        refreshCounters();
        refreshSide();
        return;
    }
    if (m_uid == userId && m_bossUid == boss) return;
    m_uid = userId;
    m_bossUid = boss;
    bindAllLive(*boss);
}

void HomePosScreen::onBossUidChanged() {
    if (!m_uid) return;
    const QString boss = ShopContext::instance().bossUid();
    const QString owner = boss.isEmpty() ? *m_uid : boss;
    if (m_bossUid == owner) return;
    m_bossUid = owner;
    bindAllLive(owner);
}

void HomePosScreen::onPermissionsChanged() {
    if (!ShopContext::instance().permissions().home()) return;
    const QString userId = userIdInEffect();
    if (!userId.isEmpty()) bindAllLive(userId);
}

// ---- item entry ----

QString HomePosScreen::resolvedDocId(const SuggestionItem& item) {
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

SuggestionItem HomePosScreen::withDocumentIds(const SuggestionItem& item) {
    const QString id = resolvedDocId(item);
    QVariantMap data = item.data;
    data.insert(QStringLiteral("documentId"), id);
    data.insert(QStringLiteral("firebase_doc_id"), id);
    data.insert(QStringLiteral("id"), id);
    return SuggestionItem{item.type, id, item.name, data};
}

QCoro::Task<void> HomePosScreen::openActionForSuggestion(SuggestionItem item) {
    QPointer<HomePosScreen> self(this);
    const QString userId = userIdInEffect();
    if (userId.isEmpty()) {
        setErrorText(kSignInFirst);
        co_return;
    }
    const SuggestionItem resolved = withDocumentIds(item);
    const QVariantMap& data = resolved.data;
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
    } else if (resolved.type == kPos || resolved.type == kWallets) {
        available = number("currentBalance");
        if (resolved.type == kWallets) {
            options.walletDailyUsage = optionalNumber(data, QStringLiteral("dailyUsage"));
            options.walletMonthlyUsage = optionalNumber(data, QStringLiteral("monthlyUsage"));
            options.walletMaxDailyLimit = optionalNumber(data, QStringLiteral("maxDailyLimit"));
            options.walletMaxMonthlyLimit = optionalNumber(data, QStringLiteral("maxMonthlyLimit"));
        }
    } else {
        co_return;
    }
    const QString type = resolved.type;
    const QString name = resolved.name;
    auto sheet = showSaleActionBottomSheet(this, type, name, available, priceBuy, priceSell, options);
    const std::optional<SaleActionResult> result = co_await std::move(sheet);
    if (!self || !result) co_return;

    ProductModel product;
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
    m_suggestions.clear();
    m_results->setItems({});
}

QCoro::Task<void> HomePosScreen::searchByBarcodeAndOpenAction(QString code) {
    if (userIdInEffect().isEmpty()) {
        setErrorText(kNoUid);
        co_return;
    }
    QPointer<HomePosScreen> self(this);
    const auto found = m_goodsItems.barcodes.constFind(code.trimmed());
    if (found != m_goodsItems.barcodes.cend()) {
        const SuggestionItem item = m_goodsItems.items[*found];
        co_await openActionForSuggestion(item);
        co_return;
    }
    // A failed lookup, shown as one, for as long as the other quick scan answers.
    if (self) TopBarNotice::showError(QStringLiteral("لم يتم العثور على منتج بهذا الباركود"), std::chrono::seconds(2));
}

QCoro::Task<void> HomePosScreen::handleBarcodeScan(QString code) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) co_return;
    QPointer<HomePosScreen> self(this);
    co_await searchByBarcodeAndOpenAction(trimmed);
    // The feedback follows the end of the whole road, also when nothing was found.
    if (self) scanFeedback();
}

void HomePosScreen::scanFeedback() {
    if (!m_beep) {
        m_beep = new QSoundEffect(this);
        m_beep->setSource(QUrl(QStringLiteral("qrc:/sounds/beep.wav")));
    }
    m_beep->stop();
    m_beep->play();
}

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
    const QString userId = userIdInEffect();
    if (userId.isEmpty()) {
        setErrorText(kSignInFirst);
        co_return;
    }
    ProductModel product;
    product.userId = userId;
    product.name = result->name;
    product.categoryName = kGoods;
    product.priceSell = result->amount;
    m_pos->addResolvedItem(QStringLiteral("بيع_خدمة"), product, 1);
}

QCoro::Task<void> HomePosScreen::openExpense() {
    const bool expenseAllowed = PermissionAccess::can(QStringLiteral("home.expense"));
    const bool discountAllowed = PermissionAccess::can(QStringLiteral("home.discount"));
    if (!expenseAllowed && !discountAllowed) {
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
        if (!self || (choice != 1 && choice != 2)) co_return;
        discount = choice == 2;
    }
    const QString title = discount ? QStringLiteral("خصم على الفاتورة") : QStringLiteral("تسجيل مصروف");
    const QString initialName = discount ? QStringLiteral("خصم") : QStringLiteral("مصروف");
    const std::optional<AddExtraResult> result =
        co_await showAddExtraBottomSheet(this, title, initialName);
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
    product.priceSell = -result->amount;
    m_pos->addResolvedItem(discount ? QStringLiteral("خصم_فاتورة") : QStringLiteral("مصروف_خصم"), product, 1);
}

QCoro::Task<void> HomePosScreen::showCashAuditSheet() {
    co_await m_audit->showSheet(m_machineItems.items, m_walletItems.items);
}

// ---- checkout ----

QCoro::Task<void> HomePosScreen::checkout() {
    QPointer<HomePosScreen> self(this);
    const double total = m_pos->state().totalSell();
    const std::optional<ConfirmInvoiceResult> answer = co_await showConfirmInvoiceSheet(this, total, m_deps.customers);
    if (!self || !answer) co_return;
    const QString userId = userIdInEffect();
    if (userId.isEmpty()) {
        setErrorText(kNoUid);
        co_return;
    }
    const std::optional<QString> phone =
        answer->customerPhone.isEmpty() ? std::nullopt : std::optional<QString>(answer->customerPhone);
    const std::optional<QString> note = answer->note.isEmpty() ? std::nullopt : std::optional<QString>(answer->note);
    QPointer<PosController> pos(m_pos);
    std::optional<StoredInvoice> invoice;
    QString thrown;
    try {
        invoice = co_await m_pos->checkoutSale(phone, answer->customerName, note, userId, answer->paidAmount);
    } catch (const std::exception& e) {
        thrown = ::errorText(e);
    }
    if (!self || !pos) co_return;
    const QString failure = pos->state().errorMessage.value_or(thrown);
    if (!failure.isEmpty()) {
        TopBarNotice::showError(QStringLiteral("تعذر حفظ الفاتورة: ") + failure);
        co_return;
    }
    if (!invoice) co_return;  // another checkout was running
    TopBarNotice::showSuccess(QStringLiteral("تم حفظ الفاتورة بنجاح"));
    const QString storedId = invoice->id;
    if (answer->openCashDrawer) {
        const CashDrawerOpenResult drawer = CashDrawerService::instance().openDrawer();
        if (!drawer.success)
            TopBarNotice::showError(QStringLiteral("تم حفظ الفاتورة، لكن تعذر فتح الدرج: ") + drawer.message);
    }
    // The receipt is the stored invoice (with its number), not the cart's model.
    if (self && answer->printInvoice && !storedId.isEmpty()) PrinterService::instance().printInvoiceById(this, storedId);
}
