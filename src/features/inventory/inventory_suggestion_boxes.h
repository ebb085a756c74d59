#pragma once

#include "models/product_model.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CustomerRepository;
class InventorySuggestionRow;
class ProductRepository;
class QLineEdit;
class TransactionRepository;
class QProgressBar;
class WarehouseRepository;
class WarehouseRowList;

// Whether two category or classification texts name the same thing: trimmed,
// inner blanks as one, letter case aside.
bool sameInventoryText(const QString& a, const QString& b);

// Candidates under a text field: a lookup after a pause, a thin busy line
// while one loads, at most 8 rows that the arrow keys reach from the fields.
class InventorySuggestionBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLimit = 8;
    static constexpr int kListHeight = 210;

    struct Row {
        QString icon;
        QString title;
        QString subtitle;
    };

    WarehouseRowList* results() const { return m_results; }
    bool isLoading() const { return m_loading; }
    bool hasPendingLookup() const { return m_pause->isActive(); }
    // The rows shown, by title.
    QStringList shownTitles() const;

protected:
    InventorySuggestionBox(QList<QLineEdit*> fields, int pauseMs, QWidget* parent);

    // Cancels a pending lookup and starts the pause before the next one.
    void schedule();
    void cancelPending();
    // A new number for a lookup starting now; answers of older ones are dropped.
    quint64 startLookup() { return ++m_lookup; }
    bool isCurrent(quint64 lookup) const { return lookup == m_lookup; }
    void setLoading(bool loading);
    void showRows(const QList<Row>& rows);
    // Texts written by a choice: they schedule nothing.
    void writeQuietly(const std::function<void()>& write);
    bool isWriting() const { return m_writing; }
    // Ends a choice: no rows and no keyboard focus in the fields.
    void closeAfterChoice();

    virtual void lookup() = 0;
    virtual void tapped(int index) = 0;

private:
    QList<QLineEdit*> m_fields;
    QTimer* m_pause; // a child: the one pause of the box
    QProgressBar* m_busy;
    WarehouseRowList* m_results;
    QList<InventorySuggestionRow*> m_tiles; // made once, shown as many as there are rows
    quint64 m_lookup = 0;
    bool m_loading = false;
    bool m_writing = false;
    int m_rows = 0;
};

// Catalogue products for the name and barcode fields: by the barcode once it
// has two characters, else by the name; within the chosen category when one is.
class InventoryProductCatalogSuggestionBox : public InventorySuggestionBox {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 300;

    struct Sources {
        std::shared_ptr<ProductRepository> products;
        std::shared_ptr<WarehouseRepository> warehouses;
    };
    // `minQuery`: the shortest query that is looked up (shorter ones clear the list).
    InventoryProductCatalogSuggestionBox(QLineEdit* name, QLineEdit* barcode, Sources sources, int minQuery,
                                         std::function<void(const ProductModel&)> onSelect, QWidget* parent = nullptr);
    void setCategory(std::optional<QString> category);

protected:
    void lookup() override;
    void tapped(int index) override;

private:
    QString query() const;
    void onFieldChanged();
    QCoro::Task<void> search(QString query, QString category, quint64 lookup);

    QLineEdit* m_name;
    QLineEdit* m_barcode;
    Sources m_sources;
    int m_minQuery;
    std::function<void(const ProductModel&)> m_onSelect;
    std::optional<QString> m_category;
    QList<ProductModel> m_candidates;
};

// Classifications already used in the chosen category.
class InventoryClassificationSuggestionBox : public InventorySuggestionBox {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 120;

    InventoryClassificationSuggestionBox(QLineEdit* field, std::shared_ptr<ProductRepository> products,
                                         std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);
    void setCategory(std::optional<QString> category);

protected:
    void lookup() override;
    void tapped(int index) override;

private:
    QCoro::Task<void> load(QString category, QString query, quint64 lookup);
    // The candidates without the one the field already holds.
    void render();

    QLineEdit* m_field;
    std::shared_ptr<ProductRepository> m_products;
    std::function<void(const QString&)> m_onSelect;
    std::optional<QString> m_category;
    QStringList m_candidates;
    QStringList m_shown;
};

// Names of debt records and customers for the supplier field, read once.
class SupplierCustomerSuggestionBox : public InventorySuggestionBox {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 180;
    static constexpr int kReadTimeoutMs = 8000;

    SupplierCustomerSuggestionBox(QLineEdit* field, std::shared_ptr<CustomerRepository> customers,
                                  QWidget* parent = nullptr);

protected:
    void lookup() override;
    void tapped(int index) override;

private:
    QCoro::Task<void> loadNames();

    QLineEdit* m_field;
    std::shared_ptr<CustomerRepository> m_customers;
    std::shared_ptr<TransactionRepository> m_transactions; // the box's own
    QStringList m_names;
    QStringList m_foldedNames; // m_names lower-cased once, for the lookups
    QStringList m_candidates;
    QTimer m_deadline;
    bool m_namesSettled = false;
};
