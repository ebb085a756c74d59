/*
 * Builds the world each upload test runs in and the helpers that drive it. SetUp starts the
 * gateway, signs a new shop in and points the local database, the outbox and the drain at that
 * user and client; the other helpers rely on the ids it stores. Work then goes from queue into the
 * local outbox, and flush or drainAll carries it to the server. The seed helpers bypass the outbox
 * and write straight to the server, as if another device had done it.
 */
#include "outbox_upload_fixture.h"

#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "services/device_identity_service.h"
#include "support/queued_operation.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/outbox_sync_service.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QUuid>

void OutboxUploadTest::SetUp() {
    TempAppDirTest::SetUp();
    try {
        backend.start(gatewayArguments);
    } catch (const std::exception& e) {
        // FAIL records a fatal failure and returns from SetUp, so nothing below runs without a
        // gateway.
        FAIL() << "backend stand-in could not start: " << e.what();
    }
    // The order matters: the client needs the running gateway's configuration, and the shop and
    // user ids exist only after the sign-in.
    client = std::make_unique<BackendClient>(backend.clientConfig());
    shopId = signInWithNewShop(*client);
    userId = client->auth().currentUser()->id;

    TavlemLocalDatabase::instance().open();
    const QString user = userId;
    // The provider is kept by a singleton that outlives this fixture, so it captures a copy of the
    // id and not the fixture itself.
    LocalOutboxService::instance().setSignedInUserIdProvider([user] { return QVariant(user); });
    deviceId = QCoro::waitFor(DeviceIdentityService::instance().getOrCreateDeviceId());
    drain.setBackendClient(client.get());
    MirrorSyncContext::setClient(client.get());
}

void OutboxUploadTest::TearDown() {
    // The client is destroyed before the gateway it talks to is stopped.
    client.reset();
    backend.stop();
    TempAppDirTest::TearDown();
}

void OutboxUploadTest::queue(const QString& action, const QString& entity, const QString& operationId,
                             const QVariantMap& payload) {
    queueOperation({shopId, deviceId}, {action, entity, payload, operationId});
}

void OutboxUploadTest::flush(int limit) { QCoro::waitFor(drain.flushPending(limit, shopId)); }

void OutboxUploadTest::drainAll(int maxRounds) {
    // The time is read anew on each call and moved a day ahead, so a row that failed a moment ago
    // already counts as due in the next round.
    drain.setClock([] { return QDateTime::currentDateTimeUtc().addDays(1); });
    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    for (int round = 0; round < maxRounds; ++round) {
        // Work is left while a row is pending, processing, or failed with fewer than 12 retries.
        // Rows in other states, such as dead_letter, do not keep the loop going. Neither they nor
        // running out of rounds is reported, so a test must check the statuses itself.
        const QVariantMap left = db.selectOne(
            QStringLiteral("SELECT COUNT(*) AS n FROM local_outbox_operations WHERE shop_id = ? "
                           "AND (status IN ('pending', 'processing') OR (status = 'failed' AND retry_count < 12))"),
            {shopId});
        if (left.value(QStringLiteral("n")).toLongLong() == 0) break;
        flush(500);
    }
    // Removes the shifted clock, so that a later flush in the same test meets real retry times
    // again.
    drain.setClock({});
}

void OutboxUploadTest::armEveryFault(const QStringList& paths) {
    // The shorter time-out stays on the client for the rest of the test.
    client->setDefaultTimeout(1000);
    for (const QString& path : paths)
        for (const QString mode : {"drop_before", "drop_after_commit", "status_500", "stall"}) {
            // One path gets 3 + 3 + 3 + 1 = 10 faults, fewer than the 12 retries at which drainAll
            // gives a failed row up.
            QJsonObject fault{{"mode", mode}, {"path", path}, {"times", mode == "stall" ? 1 : 3}};
            // The stall of 2500 ms outlasts the 1000 ms time-out, so the client gives up while the
            // gateway still holds the request.
            if (mode == "stall") fault.insert("stall_ms", 2500);
            backend.armFault(fault);
        }
}

QString OutboxUploadTest::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString OutboxUploadTest::status(const QString& operationId) {
    const auto state = LocalOutboxService::instance().getOperationState(operationId, shopId);
    // An unknown operation gives an empty string, which matches no expected status and so fails
    // the comparison.
    return state ? state->status : QString();
}

QString OutboxUploadTest::serverValue(const QString& sql, const QList<QVariant>& params) const {
    const auto rows = backend.sql(sql, params);
    // A row is a map sorted by column name, so the query should select a single column. No row and
    // a null value both come back as an empty string.
    return rows.isEmpty() ? QString() : rows.first().first().toString();
}

QString OutboxUploadTest::seedProduct(const QString& name, double count, const QString& barcode) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The id doubles as the document id through $1. An empty barcode is stored as null, so it
    // cannot match another product's.
    backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, "
                               "price_sell, barcode) VALUES ($1, $2, $1, $3, 'goods', $4, 100, $5)"),
                {id, shopId, name, count, barcode.isEmpty() ? QVariant() : QVariant(barcode)});
    return id;
}

QString OutboxUploadTest::seedInvoice(const QString& type, const ServerLine& line) {
    const QString id = newId();
    const double total = line.quantity * line.price;
    // The invoice is fully paid: $5 fills both total and paid amount, so 3 units at 40 give 120 in
    // each.
    backend.sql(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, "
                               "total_amount, paid_amount) VALUES ($1, $2, $1, $3, $4, $5, $5)"),
                {id, shopId, QStringLiteral("X-") + id.left(6), type, total});
    // The line's price serves as both buying and selling price, and an empty product id becomes
    // null.
    backend.sql(
        QStringLiteral("INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, "
                       "quantity, price_buy, price_sell, subtotal) VALUES ($1, $2, $3, $4, 'P', $5, $6, $6, $7)"),
        {id + QStringLiteral("_0"), shopId, id, line.productId.isEmpty() ? QVariant() : QVariant(line.productId),
         line.quantity, line.price, total});
    return id;
}

QVariantMap OutboxUploadTest::salePayload(const QString& docId, const QString& number, const QList<Line>& lines,
                                          double paid, const QString& customer, double debt) const {
    QVariantList items;
    double total = 0;
    // The total is summed from the lines, but paid and debt are passed through unchecked. The
    // caller must keep them consistent: 3 units at 100 with 150 paid need a debt of 150.
    for (const Line& line : lines) {
        const double subtotal = line.quantity * line.price;
        total += subtotal;
        const QVariantMap product{
            {QStringLiteral("name"), QStringLiteral("P")},  {QStringLiteral("categoryName"), QStringLiteral("goods")},
            {QStringLiteral("priceSell"), line.price},      {QStringLiteral("priceBuy"), 60},
            {QStringLiteral("documentId"), line.productId}, {QStringLiteral("id"), line.productId}};
        items.append(QVariantMap{{QStringLiteral("product"), product},
                                 {QStringLiteral("product_id"), line.productId},
                                 {QStringLiteral("product_name"), QStringLiteral("P")},
                                 {QStringLiteral("category_name"), QStringLiteral("goods")},
                                 {QStringLiteral("quantity"), line.quantity},
                                 {QStringLiteral("price_buy"), 60},
                                 {QStringLiteral("price_sell"), line.price},
                                 {QStringLiteral("subtotal"), subtotal},
                                 {QStringLiteral("actionType"), QStringLiteral("بيع_بضاعة")},
                                 {QStringLiteral("action_type"), QStringLiteral("بيع_بضاعة")}});
    }
    // The user_id field carries the shop's id, not the signed-in user's. An empty customer name is
    // sent as null.
    const QVariantMap invoice{{QStringLiteral("user_id"), shopId},
                              {QStringLiteral("invoice_type"), QStringLiteral("SALE")},
                              {QStringLiteral("customer_name"), customer.isEmpty() ? QVariant() : QVariant(customer)},
                              {QStringLiteral("total_amount"), total},
                              {QStringLiteral("paid_amount"), paid},
                              {QStringLiteral("debt_amount"), debt},
                              {QStringLiteral("deposit"), 0},
                              {QStringLiteral("total_wholesale_cost"), 0},
                              {QStringLiteral("timestamp"), QStringLiteral("2026-03-01T10:00:00.000Z")}};
    return {{QStringLiteral("invoice"), invoice},
            {QStringLiteral("invoice_doc_id"), docId},
            {QStringLiteral("invoice_number"), number},
            {QStringLiteral("items"), items}};
}
