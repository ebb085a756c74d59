#pragma once

#include "features/statistics/liquidity/liquidity_pieces.h"
#include "repositories/liquidity_repository.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class GuidedTaskEvents;
class ShopChangesFeed;
class TavlemBottomSheet;

struct LiquiditySheetOptions {
    bool educationalPreview = false;
    std::function<void()> onExitAllHelp;
    QString parentTitle = QStringLiteral("الإحصاء");
    // Where opening balances set here are reported to the first-use coach; none: not reported.
    GuidedTaskEvents* events = nullptr;
};

// Where the shop's money sits: the drawer (add, deduct, set), the wallets and
// machines, the treasury accounts; each opens its own management sheet. It
// reloads 350 ms after the last change: of its own family's writes, of the
// local treasury, wallet and machine tables, and of the server's rows of
// those tables on the realtime channel "liquidity_realtime_<shop>". A preview
// shows example figures and does nothing.
class LiquidityBalanceSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 350;

    LiquidityBalanceSheet(LiquiditySheetOptions options, TavlemBottomSheet* sheet);

    int loadsStarted() const { return m_loadsStarted; }
    bool isBusy() const { return m_busy; }
    QLineEdit* amountField() const { return m_amount; }
    QLineEdit* setField() const { return m_set; }
    // The example a preview shows.
    static LiquidityData exampleData();

signals:
    // After each use of "تعيين الرصيد": {amount: the target}.
    void drawerOpeningSet(const QVariantMap& data);
    void walletOpeningSet(const QVariantMap& data);
    void machineOpeningSet(const QVariantMap& data);

private:
    bool blocked() const;
    void setBusy(bool busy);
    void refresh();
    void scheduleReload();
    QCoro::Task<void> load();
    void show(const LiquidityData& data);
    void ensureLocalRealtime(const QString& shopId);
    void subscribeToRealtime(const QString& shopId);
    QCoro::Task<void> moveDrawer(bool deduct);
    QCoro::Task<void> setDrawer();
    QCoro::Task<void> openMovements();
    enum class Management { Wallets, Machines, Treasuries };
    QCoro::Task<void> openManagement(Management which);

    LiquiditySheetOptions m_options;
    TavlemBottomSheet* m_sheet;
    LiquidityRepository m_repository;
    // This sheet's and its management sheets' writes.
    LiquidityDataVersion m_version;
    std::optional<LiquidityData> m_data;
    bool m_busy = false;
    int m_loadsStarted = 0;
    int m_latestLoad = 0;
    QTimer m_reloadTimer;
    QString m_localShopId;
    QPointer<ShopChangesFeed> m_feed;

    QStackedLayout* m_states = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_drawerTotal = nullptr;
    QLabel* m_walletTotal = nullptr;
    QLabel* m_machineTotal = nullptr;
    QLabel* m_treasuryTotal = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_set = nullptr;
};

// Opens the liquidity sheet; without "cash.manage" (outside a preview) shows
// "إدارة الأرصدة تتطلب صلاحية المعاملات" and opens nothing.
QCoro::Task<void> showLiquidityBalanceSheet(QWidget* context, LiquiditySheetOptions options = {});
