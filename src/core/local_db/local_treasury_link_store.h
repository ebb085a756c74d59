#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The read form of one treasury link: the cash of one source (category,
// wallet or machine) belongs to one treasury account.
struct TreasuryLinkRecord {
    QString id;
    QString treasuryId;
    QString sourceType;
    QString sourceName;

    static TreasuryLinkRecord fromRow(const DbRow& row);
};

// The shop's treasury links (table v2_treasury_links).
class LocalTreasuryLinkStore {
public:
    static LocalTreasuryLinkStore& instance();

    // A blank source name writes nothing.
    void upsertLocal(const QString& deviceId, const QString& id, const QString& operationId, const QString& shopId,
                     const std::optional<QString>& sourceId, const QString& sourceName, const QString& sourceType,
                     const QString& treasuryId);
    void markDeleted(const QString& deviceId, const QString& id, const QString& shopId,
                     const QString& operationId = {});
    QList<TreasuryLinkRecord> fetchLinks(const QString& shopId);
    // The live link of a source: by source id first, then by name (trimmed, ASCII case folded).
    std::optional<TreasuryLinkRecord> resolve(const QString& shopId, const std::optional<QString>& sourceId,
                                              const QString& sourceName, const QString& sourceType);

private:
    LocalTreasuryLinkStore() = default;
};
