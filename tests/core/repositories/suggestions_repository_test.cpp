/*
 * Checks how a typed query picks and orders suggestions out of a list held in memory, without a
 * database or fixture. Each test builds items, hands them with a query to filterSuggestions and
 * looks at the result, mostly as an ordered list of type and id. The expected orders pin down the
 * ranks: an exact barcode comes before one that only starts with the query, and a start before a
 * match further inside. Within a rank the items keep the order of the list. The last test reuses
 * one repository across edits of its list, so answers may not depend on an earlier search.
 */
#include "repositories/suggestions_repository.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// The barcode key is present in the data even when the barcode is empty, so an empty barcode must
// match nothing.
SuggestionItem item(const QString& type, const QString& id, const QString& name, const QString& barcode = {}) {
    return {type, id, name, {{QStringLiteral("barcode"), barcode}}};
}

// The type is part of the name because ids are unique only within a type: goods 3 and pos 3 are
// two items in the first test.
QStringList idsOf(const QList<SuggestionItem>& items) {
    QStringList ids;
    for (const SuggestionItem& i : items) ids << i.type + QLatin1Char(':') + i.id;
    return ids;
}
} // namespace

TEST(SuggestionsRepositoryTest, BestMatchesComeFirst) {
    const QList<SuggestionItem> items{
        item(QStringLiteral("goods"), QStringLiteral("1"), QStringLiteral("my abc"), QStringLiteral("5-81")),
        item(QStringLiteral("goods"), QStringLiteral("2"), QStringLiteral("ABC charger")),
        item(QStringLiteral("goods"), QStringLiteral("3"), QStringLiteral("شاحن"), QStringLiteral("581")),
        item(QStringLiteral("pos"), QStringLiteral("3"), QStringLiteral("ماكينة 58")),
        item(QStringLiteral("wallets"), QStringLiteral("4"), QStringLiteral("محفظة"), QStringLiteral("581")),
        item(QStringLiteral("goods"), QStringLiteral("2"), QStringLiteral("abc again")),
        item(QStringLiteral("goods"), QStringLiteral("5"), QStringLiteral("x"), QStringLiteral("99581")),
    };
    // Barcodes are compared without spaces and signs, so 5-81 is found by 581, "5 8" and 8-1.
    // Names are compared as typed, which is why "5 8" misses the machine named with 58. The
    // wallet's barcode 581 is not searched, though its name is. For 58 the barcodes starting with
    // it come first, then the name holding it, then 99581. A blank query finds nothing, and % is
    // no wildcard. Item 2 is listed twice and returned once.
    const QList<std::pair<QString, QStringList>> cases{
        {QStringLiteral("   "), {}},
        {QStringLiteral("ABC"), {QStringLiteral("goods:2"), QStringLiteral("goods:1")}},
        {QStringLiteral("581"), {QStringLiteral("goods:1"), QStringLiteral("goods:3"), QStringLiteral("goods:5")}},
        {QStringLiteral("5 8"), {QStringLiteral("goods:1"), QStringLiteral("goods:3"), QStringLiteral("goods:5")}},
        {QStringLiteral("8-1"), {QStringLiteral("goods:1"), QStringLiteral("goods:3"), QStringLiteral("goods:5")}},
        {QStringLiteral("58"),
         {QStringLiteral("goods:1"), QStringLiteral("goods:3"), QStringLiteral("pos:3"), QStringLiteral("goods:5")}},
        {QStringLiteral("محفظة"), {QStringLiteral("wallets:4")}},
        {QStringLiteral("%"), {}},
    };
    SuggestionsRepository repository;
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(idsOf(repository.filterSuggestions(items, query)), expected) << query.toStdString();
}

TEST(SuggestionsRepositoryTest, AtMostTwentyFiveItems) {
    QList<SuggestionItem> items;
    for (int i = 0; i < 40; ++i)
        items << item(QStringLiteral("goods"), QString::number(i), QStringLiteral("cable %1").arg(i));
    // All 40 names match, so the size shows the limit and not a lack of matches.
    EXPECT_EQ(SuggestionsRepository().filterSuggestions(items, QStringLiteral("cable")).size(), 25);
}

// A rank full of repeats of one item still leaves room for the next ranks.
TEST(SuggestionsRepositoryTest, RepeatedItemsTakeOnePlace) {
    QList<SuggestionItem> items;
    for (int i = 0; i < 30; ++i)
        items << item(QStringLiteral("goods"), QStringLiteral("same"), QStringLiteral("cable"));
    // These names hold the query further inside, so they rank below the thirty repeats that start
    // with it.
    for (int i = 0; i < 30; ++i)
        items << item(QStringLiteral("goods"), QString::number(i), QStringLiteral("my cable %1").arg(i));
    const QStringList ids = idsOf(SuggestionsRepository().filterSuggestions(items, QStringLiteral("cable")));
    ASSERT_EQ(ids.size(), 25);
    EXPECT_EQ(ids.first(), QStringLiteral("goods:same"));
    // One place for the repeated item leaves 24, filled by 0 to 23. Cutting to 25 before dropping
    // repeats would leave a single suggestion.
    EXPECT_EQ(ids.last(), QStringLiteral("goods:23"));
}

// Letters match whatever their case, Unicode case pairs included; Arabic,
// digits and signs match as written.
TEST(SuggestionsRepositoryTest, NamesMatchWithoutRegardToCase) {
    // The second name starts with the Kelvin sign, U+212A, whose lower case is a plain k. It is
    // built from its code because it looks the same as the letter K. The Roman numeral twelve is a
    // case pair outside the alphabet.
    const QList<std::pair<QString, QString>> matching{
        {QStringLiteral("KEY ring"), QStringLiteral("key")},
        {QString(QChar(0x212A)) + QStringLiteral("ey ring"), QStringLiteral("key")},
        {QStringLiteral("Ⅻ clock"), QStringLiteral("ⅻ")},
        {QStringLiteral("شاحن سريع"), QStringLiteral("سريع")},
        {QStringLiteral("cable 2m"), QStringLiteral("2M")},
    };
    for (const auto& [name, query] : matching) {
        const QList<SuggestionItem> items{item(QStringLiteral("pos"), QStringLiteral("1"), name)};
        EXPECT_EQ(SuggestionsRepository().filterSuggestions(items, query).size(), 1) << query.toStdString();
    }
}

// The names and barcodes of the list are searched as one text each: a match
// is within one item, found at its first place there.
TEST(SuggestionsRepositoryTest, AMatchLiesWithinOneItem) {
    // The second item has no name, so "ab" and "cd" would touch if the names were simply joined,
    // and "bc" would be found across them. The barcodes 12, 34 and 3 set the same trap for 23 and
    // 343.
    const QList<SuggestionItem> items{
        item(QStringLiteral("goods"), QStringLiteral("1"), QStringLiteral("ab"), QStringLiteral("12")),
        item(QStringLiteral("goods"), QStringLiteral("2"), QString(), QStringLiteral("34")),
        item(QStringLiteral("goods"), QStringLiteral("3"), QStringLiteral("cd"), QStringLiteral("3")),
        item(QStringLiteral("goods"), QStringLiteral("4"), QStringLiteral("c cab"), QStringLiteral("5")),
        item(QStringLiteral("goods"), QStringLiteral("5"), QStringLiteral("cab c"), QStringLiteral("6")),
    };
    // For 3 the exact barcode wins over 34, which stands earlier in the list. For "cab" the name
    // starting with it wins. For "b" no name starts with it, so the list order holds, even though
    // the letter comes sooner in item 5 than in item 4.
    const QList<std::pair<QString, QStringList>> cases{
        {QStringLiteral("bc"), {}},
        {QStringLiteral("bcd"), {}},
        {QStringLiteral("23"), {}},
        {QStringLiteral("343"), {}},
        {QStringLiteral("3"), {QStringLiteral("goods:3"), QStringLiteral("goods:2")}},
        {QStringLiteral("cab"), {QStringLiteral("goods:5"), QStringLiteral("goods:4")}},
        {QStringLiteral("b"), {QStringLiteral("goods:1"), QStringLiteral("goods:4"), QStringLiteral("goods:5")}},
    };
    SuggestionsRepository repository;
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(idsOf(repository.filterSuggestions(items, query)), expected) << query.toStdString();
}

// One repository answers for the list it is handed each time: a list edited
// in place, replaced or shortened after a search is searched as it now is.
TEST(SuggestionsRepositoryTest, ALaterSearchSeesTheListAsItIsThen) {
    SuggestionsRepository repository;
    QList<SuggestionItem> items{
        item(QStringLiteral("goods"), QStringLiteral("1"), QStringLiteral("cable"), QStringLiteral("111")),
        item(QStringLiteral("goods"), QStringLiteral("2"), QStringLiteral("charger"), QStringLiteral("222"))};
    // This first search gives the repository a chance to keep something from the list, which the
    // edits below then make out of date.
    EXPECT_EQ(idsOf(repository.filterSuggestions(items, QStringLiteral("cable"))),
              QStringList{QStringLiteral("goods:1")});
    // The edits pile up on one list, so their order matters: the second undoes the first before
    // the third changes only a barcode. The first three keep the length, and the last swaps the
    // one remaining item for another, so a change of length alone would not reveal them.
    const QList<std::pair<std::function<void(QList<SuggestionItem>&)>, QStringList>> edits{
        {[](QList<SuggestionItem>& list) { list[1].name = QStringLiteral("Cable hub"); },
         {QStringLiteral("goods:1"), QStringLiteral("goods:2")}},
        {[](QList<SuggestionItem>& list) { list[1].name = QStringLiteral("charger"); }, {QStringLiteral("goods:1")}},
        {[](QList<SuggestionItem>& list) { list[1].data[QStringLiteral("barcode")] = QStringLiteral("CABLE-22"); },
         {QStringLiteral("goods:1"), QStringLiteral("goods:2")}},
        {[](QList<SuggestionItem>& list) { list.removeLast(); }, {QStringLiteral("goods:1")}},
        {[](QList<SuggestionItem>& list) {
             list = {item(QStringLiteral("pos"), QStringLiteral("7"), QStringLiteral("CABLE box"))};
         },
         {QStringLiteral("pos:7")}},
    };
    for (const auto& [edit, expected] : edits) {
        edit(items);
        EXPECT_EQ(idsOf(repository.filterSuggestions(items, QStringLiteral("cable"))), expected);
    }
}
