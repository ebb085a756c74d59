#pragma once

#include "operations/cash_routing.h"
#include "operations/sale_posting.h"
#include "remote/backend_client.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

class TavlemDatabaseExecutor;

// The server refused an operation for good (it would lose data); the drain
// keeps it as a dead letter with this message instead of trying it again.
class OperationRefused : public TavlemError {
public:
    using TavlemError::TavlemError;
};

// Pieces of the sale upload that need no backend (shared with the tests).
namespace SaleUploadRows {
// Where and when one upload books its rows.
struct Stamp {
    QString shopId;
    QString deviceId;
    QString operationId;
    QString time;
};
// The v2_invoice_items row of line `index` of an invoice (the columns the device stores).
QVariantMap itemRow(const InvoiceItemRow& item, int index, const QString& invoiceId, const Stamp& stamp);
// The line's own columns of that row, as a booking call sends them.
QVariantMap itemColumns(const InvoiceItemRow& item);
// The sale's time: header timestamp, created_at, happened_at, else now (UTC).
QString operationTime(const QVariantMap& invoice);
// An uploaded invoice's number (the payload's, else the header's) and document
// id (else the number); the number is empty when neither holds one.
struct InvoiceIdentity {
    QString number;
    QString docId;
};
InvoiceIdentity invoiceIdentity(const QVariantMap& payload, const QVariantMap& header);
// The v2_invoices columns every uploaded invoice sets from its header; the id
// only when the document id is a UUID. The caller adds its own columns.
QVariantMap invoiceHeaderRow(const QVariantMap& header, const QString& shopId, const InvoiceIdentity& identity,
                             const QString& time, const QString& operationId, const QString& deviceId);
} // namespace SaleUploadRows

// The uploads whose operation's posting plan the server books in one call: each
// rebuilds the plan from the stored payload and names the operation's procedure.
namespace PlanUpload {
// A queued operation as its upload books it.
struct Operation {
    QString action;
    QString operationId;
    QString shopId;
    QString deviceId;
};
// One call of the server procedure that books an operation's plan.
struct Call {
    QString procedure;
    QVariantMap args;
};
// The call that books a queued operation, from its payload as the drain
// prepares it; none when the payload books nothing (or for an action that
// books no plan).
std::optional<Call> call(const Operation& operation, const QVariantMap& payload);
// The calls of each operation.
std::optional<Call> saleCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> purchaseCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> chargeCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> drawerMoveCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> transferCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> warehouseMoveCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> repairCall(const Operation& operation, const QVariantMap& payload);
// A call's arguments: the shop, operation and device, the movement context
// (registered in the same call) and the plan.
Call bookingCall(const QString& procedure, const Operation& operation, const QVariantMap& payload,
                 const QVariantMap& plan);
// What the server keeps of an operation's moment and names (offset in minutes).
QVariantMap movementContext(const QString& action, const QVariantMap& payload);
// Where the device booked an operation's cash moves: the payload's record, or
// for a payload queued before it carried one, the device's own rows.
CashRouting cashRouting(const QVariantMap& payload, const QString& shopId, const QList<SalePosting::CashMove>& moves);
} // namespace PlanUpload

// The calls that upload a queued return ("create_sale_return",
// "create_purchase_return", "create_expense_return"), in their order: the
// return invoice and its lines (refused with RT409 beyond what the original has
// left), the stock and balances it gives back, then its refund, each booked once.
namespace ReturnUpload {
struct Calls {
    PlanUpload::Call store;
    PlanUpload::Call effects;
    PlanUpload::Call refund;
};
// None for a payload that names no return.
std::optional<Calls> calls(const PlanUpload::Operation& operation, const QVariantMap& payload);
} // namespace ReturnUpload

// Uploads the outbox (local_outbox_operations) to the shop's backend: one drain
// at a time takes the due rows of a shop in order and replays each through the
// handler of its (entity, action) pair, marking it applied or failed.
class OutboxSyncService : public QObject {
    Q_OBJECT
public:
    static OutboxSyncService& instance();

    // One drain of at most `limit` due rows for the shop (the saved shop when
    // none is given). While a drain runs, callers share it: their own limit and
    // shop are ignored and nothing runs after it.
    QCoro::Task<void> flushPending(int limit = 50, std::optional<QString> shopId = std::nullopt);
    // Returns when no drain runs.
    QCoro::Task<void> waitForIdle();
    bool isDraining() const { return m_running; }

    // Where a drain finds the saved shop (when none is given) and this device's
    // id (for rows queued without one); the application sets them at start-up.
    struct Sources {
        std::function<QCoro::Task<QString>()> savedShopId;
        std::function<QCoro::Task<QString>()> deviceId;
    };
    void setSources(Sources sources) { m_sources = std::move(sources); }

    // The backend client used for uploads; the shared client when none is set.
    void setBackendClient(BackendClient* client) { m_client = client; }
    // The clock the drain compares retry times with (tests move it forward).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Runs after a row is marked applied (the server's cash rows of the
    // operation come back); its failure is logged and the row stays applied.
    using AppliedHook = std::function<QCoro::Task<void>(QString action, QString operationId, QString shopId)>;
    void setAppliedHook(AppliedHook hook) { m_appliedHook = std::move(hook); }

    // The 13 entities the drain uploads, in upload order.
    static const QStringList& uploadEntities();

    // Replays one queued row of an (entity, action) pair on the backend.
    using Handler = std::function<QCoro::Task<void>(OutboxSyncService* drain, QString operationId, QVariantMap payload,
                                                    QString shopId, QString deviceId)>;

signals:
    void drainFinished();
    // The server refused a row for good (it became a dead letter), with its reason.
    void operationRefused(const QString& action, const QVariantMap& payload, const QString& reason);

private:
    // Each uploader adds the handlers of its topic to the dispatch table.
    OutboxSyncService();
    void addHandler(const QString& entity, const QString& action, Handler handler);
    // A handler that needs the row's operation id, payload and shop.
    void addHandler(const QString& entity, const QString& action,
                    QCoro::Task<void> (OutboxSyncService::*upload)(QString operationId, QVariantMap payload,
                                                                   QString shopId));
    // A handler that needs the row's payload and shop.
    void addHandler(const QString& entity, const QString& action,
                    QCoro::Task<void> (OutboxSyncService::*upload)(QVariantMap payload, QString shopId));
    // The handler of an operation whose plan one call books (PlanUpload); that
    // call registers the movement context, so the drain sends none before it.
    void addBookingHandler(const QString& entity, const QString& action);
    // The same for an upload that books some of its operations and registers
    // the context itself for the others.
    void addBookingHandler(const QString& entity, const QString& action,
                           QCoro::Task<void> (OutboxSyncService::*upload)(QString operationId, QVariantMap payload,
                                                                          QString shopId));
    void addBookingHandler(const QString& entity, const QString& action, Handler handler);
    void registerCatalogUploads();
    void registerCategoryUploads();
    void registerTreasuryUploads();
    void registerSaleUploads();
    void registerInvoiceHidingUploads();
    void registerWarehouseUploads();
    void registerPurchaseUploads();
    void registerResourceUploads();
    void registerTransactionUploads();
    void registerReturnUploads();
    void registerMaintenanceUploads();

    BackendClient& client() const;
    QCoro::Task<void> runDrain(int limit, std::optional<QString> shopId);
    QCoro::Task<void> flushPendingOnce(int limit, std::optional<QString> shopId);
    QCoro::Task<void> applyRow(QVariantMap row, QString shopId, QString signedInUser);
    QCoro::Task<void> registerMovementContext(QString shopId, QString operationId, QString deviceId, QString action,
                                              QVariantMap payload);
    // Books a queued operation's plan through its one call.
    QCoro::Task<void> book(QString action, QString operationId, QVariantMap payload, QString shopId);
    // True when a handler of the pair ran to completion; false when none matches.
    QCoro::Task<bool> applyOperation(QString action, QString deviceId, QString entity, QString operationId,
                                     QVariantMap payload, QString shopId);
    QString signedInUserId() const;
    QCoro::Task<QString> localDeviceId() const;
    // The server id of a row named by its document id (a UUID is the id itself); empty when none.
    QCoro::Task<QString> serverIdForDocument(QString table, QString docId, QString shopId);

    // Categories.
    QCoro::Task<void> upsertCategory(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteCategory(QString operationId, QVariantMap payload, QString shopId);
    // Customers.
    QCoro::Task<void> upsertCustomer(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteCustomer(QString operationId, QVariantMap payload, QString shopId);
    // Products.
    QCoro::Task<void> upsertProduct(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> updateSharedProduct(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteProduct(QVariantMap payload, QString shopId);
    QCoro::Task<QString> upsertProductResolvingBarcode(QString docId, QVariantMap row);
    QCoro::Task<void> upsertProductRow(QString docId, QVariantMap row);
    QCoro::Task<void> updateProductRow(QString docId, QVariantMap values, QString shopId);
    // Treasury, links and audit entries.
    QCoro::Task<void> upsertTreasury(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> upsertTreasuryAccount(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteTreasury(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> upsertTreasuryLink(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteTreasuryLink(QVariantMap payload, QString shopId);
    QCoro::Task<void> upsertAuditLog(QString operationId, QVariantMap payload, QString shopId);
    // Warehouses, their categories and stock moves.
    QCoro::Task<void> addWarehouse(QString operationId, QVariantMap payload, QString shopId, QString deviceId);
    QCoro::Task<void> updateWarehouse(QString operationId, QVariantMap payload, QString shopId, QString deviceId);
    QCoro::Task<void> deleteWarehouse(QString operationId, QVariantMap payload, QString shopId, QString deviceId);
    QCoro::Task<void> addWarehouseCategory(QString operationId, QVariantMap payload, QString shopId, QString deviceId);
    QCoro::Task<void> renameWarehouseCategory(QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteWarehouseCategory(QVariantMap payload, QString shopId);
    QCoro::Task<void> uploadWarehouseMove(QString action, QString operationId, QVariantMap payload, QString shopId,
                                          QString deviceId);
    // Debt entries.
    QCoro::Task<void> createTransaction(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> updateTransaction(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> writeTransaction(QString operationId, QVariantMap payload, QString shopId, bool isUpdate);
    QCoro::Task<void> deleteTransaction(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> setTransactionsArchived(QString operationId, QVariantMap payload, QString shopId);
    // Returns.
    QCoro::Task<void> createSaleReturn(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> createPurchaseReturn(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> createExpenseReturn(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> uploadReturn(QString operationId, QVariantMap payload, QString shopId, int kind);
    // Machines and wallets.
    QCoro::Task<void> addMachine(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> addWallet(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> upsertResourceRow(QString table, QVariantMap row, QStringList balanceColumns, bool edit);
    QCoro::Task<void> deleteMachine(QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteWallet(QVariantMap payload, QString shopId);
    QCoro::Task<void> markResourceDeleted(QString table, QVariantMap payload, QString shopId);
    // Cash audits and invoice hiding.
    QCoro::Task<void> createCashAuditInvoice(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> hideInvoice(QString deviceId, QString operationId, QVariantMap payload, QString shopId);
    // Repair jobs.
    QCoro::Task<void> upsertMaintenance(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deliverMaintenance(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> addMaintenancePart(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteMaintenance(QString operationId, QVariantMap payload, QString shopId);

    QHash<QString, Handler> m_handlers; // by "entity/action"
    Sources m_sources;
    QPointer<BackendClient> m_client;
    std::function<QDateTime()> m_clock;
    AppliedHook m_appliedHook;
    QSet<QString> m_bookingHandlers; // by "entity/action"
    bool m_running = false;
    std::exception_ptr m_lastDrainError;
};
