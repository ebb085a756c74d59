#pragma once

#include "models/category_model.h"
#include "models/pos_machine_model.h"
#include "models/product_model.h"
#include "models/wallet_model.h"
#include "models/warehouse_model.h"
#include "printing/print_data.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// The sections of the inventory report, in the report's order.
enum class InventoryPdfSection { mainStock, warehouses, wallets, machines };

namespace InventoryPdfSections {
const QList<InventoryPdfSection>& all();
QString label(InventoryPdfSection section);
QString icon(InventoryPdfSection section);
QString valueName(InventoryPdfSection section); // "mainStock", ...
} // namespace InventoryPdfSections

// One warehouse with its stock rows.
struct InventoryWarehousePdfSnapshot {
    WarehouseModel warehouse;
    QList<WarehouseProductStockModel> stocks;
};

// Everything the report may show, read at one moment.
struct InventoryPdfSnapshot {
    QList<ProductModel> products;
    QList<CategoryModel> categories;
    QList<InventoryWarehousePdfSnapshot> warehouses;
    QList<WalletModel> wallets;
    QList<POSMachineModel> machines;
};

// The inventory report of chosen sections: its tables and summary lines as
// one print document, rendered with the inventory print kind.
class InventoryPdfReport {
public:
    struct Context {
        bool costVisible = false;
        QDateTime now;
    };
    // Throws InvalidArgumentError when no section is chosen.
    static PrintDocumentData document(const QList<InventoryPdfSection>& sections, const InventoryPdfSnapshot& snapshot,
                                      const Context& context);
    // The document for the current user and time, as PDF bytes.
    static QByteArray build(const QList<InventoryPdfSection>& sections, const InventoryPdfSnapshot& snapshot);
};
