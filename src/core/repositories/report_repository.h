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
// The shop's live invoices with their lines, of the period when one is given
// (see LocalReportStore::fetchHistoryInBackground).
QCoro::Task<QList<QVariantMap>> history(QString shopId, ReportPeriod period = {});
// The first `count` rows of the whole history (see LocalReportStore::fetchNewestHistoryInBackground).
QCoro::Task<QList<QVariantMap>> newestHistory(QString shopId, qsizetype count);

// The names a statistics filter offers: the shop's categories, wallets and machines.
struct ActivityNames {
    QStringList categories;
    QStringList wallets;
    QStringList machines;
};
ActivityNames activityNames(const QString& shopId);
} // namespace ReportRepository
