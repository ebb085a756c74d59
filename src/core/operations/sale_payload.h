#pragma once

#include "models/cart_item_model.h"
#include "models/invoice_model.h"

#include <QVariantMap>

// The writer and the one reader of a stored "create_sale_invoice" payload (and of the same
// line maps in other invoice payloads): keys may come in camel or snake case,
// numbers as text, the product object may be missing.
namespace SalePayload {

// The element of "items" written for one cart line: the line's own map plus
// the invoice-item columns (what the server's invoice line stores).
QVariantMap item(const CartItemModel& line);
// One element of "items" as the cart line it was written from.
CartItemModel line(const QVariantMap& item);
// The lines of "items" (elements that are not objects are skipped).
QList<CartItemModel> lines(const QVariant& items);
// The invoice: number from "invoice_number" (else the header's), the header's
// type (SALE when missing), customer and amounts, and the lines.
InvoiceModel invoice(const QVariantMap& payload);

} // namespace SalePayload
