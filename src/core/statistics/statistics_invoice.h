#pragma once

#include "statistics/statistics_product_index.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The category code of a service line.
inline const QString kStatisticsServicesCode = QStringLiteral("services");

// One invoice line with the fields the entries and the product statistics
// use, read from its row map once. The two read some fields from different
// columns, so each keeps its own.
struct StatisticsLine {
    // As the entries read it.
    QString productId;  // product_id, else firebase_product_doc_id, else the product part's documentId
    QString name;       // product_name, else name, else the product part's name; empty for none
    bool named = false; // some name is stored
    QString code;       // "services", a goods category, a money code, or "" for no known category
    QString key;        // the key a goods or service line is filed under
    double qty = 0;
    double buy = 0;
    double total = 0;
    std::optional<QString> tier;
    // As the product statistics read it.
    QString category;
    QString soldKey;
    double soldQty = 0;
    double soldPrice = 0;
    double soldTotal = 0;
};

// One line as the invoice's details list it: its name and its stored
// quantity, sell price and subtotal, each shown as its text.
struct StatisticsInvoiceItem {
    QString name; // product_name, else name
    QVariant quantity;
    QVariant price;
    QVariant subtotal;

    // A line row: a map, or a stored line read in place (DbRowValues).
    template <class Row>
    static StatisticsInvoiceItem of(const Row& line);
    // The map lines of a document map (`v2_invoice_items`, else `items`).
    static QList<StatisticsInvoiceItem> listed(const QVariantMap& document);
};

// An invoice row with its event instant and its live lines, typed once per
// load and shared by every pass over the period.
struct StatisticsInvoice {
    QVariantMap row; // its stored columns the figures and its details read
    std::optional<qint64> at;
    QList<StatisticsLine> lines;
    QList<StatisticsInvoiceItem> items; // the lines as the details show them

    // An invoice without lines yet.
    explicit StatisticsInvoice(QVariantMap header);
    // Types one more line: a map, or a stored line read in place (DbRowValues).
    template <class Row>
    void addLine(const Row& line, const StatisticsProductIndex& products);

    // Invoice maps that hold their lines (`v2_invoice_items`, else `items`).
    static QList<StatisticsInvoice> read(const QList<QVariantMap>& rows, const StatisticsProductIndex& products);
};
