#pragma once

#include <QString>

class TavlemDatabaseExecutor;

// Short invoice numbers ("S-17", "P-4") counted per shop and prefix on this
// device, in the local-only table v2_invoice_serial_counters.
class InvoiceSerialService {
public:
    static InvoiceSerialService& instance();
    // The counters' table, made with the file's schema rather than at each number.
    static void createCounterTable(TavlemDatabaseExecutor& db);

    // The next number of the type's prefix. The read and the update of the
    // counter run in one transaction, so two calls never hand out one number.
    QString next(const QString& invoiceType, const QString& shopId);
    static QString prefixForType(const QString& invoiceType);

private:
    InvoiceSerialService() = default;
    qint64 maxExistingNumber(const QString& prefix, const QString& shopId);
};
