#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// Small CUPS helpers shared by PDF printing and the cash drawer.
namespace cups_jobs {
// Every destination: "name", "driverName", "portName", "isDefault".
QList<QVariantMap> destinations();
// Sends one document ("application/pdf" or "application/vnd.cups-raw") to
// the printer; throws StateError with CUPS' reason when it is refused.
void submit(const QString& printer, const QString& title, const QByteArray& data, const char* format);
} // namespace cups_jobs
