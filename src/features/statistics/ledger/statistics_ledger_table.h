#pragma once

#include "ledger/ledger_cash_details.h"

#include <QList>
#include <QString>

#include <functional>

class QTableWidget;
class QWidget;

// The movement table of the ledger: one page of rows, a leg each, with the
// balance before and after; rows of one operation share a shade.
namespace StatisticsLedgerTable {

QTableWidget* table(const QList<LedgerTableEntry>& rows, int page, int pageSize, bool cashMode,
                    std::function<void(LedgerOperation*)> open, QWidget* parent);
// "صفحة 1 من 3 • 81 حركة" between the previous and next buttons.
QWidget* pagination(int count, int page, int pageSize, std::function<void(int)> go, QWidget* parent);
QString pageText(int count, int page, int pageSize);
// Every balance effect and document of an operation, in a dialog.
void showDetails(const LedgerOperation& operation, QWidget* parent);
// The dialog's lines, top to bottom.
QStringList detailLines(const LedgerOperation& operation);
QString effectLine(const LedgerLeg& leg);

} // namespace StatisticsLedgerTable
