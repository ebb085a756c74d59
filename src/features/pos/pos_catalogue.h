#pragma once

#include "features/pos/home_pos_dependencies.h"
#include "models/live_list_patch.h"
#include "repositories/suggestions_repository.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

struct POSMachineModel;
struct ProductModel;
struct WalletModel;

// The sales page's live catalogue, without widgets: the goods, machines and
// wallets of the saved shop as pick items of the user in effect (the shop
// owner, else the signed-in user), the drawer balance, the scanner's barcode
// lookup and the suggestions for the typed query. It follows sign-in, the
// owner and the permissions, and binds its lists anew when they change.
class PosCatalogue : public QObject {
    Q_OBJECT
public:
    static inline const QString kGoods = QStringLiteral("goods");
    static inline const QString kMachines = QStringLiteral("pos");
    static inline const QString kWallets = QStringLiteral("wallets");

    // Binds the lists on the next event-loop turn when someone is signed in.
    explicit PosCatalogue(HomePosDependencies dependencies, QObject* parent = nullptr);
    ~PosCatalogue() override;

    // The owner id when known, else the signed-in user id; empty when nobody is signed in.
    QString userIdInEffect() const;
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    void setErrorText(std::optional<QString> text);
    double drawerBalance() const { return m_drawerBalance; }

    const QList<SuggestionItem>& machines() const { return m_machineItems.items; }
    const QList<SuggestionItem>& wallets() const { return m_walletItems.items; }
    QList<SuggestionItem> machinesThenWallets() const { return m_machineItems.items + m_walletItems.items; }
    // The goods item of a product, or none.
    std::optional<SuggestionItem> goodsItem(const QString& id) const;
    // The first goods item with this barcode (trimmed), or none.
    std::optional<SuggestionItem> goodsWithBarcode(const QString& code) const;

    // The query the suggestions answer (trimmed); an empty query has none.
    void setQuery(const QString& text);
    const QList<SuggestionItem>& suggestions() const { return m_suggestions; }
    // Empties the suggestions until the query or the lists change.
    void clearSuggestions();

    // Binds the lists of the user in effect anew (nothing without one).
    void rebind();

signals:
    void userChanged();
    // Loading or the error text changed.
    void statusChanged();
    // The lists are bound anew: what was counted against the old ones is stale.
    void bindingStarted();
    void drawerBalanceChanged(double balance);
    // The machines or the wallets changed.
    void balancesChanged();
    void suggestionsChanged();

private:
    // An insertion-ordered map from item id to item.
    struct ItemMap {
        QList<SuggestionItem> items;
        QHash<QString, qsizetype> index;
        QHash<QString, qsizetype> barcodes; // trimmed barcode -> first item with it
        void put(SuggestionItem item);
        void indexBarcodes();
        void clear();
    };

    void bindAllLive(QString userId);
    QCoro::Task<void> bindLists(QString userId, QPointer<QObject> binding);
    void cancelSubscriptions();
    void clearLists();
    // A delivery that names its changed rows rebuilds only their items.
    void onProducts(const QList<ProductModel>& products, const LiveListPatch& patch, const QString& userId);
    // False when the patch needs a whole rebuild.
    bool patchGoods(const QList<ProductModel>& products, const LiveListPatch& patch, const QString& userId);
    void onMachines(const QList<POSMachineModel>& machines, const QString& userId);
    void onWallets(const QList<WalletModel>& wallets, const QString& userId);
    void afterListEvent();
    void afterItemsChanged();
    void recomputeSuggestions();
    void setLoading(bool loading);
    void onAuthEvent(std::optional<QString> userId);
    void onBossUidChanged();
    void onPermissionsChanged();

    HomePosDependencies m_deps;
    ItemMap m_goodsItems;
    ItemMap m_machineItems;
    ItemMap m_walletItems;
    QList<SuggestionItem> m_allItems;
    QString m_query;
    QList<SuggestionItem> m_suggestions;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    std::optional<QString> m_uid;
    std::optional<QString> m_bossUid;
    double m_drawerBalance = 0;
    bool m_goodsLoaded = false;
    bool m_machinesLoaded = false;
    bool m_walletsLoaded = false;
    QPointer<QObject> m_binding; // parent of the four live subscriptions
};
