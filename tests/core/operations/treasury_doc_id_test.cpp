// A sale's treasury rows are named "<invoice>_treasury_<key>" with the key
// cleaned to letters, digits, '-' and single underscores: the server books the
// same ids, so rows written before and after any change keep the same names.
#include "operations/sale_posting.h"

#include <gtest/gtest.h>

TEST(TreasuryDocIdTest, KeysAreTrimmedAndEachRunOfOtherCharactersBecomesOneUnderscore) {
    const struct {
        QString key;
        QString id;
    } cases[] = {
        {QStringLiteral("drawer"), QStringLiteral("inv_treasury_drawer")},
        {QStringLiteral("category_12"), QStringLiteral("inv_treasury_category_12")},
        {QStringLiteral("  item_3 \t"), QStringLiteral("inv_treasury_item_3")},
        {QStringLiteral("a__b - c"), QStringLiteral("inv_treasury_a_b_-_c")},
        {QStringLiteral("a_ +_b"), QStringLiteral("inv_treasury_a_b")},
        {QStringLiteral("_lead"), QStringLiteral("inv_treasury__lead")},
        {QStringLiteral("trail%%"), QStringLiteral("inv_treasury_trail_")},
        {QStringLiteral("درج النقد"), QStringLiteral("inv_treasury__")},
        {QStringLiteral("x\U0001F600y"), QStringLiteral("inv_treasury_x_y")},
        {QStringLiteral("Z-9"), QStringLiteral("inv_treasury_Z-9")},
        {QString(), QStringLiteral("inv_treasury_")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SalePosting::treasuryDocId(QStringLiteral("inv"), c.key), c.id) << c.key.toStdString();
}
