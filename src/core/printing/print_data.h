#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One table of a report: an optional title, the column keys to show (empty:
// every visible column of the kind) and the rows as column key -> text.
struct PrintTableData {
    QString title;
    QStringList columns;
    QList<QMap<QString, QString>> rows;
};

// One printed document: texts keyed by element id (plus the special keys
// "summary", "barcode", "totalValue", "paidValue", "debtValue"), the report
// tables and how many times it is printed in a row.
struct PrintDocumentData {
    QMap<QString, QString> values;
    QList<PrintTableData> tables;
    int copies = 1;
};

// Two decimals, a point, no grouping, no currency: 2.5 -> "2.50".
QString printMoney(double number);
// "yyyy/MM/dd HH:mm" in the time's own zone; empty for no time.
QString printDate(const std::optional<QDateTime>& time);
