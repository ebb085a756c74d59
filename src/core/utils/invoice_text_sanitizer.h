#pragma once

#include <QString>
#include <QStringList>

// Repairs Arabic text that was written as UTF-8 and read back as Windows-1252,
// normalises the wallet action words, and splits invoice line names.
class InvoiceTextSanitizer {
public:
    InvoiceTextSanitizer() = delete;

    static QString repairKnownMojibake(const QString& text);
    static QString walletBaseName(const QString& name);
    static QString walletDisplayName(const QString& name);

private:
    friend class InvoiceTextSanitizerTestAccess;

    static bool looksMojibake(const QString& text);
    static QString repairCp1252Utf8Mojibake(const QString& text);
    static QString repairMojibakeFragments(const QString& text);
    static bool isBetterRepair(const QString& candidate, const QString& source);
    static int mojibakeScore(const QString& text);
    static int arabicScore(const QString& text);
    static QStringList invoiceNameParts(const QString& text);
};
