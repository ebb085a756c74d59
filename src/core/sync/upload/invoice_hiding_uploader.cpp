// Upload of invoice hiding: the invoice marked deleted on the server, confirmed.
#include "sync/upload/invoice_hiding_uploader.h"

#include "errors/tavlem_error.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"

using namespace OutboxPayload;

// Finds the invoice, marks it deleted and checks the row that comes back. It returns normally when
// the invoice is hidden or there is nothing to hide, and throws when the hide cannot yet count as
// done.
QCoro::Task<void> InvoiceHidingUploader::hideInvoice(QString deviceId, QString operationId, QVariantMap payload,
                                                     QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId")).trimmed();
    // A blank id is an error here and not a quiet return, since the entry would otherwise pass as
    // done with the invoice still visible.
    if (docId.isEmpty()) throw StateError(QStringLiteral("Invoice hide operation is missing docId."));

    // By server id first; an older invoice whose document id is not its id is
    // found by its document id, so the hide is not reported done while the
    // invoice stays visible.
    auto found = co_await client()
                     .from(QStringLiteral("v2_invoices"))
                     .select(QStringLiteral("id,is_deleted"))
                     .eq(QStringLiteral("shop_id"), shopId)
                     .eq(QStringLiteral("id"), docId)
                     .maybeSingle();
    if (!found)
        found = co_await client()
                    .from(QStringLiteral("v2_invoices"))
                    .select(QStringLiteral("id,is_deleted"))
                    .eq(QStringLiteral("shop_id"), shopId)
                    .eq(QStringLiteral("firebase_doc_id"), docId)
                    .maybeSingle();
    if (!found) {
        TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
        // An invoice missing on the server may just not have arrived yet. While its creation waits
        // in the local outbox the hide fails; ending normally would let the invoice appear later
        // and stay visible.
        if (LocalOutboxService::instance().hasUnappliedInvoiceCreateInDatabase(database, docId, shopId))
            throw StateError(QStringLiteral("Invoice creation must reach the server before its hide operation."));
        co_return;
    }
    // A repeated hide stops here, so the first deletion keeps its time and its operation id.
    if (found->value(QStringLiteral("is_deleted")).toBool()) co_return;

    const QString now = StoreTime::utcNow();
    QVariantMap values{{QStringLiteral("is_deleted"), true},
                       {QStringLiteral("deleted_at"), now},
                       {QStringLiteral("updated_at"), now},
                       {QStringLiteral("server_updated_at"), now},
                       {QStringLiteral("operation_id"), operationId}};
    // A blank device id is left out of the update, which keeps the value already stored.
    if (!deviceId.trimmed().isEmpty()) values.insert(QStringLiteral("device_id"), deviceId.trimmed());
    // Filters by the id of the row found, because docId may have matched the document id.
    // returning() asks for the changed row, which the check below relies on.
    const auto updated = co_await client()
                             .from(QStringLiteral("v2_invoices"))
                             .update(values)
                             .eq(QStringLiteral("shop_id"), shopId)
                             .eq(QStringLiteral("id"), found->value(QStringLiteral("id")))
                             .returning(QStringLiteral("id,is_deleted"))
                             .rows();
    // The list is empty when the update matched no row, for example when the invoice went away
    // after the search.
    if (updated.isEmpty() || !updated.first().value(QStringLiteral("is_deleted")).toBool())
        throw StateError(QStringLiteral("Server did not confirm invoice deletion."));
}

InvoiceHidingUploader::InvoiceHidingUploader() {
    // A lambda is used because hideInvoice also needs the device id of the outbox row. It captures
    // this, so the uploader must outlive the registered handler. The row arrives by value, and its
    // fields are moved into the coroutine's own parameters.
    take(QStringLiteral("v2_invoices"), QStringLiteral("hide_invoice"), [this](OutboxRow row) {
        return hideInvoice(std::move(row.deviceId), std::move(row.operationId), std::move(row.payload),
                           std::move(row.shopId));
    });
}
