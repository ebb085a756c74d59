#pragma once

#include "features/inventory/warehouses/warehouse_ui.h"
#include "models/warehouse_model.h"

#include <QCoroTask>
#include <QSet>

#include <memory>
#include <optional>

class PdfPrintRouter;
class QLabel;
class QStackedLayout;
class WarehouseRepository;

// The shop's warehouses as cards: add, edit and delete them, and open one.
// Everything shown comes from the repository's live list.
class WarehousesScreen : public WarehousePage {
    Q_OBJECT
public:
    // Product labels print through `printRouter`, which outlives the pages.
    WarehousesScreen(std::shared_ptr<WarehouseRepository> repository, PdfPrintRouter& printRouter,
                     QWidget* parent = nullptr);

    TavlemCardGrid* grid() const { return m_grid; }

private:
    void show(const QList<WarehouseModel>& warehouses);
    // Stands in for the list until the next read succeeds.
    void showLoadError(const QString& message);
    QWidget* card(const WarehouseModel& warehouse);
    QCoro::Task<void> showWarehouseForm(std::optional<WarehouseModel> warehouse);
    QCoro::Task<void> showCardMenu(WarehouseModel warehouse);
    QCoro::Task<void> confirmDeleteWarehouse(WarehouseModel warehouse);
    void openWarehouse(const WarehouseModel& warehouse);

    std::shared_ptr<WarehouseRepository> m_repository;
    PdfPrintRouter& m_printRouter;
    QStackedLayout* m_states;
    QWidget* m_loading;
    QWidget* m_empty;
    QWidget* m_error;
    QLabel* m_errorText;
    TavlemCardGrid* m_grid;
    std::optional<QList<WarehouseModel>> m_shown;
    QSet<QString> m_deleting; // warehouses whose deletion is awaited here
};
