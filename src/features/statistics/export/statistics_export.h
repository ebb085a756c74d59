#pragma once

#include "statistics/statistics_report.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantList>

class PdfPrintRouter;
class QWidget;

// The statistics report as a printable PDF (A4) and as a workbook of up to six
// sheets. Both leave out what the user may not see: cost and profit figures,
// the inventory, maintenance and balance lines, each behind its right.
class StatisticsExport {
public:
    StatisticsExport() = delete;

    // Each requires "statistics.export" before anything is built.
    static QCoro::Task<bool> printPdf(PdfPrintRouter& router, StatisticsReport report, QString activityLabel);
    static QByteArray buildPdf(const StatisticsReport& report, const QString& activityLabel);
    // False when the save dialog was cancelled.
    static bool saveExcel(const StatisticsReport& report, const QString& activityLabel, QWidget* parent);
    static QByteArray buildExcel(const StatisticsReport& report, const QString& activityLabel);

    static QList<QVariantList> summary(const StatisticsReport& report, const QString& activityLabel);
    static QList<QVariantList> details(const StatisticsReport& report);
};
