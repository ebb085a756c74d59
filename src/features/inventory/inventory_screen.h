#pragma once

#include "features/inventory/inventory_add_draft_store.h"
#include "features/inventory/inventory_ui.h"
#include "repositories/resource_repository_fwd.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class CategoryRepository;
class CustomerRepository;
class GoodsCategoriesTab;
class InventoryProductsController;
class PdfPrintRouter;
class ProductRepository;
class PurchaseRepository;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class WarehouseRepository;

// What the inventory page and the pages it opens read and write through.
struct InventoryDependencies {
    std::shared_ptr<ProductRepository> products;
    std::shared_ptr<CategoryRepository> categories;
    std::shared_ptr<WalletRepository> wallets;
    std::shared_ptr<POSMachineRepository> machines;
    std::shared_ptr<WarehouseRepository> warehouses;
    std::shared_ptr<PurchaseRepository> purchases;
    std::shared_ptr<InventoryProductsController> productsController;
    std::shared_ptr<CustomerRepository> customers; // names the supplier field suggests
    InventoryDraftPlace drafts;                    // where the add sheet keeps its drafts
    PdfPrintRouter* printRouter = nullptr;         // labels and the report; none in a help preview
};

// The inventory page: wallets, POS machines and goods by category, side by
// side from a window 1000 px wide, else one group at a time with a switch at
// the bottom; its tools bar opens the warehouses.
class InventoryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 1000;
    enum Tab { Wallets = 0, Machines = 1, Goods = 2 };

    InventoryScreen(InventoryDependencies dependencies, InventoryShop shop, QWidget* parent = nullptr);

    QPushButton* warehousesTool() const { return m_warehousesTool; }
    QPushButton* reportTool() const { return m_reportTool; }
    // Set while the report's data loads and from its build until its preview closes.
    bool isExportBusy() const { return m_exportBusy; }
    // Reads the snapshot, asks for the sections and shows the report; one at a time.
    QCoro::Task<void> exportInventoryPdf();
    bool isWide() const { return m_wide; }
    int currentTab() const { return m_tab; }
    void setCurrentTab(int tab);
    GoodsCategoriesTab* goods() const { return m_goods; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* wideAddButton() const { return m_wideAdd; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A fresh body for the current scope (the groups follow their repositories).
    void rebuild();
    void applyLayout();
    void openWarehouses();
    void openCategory(const QString& name);
    void openAddSheet();
    void setExportBusy(bool busy);

    InventoryDependencies m_dependencies;
    InventoryShop m_shop;
    std::optional<QString> m_scope;
    QWidget* m_tools;
    QPushButton* m_warehousesTool;
    QPushButton* m_reportTool;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<QWidget*> m_panes; // wallets, machines, goods
    GoodsCategoriesTab* m_goods = nullptr;
    QWidget* m_bottom;
    QWidget* m_switch;
    QPushButton* m_add;
    QPushButton* m_wideAdd;
    QButtonGroup* m_segments;
    bool m_wide = false;
    bool m_exportBusy = false;
    int m_tab = Goods;
};
