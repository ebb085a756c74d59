#pragma once

#include <QWidget>

#include <memory>

class QPushButton;
class WarehouseRepository;

// The inventory page: its title and its tools bar, whose "المخازن" tool
// (shown to who may manage or transfer warehouse stock) pushes the warehouses page.
class InventoryScreen : public QWidget {
    Q_OBJECT
public:
    explicit InventoryScreen(std::shared_ptr<WarehouseRepository> warehouses, QWidget* parent = nullptr);

    QPushButton* warehousesTool() const { return m_warehousesTool; }

private:
    void openWarehouses();

    std::shared_ptr<WarehouseRepository> m_warehouses;
    QPushButton* m_warehousesTool;
};
