// Upload of hand-entered debt entries: the entry with its history invoice and
// drawer row in one server procedure (the amounts of the entry's posting
// plan), soft deletes, and the archive flag confirmed row by row.
#include "sync/upload/transaction_uploader.h"

#include "errors/tavlem_error.h"
#include "local_db/store_time.h"
#include "models/transaction_model.h"
#include "operations/transaction_posting.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"
#include "utils/time_text.h"

using namespace OutboxPayload;

// Creating and updating share writeTransaction and differ only in the flag that reaches the server
// as p_is_update.
QCoro::Task<void> TransactionUploader::createTransaction(QString operationId, QVariantMap payload, QString shopId) {
    co_await writeTransaction(std::move(operationId), std::move(payload), std::move(shopId), false);
}

QCoro::Task<void> TransactionUploader::updateTransaction(QString operationId, QVariantMap payload, QString shopId) {
    co_await writeTransaction(std::move(operationId), std::move(payload), std::move(shopId), true);
}

// Reads the stored entry into a model, derives the posting plan from it, and sends the entry, its
// invoice and its drawer row as the arguments of one procedure call. A blank docId ends the upload
// with nothing sent.
QCoro::Task<void> TransactionUploader::writeTransaction(QString operationId, QVariantMap payload, QString shopId,
                                                        bool isUpdate) {
    const QString docId = text(payload, QStringLiteral("docId")).trimmed();
    if (docId.isEmpty()) co_return;
    const QVariantMap stored = object(payload, QStringLiteral("transaction"));
    TransactionModel entry = TransactionModel::fromMap(stored, docId);
    // The default is set before the row and the plan are built, so both see the same type.
    if (entry.type.trimmed().isEmpty()) entry.type = QStringLiteral("أجل");
    const QString deviceId = co_await localDeviceId();
    // Texts are trimmed here. A missing name or debt type is sent as empty text, while a missing
    // note or customer is sent as null. The entry's own time is converted to UTC; the time of
    // upload is used only when it has none.
    QVariantMap row{{QStringLiteral("transaction_type"), entry.type.trimmed()},
                    {QStringLiteral("person_name"), entry.name.value_or(QString()).trimmed()},
                    {QStringLiteral("amount"), entry.amount},
                    {QStringLiteral("debt_type"), entry.debtType.value_or(QString()).trimmed()},
                    {QStringLiteral("note"), entry.note ? QVariant(entry.note->trimmed()) : QVariant()},
                    {QStringLiteral("customer_id"), entry.customerId ? QVariant(*entry.customerId) : QVariant()},
                    {QStringLiteral("happened_at"),
                     entry.timestamp ? TimeText::format(entry.timestamp->toUTC()) : StoreTime::utcNow()}};
    // The key is added only when the stored entry has it under either spelling. Otherwise the row
    // has no invoice_id at all, which differs from sending a blank one.
    if (isPresent(stored, QStringLiteral("invoiceId")) || isPresent(stored, QStringLiteral("invoice_id")))
        row.insert(QStringLiteral("invoice_id"), entry.invoiceId.value_or(QString()).trimmed());
    // The server names the derived rows after its own identity of the entry.
    const auto plan = TransactionPosting::plan(entry, docId, QString());
    // Both stay null when the entry yields no plan, and the entry is then sent without an invoice
    // or a drawer row.
    QVariant invoice;
    QVariant treasury;
    if (plan) {
        invoice =
            QVariantMap{{QStringLiteral("total_amount"), plan->invoice.totalAmount},
                        {QStringLiteral("customer_name"), plan->invoice.customerName.value_or(QString())},
                        {QStringLiteral("customer_phone"),
                         plan->invoice.customerPhone ? QVariant(*plan->invoice.customerPhone) : QVariant()},
                        {QStringLiteral("note"), plan->invoice.note ? QVariant(*plan->invoice.note) : QVariant()}};
        // Title, note, amount and type all come from the plan, not from the payload, so the
        // posting rules stay in TransactionPosting and a change there reaches this upload too.
        treasury = QVariantMap{{QStringLiteral("title"), plan->drawer.title},
                               {QStringLiteral("note"), plan->drawer.note},
                               {QStringLiteral("amount"), plan->drawer.size()},
                               {QStringLiteral("type"), plan->drawer.type()}};
    }
    // The invoice number is read from the top level of the payload, beside the transaction map,
    // and is null when there is none.
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_doc_id"), docId},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), deviceId},
                           {QStringLiteral("p_is_update"), isUpdate},
                           {QStringLiteral("p_invoice_number"), textOrNull(payload, QStringLiteral("invoice_number"))},
                           {QStringLiteral("p_transaction"), row},
                           {QStringLiteral("p_invoice"), invoice},
                           {QStringLiteral("p_treasury"), treasury}};
    co_await client().rpc(QStringLiteral("v2_create_customer_transaction"), args);
}

// Sends only identifiers; what becomes of the entry and the rows derived from it is left to the
// server procedure. A blank docId ends the upload before the call.
QCoro::Task<void> TransactionUploader::deleteTransaction(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId")).trimmed();
    if (docId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_doc_id"), docId},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), deviceId}};
    co_await client().rpc(QStringLiteral("v2_delete_customer_transaction"), args);
}

// Each entry is updated by its own request, in list order. A failure throws at once: entries
// before it are already changed on the server and those after it are not tried. Running the
// operation again is harmless to the earlier ones, as it sets the same flag.
QCoro::Task<void> TransactionUploader::setTransactionsArchived(QString operationId, QVariantMap payload,
                                                               QString shopId) {
    const QVariant list = payload.value(QStringLiteral("docIds"));
    // Anything but a list ends the upload with nothing sent, including a payload without docIds.
    if (list.typeId() != QMetaType::QVariantList && list.typeId() != QMetaType::QStringList) co_return;
    QStringList ids;
    // Ids are trimmed, blanks dropped and repeats skipped, keeping the first position: "a", " a ",
    // "" and "b" become "a" and "b".
    for (const QVariant& value : list.toList())
        if (!value.toString().trimmed().isEmpty() && !ids.contains(value.toString().trimmed()))
            ids << value.toString().trimmed();
    // A payload without isArchived reads as false, which takes the entries out of the archive.
    const bool archived = payload.value(QStringLiteral("isArchived")).toBool();
    const QString deviceId = co_await localDeviceId();
    for (const QString& id : ids) {
        const QString now = StoreTime::utcNow();
        const QVariantMap values{{QStringLiteral("is_archived"), archived},
                                 {QStringLiteral("operation_id"), operationId},
                                 {QStringLiteral("device_id"), deviceId},
                                 {QStringLiteral("updated_at"), now}};
        // The update asks for the changed rows back, because an empty answer is how a miss is
        // noticed. An id shaped like a UUID is first matched against the id column.
        QList<QVariantMap> changed;
        if (looksLikeUuid(id))
            changed = co_await client()
                          .from(QStringLiteral("v2_transactions"))
                          .update(values)
                          .eq(QStringLiteral("shop_id"), shopId)
                          .eq(QStringLiteral("id"), id)
                          .returning(QStringLiteral("id,is_archived"))
                          .rows();
        // Reached when the id is no UUID, or is one that matched no row's id. The entry is then
        // looked up by its document id, within the same shop.
        if (changed.isEmpty())
            changed = co_await client()
                          .from(QStringLiteral("v2_transactions"))
                          .update(values)
                          .eq(QStringLiteral("shop_id"), shopId)
                          .eq(QStringLiteral("firebase_doc_id"), id)
                          .returning(QStringLiteral("id,is_archived"))
                          .rows();
        // Neither lookup found the entry, so the operation fails instead of passing as done.
        if (changed.isEmpty())
            throw StateError(QStringLiteral("لم يتم العثور على المعاملة المطلوب أرشفتها على السيرفر: ") + id);
        // A matched row alone is not proof: the flag the server returns must equal the one sent.
        // Every returned row is checked.
        for (const QVariantMap& row : changed)
            if (row.value(QStringLiteral("is_archived")).toBool() != archived)
                throw StateError(QStringLiteral("لم يؤكد السيرفر حالة أرشفة المعاملة: ") + id);
    }
}

// Ties each queued action on v2_transactions to its method; an action's text has to match what the
// queue stored, or its method is not reached.
TransactionUploader::TransactionUploader() {
    using S = TransactionUploader;
    take(QStringLiteral("v2_transactions"), QStringLiteral("create_transaction"), &S::createTransaction);
    take(QStringLiteral("v2_transactions"), QStringLiteral("update_transaction"), &S::updateTransaction);
    take(QStringLiteral("v2_transactions"), QStringLiteral("delete_transaction"), &S::deleteTransaction);
    take(QStringLiteral("v2_transactions"), QStringLiteral("set_transactions_archived"), &S::setTransactionsArchived);
}
