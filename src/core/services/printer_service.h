#pragma once

#include "models/invoice_model.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

// Prints sales and purchase invoices as receipts. Printing never throws
// towards the caller: failures become notices while the page is shown.
class PrinterService {
public:
    using InvoiceReader = std::function<std::optional<InvoiceModel>(const QString& invoiceId)>;
    using NoticeSink = std::function<void(const QString& message)>;

    static PrinterService& instance();

    // `context` is the calling page; notices are shown only while it lives.
    void printInvoice(QObject* context, const InvoiceModel& invoice);
    void printInvoiceById(QObject* context, const QString& invoiceId);

    // The stored-invoice lookup (the invoice repository) and the info notice.
    void setInvoiceReader(InvoiceReader reader) { m_reader = std::move(reader); }
    void setNoticeSink(NoticeSink sink) { m_notice = std::move(sink); }

private:
    PrinterService() = default;
    void printChecked(QObject* context, const InvoiceModel& invoice);
    void notify(const QPointer<QObject>& context, const QString& message) const;

    InvoiceReader m_reader;
    NoticeSink m_notice;
};

// The after-issue choices of the confirm-invoice sheet.
struct InvoicePrintPreference {
    static bool load();
    static void save(bool value);
};
struct InvoiceCashDrawerPreference {
    static bool load();
    static void save(bool value);
};
