/*
 * Turns a stage's counts into a fraction and a line of text for display.
 */
#include "sync/mirror/mirror_sync_progress.h"

#include <QHash>

#include <algorithm>

// A missing, zero or negative total gives none, which also rules out a division by zero. The clamp
// covers counts that pass the total: 120 of 100 gives 1.0.
std::optional<double> MirrorSyncProgress::fraction() const {
    if (!total || *total <= 0) return std::nullopt;
    return std::clamp(double(synced) / double(*total), 0.0, 1.0);
}

// An unknown target, such as "network", gets the general text whatever its counts. For invoices, 5
// of 20 gives "Syncing invoices 5 / 20", 5 without a total gives "Syncing invoices 5", and 0
// without a total gives "Syncing invoices".
QString MirrorSyncProgress::progressMessage(qint64 synced, const QString& target, std::optional<qint64> total) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("categories"), QStringLiteral("categories")},
        {QStringLiteral("products"), QStringLiteral("products")},
        {QStringLiteral("invoices"), QStringLiteral("invoices")},
        {QStringLiteral("customers"), QStringLiteral("customers")},
        {QStringLiteral("transactions"), QStringLiteral("transactions")},
        {QStringLiteral("warehouses"), QStringLiteral("warehouses")},
        {QStringLiteral("wallets"), QStringLiteral("wallets")},
        {QStringLiteral("machines"), QStringLiteral("machines")},
        {QStringLiteral("maintenance"), QStringLiteral("maintenance")},
        {QStringLiteral("maintenance_jobs"), QStringLiteral("maintenance")},
        {QStringLiteral("treasuries"), QStringLiteral("treasuries")},
        {QStringLiteral("treasury_links"), QStringLiteral("treasuries")},
    };
    const auto label = labels.constFind(target);
    if (label == labels.constEnd()) return QStringLiteral("Preparing shop data");
    if (total && *total > 0) return QStringLiteral("Syncing %1 %2 / %3").arg(*label).arg(synced).arg(*total);
    if (synced < 1) return QStringLiteral("Syncing %1").arg(*label);
    return QStringLiteral("Syncing %1 %2").arg(*label).arg(synced);
}
