/*
 * Checks that a count is written with the Arabic noun form it calls for, for a masculine and a
 * feminine noun.
 */
#include "utils/arabic_count.h"

#include <gtest/gtest.h>

TEST(ArabicCountTest, TheNounAgreesWithItsCount) {
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {{0, "0 بنود"},  {1, "بند واحد"}, {2, "بندان"},     {3, "3 بنود"},     {10, "10 بنود"},
                 {11, "11 بند"}, {99, "99 بند"},  {100, "100 بند"}, {103, "103 بنود"}, {111, "111 بند"}};
    // Above 100 the last two digits decide: 103 takes the plural like 3, and 111 the singular like
    // 11.
    for (const auto& c : cases)
        EXPECT_EQ(arabicCount(c.count, ArabicCounts::kItems), QString::fromUtf8(c.text)) << c.count;
    EXPECT_EQ(arabicCount(1, ArabicCounts::kMovements), QStringLiteral("حركة واحدة"));
    EXPECT_EQ(arabicCount(7, ArabicCounts::kMovements), QStringLiteral("7 حركات"));
}
