#pragma once

#include "local_db/local_report_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The read-only reports of the local database the pages show: whole histories
// are read on a worker thread.
namespace ReportRepository {
// The shop's live invoices with their lines, of the period when one is given,
// handed to `take`'s readers on the reading threads (see LocalReportStore::fetchHistoryInBackground).
QCoro::Task<void> history(QString shopId, ReportPeriod period, HistoryRowsReaders take);
// The first `count` rows of the whole history (see LocalReportStore::fetchNewestHistoryInBackground).
QCoro::Task<void> newestHistory(QString shopId, qsizetype count, HistoryRowsReader take);

// The names a statistics filter offers: the shop's categories, wallets and machines.
struct ActivityNames {
    QStringList categories;
    QStringList wallets;
    QStringList machines;
};
ActivityNames activityNames(const QString& shopId);
} // namespace ReportRepository
