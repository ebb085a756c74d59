#pragma once

#include "models/invoice_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class PdfPrintRouter;

// Prints sales and purchase invoices as receipts. Printing never throws
// towards the caller: failures become notices while the page is shown.
class PrinterService {
public:
    using InvoiceReader = std::function<std::optional<InvoiceModel>(const QString& invoiceId)>;
    using NoticeSink = std::function<void(const QString& message)>;

    // Receipts go where `router` sends them; it outlives the service.
    explicit PrinterService(PdfPrintRouter& router) : m_router(router) {}

    // `context` is the calling page; notices are shown only while it lives.
    // Both wait for the print station when one is linked.
    QCoro::Task<void> printInvoice(QObject* context, InvoiceModel invoice);
    QCoro::Task<void> printInvoiceById(QObject* context, QString invoiceId);

    // The stored-invoice lookup (the invoice repository) and the info notice.
    void setInvoiceReader(InvoiceReader reader) { m_reader = std::move(reader); }
    void setNoticeSink(NoticeSink sink) { m_notice = std::move(sink); }

private:
    QCoro::Task<void> printChecked(QPointer<QObject> page, InvoiceModel invoice);
    void notify(const QPointer<QObject>& context, const QString& message) const;

    PdfPrintRouter& m_router;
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
