/*
 * Sets up a TablePuller for v2_treasury_links, whose rows go to LocalTreasuryLinkStore as an
 * upsert or, when deleted or missing on the server, as markDeleted.
 */
#include "sync/mirror/treasury_link_local_sync_service.h"

#include "local_db/local_treasury_link_store.h"
#include "sync/mirror/mirror_row.h"

// With skipUnsent off, writeRows works with an empty unsent set: a server link is written even
// while local work on it waits for upload.
TreasuryLinkLocalSyncService::TreasuryLinkLocalSyncService(PullContext& context)
    : m_puller({.table = QStringLiteral("v2_treasury_links"),
                .target = QStringLiteral("treasury_links"),
                .columns = QStringLiteral("*"),
                .skipUnsent = false,
                .batchRows = false,
                .reconcile = {},
                .write =
                    [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                        using MirrorRow::textOr;
                        const QString operationId = textOr(row, QStringLiteral("operation_id"));
                        auto& store = LocalTreasuryLinkStore::instance();
                        if (MirrorRow::isDeleted(row)) return store.markDeleted(deviceId, id, shopId, operationId);
                        // source_id is passed as the optional that text returns, so an absent id
                        // stays distinct from an empty one; the other fields go through textOr.
                        store.upsertLocal(
                            deviceId, id, operationId, shopId, MirrorRow::text(row, QStringLiteral("source_id")),
                            textOr(row, QStringLiteral("source_name")), textOr(row, QStringLiteral("source_type")),
                            textOr(row, QStringLiteral("treasury_id")));
                    },
                .markMissing =
                    [](const QString& id, const QString& deviceId, const QString& shopId) {
                        LocalTreasuryLinkStore::instance().markDeleted(deviceId, id, shopId);
                    }},
               context) {}
