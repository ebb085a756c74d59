#pragma once

#include "app/application_services.h"
#include "remote/backend_client.h"
#include "support/backend_stand_in.h"
#include "support/temp_app_dir.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// A signed-in shop on a fresh backend stand-in, a fresh local database, and
// the upload drain pointed at that backend.
class OutboxUploadTest : public TempAppDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Queues an operation as the signed-in user.
    void queue(const QString& action, const QString& entity, const QString& operationId, const QVariantMap& payload);
    // One drain of the shop, driven to its end.
    void flush(int limit = 50);
    // Drains until no row is due, with the clock moved past every retry time.
    void drainAll(int maxRounds = 60);
    // Arms every kind of gateway fault on each path: dropped before the
    // request, dropped after the commit and 500 (three times each), and one
    // stall past the client's time-out of 1 s.
    void armEveryFault(const QStringList& paths);
    QString status(const QString& operationId);
    static QString newId();
    QList<QVariantMap> server(const QString& sql, const QList<QVariant>& params = {}) const {
        return backend.sql(sql, params);
    }
    QString serverValue(const QString& sql, const QList<QVariant>& params = {}) const;
    // A server product of the shop with its stock count.
    QString seedProduct(const QString& name, double count, const QString& barcode = {});
    // An invoice another till booked, on the server only: `type` (SALE, PURCHASE or
    // EXPENSE) of one line of the product (none: an expense line) at `price`; its id.
    struct ServerLine {
        QString productId;
        double quantity;
        double price;
    };
    QString seedInvoice(const QString& type, const ServerLine& line);

    // A sale payload as the local sale road queues it: lines of (product id, quantity, unit price).
    struct Line {
        QString productId;
        double quantity;
        double price;
    };
    QVariantMap salePayload(const QString& docId, const QString& number, const QList<Line>& lines, double paid,
                            const QString& customer = {}, double debt = 0) const;

    // Added to the gateway's command line; a fixture sets them in its constructor.
    QStringList gatewayArguments;
    BackendStandIn backend;
    std::unique_ptr<BackendClient> client;
    // The pullers the tests read the server back with; the drain pulls through them too.
    MirrorPullers pullers;
    // The drain the tests upload with, found as the application's finds the shop and the device.
    OutboxSyncService drain{OutboxUploaders::all(pullers.products), applicationDrainSources()};
    QString userId;
    QString shopId;
    QString deviceId;
};
