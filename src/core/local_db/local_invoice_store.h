#pragma once

#include "local_db/local_invoice_deletion_intent.h"
#include "local_db/tavlem_database_executor.h"
#include "models/invoice_model.h"

#include <QSet>
#include <QString>

#include <optional>

// The shop's invoices with their lines (tables v2_invoices and v2_invoice_items).
// Machine and wallet lines are stored in the display form every screen shows.
// No operation opens a transaction: callers that write several tables wrap
// their calls in the executor's transaction.
class LocalInvoiceStore {
public:
    static LocalInvoiceStore& instance();

    // The invoice row as upsertLocal left it.
    struct StoredRow {
        QString id;
        QString documentId;
        QString updatedAt;
        QString serverUpdatedAt;
        bool hasReturn = false;
    };
    // What an invoice's row carries beside the invoice: its ids, who wrote it
    // and its times. A time not given is taken from the invoice (created,
    // happened) or the clock (updated; the server's time follows it).
    struct RowFields {
        QString invoiceId;
        // The document the row stands for; empty: the invoice id.
        QString documentId;
        QString shopId;
        QString deviceId;
        QString operationId;
        std::optional<QString> createdAt;
        std::optional<QString> happenedAt;
        std::optional<QString> serverUpdatedAt;
        std::optional<QString> updatedAt;
    };
    // Writes the invoice row (under the row that already holds its document id)
    // and replaces its lines. A pulled row whose server time, live state and line
    // count match the stored copy is left alone.
    StoredRow upsertLocal(const InvoiceModel& invoice, const RowFields& row);
    // Of the invoice ids `ids`, those the file holds anything of: a row by that
    // id or document id, or lines of it.
    QSet<QString> heldOf(const QString& shopId, const QStringList& ids);
    // A pulled invoice the file holds nothing of (heldOf, in the same transaction).
    struct NewInvoice {
        const InvoiceModel* invoice;
        RowFields row;
    };
    // Inserts the rows and lines of `invoices` as upsertLocal would leave them,
    // without reading or clearing a stored copy. The rows go in a few
    // statements, then their lines: each statement's set-up (its statement
    // journal, the last-sales triggers' program) is paid once for many rows.
    // Answers the rows as stored, in the order given.
    QList<StoredRow> insertNew(const QList<NewInvoice>& invoices);
    // Soft-deletes the invoice named by its id, document id or number; lines stay.
    void markDeleted(const QString& identity, const QString& shopId, const QString& deviceId = {},
                     const QString& operationId = {});
    // The id of the row marked deleted, or nothing when none matched. No notification.
    std::optional<QString> markDeletedInDatabase(TavlemDatabaseExecutor& database, const QString& deviceId,
                                                 const QString& identity, const QString& deletedAt,
                                                 const QString& operationId, const QString& shopId);
    // A live invoice by row id, document id or number (in that order), with its lines.
    std::optional<InvoiceModel> getInvoiceById(const QString& idOrNumber, const QString& shopId, const QString& userId);
    // The number of the invoice named by its id, document id or number (deleted ones too).
    std::optional<QString> invoiceNumberForIdentity(const QString& identity, const QString& shopId);

    // Returns against an invoice. The original's has_return flag (set by its
    // first return, kept for good), read and set inside the return's transaction.
    bool hasReturn(const QString& shopId, const QString& invoiceId);
    void markHasReturn(const QString& shopId, const QString& invoiceId, const QString& operationId,
                       const QString& deviceId);
    // How much of a product the original invoice sold or bought, and how much
    // its live returns (notes carrying "__RETURN_OF__:<id>") already took back
    // (a wallet line counts as one transfer); none when the original is not
    // stored or has no line of the product.
    struct ReturnedQuantity {
        double original = 0;
        double returned = 0;
    };
    std::optional<ReturnedQuantity> returnedQuantity(const QString& shopId, const QString& originalId,
                                                     const QString& productId);
    // The live lines of a stored original, each with its quantity and what the
    // lines of live returns that name it (original_item_id) took back; a wallet
    // line, sold or returned, stores the money it moved as its quantity and
    // counts as one transfer. None when the original is not stored.
    struct OriginalLine {
        QString id;
        double quantity = 0;
        double priceSell = 0;
        double priceBuy = 0;
        QString category;
        QString actionType;
        double returned = 0;
    };
    std::optional<QList<OriginalLine>> originalLines(const QString& shopId, const QString& originalId);

private:
    LocalInvoiceStore() = default;
    // The row's values as upsertLocal and insertNew write them.
    struct RowValues;
    static RowValues rowValues(const InvoiceModel& invoice, const RowFields& row);
    // The row's columns as the insert binds them.
    static QVariantList rowArgs(const InvoiceModel& invoice, const RowValues& values);
    // Writes the invoice's row; the row stored under its id takes the values.
    StoredRow upsertRow(TavlemDatabaseExecutor& database, const InvoiceModel& invoice, const RowValues& values);
    // The invoice's lines "<rowId>_<i>" in `args`, their ids in `ids`.
    static void appendLines(const InvoiceModel& invoice, const RowValues& values, QVariantList& args, QStringList& ids);
    enum class OnConflict { Fail, Update };
    // Inserts lines whose columns `appendLines` gave.
    static void insertLines(TavlemDatabaseExecutor& database, const QVariantList& args, OnConflict onConflict);
    DbRows fetchItemRows(TavlemDatabaseExecutor& database, const QString& invoiceRowId, const QString& shopId);
    static InvoiceModel invoiceFromRows(const DbRow& invoiceRow, const DbRows& itemRows, const QString& userId);
};
