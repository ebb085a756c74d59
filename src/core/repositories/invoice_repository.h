#pragma once

#include "models/invoice_model.h"
#include "operations/local_invoice_backend.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// What the sales screen's controller calls to store a sale or an expense:
// rights and catalogue prices are checked, the number drawn and the cart
// lines turned into sale-item maps before the backend stores it all.
class InvoiceRepository {
public:
    explicit InvoiceRepository(std::shared_ptr<LocalInvoiceBackend> backend) : m_backend(std::move(backend)) {}

    // The stored invoice's document id.
    QCoro::Task<QString> createInvoice(InvoiceModel invoice);
    // A live invoice by row id, document id or number (in that order), or
    // none when it is missing or cannot be read.
    QCoro::Task<std::optional<InvoiceModel>> getInvoiceById(QString idOrNumber);
    QString newInvoiceId() const;

    const std::shared_ptr<LocalInvoiceBackend>& backend() const { return m_backend; }

    // The sale-item map of one cart line (the upload payload carries it too).
    static QVariantMap cartItemToBackendMap(const CartItemModel& line);

private:
    std::shared_ptr<LocalInvoiceBackend> m_backend;
};
