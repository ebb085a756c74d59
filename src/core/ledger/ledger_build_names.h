#pragma once

#include "models/movement_event_time.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

// Names and small helpers the steps of building a movement ledger share.
namespace LedgerBuild {

inline const QString kUnknownActor = QStringLiteral("غير مسجل");
inline const QString kSettlements = QStringLiteral("تسويات");
inline const QString kLiquidity = QStringLiteral("سيولة");
inline const QString kDebts = QStringLiteral("ديون وسداد");
inline const QString kStock = QStringLiteral("مخزون");
inline const QString kMaintenance = QStringLiteral("صيانة");
inline const QString kWarehouseStocks = QStringLiteral("v2_warehouse_product_stocks");

// The hash of a key text in the flat indexes.
inline size_t textHash(const QString& text) { return qHash(text, QHashSeed::globalSeed()); }

// False when the set held the key already.
inline bool insertNew(QSet<QString>& set, const QString& key) {
    const qsizetype before = set.size();
    set.insert(key);
    return set.size() != before;
}

// A transaction moves a person's balance only as a debt one way or the other.
inline bool isDebt(const QVariantMap& transaction) {
    const QString debtType = MovementEventTime::ledgerText(transaction, QStringLiteral("debt_type"));
    return debtType == QStringLiteral("له") || debtType == QStringLiteral("عليه");
}

} // namespace LedgerBuild
