#pragma once

#include "operations/cash_routing.h"
#include "operations/sale_posting.h"
#include "operations/stock_delta.h"
#include "operations/warehouse_move_posting.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The rows of a posting plan as the server books them: each has a key unique in
// its operation, a kind and the values of its effect, and the server books each
// (shop, operation, key) once. An upload rebuilds its operation's plan from the
// stored payload and sends these rows in one call (see docs/architecture.md).
namespace PlanBooking {

// A line's change of a product's count ("line:<i>"); stock rows of a line take
// the plan's line index.
QVariantMap stockRow(const StockDelta& change);
// Units of a product back into stock ("line:<i>"); a product that is gone is left alone.
QVariantMap stockBackRow(const StockDelta& change);
// A move's change of the main stock of its product ("main").
QVariantMap mainStockRow(const QString& productId, double delta);
// A move's change of a warehouse's stock of its product ("warehouse:<id>").
QVariantMap warehouseRow(const QString& productId, const WarehouseMovePosting::StockChange& change);
// A line's stock, machine or wallet change; a wallet's use counts on `day` (a
// use below 0 is given back on it; none without a day).
QVariantMap balanceRow(const SalePosting::BalanceDelta& change, const QDate& day);
// A machine's or wallet's own change by an operation of it ("balance").
QVariantMap resourceRow(const QString& kind, const QString& resourceId, double delta, double walletUsage,
                        const QDate& day);
// A drawer row, under its document id.
QVariantMap drawerRow(const SalePosting::TreasuryRow& row, const QString& time);
// A move booked on a linked account: the account's change and its movement row.
QVariantMap accountMoveRow(const SalePosting::TreasuryRow& row, const LinkedMove& move, const QString& time);
// An account's change that carries no movement of its own (the drawer row is
// the other side), under `key`.
QVariantMap accountRow(const QString& key, const QString& treasuryId, double delta);
// A person's debt or credit row, under its document id.
QVariantMap personRow(const SalePosting::DebtRow& debt, const std::optional<QString>& invoiceId, const QString& time);

// The cash moves booked on the accounts `routing` names, and which moves those
// were (following `moves`), for the plan's drawer rows of the rest.
struct Cash {
    QVariantList rows;
    QList<bool> routed;
};
Cash linkedMoves(const QList<SalePosting::CashMove>& moves, const CashRouting& routing, const QString& time);

} // namespace PlanBooking
