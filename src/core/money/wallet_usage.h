#pragma once

#include <QDate>
#include <QString>

// How much a wallet sent today and this month, against its limits. A use
// counts on the operation's own day, wherever and whenever it is booked: the
// device applies it in the operation's transaction and the server books the
// same use under the day the operation's plan carries.
namespace WalletUsage {

// A wallet's stored figures: the day ("YYYY-MM-DD") and month ("YYYY-MM") they count.
struct Figures {
    double daily = 0;
    double monthly = 0;
    QString day;
    QString month;
};

// One use of a wallet: the amount it sent (negative: given back) and the day it counts on.
struct Use {
    double amount = 0;
    QDate day;
};

// "YYYY-MM-DD" of the day a use counts on.
QString dayKey(const QDate& day);

// The figures after `use`: added to the same day's (month's) usage, restarting
// on a later one; a use of an earlier day (month) leaves that figure as it is.
// A use given back (a negative amount: a return of what the use sent) comes off
// the figure only while it still counts the use's day (month), never below 0,
// and moves no day or month. A use of no amount changes nothing.
Figures after(const Figures& stored, const Use& use);

} // namespace WalletUsage
