#pragma once

#include "models/invoice_model.h"
#include "operations/local_invoice_backend.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// What the sales screen's controller calls to store a sale or an expense:
// rights and catalogue prices are checked and the amounts computed before the
// backend stores it all.
class InvoiceRepository {
public:
    explicit InvoiceRepository(std::shared_ptr<LocalInvoiceBackend> backend) : m_backend(std::move(backend)) {}

    // The stored invoice: its document id, and its number as the model's id.
    QCoro::Task<StoredInvoice> createInvoice(InvoiceModel invoice);
    // A live invoice by row id, document id or number (in that order), or
    // none when it is missing or cannot be read.
    QCoro::Task<std::optional<InvoiceModel>> getInvoiceById(QString idOrNumber);
    QString newInvoiceId() const;

    const std::shared_ptr<LocalInvoiceBackend>& backend() const { return m_backend; }

private:
    std::shared_ptr<LocalInvoiceBackend> m_backend;
};
