#pragma once

#include <QString>

namespace TavlemTypes {

// Expense and invoice-discount lines of the cart.
inline bool isExpenseAction(const QString& actionType) {
    return actionType == QStringLiteral("مصروف_خصم") || actionType == QStringLiteral("خصم_فاتورة");
}

} // namespace TavlemTypes
