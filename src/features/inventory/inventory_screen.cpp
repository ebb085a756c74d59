#include "features/inventory/inventory_screen.h"

#include "features/warehouses/warehouses_screen.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/permission_target.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

InventoryScreen::InventoryScreen(std::shared_ptr<WarehouseRepository> warehouses, QWidget* parent)
    : QWidget(parent), m_warehouses(std::move(warehouses)) {
    setObjectName(QStringLiteral("inventory-page"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout();
    tools->setObjectName(QStringLiteral("inventory-tools"));
    m_warehousesTool = new QPushButton(QStringLiteral("🏬 المخازن"), this);
    m_warehousesTool->setObjectName(QStringLiteral("inventory-warehouses-tool"));
    m_warehousesTool->setAccessibleName(QStringLiteral("المخازن"));
    PermissionTarget::attach(m_warehousesTool, QStringLiteral("inventory.warehouses"));
    connect(m_warehousesTool, &QPushButton::clicked, this, &InventoryScreen::openWarehouses);
    tools->addWidget(m_warehousesTool);
    tools->addStretch();
    column->addLayout(tools);
    auto* title = new QLabel(QStringLiteral("المخزون"), this);
    title->setObjectName(QStringLiteral("page-title"));
    title->setFont(TavlemTheme::font(20, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 1);
}

void InventoryScreen::openWarehouses() { WarehousePage::push(this, new WarehousesScreen(m_warehouses)); }
