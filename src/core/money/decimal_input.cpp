/*
 * Reads typed numbers by rewriting Arabic digits and the decimal mark to Latin characters, then
 * converting the result once.
 */
#include "money/decimal_input.h"

#include <cmath>

namespace DecimalInput {

std::optional<double> parse(const QString& text) {
    QString latin;
    latin.reserve(text.size());
    for (QChar c : text.trimmed()) {
        const ushort u = c.unicode();
        // Each digit block is contiguous, so the offset from its zero is the digit: 0x0663 gives
        // 3.
        if (u >= 0x0660 && u <= 0x0669)
            latin += QChar('0' + (u - 0x0660)); // Arabic-Indic
        else if (u >= 0x06F0 && u <= 0x06F9)
            latin += QChar('0' + (u - 0x06F0)); // Eastern Arabic-Indic
        else if (u == 0x066B)
            latin += QChar('.'); // Arabic decimal mark
        else
            latin += c;
    }
    // QString::toDouble is locale-neutral and accepts no group separators.
    bool ok = false;
    const double value = latin.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

double valueOrZero(const QString& text) { return parse(text).value_or(0.0); }

} // namespace DecimalInput
