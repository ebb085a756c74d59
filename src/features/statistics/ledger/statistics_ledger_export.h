#pragma once

#include "ledger/movement_ledger.h"
#include "statistics/statistics_period.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

class LedgerCashCategoryMemo;
class PdfPrintRouter;
class QWidget;
class WorkbookCells;

// What the ledger view shows at the moment of an export, as a printable PDF
// (A4 landscape) or a three-sheet workbook.
struct StatisticsLedgerExport {
    std::shared_ptr<const MovementLedger> ledger; // keeps the legs and operations alive
    StatisticsPeriod period;
    QList<LedgerOperation*> operations;
    std::optional<LedgerStatement> statement;
    QList<LedgerLeg*> legs;
    QString filterText;
    QDateTime generatedAt;
    bool fromDeviceCache = false;
    bool cashOnly = false;

    // Each requires "statistics.ledger" then "statistics.export".
    // The export is copied into the task: the view may change meanwhile.
    QCoro::Task<bool> printPdf(PdfPrintRouter& router) const;
    QByteArray buildPdf() const;
    // False when the save dialog was cancelled.
    bool saveExcel(QWidget* parent) const;
    QByteArray buildExcel() const;

    QList<QVariantList> summary() const;
    QList<QVariantList> movements() const;
    QList<QVariantList> operationRows() const;
    QList<QStringList> pdfRows() const;

private:
    static QVariantList movementsHeader();
    static void movementRow(LedgerLeg* leg, WorkbookCells& cells, LedgerCashCategoryMemo& categories);
    static QVariantList operationsHeader();
    static void operationRow(const LedgerOperation* op, WorkbookCells& cells);
};
