#include "money/wallet_usage.h"

#include <gtest/gtest.h>

// One rule counts a wallet's use on the operation's own day, wherever it is
// booked; the server's booking of a plan row follows the same table.
TEST(WalletUsageTest, AUseCountsOnItsOwnDayAndMonth) {
    const WalletUsage::Figures stored{700, 900, QStringLiteral("2026-03-10"), QStringLiteral("2026-03")};
    struct Case {
        const char* name;
        WalletUsage::Use use;
        WalletUsage::Figures expected;
    };
    const QList<Case> cases{
        {"the same day adds to both",
         {100, QDate(2026, 3, 10)},
         {800, 1000, QStringLiteral("2026-03-10"), QStringLiteral("2026-03")}},
        {"a later day of the month restarts the day",
         {100, QDate(2026, 3, 11)},
         {100, 1000, QStringLiteral("2026-03-11"), QStringLiteral("2026-03")}},
        {"a later month restarts both",
         {100, QDate(2026, 4, 1)},
         {100, 100, QStringLiteral("2026-04-01"), QStringLiteral("2026-04")}},
        {"an earlier day of the month leaves the day",
         {100, QDate(2026, 3, 9)},
         {700, 1000, QStringLiteral("2026-03-10"), QStringLiteral("2026-03")}},
        {"an earlier month leaves both",
         {100, QDate(2026, 2, 28)},
         {700, 900, QStringLiteral("2026-03-10"), QStringLiteral("2026-03")}},
        {"no amount changes nothing",
         {0, QDate(2026, 4, 1)},
         {700, 900, QStringLiteral("2026-03-10"), QStringLiteral("2026-03")}},
        {"no day changes nothing", {100, QDate()}, {700, 900, QStringLiteral("2026-03-10"), QStringLiteral("2026-03")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WalletUsage::Figures after = WalletUsage::after(stored, c.use);
        EXPECT_DOUBLE_EQ(after.daily, c.expected.daily);
        EXPECT_DOUBLE_EQ(after.monthly, c.expected.monthly);
        EXPECT_EQ(after.day, c.expected.day);
        EXPECT_EQ(after.month, c.expected.month);
    }
    // A wallet never used starts its figures with the use.
    const WalletUsage::Figures first = WalletUsage::after({}, {250, QDate(2026, 3, 10)});
    EXPECT_DOUBLE_EQ(first.daily, 250);
    EXPECT_DOUBLE_EQ(first.monthly, 250);
    EXPECT_EQ(first.day, QStringLiteral("2026-03-10"));
    EXPECT_EQ(first.month, QStringLiteral("2026-03"));
}

// A return gives a use back on the day and month it was taken, and only there.
TEST(WalletUsageTest, AUseGivenBackComesOffTheDayAndMonthItWasTaken) {
    const WalletUsage::Figures stored{300, 900, QStringLiteral("2026-03-10"), QStringLiteral("2026-03")};
    struct Case {
        const char* name;
        WalletUsage::Use use;
        double daily;
        double monthly;
    };
    const QList<Case> cases{
        {"taken the same day: both", {-100, QDate(2026, 3, 10)}, 200, 800},
        {"taken earlier in the month: the month only", {-100, QDate(2026, 3, 9)}, 300, 800},
        {"taken in an earlier month: neither", {-100, QDate(2026, 2, 28)}, 300, 900},
        {"taken on a day the figures have not reached: neither", {-100, QDate(2026, 4, 2)}, 300, 900},
        {"more than counted: down to 0", {-400, QDate(2026, 3, 10)}, 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WalletUsage::Figures after = WalletUsage::after(stored, c.use);
        EXPECT_DOUBLE_EQ(after.daily, c.daily);
        EXPECT_DOUBLE_EQ(after.monthly, c.monthly);
        // Giving back never moves the day or month the figures count.
        EXPECT_EQ(after.day, stored.day);
        EXPECT_EQ(after.month, stored.month);
    }
}
