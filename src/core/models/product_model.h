#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// A catalogue item; also the pseudo-product of a machine ("pos") or wallet
// ("wallets") cart line.
struct ProductModel {
    std::optional<QString> documentId;
    std::optional<QString> userId;
    QString name;
    QString categoryName;
    std::optional<QString> classificationName;
    std::optional<QString> groupName;
    double priceBuy = 0.0;
    double priceSell = 0.0;
    std::optional<double> priceWholesale;
    double count = 0.0;
    std::optional<QString> barcode;

    // `docId`, when given, wins over the map's own ids.
    static ProductModel fromMap(const QVariantMap& map, const std::optional<QString>& docId = std::nullopt);
    // Camel-case payload form; the id is not part of it.
    QVariantMap toMap() const;
};
