#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Amounts, prices and quantities are doubles (as stored and as the server
// keeps them): compared within one tolerance, rounded to the cent and written
// with two decimals only here.
namespace Money {

// Two amounts closer than this are the same amount.
inline constexpr double kTolerance = 0.0001;
// A balance within this of zero is settled: a customer's account, a split
// payment that should add up to a total.
inline constexpr double kSettledBound = 0.01;
// Half a cent: an instalment with less than this left to pay is paid (its
// amount is stored unrounded, 333.333..., while collected amounts are in cents).
inline constexpr double kHalfCent = 0.005;
// What follows an amount shown to the cashier or printed.
inline const QString kCurrencySuffix = QStringLiteral(" ج.م");

// Below the tolerance: too small to store, move or show as owed.
bool isZero(double amount);
// Within the tolerance of each other (a difference of exactly the tolerance counts as equal).
bool nearlyEqual(double a, double b);
// |amount| within kSettledBound (exactly the bound included).
bool isSettled(double amount);
// To the cent, halves away from zero; never -0.
double roundToCents(double amount);
// The amount as text() writes it, read back: to the cent as its nearest binary
// value falls (1.115 gives 1.11), the way instalment payments are sent.
double asWritten(double amount);
// `amount` (to the cent) shared out in proportion to `weights`, each share to
// the cent; the cents rounding leaves over go to the largest remainders, so the
// shares add up to the amount. No positive weight: every share is 0.
QList<double> spread(double amount, const QList<double>& weights);

// "1234.50": two decimals, a point, no grouping, the sign kept ("-0.00" too).
QString text(double amount);
// As text, but what reads "-0.00" reads "0.00".
QString cleanText(double amount);
// Rounded to the cent first, then written as text: never "-0.00".
QString centsText(double amount);
// "12" for a whole amount, else two decimals ("12.50").
QString compactText(double amount);
// "12" for an amount that is whole, else two decimals; never an exponent.
QString wholeOrText(double amount);
// "12" for an amount within a billionth of a whole one, else two decimals.
QString nearWholeOrText(double amount);
// "1,234.50": two decimals with English grouping, as figures are shown on screens.
QString groupedText(double amount);
// text followed by the currency: "50.00 ج.م".
QString currencyText(double amount);

// A value of a number type (integers of any width, float, double).
bool isNumber(const QVariant& value);
// A value read from a row, a payload or a setting: a number as it is; text in
// the plain C form ("12.5", " -3 ", "1e3") parsed; anything else (null, other
// text, an infinite or overflowing value written as text) 0.
double readNumber(const QVariant& value);

} // namespace Money
