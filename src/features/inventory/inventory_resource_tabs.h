#pragma once

#include "features/inventory/inventory_ui.h"
#include "models/pos_machine_model.h"
#include "models/wallet_model.h"
#include "repositories/resource_repository_fwd.h"
#include "ui/widgets/tavlem_card_grid.h"

#include <QVariantMap>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedLayout;
class QVariantAnimation;
class QVBoxLayout;

// One of a wallet's limits: what is left of it (a bar filled from the
// reading start), "المستخدم" and "الحد".
class WalletLimitProgress : public QWidget {
    Q_OBJECT
public:
    WalletLimitProgress(const QString& label, double limit, double remaining, double share, const QColor& accent,
                        bool compact, QWidget* parent = nullptr);
    double shownShare() const { return m_share; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyCompact();
    QColor m_accent;
    bool m_builtCompact;
    double m_share;
    double m_drawnShare = 0;
    QVariantAnimation* m_fill;
    QList<QLabel*> m_texts;
    QWidget* m_track;
};

// A wallet: name and balance (masked without the balances right), then the
// day's and the month's limits.
class WalletDisplayCard : public QWidget {
    Q_OBJECT
public:
    explicit WalletDisplayCard(const QVariantMap& wallet, QWidget* parent = nullptr);
    bool isCompact() const { return height() < 155 || width() < 220; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    QVariantMap m_wallet;
    QWidget* m_content = nullptr;
    std::optional<bool> m_builtCompact;
    std::optional<bool> m_builtWide;
};

// The POS machines group: a card per machine with its balance.
class PosMachinesTab : public QWidget {
    Q_OBJECT
public:
    explicit PosMachinesTab(std::shared_ptr<POSMachineRepository> repository, QWidget* parent = nullptr);

private:
    void show(const QList<POSMachineModel>& machines);
    QStackedLayout* m_states;
    QLabel* m_message;
    QVBoxLayout* m_list;
};

// The wallets group: a grid of wallet cards.
class WalletsTab : public QWidget {
    Q_OBJECT
public:
    explicit WalletsTab(std::shared_ptr<WalletRepository> repository, QWidget* parent = nullptr);
    TavlemCardGrid* grid() const { return m_grid; }
    static int columnsFor(int width) { return width >= 340 ? 2 : 1; }
    // The card height for a cell width (`wideWindow`: the page's wide layout).
    static int cellHeight(int cellWidth, int columns, bool wideWindow);

private:
    void show(const QList<WalletModel>& wallets);
    QStackedLayout* m_states;
    QLabel* m_message;
    TavlemCardGrid* m_grid;
};
