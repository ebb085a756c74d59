#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Readers of ledger rows: their texts, maps and times, and which outbox action
// created an invoice of a given type.
namespace MovementEventTime {

QString ledgerText(const QVariantMap& row, const QString& key);
bool ledgerInvoiceCreation(const QString& invoiceType, const QString& action);
QVariantMap ledgerMap(const QVariant& value);
QDateTime ledgerDate(const QVariantMap& row);
// A time text in local time; the epoch when it does not read. The local
// reading comes in LocalClock's fixed-offset form: same date(), time() and
// instant as the Qt::LocalTime form, without a zone lookup per value.
QDateTime ledgerTime(const QString& text);

} // namespace MovementEventTime
