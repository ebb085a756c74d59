/*
 * Checks the clean-up of names and texts printed on invoices: garbled Arabic is decoded, spellings
 * of the deposit and withdrawal words are unified, and names are split at dashes. The garbled
 * inputs come mostly from a helper that damages good text in the same way, so each case can state
 * the readable text it must return to. Text that only looks damaged has to come back unchanged.
 */
#include "utils/invoice_text_sanitizer.h"

#include <gtest/gtest.h>

namespace {

// Writes a text as UTF-8 and reads the bytes back as Windows-1252, the way the
// broken texts reach the application.
QString garble(const QString& text) {
    static constexpr char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                          0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out;
    for (const char c : text.toUtf8()) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // miss the range test.
        const auto b = static_cast<unsigned char>(c);
        // Only 0x80 to 0x9F differ from Latin-1, so other bytes keep their value. The letter ن is
        // D9 86 in UTF-8: D9 stays, 86 takes entry 6 and becomes U+2020.
        out += (b >= 0x80 && b <= 0x9F) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

} // namespace

class InvoiceTextSanitizerTestAccess {
public:
    static QStringList parts(const QString& text) { return InvoiceTextSanitizer::invoiceNameParts(text); }
};

TEST(InvoiceTextSanitizer, RepairKnownMojibakeTable) {
    const QString cash = QStringLiteral("نقدي");
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("  ايداع كاش "), QStringLiteral("إيداع")},
        {QStringLiteral("إيداع كاش"), QStringLiteral("إيداع")},
        {QStringLiteral("ايداع"), QStringLiteral("إيداع")},
        {QStringLiteral("سحب كاش"), QStringLiteral("سحب")},
        {QString::fromUtf16(u"\u00D9\u2020\u00D9\u201A\u00D8\u00AF\u00D9\u0160"), cash},
        {QStringLiteral("فاتورة ") + garble(cash) + QStringLiteral(" رقم"), QStringLiteral("فاتورة نقدي رقم")},
        {QStringLiteral("Café"), QStringLiteral("Café")},
        {QStringLiteral("Ã©t Ø"), QStringLiteral("Ã©t Ø")}, // decodes to U+FFFD or no Arabic gain: kept
        {garble(QStringLiteral("محفظة فودافون - ايداع كاش")), QStringLiteral("محفظة فودافون - إيداع")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvoiceTextSanitizer::repairKnownMojibake(c.input), c.expected) << c.input.toStdString();
}

TEST(InvoiceTextSanitizer, WalletNames) {
    const QString wallet = QStringLiteral("فودافون كاش 1");
    const QString deposit = QStringLiteral("إيداع");
    const QString withdraw = QStringLiteral("سحب");
    // The base drops the operations at the end and the display keeps the last one, so wallet,
    // withdrawal, deposit shows as wallet and deposit. A name that is nothing but an operation is
    // its own base. The wallet's name contains the word كاش itself, which must survive.
    const struct {
        QString name;
        QString base;
        QString display;
    } cases[] = {
        {wallet + " - " + deposit, wallet, wallet + " - " + deposit},
        {deposit, deposit, deposit},
        {wallet + " - " + withdraw + " - " + deposit, wallet, wallet + " - " + deposit},
        {QStringLiteral("أ-ب"), QStringLiteral("أ - ب"), QStringLiteral("أ - ب")},
        {garble(wallet + " - ايداع"), wallet, wallet + " - " + deposit},
        {wallet + QString::fromUtf16(u" \u2013 ") + withdraw, wallet, wallet + " - " + withdraw},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InvoiceTextSanitizer::walletBaseName(c.name), c.base) << c.name.toStdString();
        EXPECT_EQ(InvoiceTextSanitizer::walletDisplayName(c.name), c.display) << c.name.toStdString();
    }
}

TEST(InvoiceTextSanitizer, NamePartsSplitAtEveryDashForm) {
    const QStringList expected{QStringLiteral("كارت"), QStringLiteral("شحن")};
    EXPECT_EQ(InvoiceTextSanitizerTestAccess::parts(QString::fromUtf16(u"كارت \u2013 شحن")), expected);
    // The en dash is E2 80 93 in UTF-8, and these three characters are those bytes read as
    // Windows-1252.
    EXPECT_EQ(InvoiceTextSanitizerTestAccess::parts(QString::fromUtf16(u"كارت\u00E2\u20AC\u201Cشحن")), expected);
    // Dashes at either end or in a row leave empty pieces, which are dropped.
    EXPECT_EQ(InvoiceTextSanitizerTestAccess::parts(QStringLiteral(" - كارت -  - شحن - ")), expected);
}
