/*
 * Checks that an index holding pointers to items owned elsewhere finds them again by a hash and a
 * match test from the caller. checkIndexOf adds names through findOrAdd, adds the same names
 * again, then looks them up with find. The first test drives it with hashes that are spread out,
 * all equal, or crowded at the top of the size_t range; the second reserves room after one
 * insertion and expects that item to stay reachable.
 */
#include "ledger/flat_index.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <deque>
#include <functional>

namespace {

struct IndexedName {
    QString name;
};

// Adds "k0".."k<count-1>" under the given hash and checks that every one is
// found as the item first added for it, through growth and shared hashes.
void checkIndexOf(int count, const std::function<size_t(int)>& hashOf) {
    FlatIndex<IndexedName> index;
    // The index hands back addresses of these elements, and a deque keeps them valid while
    // emplace_back adds more.
    std::deque<IndexedName> items;
    const auto add = [&](int i) {
        const QString name = QStringLiteral("k%1").arg(i);
        const auto sameName = [&name](const IndexedName& item) { return item.name == name; };
        const auto made = [&] { return &items.emplace_back(IndexedName{name}); };
        return index.findOrAdd(hashOf(i), sameName, made);
    };
    for (int i = 0; i < count; ++i) ASSERT_EQ(add(i), &items[size_t(i)]);
    for (int i = 0; i < count; ++i) EXPECT_EQ(add(i), &items[size_t(i)]) << i; // found, not made again
    EXPECT_EQ(items.size(), size_t(count));
    EXPECT_EQ(index.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("k%1").arg(i);
        EXPECT_EQ(index.find(hashOf(i), [&name](const IndexedName& item) { return item.name == name; }),
                  &items[size_t(i)]);
    }
    const QString absent = QStringLiteral("absent");
    // Item 0 already uses this hash, so only the name test can turn the lookup down.
    EXPECT_EQ(index.find(hashOf(0), [&absent](const IndexedName& item) { return item.name == absent; }), nullptr);
}

} // namespace

TEST(FlatIndexTest, FindsEveryItemThroughGrowthAndSharedHashes) {
    struct Case {
        const char* name;
        int count;
        std::function<size_t(int)> hashOf;
    };
    const QList<Case> cases{
        {"distinct hashes", 5000, [](int i) { return qHash(i, 7); }},
        {"one hash for all", 300, [](int) { return size_t(42); }},
        {"few hashes, probes wrap past the end", 2000, [](int i) { return ~size_t(0) - size_t(i % 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checkIndexOf(c.count, c.hashOf);
    }
}

TEST(FlatIndexTest, ReserveKeepsWhatWasIndexed) {
    FlatIndex<IndexedName> index;
    IndexedName first{QStringLiteral("first")};
    const auto isFirst = [](const IndexedName& item) { return item.name == QLatin1String("first"); };
    index.findOrAdd(9, isFirst, [&first] { return &first; });
    index.reserve(10000);
    EXPECT_EQ(index.find(9, isFirst), &first);
    EXPECT_EQ(index.size(), 1u);
}
