/*
 * Pins the Arabic wording of a team member's subtitle and of counted nouns. memberRow builds a
 * row, TeamMember::fromRow reads it, and the test compares only the finished subtitle; the count
 * test calls arabicCount directly.
 */
#include "services/shop_accounts_service.h"
#include "utils/arabic_count.h"

#include <gtest/gtest.h>

namespace {

QVariantMap memberRow(const char* userId, const char* email, bool active) {
    QVariantMap row{{QStringLiteral("id"), QStringLiteral("row-1")},
                    {QStringLiteral("display_name"), QStringLiteral("سارة")},
                    {QStringLiteral("role"), QStringLiteral("employee")},
                    {QStringLiteral("is_active"), active}};
    // A null pointer leaves the key out, so fromRow meets a missing column and not an empty
    // string.
    if (userId) row.insert(QStringLiteral("user_id"), QString::fromLatin1(userId));
    if (email) row.insert(QStringLiteral("email"), QString::fromLatin1(email));
    return row;
}

} // namespace

// The team list tells the owner who a member is and whether the membership works yet.
TEST(TeamMemberTest, TheSubtitleNamesTheMemberByEmailAndShowsAnUnlinkedEmailAsPending) {
    const char* uuid = "5f0c1d2e-3a4b-4c5d-8e9f-0a1b2c3d4e5f";
    struct Case {
        const char* userId;
        const char* email;
        bool active;
        const char* subtitle;
    };
    // Pending needs an active row with an email but no user id. An inactive row reads as disabled
    // even without a user id, and the email is shown in preference to the id.
    const Case cases[] = {
        {nullptr, "sara@shop.example", true, "موظف • عضوية معلّقة • sara@shop.example"},
        {uuid, "sara@shop.example", true, "موظف • نشط • sara@shop.example"},
        {uuid, nullptr, true, "موظف • نشط • 5f0c1d2e-3a4b-4c5d-8e9f-0a1b2c3d4e5f"},
        {nullptr, "sara@shop.example", false, "موظف • معطل • sara@shop.example"},
        {nullptr, nullptr, true, "موظف • نشط • بدون معرف"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TeamMember::fromRow(memberRow(c.userId, c.email, c.active)).subtitle(), QString::fromUtf8(c.subtitle))
            << (c.email ? c.email : "") << " " << c.active;
}

TEST(ArabicCountTest, TheNounAgreesWithItsCount) {
    // The noun follows the last two digits: 103 takes the plural like 3, and 111 the singular like
    // 11. 100 takes the singular although 0 takes the plural; 1 and 2 are written without a digit.
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {{0, "0 بنود"},  {1, "بند واحد"}, {2, "بندان"},     {3, "3 بنود"},     {10, "10 بنود"},
                 {11, "11 بند"}, {99, "99 بند"},  {100, "100 بند"}, {103, "103 بنود"}, {111, "111 بند"}};
    for (const auto& c : cases)
        EXPECT_EQ(arabicCount(c.count, ArabicCounts::kItems), QString::fromUtf8(c.text)) << c.count;
    EXPECT_EQ(arabicCount(1, ArabicCounts::kMovements), QStringLiteral("حركة واحدة"));
    EXPECT_EQ(arabicCount(7, ArabicCounts::kMovements), QStringLiteral("7 حركات"));
}
