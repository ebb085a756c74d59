#pragma once

#include <QString>
#include <QVariantMap>

// One queued request to hide an invoice, as the outbox holds it; the invoice
// mirror pull keeps such invoices deleted locally.
struct LocalInvoiceDeletionIntent {
    QString operationId;
    QString deviceId;
    QString status;
    QVariantMap payload;
};
