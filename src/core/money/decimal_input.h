#pragma once

#include <QString>
#include <optional>

// Reads the amounts and quantities the cashier types. Arabic-Indic digits and
// the Arabic decimal mark count as their Latin forms; a comma is never a decimal
// separator, so "12,5" does not read.
namespace DecimalInput {
std::optional<double> parse(const QString& text);
// The parsed value, 0 for text that does not read.
double valueOrZero(const QString& text);
} // namespace DecimalInput
