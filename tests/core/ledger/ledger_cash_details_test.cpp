/*
 * Checks which cash category a ledger leg gets from its texts, with and without a shared memo.
 * drawerLegWithTexts builds legs that differ only in description and snapshot row, and the test
 * compares each leg's category with the entry at the same index of the expected list.
 */
#include "ledger/ledger_cash_details.h"

#include <gtest/gtest.h>

namespace {

LedgerLeg drawerLegWithTexts(const QString& description, const QVariantMap& row) {
    LedgerLeg leg;
    leg.key = QStringLiteral("journal:1");
    leg.account = {QStringLiteral("drawer"), QStringLiteral("درج الكاشير"), QStringLiteral("drawer"),
                   QStringLiteral("ج.م")};
    leg.delta = 25;
    leg.description = description;
    leg.action = QStringLiteral("insert");
    leg.snapshot = row;
    return leg;
}

} // namespace

// Legs read through one memo get the category their own texts give, however their texts
// repeat or differ from the legs read before them.
TEST(LedgerCashCategoryMemoTest, EachLegGetsTheCategoryOfItsOwnTexts) {
    const QString same = QStringLiteral("حركة يدوية");
    // The note lies two maps down, in the details of the movement context. Leg t4 depends on it:
    // t7 has the same description and no such context, and stays uncategorised.
    const QVariantMap context{{"details", QVariantMap{{"note", "إيداع في الدرج"}}}};
    const LedgerLeg legs[] = {
        drawerLegWithTexts(same, {{"id", "t1"}, {"note", "سحب من الدرج"}}),
        drawerLegWithTexts(same, {{"id", "t2"}, {"title", "سحب من الدرج"}}),
        drawerLegWithTexts(same, {{"id", "t3"}, {"note", "إيداع في الدرج"}}),
        drawerLegWithTexts(same, {{"id", "t4"}, {"movement_context", context}}),
        drawerLegWithTexts(same, {{"id", "t5"}, {"title", "تحويل من الدرج إلى خزنة"}}),
        drawerLegWithTexts(QStringLiteral("تسليم صيانة"), {{"id", "t6"}}),
        drawerLegWithTexts(same, {{"id", "t7"}}),
    };
    const QString expected[] = {QStringLiteral("سحب نقدية"),   QStringLiteral("سحب نقدية"),
                                QStringLiteral("إضافة نقدية"), QStringLiteral("إضافة نقدية"),
                                QStringLiteral("تحويل داخلي"), QStringLiteral("باقي صيانة"),
                                QStringLiteral("غير مصنف")};
    LedgerCashCategoryMemo memo;
    // The second round asks again for texts the memo has met, and its first leg follows the
    // uncategorised t7, so an answer carried over from the preceding leg would show.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(legs); ++i) {
            EXPECT_EQ(LedgerCashDetails(legs[i], &memo).category(), expected[i]) << i;
            EXPECT_EQ(LedgerCashDetails(legs[i]).category(), expected[i]) << i;
        }
}
