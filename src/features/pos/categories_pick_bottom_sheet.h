#pragma once

#include "features/pos/home_pos_dependencies.h"
#include "models/pos_machine_model.h"
#include "models/product_model.h"
#include "models/wallet_model.h"
#include "repositories/suggestions_repository.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class CategoryRepository;
class ProductRepository;
class QGridLayout;
class QLabel;
class QProgressBar;
class QScrollArea;
class TavlemBottomSheet;
class TavlemRaisedButton;

// Picks something to sell without typing: a product through its category, a
// balance machine or a wallet. Each list is read once, when its tab or
// category is chosen; a pick closes the sheet with one SuggestionItem.
class CategoriesPickBottomSheet : public QWidget {
    Q_OBJECT
public:
    CategoriesPickBottomSheet(TavlemBottomSheet* sheet, QString userId, const HomePosDependencies& dependencies);

    // "goods", "pos" or "wallets".
    QString tab() const { return m_tab; }
    bool inCategory() const { return m_inCategory; }
    std::optional<QString> currentCategory() const { return m_currentCategory; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    QStringList labels() const { return m_labels; }

    TavlemRaisedButton* closeButton() const { return m_close; }
    TavlemRaisedButton* backButton() const { return m_back; }
    TavlemRaisedButton* tabChip(const QString& tab) const;
    QLabel* categoryTitle() const { return m_categoryTitle; }
    // The centred text shown instead of the grid (error or empty list).
    QLabel* message() const { return m_message; }
    // The grid tiles, in the order of labels().
    QList<TavlemRaisedButton*> tiles() const { return m_tiles; }

    // Tall enough for a few rows of tiles: the sheet takes its height once,
    // before any list has arrived.
    QSize sizeHint() const override { return {640, 520}; }
    bool hasHeightForWidth() const override { return false; }

    // Reads the list of `tab` anew (also the tab already shown) and leaves the category.
    void loadTab(const QString& tab);

signals:
    // A read ended (with its list or its error) and the body shows it.
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beginLoad();
    void endLoad(const std::optional<QString>& error = std::nullopt);
    void openCategory(const QString& label);
    void pickTile(int index);
    void showCategories(const QList<QString>& names);
    void showProducts(const QString& category, const QList<ProductModel>& products);
    void showMachines(const QList<POSMachineModel>& machines);
    void showWallets(const QList<WalletModel>& wallets);
    void rebuild();
    void resizeTiles();

    TavlemBottomSheet* m_sheet;
    QString m_userId;
    std::shared_ptr<CategoryRepository> m_categories;
    std::shared_ptr<ProductRepository> m_products;
    std::shared_ptr<POSMachineRepository> m_machines;
    std::shared_ptr<WalletRepository> m_wallets;

    QString m_tab = QStringLiteral("goods");
    bool m_inCategory = false;
    std::optional<QString> m_currentCategory;
    bool m_loading = true;
    std::optional<QString> m_error;
    QStringList m_labels;
    QList<ProductModel> m_productRecords;
    QList<POSMachineModel> m_machineRecords;
    QList<WalletModel> m_walletRecords;
    // Only the newest read may write its results.
    quint64 m_request = 0;
    // Keyboard users keep their place: a read started from the grid or the
    // back button puts the focus on the first new tile.
    bool m_focusTilesAfterLoad = false;

    TavlemRaisedButton* m_close;
    TavlemRaisedButton* m_back;
    QList<TavlemRaisedButton*> m_chips;
    QLabel* m_categoryTitle;
    QProgressBar* m_progress;
    QLabel* m_message;
    QScrollArea* m_scroll;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QList<TavlemRaisedButton*> m_tiles;
};

// Opens the sheet over the page of `context` with a drag handle; the picked
// item, or none when the sheet is closed. The repositories come from the
// application registry.
QCoro::Task<std::optional<SuggestionItem>> showCategoriesPickBottomSheet(QWidget* context, QString userId,
                                                                         HomePosDependencies dependencies);
