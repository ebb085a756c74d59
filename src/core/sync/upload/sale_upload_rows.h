#pragma once

#include "models/invoice_item_row.h"

#include <QString>
#include <QVariantMap>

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
