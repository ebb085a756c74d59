#pragma once

#include <QString>

#include <optional>

// How the inventory forms read and show their fields.
namespace InventoryFieldText {

// A typed optional text: trimmed, and none when blank.
inline std::optional<QString> cleanOptional(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// A count or price as the forms show it: 12.0, 9.5.
inline QString fieldNumber(double value) {
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

} // namespace InventoryFieldText
