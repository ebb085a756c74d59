#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

class QWidget;

// One calendar day picked in a modal sheet; none when cancelled. The calendar
// and its choose button take the object names "<name>-picker" and "<name>-choose".
struct TavlemDatePick {
    QString title;
    QDate first;
    QDate last;
    QDate initial;
    QString name;
};
QCoro::Task<std::optional<QDate>> pickTavlemDate(QWidget* context, TavlemDatePick pick);

// An hour and minute typed on the 24-hour clock in a modal sheet; none when
// cancelled. The editor and its choose button: "<name>-picker", "<name>-choose".
struct TavlemTimePick {
    QString title;
    QTime initial;
    QString name;
};
QCoro::Task<std::optional<QTime>> pickTavlemTime(QWidget* context, TavlemTimePick pick);
