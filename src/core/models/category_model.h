#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// A named category of goods; no id when it exists only as a product's category name.
struct CategoryModel {
    std::optional<QString> documentId;
    QString name;

    QVariantMap toMap() const;
};
