#pragma once

#include "models/invoice_model.h"

#include <QString>

#include <optional>

// What a stored sale or expense does to the rest of the shop's books on this
// device: stock, machine and wallet balances, the cash split over linked
// treasury accounts and the drawer, and the named customer's open balance.
// Runs inside the invoice's transaction; any failure propagates so that the
// whole sale rolls back rather than being stored with half its effects.
class SaleSideEffects {
public:
    static void applyLocal(const QString& deviceId, const InvoiceModel& invoice, const QString& invoiceDocId,
                           const QString& operationId, const QString& shopId);

    static bool isGoodsSale(const CartItemModel& line);
    static double lineTotal(const CartItemModel& line);
    static double walletBalanceDelta(const CartItemModel& line);
    static QString treasuryDocId(const QString& prefix, const QString& key);

private:
    struct TreasurySource {
        QString categoryName;
        std::optional<QString> categoryId;
    };

    static void insertCashMovements(const QString& deviceId, const InvoiceModel& invoice,
                                    const QString& invoiceNumber, const QString& invoiceDocId,
                                    const QString& operationId, const QString& shopId);
    static TreasurySource resolveGoodsCategorySource(const QString& shopId, const CartItemModel& line);
    static std::optional<QString> findCategoryIdByName(const QString& shopId, const QString& name);
    static bool routeCashMove(const QString& deviceId, const QString& docId, const QString& note,
                              const QString& operationId, const QString& shopId, double amount,
                              const QString& sourceName, const QString& sourceType, const QString& title,
                              const std::optional<QString>& sourceId);
    static void insertCreditTransactions(const QString& deviceId, const InvoiceModel& invoice,
                                         const QString& invoiceDocId, const QString& operationId,
                                         const QString& shopId);
    static std::optional<QString> ensureLocalCustomer(const QString& deviceId, const QString& name,
                                                      const QString& operationId,
                                                      const std::optional<QString>& phone, const QString& shopId);
};
