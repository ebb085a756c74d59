#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class BackendClient;

// Writes a goods category to the server and returns the row the server kept
// for it: the row of its own id, else the shop's row of the same name
// (revived when it was deleted), else a new row. The server holds one name
// per shop, so two devices that created the same category converge on one row.
class CategoryRemoteWriter {
public:
    explicit CategoryRemoteWriter(BackendClient& client) : m_client(client) {}

    // values: shop_id, firebase_doc_id, name, operation_id, device_id, updated_at.
    QCoro::Task<QVariantMap> save(QString docId, QVariantMap values, QString shopId);

private:
    QCoro::Task<std::optional<QVariantMap>> byIdentity(QString docId, QString shopId);
    QCoro::Task<std::optional<QVariantMap>> byName(QString name, QString shopId);
    QCoro::Task<QVariantMap> update(QVariantMap row, QString docId, QVariantMap values, QString name, QString shopId);
    QCoro::Task<QVariantMap> adopt(QVariantMap row, QString docId, QVariantMap values, QString name, QString shopId);

    BackendClient& m_client;
};
