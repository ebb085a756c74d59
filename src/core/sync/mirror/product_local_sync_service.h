#pragma once

#include "local_db/local_product_store.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

class BackendError;
struct PullContext;

// Copies the shop's catalogue (v2_products) into the local table: by a cursor
// on the server change time when the local copy can be trusted, in full
// otherwise. A product that unsent local work names (a sale's stock change,
// an edit) keeps its local row until that work is uploaded.
class ProductLocalSyncService {
public:
    static inline const QString kCursorTarget = QStringLiteral("products_v2_complete_cursor");
    using Progress = std::function<void(qint64 synced, std::optional<qint64> total)>;

    // `context` outlives the puller.
    explicit ProductLocalSyncService(PullContext& context) : m_context(context) {}

    QCoro::Task<void> syncFromSupabase(QString shopId, Progress onProgress = {});
    QCoro::Task<void> syncRecordFromSupabase(QString productId, QString shopId);

    // The server lacks one of the optional columns (classification, group, wholesale price).
    static bool isMissingOptionalProductColumn(const BackendError& error);
    static ProductModel productFromRow(const QVariantMap& row);

private:
    // A server product row read into what its write takes (on a worker thread
    // for a page of a read).
    struct PulledProduct {
        QString id;
        QString docId;
        std::optional<QString> changed; // the change time as a cursor holds it
        bool deleted = false;
        bool ownDevice = false;        // the row names no device: this one wrote it
        ServerProductUpsert upsert;    // what a live row writes
        std::exception_ptr unreadable; // its values could not be read: fails the page when it is written

        static PulledProduct of(const QVariantMap& row, const QString& shopId);
    };

    struct PageOutcome {
        QSet<QString> seen;
        std::optional<QString> newest;
        std::optional<QString> oldestDeferred;
    };
    QCoro::Task<std::optional<qint64>> countVisibleProducts(QString shopId);
    QCoro::Task<PageOutcome> syncRows(QList<PulledProduct> rows, QString shopId);
    QCoro::Task<std::optional<QVariantMap>> readProductRecord(QString productId, QString shopId);

    PullContext& m_context;
};
