#pragma once

#include "models/invoice_model.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

struct PullContext;

// Copies the shop's server invoices with their lines (v2_invoices and the
// nested v2_invoice_items) into the local tables, keeps invoices this device
// has hidden hidden, and aligns soft deletions with the server.
class InvoiceLocalSyncService {
public:
    // The newest change time read by a complete read: where a read by change
    // time starts after the feed was down.
    static inline const QString kWatermarkTarget = QStringLiteral("invoices");

    // `context` outlives the puller.
    explicit InvoiceLocalSyncService(PullContext& context) : m_context(context) {}

    // With a limit: the newest `limit` invoices once. Without: every page, then
    // local invoices the server no longer has are removed.
    QCoro::Task<void> syncFromSupabase(QString shopId, std::optional<int> limit = std::nullopt);
    QCoro::Task<void> syncInvoiceFromSupabase(QString invoiceId, QString shopId);
    // The invoices changed since the watermark (every page without one).
    QCoro::Task<void> syncChangedSinceWatermark(QString shopId);
    // Without a watermark, the newest change time on the server becomes one:
    // from now on the realtime feed brings every change.
    QCoro::Task<void> ensureWatermark(QString shopId);
    QCoro::Task<void> reconcileDeletionState(QString shopId);

    // A server invoice row read into what its write takes (on a worker
    // thread for a page of a read).
    struct PulledInvoice {
        QString id;
        QString docId;
        QString invoiceNumber;
        bool deleted = false;
        InvoiceModel invoice;
        std::optional<QString> deviceId;
        QString operationId;
        std::optional<QString> createdAt;
        std::optional<QString> happenedAt; // else the creation time
        std::optional<QString> changeTime;
        std::optional<QString> updatedAt;
        bool returned = false; // has_return is the boolean true

        static PulledInvoice of(const QVariantMap& row, const QString& shopId);
        // The columns `of` reads, the lines' (v2_invoice_items) included: what a pull asks for.
        static const QString& columns();
        // No stored row under another id can stand for it.
        bool ownDocument() const;
    };

private:
    // Writes server rows; returns the ids read (written, hidden, deleted or kept back).
    QCoro::Task<QSet<QString>> syncRows(QList<PulledInvoice> rows, QString shopId);
    QCoro::Task<void> readChangedPages(QString shopId, std::optional<QString> since, bool removeMissing);

    PullContext& m_context;
};
