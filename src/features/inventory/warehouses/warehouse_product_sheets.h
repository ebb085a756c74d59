#pragma once

#include "models/product_model.h"
#include "models/warehouse_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PdfPrintRouter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class WarehouseRepository;
class WarehouseRowList;

// The barcode input of the warehouse form: typed directly, or through the
// "قراءة باركود" button's small dialog, whose code lands trimmed.
class WarehouseBarcodeField : public QWidget {
    Q_OBJECT
public:
    explicit WarehouseBarcodeField(QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    // While `blocked` answers true (a tour or a preview of the owning page) the
    // scan button opens nothing.
    void setScanBlocked(std::function<bool()> blocked) { m_scanBlocked = std::move(blocked); }
    // The manual entry dialog: the trimmed code, none when cancelled or blank.
    static QCoro::Task<std::optional<QString>> manualBarcodeDialog(QWidget* context);

private:
    QCoro::Task<void> scan();
    QLineEdit* m_field;
    std::function<bool()> m_scanBlocked;
};

// Puts a product into a warehouse (add mode: an existing catalogue product
// found by name or barcode, or a new one) or edits one held there (edit mode).
class WarehouseProductForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 350;
    static constexpr int kSearchLimit = 10;
    static constexpr int kResultsHeight = 180;

    // A held product's labels print through `printRouter`, which outlives the form.
    WarehouseProductForm(std::shared_ptr<WarehouseRepository> repository, WarehouseModel warehouse,
                         QString categoryName, std::optional<WarehouseProductStockModel> stock,
                         PdfPrintRouter& printRouter, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* quantityField() const { return m_quantity; }
    QLineEdit* buyField() const { return m_buy; }
    QLineEdit* sellField() const { return m_sell; }
    WarehouseBarcodeField* barcodeField() const { return m_barcode; }
    QWidget* results() const;
    bool isSaving() const { return m_saving; }

signals:
    // true after a write; false when cancelled.
    void completed(bool changed);

private:
    void search(const QString& text);
    QCoro::Task<void> runSearch(QString text, quint64 request);
    void showResults(const QList<ProductModel>& products);
    void choose(const ProductModel& product);
    QCoro::Task<void> save();
    QCoro::Task<void> printBarcode();
    QCoro::Task<void> removeFromWarehouse();
    QCoro::Task<bool> storeGeneratedBarcode(QString code);
    void setSaving(bool saving);
    QString categoryText() const;

    std::shared_ptr<WarehouseRepository> m_repository;
    WarehouseModel m_warehouse;
    QString m_category;
    std::optional<WarehouseProductStockModel> m_stock;
    PdfPrintRouter& m_printRouter;
    std::optional<ProductModel> m_selected;
    QLineEdit* m_name;
    QLabel* m_categoryLine;
    QString m_categoryValue;
    WarehouseBarcodeField* m_barcode;
    QLineEdit* m_quantity;
    QLineEdit* m_buy = nullptr;
    QLineEdit* m_sell;
    WarehouseRowList* m_results;
    QPushButton* m_save;
    QPushButton* m_cancel;
    QTimer m_searchTimer;
    QString m_pendingSearch;
    quint64 m_searchRequest = 0;
    bool m_saving = false;
    bool m_filling = false;
};

// Moves a quantity of one product: from the main stock, back to it, or to another warehouse.
class WarehouseTransferSheet : public QWidget {
    Q_OBJECT
public:
    enum class Mode { MainToWarehouse, WarehouseToMain, WarehouseToWarehouse };

    WarehouseTransferSheet(std::shared_ptr<WarehouseRepository> repository, WarehouseModel warehouse,
                           WarehouseProductStockModel stock, QWidget* parent = nullptr);

    void setMode(Mode mode);
    QLineEdit* quantityField() const { return m_quantity; }
    QPlainTextEdit* noteField() const { return m_note; }
    QComboBox* destinationBox() const { return m_destination; }
    QComboBox* destinationCategoryBox() const { return m_destinationCategory; }
    QPushButton* submitButton() const { return m_submit; }

signals:
    void completed(bool changed);

private:
    QCoro::Task<void> loadWarehouses();
    QCoro::Task<void> loadDestination();
    QCoro::Task<void> submit();
    void refresh();

    std::shared_ptr<WarehouseRepository> m_repository;
    WarehouseModel m_warehouse;
    WarehouseProductStockModel m_stock;
    Mode m_mode = Mode::MainToWarehouse;
    QList<QPushButton*> m_modeButtons;
    QLabel* m_caption;
    QWidget* m_destinationPart;
    QComboBox* m_destination;
    QComboBox* m_destinationCategory;
    QLabel* m_destinationNote;
    QLineEdit* m_quantity;
    QPlainTextEdit* m_note;
    QPushButton* m_submit;
    bool m_existsInDestination = true;
    bool m_loadingDestination = false;
    bool m_submitting = false;
    quint64 m_destinationRequest = 0;
};

// Opens the warehouse product sheets; each answers true after a write. Labels
// print through `printRouter`.
namespace WarehouseProductSheets {
QCoro::Task<bool> openAdd(QWidget* context, std::shared_ptr<WarehouseRepository> repository, WarehouseModel warehouse,
                          QString categoryName, PdfPrintRouter& printRouter);
// The two tabs "تعديل المنتج" and "تحويل المنتج" for one stock row.
QCoro::Task<bool> openActions(QWidget* context, std::shared_ptr<WarehouseRepository> repository,
                              WarehouseModel warehouse, WarehouseProductStockModel stock, QString categoryName,
                              PdfPrintRouter& printRouter);
} // namespace WarehouseProductSheets
