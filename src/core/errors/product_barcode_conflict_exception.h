/*
 * The error for a barcode already in use, carrying the other product's name both inside the
 * message and on its own.
 */
#pragma once

#include "errors/tavlem_error.h"

// A product save met a barcode that another live product already holds.
class ProductBarcodeConflictException : public BusinessError {
public:
    explicit ProductBarcodeConflictException(const QString& productName)
        : BusinessError(messageFor(productName)), m_productName(productName) {}

    const QString& productName() const noexcept { return m_productName; }
    QString toString() const { return message(); }

private:
    // Static because it runs for the base class, before m_productName exists. A blank name gives
    // the plain message.
    static QString messageFor(const QString& name) {
        const QString base = QStringLiteral("هذا الباركود مرتبط بمنتج آخر");
        return name.trimmed().isEmpty() ? base : base + QStringLiteral(": ") + name;
    }

    QString m_productName;
};
