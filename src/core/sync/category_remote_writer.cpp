/*
 * Saves one category to the server in a fixed order: look it up by its own id, then by name within
 * the shop, then insert. A row found by id is updated, while a row found by name goes through
 * adopt. When the insert loses against the unique name, both lookups run again and the row that
 * won is used, or the stored conflict is thrown.
 */
#include "sync/category_remote_writer.h"

#include "errors/tavlem_error.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"

namespace {
const QString kNameConstraint = QStringLiteral("v2_categories_shop_id_name_key");
}

// Only a docId shaped like a UUID is compared with the id column; other ids are looked up in
// firebase_doc_id.
QCoro::Task<std::optional<QVariantMap>> CategoryRemoteWriter::byIdentity(QString docId, QString shopId) {
    const QString column =
        OutboxPayload::looksLikeUuid(docId) ? QStringLiteral("id") : QStringLiteral("firebase_doc_id");
    co_return co_await m_client.from(QStringLiteral("v2_categories"))
        .select()
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(column, docId)
        .maybeSingle();
}

QCoro::Task<std::optional<QVariantMap>> CategoryRemoteWriter::byName(QString name, QString shopId) {
    co_return co_await m_client.from(QStringLiteral("v2_categories"))
        .select()
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("name"), name)
        .maybeSingle();
}

QCoro::Task<QVariantMap> CategoryRemoteWriter::update(QVariantMap row, QString docId, QVariantMap values, QString name,
                                                      QString shopId) {
    // A firebase_doc_id already on the server row is kept. With "a" on the row and docId "b", the
    // update writes "a"; with an empty one it writes "b".
    const QString ownDocId = row.value(QStringLiteral("firebase_doc_id")).toString();
    values.insert(QStringLiteral("name"), name);
    values.insert(QStringLiteral("firebase_doc_id"), ownDocId.isEmpty() ? docId : ownDocId);
    values.insert(QStringLiteral("is_deleted"), false);
    values.insert(QStringLiteral("deleted_at"), QVariant());
    co_return co_await m_client.from(QStringLiteral("v2_categories"))
        .update(values)
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("id"), row.value(QStringLiteral("id")))
        .returning()
        .single();
}

QCoro::Task<QVariantMap> CategoryRemoteWriter::adopt(QVariantMap row, QString docId, QVariantMap values, QString name,
                                                     QString shopId) {
    // A live row of the same name is returned untouched, so values are not written to it; the
    // caller learns its id from the result.
    if (row.value(QStringLiteral("is_deleted")).toBool()) co_return co_await update(row, docId, values, name, shopId);
    co_return row;
}

QCoro::Task<QVariantMap> CategoryRemoteWriter::save(QString docId, QVariantMap values, QString shopId) {
    const QString name = values.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) throw InvalidArgumentError(QStringLiteral("اسم القسم مطلوب"));
    if (const auto found = co_await byIdentity(docId, shopId))
        co_return co_await update(*found, docId, values, name, shopId);
    if (const auto named = co_await byName(name, shopId)) co_return co_await adopt(*named, docId, values, name, shopId);

    QVariantMap row = values;
    row.insert(QStringLiteral("shop_id"), shopId);
    row.insert(QStringLiteral("name"), name);
    row.insert(QStringLiteral("is_deleted"), false);
    row.insert(QStringLiteral("deleted_at"), QVariant());
    if (OutboxPayload::looksLikeUuid(docId)) row.insert(QStringLiteral("id"), docId);
    // Kept outside the handler because co_await is not allowed inside a catch block, and the
    // lookups that follow have to await.
    std::optional<BackendError> conflict;
    try {
        co_return co_await m_client.from(QStringLiteral("v2_categories")).insert(row).returning().single();
    } catch (const BackendError& e) {
        // Unique violations on other constraints are rethrown, since a lookup by name could not
        // settle them.
        if (e.code() != QLatin1String("23505") || !e.message().contains(kNameConstraint)) throw;
        conflict = e;
    }
    // Another device created the name meanwhile.
    if (const auto found = co_await byIdentity(docId, shopId)) {
        // The same identity with the same name means the category is already stored, so its row is
        // the result. With another name the conflict stands and is thrown.
        if (found->value(QStringLiteral("name")).toString() == name) co_return *found;
        throw *conflict;
    }
    const auto named = co_await byName(name, shopId);
    if (!named) throw *conflict;
    co_return co_await adopt(*named, docId, values, name, shopId);
}
