#pragma once

#include "errors/tavlem_error.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class BackendClient;

// The server refused an operation for good (it would lose data); the drain
// keeps it as a dead letter with this message instead of trying it again.
class OperationRefused : public TavlemError {
public:
    using TavlemError::TavlemError;
};

// One queued row as its uploader replays it, its payload as the drain prepared it.
struct OutboxRow {
    QString entity;
    QString action;
    QString operationId;
    QVariantMap payload;
    QString shopId;
    QString deviceId;
};

// What the drain lends its uploaders while a row uploads.
class OutboxDrainAccess {
public:
    virtual BackendClient& client() const = 0;
    virtual QString signedInUserId() const = 0;
    // This device's id (for rows queued without one).
    virtual QCoro::Task<QString> localDeviceId() const = 0;
    // Tells the server the moment and names of an operation before its rows arrive.
    virtual QCoro::Task<void> registerMovementContext(QString shopId, QString operationId, QString deviceId,
                                                      QString action, QVariantMap payload) = 0;

protected:
    ~OutboxDrainAccess() = default;
};

// Uploads the queued rows of one topic: it names the (entity, action) kinds it
// takes and replays one row of them on the backend. The drain registers it.
class OutboxUploader {
public:
    // An operation kind it takes. The drain registers no movement context
    // before a kind whose upload books its plan in one call: that call does.
    // A kind whose upload is that call alone (PlanUpload::call) has no step:
    // the drain sends its call with those of the rows beside it.
    struct Kind {
        QString entity;
        QString action;
        bool booksPlan = false;
        bool oneCall = false;
    };

    virtual ~OutboxUploader() = default;
    OutboxUploader(const OutboxUploader&) = delete;
    OutboxUploader& operator=(const OutboxUploader&) = delete;

    const QList<Kind>& kinds() const { return m_kinds; }
    // Replays one queued row of one of its kinds.
    QCoro::Task<void> upload(OutboxRow row);
    // The drain whose client and device the uploads use; set when it registers the uploader.
    void attach(OutboxDrainAccess& drain) { m_drain = &drain; }

protected:
    OutboxUploader() = default;

    using Step = std::function<QCoro::Task<void>(OutboxRow row)>;
    void take(const QString& entity, const QString& action, Step step);
    // A kind whose upload is the one call that books its plan (PlanUpload::call).
    void takeBooking(const QString& entity, const QString& action);
    // A kind whose upload books some of its operations and registers the context itself for the others.
    void takeBooking(const QString& entity, const QString& action, Step step);
    // A step that needs the row's operation id, payload and shop.
    template <class U>
    void take(const QString& entity, const QString& action,
              QCoro::Task<void> (U::*upload)(QString operationId, QVariantMap payload, QString shopId)) {
        take(entity, action, stepOf(upload));
    }
    template <class U>
    void takeBooking(const QString& entity, const QString& action,
                     QCoro::Task<void> (U::*upload)(QString operationId, QVariantMap payload, QString shopId)) {
        takeBooking(entity, action, stepOf(upload));
    }
    // A step that needs the row's payload and shop.
    template <class U>
    void take(const QString& entity, const QString& action,
              QCoro::Task<void> (U::*upload)(QVariantMap payload, QString shopId)) {
        take(entity, action, [this, upload](OutboxRow row) {
            return (static_cast<U*>(this)->*upload)(std::move(row.payload), std::move(row.shopId));
        });
    }

    BackendClient& client() const;
    QString signedInUserId() const;
    QCoro::Task<QString> localDeviceId() const;
    QCoro::Task<void> registerMovementContext(QString shopId, QString operationId, QString deviceId, QString action,
                                              QVariantMap payload);
    // Books a queued operation's plan through its one call.
    QCoro::Task<void> book(QString action, QString operationId, QVariantMap payload, QString shopId);
    // The server id of a row named by its document id (a UUID is the id itself); empty when none.
    QCoro::Task<QString> serverIdForDocument(QString table, QString docId, QString shopId);

private:
    template <class U>
    Step stepOf(QCoro::Task<void> (U::*upload)(QString, QVariantMap, QString)) {
        return [this, upload](OutboxRow row) {
            return (static_cast<U*>(this)->*upload)(std::move(row.operationId), std::move(row.payload),
                                                    std::move(row.shopId));
        };
    }
    OutboxDrainAccess& drain() const;

    QList<Kind> m_kinds;
    QHash<QString, Step> m_steps; // by "entity/action"
    OutboxDrainAccess* m_drain = nullptr;
};
