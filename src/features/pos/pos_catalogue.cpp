/*
 * Keeps the goods, machines and wallets of the user in effect as one searchable list fed by live
 * watches. A change of sign-in, boss or permissions can lead to bindAllLive, which drops the
 * former watches, empties the lists and lets bindLists subscribe anew once the shop id is read.
 * Each whole list replaces its own map; the three are then joined into m_allItems, the query is
 * run again and the loading flag settled. Goods updates that move no rows are patched in place
 * instead. The watches are registered against m_binding, the object cancelSubscriptions deletes.
 */
#include "features/pos/pos_catalogue.h"

#include "errors/tavlem_error.h"
#include "models/pos_machine_model.h"
#include "models/product_model.h"
#include "models/wallet_model.h"
#include "repositories/product_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/safe_repository.h"
#include "services/page_user.h"
#include "services/shop_context.h"
#include "services/shop_scope.h"
#include "services/signed_in_user.h"

#include <QTimer>

namespace {

// The keys every pick item carries, whatever it sells, followed by its own.
QVariantMap pickData(const QString& userId, const QString& id, const QString& name,
                     std::initializer_list<std::pair<QString, QVariant>> own) {
    QVariantMap data{{QStringLiteral("userId"), userId},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("documentId"), id},
                     {QStringLiteral("firebase_doc_id"), id},
                     {QStringLiteral("name"), name}};
    // Own keys go in last, so one that repeats a common key replaces its value.
    for (const auto& [key, value] : own) data.insert(key, value);
    return data;
}

// The sales page's item of a product; none for a product without an id.
std::optional<SuggestionItem> productItem(const ProductModel& product, const QString& userId) {
    const QString id = product.documentId.value_or(QString());
    if (id.isEmpty()) return std::nullopt;
    return SuggestionItem{PosCatalogue::kGoods, id, product.name,
                          pickData(userId, id, product.name,
                                   {{QStringLiteral("categoryName"), product.categoryName},
                                    {QStringLiteral("priceBuy"), product.priceBuy},
                                    {QStringLiteral("priceSell"), product.priceSell},
                                    {QStringLiteral("count"), product.count},
                                    {QStringLiteral("barcode"), product.barcode.value_or(QString())}})};
}

// Trimmed here as goodsWithBarcode trims the scanned code, so stray spaces on either side do not
// prevent a match. An item without a barcode gives an empty string.
QString barcodeOf(const SuggestionItem& item) {
    return item.data.value(QStringLiteral("barcode")).toString().trimmed();
}

} // namespace

// A repeated id overwrites the earlier item in its place: A, B, A' ends as A', B with A at 0 and B
// at 1. The barcode index is not touched, so indexBarcodes has to follow once the goods are in.
void PosCatalogue::ItemMap::put(SuggestionItem item) {
    const auto found = index.constFind(item.id);
    if (found != index.cend()) {
        items[*found] = std::move(item);
        return;
    }
    // The size before the append is the new item's row, and the id must be read before the item is
    // moved away.
    index.insert(item.id, items.size());
    items.append(std::move(item));
}

void PosCatalogue::ItemMap::indexBarcodes() {
    // The first item of each barcode, for the scanner's lookup.
    barcodes.clear();
    // Rows are walked in order and a known code is skipped: if rows 0 and 4 share a barcode, the
    // scanner finds row 0.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString code = barcodeOf(items.at(i));
        if (!code.isEmpty() && !barcodes.contains(code)) barcodes.insert(code, i);
    }
}

void PosCatalogue::ItemMap::clear() {
    items.clear();
    index.clear();
    barcodes.clear();
}

PosCatalogue::PosCatalogue(HomePosDependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    SignedInUser::watch(this, [this](std::optional<QString> userId) { onAuthEvent(userId); });
    if (const auto user = SignedInUser::currentId(); user && !user->isEmpty()) {
        // Both ids are set before the delayed binding, so an auth event repeating the same user
        // meets equal ids in onAuthEvent and does not bind a second time.
        m_uid = *user;
        m_bossUid = PageUser::forSignedIn(*user);
        // After the page's first frame, when it is still shown.
        QTimer::singleShot(0, this, [this] {
            // The id is tested again because a sign-out may have reset it before the timer fired.
            if (m_bossUid) bindAllLive(*m_bossUid);
        });
    }
    connect(&m_deps.services.shop, &ShopContext::bossUidChanged, this, &PosCatalogue::onBossUidChanged);
    connect(&m_deps.services.shop, &ShopContext::permissionsChanged, this, &PosCatalogue::onPermissionsChanged);
}

// QObject deletes its children only after this class's members are gone. The binding is a child
// whose watch callbacks use those members, so it is deleted here first.
PosCatalogue::~PosCatalogue() { cancelSubscriptions(); }

QString PosCatalogue::userIdInEffect() const {
    if (m_bossUid && !m_bossUid->isEmpty()) return *m_bossUid;
    return m_uid.value_or(QString());
}

void PosCatalogue::setErrorText(std::optional<QString> text) {
    m_errorText = std::move(text);
    emit statusChanged();
}

void PosCatalogue::setLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    emit statusChanged();
}

std::optional<SuggestionItem> PosCatalogue::goodsItem(const QString& id) const {
    const auto at = m_goodsItems.index.constFind(id);
    if (at == m_goodsItems.index.cend()) return std::nullopt;
    return m_goodsItems.items.at(*at);
}

std::optional<SuggestionItem> PosCatalogue::goodsWithBarcode(const QString& code) const {
    const auto at = m_goodsItems.barcodes.constFind(code.trimmed());
    if (at == m_goodsItems.barcodes.cend()) return std::nullopt;
    return m_goodsItems.items.at(*at);
}

void PosCatalogue::setQuery(const QString& text) {
    m_query = text.trimmed();
    recomputeSuggestions();
}

void PosCatalogue::clearSuggestions() {
    m_suggestions.clear();
    emit suggestionsChanged();
}

// A non-empty query signals on every run, as item data may have changed behind the same matches;
// an empty one signals only if there was something to clear.
void PosCatalogue::recomputeSuggestions() {
    if (!m_query.isEmpty()) {
        m_suggestions = m_deps.suggestions->filterSuggestions(m_allItems, m_query);
        emit suggestionsChanged();
    } else if (!m_suggestions.isEmpty()) {
        clearSuggestions();
    }
}

// Starts over completely, so the lists are empty until the watches deliver again. Without a user
// it does nothing.
void PosCatalogue::rebind() {
    const QString userId = userIdInEffect();
    if (!userId.isEmpty()) bindAllLive(userId);
}

// ---- live data ----

void PosCatalogue::cancelSubscriptions() {
    // This also turns the QPointer held by a suspended bindLists null, which makes that coroutine
    // stop instead of subscribing for the former user.
    delete m_binding;
    m_binding = nullptr;
}

void PosCatalogue::clearLists() {
    m_drawerBalance = 0;
    m_goodsItems.clear();
    m_machineItems.clear();
    m_walletItems.clear();
    m_allItems.clear();
    // With the flags down, loading waits for all three lists again and the next goods event is
    // rebuilt whole, since there are no rows left to patch. The query is kept, so its matches
    // return with the new lists.
    m_goodsLoaded = m_machinesLoaded = m_walletsLoaded = false;
    m_suggestions.clear();
    emit suggestionsChanged();
    emit drawerBalanceChanged(0);
    emit balancesChanged();
}

// The id is taken by value: the constructor passes *m_bossUid, which a slot run by the signals
// below could change.
void PosCatalogue::bindAllLive(QString userId) {
    cancelSubscriptions();
    m_errorText.reset();
    m_loading = true;
    emit bindingStarted();
    clearLists();
    emit statusChanged();
    emit userChanged();
    m_binding = new QObject(this);
    auto binding = bindLists(std::move(userId), m_binding);
    // Dropping the task does not cancel it; a QCoro coroutine starts at once and runs to its end
    // on its own.
    Q_UNUSED(binding);
}

QCoro::Task<void> PosCatalogue::bindLists(QString userId, QPointer<QObject> binding) {
    // The catalogue may be destroyed during the await, and a bare this would not show it.
    QPointer<PosCatalogue> self(this);
    try {
        const QString shopId = co_await ShopScope::shopIdOrEmpty();
        // A newer binding (or the page's end) took over while the shop id was read.
        if (!self || !binding) co_return;
        if (shopId.isEmpty()) co_return;
        // The callbacks capture a bare this, so they must be registered against the binding, which
        // never outlives the catalogue.
        SafeRepository().watchBalance(binding, [this](double balance) {
            m_drawerBalance = balance;
            emit drawerBalanceChanged(balance);
        });
        m_deps.products->watchProductRowsForUser(
            binding, [this, userId](const QList<ProductModel>& list, const LiveListPatch& patch) {
                onProducts(list, patch, userId);
            });
        m_deps.machines->watch(binding,
                               [this, userId](const QList<POSMachineModel>& list) { onMachines(list, userId); });
        m_deps.wallets->watch(binding, [this, userId](const QList<WalletModel>& list) { onWallets(list, userId); });
        setErrorText(std::nullopt);
    } catch (const std::exception& e) {
        // The await can also throw after the catalogue is gone, so this test has to come before
        // any member is touched.
        if (!self) co_return;
        // Set directly, because setErrorText below emits statusChanged for both changes.
        m_loading = false;
        setErrorText(QStringLiteral("خطأ تحميل بيانات نقطة البيع من السيرفر: ") + ::errorText(e));
    }
}

void PosCatalogue::onProducts(const QList<ProductModel>& products, const LiveListPatch& patch, const QString& userId) {
    // A patch needs rows to apply to, so the first event after a binding takes the full path, as
    // does any patch that patchGoods refuses.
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

// Returning false may leave some rows already rewritten. That is harmless only because the caller
// then rebuilds both the goods and the joined list from products.
bool PosCatalogue::patchGoods(const QList<ProductModel>& products, const LiveListPatch& patch, const QString& userId) {
    // A removal shifts the rows behind it, which would put the id index, the barcode index and the
    // joined list out of step.
    if (!patch.removed.isEmpty()) return false;
    bool barcodesMoved = false;
    for (const qsizetype row : patch.updated) {
        std::optional<SuggestionItem> item = productItem(products.at(row), userId);
        const auto at = item ? m_goodsItems.index.constFind(item->id) : m_goodsItems.index.cend();
        // An unknown or missing id has no row to overwrite, so the whole list is rebuilt.
        if (at == m_goodsItems.index.cend()) return false;
        // Compared while the old item is still in place; after the writes below, a moved barcode
        // would go unnoticed and the index would stay stale.
        barcodesMoved |= barcodeOf(m_goodsItems.items.at(*at)) != barcodeOf(*item);
        // The goods lead the searched list, so an item keeps its place in both.
        m_allItems[*at] = *item;
        // Moved last, since the joined list needs its copy first.
        m_goodsItems.items[*at] = std::move(*item);
    }
    if (barcodesMoved) m_goodsItems.indexBarcodes();
    return true;
}

// No barcode index is built here, because scanner lookups read the goods map alone.
void PosCatalogue::onMachines(const QList<POSMachineModel>& machines, const QString& userId) {
    ItemMap map;
    for (const POSMachineModel& machine : machines) {
        if (machine.documentId.isEmpty()) continue;
        const QString id = machine.documentId;
        map.put(
            SuggestionItem{kMachines, id, machine.name,
                           pickData(userId, id, machine.name, {{QStringLiteral("currentBalance"), machine.balance}})});
    }
    m_machineItems = std::move(map);
    m_machinesLoaded = true;
    afterListEvent();
    emit balancesChanged();
}

void PosCatalogue::onWallets(const QList<WalletModel>& wallets, const QString& userId) {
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
    emit balancesChanged();
}

void PosCatalogue::afterListEvent() {
    // A list of its own: one sharing the goods' items (as a sum with no machines
    // and no wallets would) copies all of them at the next patch.
    m_allItems.clear();
    m_allItems.reserve(m_goodsItems.items.size() + m_machineItems.items.size() + m_walletItems.items.size());
    // Goods must come first, as patchGoods uses a goods row directly as the joined row. With 3
    // goods and 2 machines, goods hold rows 0 to 2, machines 3 and 4, and wallets start at 5.
    m_allItems << m_goodsItems.items << m_machineItems.items << m_walletItems.items;
    afterItemsChanged();
}

void PosCatalogue::afterItemsChanged() {
    recomputeSuggestions();
    // An empty list counts as loaded, so a shop without wallets still leaves the loading state
    // once that empty list arrives.
    setLoading(!(m_goodsLoaded && m_machinesLoaded && m_walletsLoaded));
}

void PosCatalogue::onAuthEvent(std::optional<QString> userId) {
    std::optional<QString> boss;
    if (userId && !userId->isEmpty()) boss = PageUser::forSignedIn(*userId);
    if (!userId || userId->isEmpty() || !boss) {
        cancelSubscriptions();
        m_uid.reset();
        m_bossUid.reset();
        clearLists();
        // Set without a signal of its own; setErrorText announces it along with the message.
        m_loading = false;
        setErrorText(QStringLiteral("لم يتم تسجيل الدخول بعد (uid = null)."));
        emit userChanged();
        return;
    }
    // Repeated events for the same user and boss must not rebind, or the lists would empty for no
    // change.
    if (m_uid == userId && m_bossUid == boss) return;
    m_uid = userId;
    m_bossUid = boss;
    bindAllLive(*boss);
}

void PosCatalogue::onBossUidChanged() {
    // After a sign-out m_uid is empty, so a late shop change cannot bring the watches back.
    if (!m_uid) return;
    const QString owner = PageUser::forSignedIn(*m_uid);
    if (m_bossUid == owner) return;
    // Stored before binding, because listeners to userChanged may read userIdInEffect at once.
    m_bossUid = owner;
    bindAllLive(owner);
}

void PosCatalogue::onPermissionsChanged() {
    // While home is granted, each permissions change rebinds even for an unchanged user, unlike
    // the two handlers above.
    if (!m_deps.services.shop.permissions().home()) return;
    rebind();
}
