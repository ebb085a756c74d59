/*
 * Runs the sales catalogue on the local stores without building a page, in one test whose steps
 * build on each other. The products and the machine are stored before the catalogue is created,
 * which then has to load them. The query set early on stays in force while the stock changes, so
 * the same suggestion can be seen to follow the item. Only then are the machine's charge and the
 * emptying of the suggestions checked.
 */
#include "home_pos_fixture.h"

#include "features/pos/pos_catalogue.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_product_store.h"
#include "models/pos_machine_model.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace {

// The sales page's catalogue alone: no page, no widget.
class PosCatalogueTest : public HomePosScreenTest {};

// A missing item gives -1, so it can't be mistaken for a stock of 0. An item without a count reads
// as 0.
double countOf(const std::optional<SuggestionItem>& item) {
    return item ? item->data.value(QStringLiteral("count")).toDouble() : -1;
}

} // namespace

TEST_F(PosCatalogueTest, ListsLookupsAndSuggestionsFollowTheShopWithoutAPage) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي أخضر"), 30, 10, QStringLiteral("6221"));
    const ProductModel sugar = storedProduct(QStringLiteral("سكر"), 20, 4, QStringLiteral("6222"));
    POSMachineModel machine;
    machine.name = QStringLiteral("ماكينة فوري");
    machine.balance = 100;
    LocalMachineStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("m1"), machine,
                                              QStringLiteral("op-0"), m_shopId);
    processEvents();

    PosCatalogue catalogue(m_registry.homePosDependencies(posRoot()));
    EXPECT_EQ(catalogue.userIdInEffect(), kUser);
    // The lists load in the background, so nothing is looked up before the loading has ended.
    ASSERT_TRUE(waitUntil([&] { return !catalogue.isLoading(); }));
    EXPECT_FALSE(catalogue.errorText());
    EXPECT_EQ(countOf(catalogue.goodsItem(*tea.documentId)), 10);
    ASSERT_EQ(catalogue.machines().size(), 1);
    // The spaces around the code must not matter. The result is asserted first, since the next
    // line dereferences it.
    ASSERT_TRUE(catalogue.goodsWithBarcode(QStringLiteral(" 6222 ")));
    EXPECT_EQ(catalogue.goodsWithBarcode(QStringLiteral(" 6222 "))->id, *sugar.documentId);
    EXPECT_FALSE(catalogue.goodsWithBarcode(QStringLiteral("999")));

    // Surrounding spaces are ignored here too, and only the tea contains the word, so one
    // suggestion is left of two products.
    catalogue.setQuery(QStringLiteral("  شاي "));
    ASSERT_EQ(catalogue.suggestions().size(), 1);
    EXPECT_EQ(catalogue.suggestions().first().id, *tea.documentId);

    // A sale's stock move reaches the item and the suggestion shown; the balances are not told.
    QSignalSpy balances(&catalogue, &PosCatalogue::balancesChanged);
    // The -3 is a change and not a new count: 10 becomes 7.
    LocalProductStore::instance().adjustCount(m_shopId, *tea.documentId, -3, QStringLiteral("dev-0"),
                                              QStringLiteral("op-sale"));
    ASSERT_TRUE(waitUntil([&] { return countOf(catalogue.goodsItem(*tea.documentId)) == 7; }));
    EXPECT_EQ(catalogue.suggestions().first().data.value(QStringLiteral("count")).toDouble(), 7);
    EXPECT_EQ(balances.count(), 0);

    // A machine's charge is.
    LocalMachineStore::instance().chargeLocal(QStringLiteral("dev-0"), QStringLiteral("m1"), QStringLiteral("op-2"),
                                              m_shopId, 50);
    ASSERT_TRUE(waitUntil([&] { return balances.count() > 0; }));
    // The opening balance of 100 plus the charge of 50.
    EXPECT_EQ(catalogue.machines().first().data.value(QStringLiteral("currentBalance")).toDouble(), 150);

    // Emptied suggestions stay empty until the query or the lists change.
    catalogue.clearSuggestions();
    EXPECT_TRUE(catalogue.suggestions().isEmpty());
    catalogue.setQuery(QStringLiteral("سكر"));
    EXPECT_EQ(catalogue.suggestions().size(), 1);
    // A query of spaces only counts as empty and gives no suggestions, not the whole list.
    catalogue.setQuery(QStringLiteral("   "));
    EXPECT_TRUE(catalogue.suggestions().isEmpty());
}
