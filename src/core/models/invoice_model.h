#pragma once

#include "models/cart_item_model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// An invoice header with its lines: sales, purchases, returns, expenses, cash
// audits, debt entries and repair-job deliveries.
struct InvoiceModel {
    QString id;
    QString userId;
    QString invoiceType;
    std::optional<QString> customerName;
    std::optional<QString> supplierName;
    std::optional<QString> customerPhone;
    std::optional<QString> note;
    std::optional<QString> paymentMethod; // how a return's money went back ("نقدًا", "حساب العميل", ...)
    double totalAmount = 0.0;
    double paidAmount = 0.0;
    double debtAmount = 0.0;
    double deposit = 0.0;
    bool partialPayment = false;
    double totalWholesaleCost = 0.0;
    QList<CartItemModel> items;
    std::optional<QDateTime> timestamp;

    // Snake-case header with backend column names; the id and lines travel separately.
    QVariantMap toMap() const;
};
