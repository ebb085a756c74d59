#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// A card or top-up machine with a balance.
struct POSMachineModel {
    QString documentId;
    std::optional<QString> userId;
    QString name;
    double balance = 0.0;

    // The id is not part of it; the add_machine payload carries it beside the map.
    QVariantMap toMap() const;
};
