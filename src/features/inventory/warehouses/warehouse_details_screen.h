#pragma once

#include "features/inventory/warehouses/warehouse_ui.h"
#include "models/warehouse_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class PdfPrintRouter;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class WarehouseRepository;

// One category of a warehouse as a card: tap opens it, a long press (Shift+Enter) edits it.
class WarehouseCategoryCard : public TavlemPressTile {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 125;

    WarehouseCategoryCard(const WarehouseCategorySummaryModel& summary, QWidget* parent = nullptr);
    const QString& name() const { return m_name; }
    bool isCompact() const { return height() < kCompactBelow; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QList<class QLabel*> m_texts;
};

// A warehouse's categories with their product counts and totals.
class WarehouseDetailsScreen : public WarehousePage {
    Q_OBJECT
public:
    // Product labels print through `printRouter`, which outlives the page.
    WarehouseDetailsScreen(std::shared_ptr<WarehouseRepository> repository, WarehouseModel warehouse,
                           PdfPrintRouter& printRouter, QWidget* parent = nullptr);

    TavlemCardGrid* grid() const { return m_grid; }
    WarehouseLoadError* loadError() const { return m_error; }
    void reload();

private:
    void show(const QList<WarehouseCategorySummaryModel>& summaries);
    QCoro::Task<void> openAddCategorySheet();
    QCoro::Task<void> showEditCategorySheet(QString name);
    void openCategoryProducts(const QString& name);
    void openMovements();

    std::shared_ptr<WarehouseRepository> m_repository;
    WarehouseModel m_warehouse;
    PdfPrintRouter& m_printRouter;
    QPointer<QObject> m_watch;
    QStackedLayout* m_states;
    QWidget* m_loading;
    QWidget* m_empty;
    TavlemCardGrid* m_grid;
    WarehouseLoadError* m_error;
    std::optional<QList<WarehouseCategorySummaryModel>> m_shown;
};

// The stock rows of one category, searched by name or barcode.
class WarehouseCategoryProductsScreen : public WarehousePage {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 250;

    // Product labels print through `printRouter`, which outlives the page.
    WarehouseCategoryProductsScreen(std::shared_ptr<WarehouseRepository> repository, WarehouseModel warehouse,
                                    QString categoryName, PdfPrintRouter& printRouter, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    const QString& query() const { return m_query; }
    bool searchPending() const { return m_searchTimer.isActive(); }
    QVBoxLayout* rows() const { return m_list->rows(); }
    WarehouseLoadError* loadError() const { return m_error; }

signals:
    // A sheet changed stock: the details page reloads.
    void reloadRequested();

private:
    void watchProducts();
    void scheduleSearch();
    void show(const QList<WarehouseProductStockModel>& stocks);
    QCoro::Task<void> openProductActions(WarehouseProductStockModel stock);
    QCoro::Task<void> openAddProduct();
    // The category as the sheets take it: empty for "بدون قسم".
    QString sheetCategory() const;

    std::shared_ptr<WarehouseRepository> m_repository;
    WarehouseModel m_warehouse;
    QString m_category;
    PdfPrintRouter& m_printRouter;
    QString m_query;
    QLineEdit* m_search;
    QTimer m_searchTimer;
    QPointer<QObject> m_watch;
    QStackedLayout* m_states;
    QWidget* m_empty;
    WarehouseRowList* m_list;
    WarehouseLoadError* m_error;
    std::optional<QList<WarehouseProductStockModel>> m_shown;
};

// The newest movements that touch one warehouse.
class WarehouseMovementsScreen : public WarehousePage {
    Q_OBJECT
public:
    WarehouseMovementsScreen(std::shared_ptr<WarehouseRepository> repository, WarehouseModel warehouse,
                             QWidget* parent = nullptr);

    static QString typeLabel(const QString& movementType);
    // "2025-03-05  09:07" from the stored time, without moving it between zones.
    static QString dateText(const QString& createdAt);
    QVBoxLayout* rows() const { return m_list->rows(); }
    WarehouseLoadError* loadError() const { return m_error; }

private:
    void reload();
    void show(const QList<StockMovementModel>& movements);

    std::shared_ptr<WarehouseRepository> m_repository;
    WarehouseModel m_warehouse;
    QPointer<QObject> m_watch;
    QStackedLayout* m_states;
    QWidget* m_empty;
    WarehouseRowList* m_list;
    WarehouseLoadError* m_error;
    std::optional<QList<StockMovementModel>> m_shown;
};
