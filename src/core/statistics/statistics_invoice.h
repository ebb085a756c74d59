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
    QString productId;   // product_id, else firebase_product_doc_id, else the product part's documentId
    QString name;        // product_name, else name, else the product part's name; empty for none
    bool named = false;  // some name is stored
    QString code;        // "services", a goods category, a money code, or "" for no known category
    QString key;         // the key a goods or service line is filed under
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

// An invoice row with its event instant and its live lines, typed once per
// load and shared by every pass over the period.
struct StatisticsInvoice {
    QVariantMap row;  // as stored, for the invoice's details
    std::optional<qint64> at;
    QList<StatisticsLine> lines;

    static QList<StatisticsInvoice> read(const QList<QVariantMap>& rows, const StatisticsProductIndex& products);
};
