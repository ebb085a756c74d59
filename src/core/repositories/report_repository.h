#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The read-only reports of the local database the pages show: whole histories
// are read on a worker thread.
namespace ReportRepository {
// Every live invoice of the shop with its lines (see LocalReportStore).
QCoro::Task<QList<QVariantMap>> invoicesWithItems(QString shopId);

// The names a statistics filter offers: the shop's categories, wallets and machines.
struct ActivityNames {
    QStringList categories;
    QStringList wallets;
    QStringList machines;
};
ActivityNames activityNames(const QString& shopId);
} // namespace ReportRepository
