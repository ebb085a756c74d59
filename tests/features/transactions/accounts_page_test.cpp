/*
 * Checks the accounts page from stored rows to shown cards: sums, order, search, filters,
 * deletion, rights, read errors and live updates. Most tests store customers and entries first,
 * open the page, act on it by keys and compare the shown texts with sums worked out by hand.
 * Writes made while the page is open reach it later, so the tests wait for a visible result before
 * checking the rest. Card pointers are compared on purpose: the same pointer shows that a card was
 * kept, not rebuilt.
 */
#include "features/transactions/accounts_page_fixture.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/local_transaction_store.h"
#include "local_db/tavlem_local_database.h"
#include "support/screenshots.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_surface.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {
// Zero gives the present moment, and larger values lie further back, which sets the order of the
// accounts by latest entry.
QDateTime accountsHoursAgo(int hours) { return QDateTime::currentDateTime().addSecs(-3600 * hours); }
} // namespace

// Khaled has 200 against him and an archived 50 in his favour: 50 - 200 = -150 over two rows, so
// archived rows count. Reem's type is stored with spaces around it and still counts as credit.
// Entry e4 names Khaled but belongs to an unknown customer id, so its 999 appears nowhere. The
// footer adds 50 + 75 = 125 and -200, which leaves -75.
TEST_F(AccountsPageTest, CardsAndTotalsCountEveryRowOfAKnownCustomerAndAnUnsettledAccountStays) {
    storeCustomer(QStringLiteral("k"), QStringLiteral("خالد"));
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    storeEntry(QStringLiteral("e1"), QStringLiteral("k"), QStringLiteral("خالد"), QStringLiteral("عليه"), 200,
               accountsHoursAgo(1));
    storeEntry(QStringLiteral("e2"), QStringLiteral("k"), QStringLiteral("خالد"), QStringLiteral("له"), 50,
               accountsHoursAgo(2), true);
    storeEntry(QStringLiteral("e3"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral(" له "), 75,
               accountsHoursAgo(3));
    storeEntry(QStringLiteral("e4"), QStringLiteral("ghost"), QStringLiteral("خالد"), QStringLiteral("عليه"), 999,
               accountsHoursAgo(0));
    openAccounts();

    ASSERT_EQ(accounts->cards().size(), 2);
    CustomerSummaryCard* khaled = card(QStringLiteral("k"));
    CustomerSummaryCard* reem = card(QStringLiteral("r"));
    ASSERT_TRUE(khaled && reem);
    EXPECT_EQ(khaled->netText(), QStringLiteral("-150.00"));
    EXPECT_EQ(khaled->accountColor(), TransactionColors::red);
    EXPECT_EQ(khaled->countText(), QStringLiteral("حركتان"));
    EXPECT_EQ(reem->netText(), QStringLiteral("75.00"));
    EXPECT_EQ(reem->accountColor(), TransactionColors::green);
    EXPECT_EQ(accounts->footer()->creditText(), QStringLiteral("125.00"));
    EXPECT_EQ(accounts->footer()->debitText(), QStringLiteral("-200.00"));
    EXPECT_EQ(accounts->footer()->netText(), QStringLiteral("-75.00"));
    EXPECT_EQ(accounts->footer()->netColor(), TransactionColors::red);
    saveScreenshot(window.get(), QStringLiteral("accounts-page"));

    // The tab narrows the cards to Khaled, but the credit total stays 125.00 and so still holds
    // Reem's 75: the footer does not follow the filter.
    activate(accounts->tabs().at(1));
    EXPECT_EQ(accounts->balanceFilter(), AccountBalanceFilter::GaveToCustomer);
    EXPECT_EQ(shownIds(), QStringList{QStringLiteral("k")});
    EXPECT_EQ(accounts->footer()->creditText(), QStringLiteral("125.00"));
    activate(accounts->tabs().at(0));
    ASSERT_EQ(accounts->cards().size(), 2);

    // Khaled's balance is -150, so the deletion is refused with a notice. The options sheet closes
    // and both customers are still stored.
    activate(card(QStringLiteral("k"))->optionsButton());
    pressShown<TavlemListTile>(QStringLiteral("account-delete"));
    EXPECT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("لا يمكن حذف العميل لأن رصيده ليس 0"); }));
    EXPECT_EQ(openSheets(), 0);
    EXPECT_EQ(storedCustomers().size(), 2);

    // A card's tap asks for the person's statement.
    QStringList asked;
    QObject::connect(accounts, &TransactionsScreen::statementRequested, accounts,
                     [&](const QString& id, const QString& name) { asked << id << name; });
    activate(card(QStringLiteral("r"))->surface());
    // Each request adds two strings, so this comparison also shows that one tap asked exactly
    // once.
    EXPECT_EQ(asked, QStringList({QStringLiteral("r"), QStringLiteral("ريم")}));
}

TEST_F(AccountsPageTest, SearchOrderAndHideZeroFollowTheKeysAndTheFooterKeepsEveryAccount) {
    storeCustomer(QStringLiteral("a"), QStringLiteral("Ahmad"));
    storeCustomer(QStringLiteral("m"), QStringLiteral("Mona"));
    storeCustomer(QStringLiteral("s"), QStringLiteral("Sara"));
    storeEntry(QStringLiteral("m1"), QStringLiteral("m"), QStringLiteral("Mona"), QStringLiteral("عليه"), 30,
               QDateTime::currentDateTime().addDays(-1));
    storeEntry(QStringLiteral("s1"), QStringLiteral("s"), QStringLiteral("Sara"), QStringLiteral("له"), 100,
               QDateTime::currentDateTime().addDays(-11));
    openAccounts();
    // The latest entry comes first: Mona's is one day old and Sara's eleven. Ahmad has no entries
    // and stands last.
    EXPECT_EQ(shownIds(), QStringList({QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("a")}));
    EXPECT_TRUE(card(QStringLiteral("m"))->latestText().endsWith(QStringLiteral("(أمس)")));
    EXPECT_TRUE(card(QStringLiteral("s"))->latestText().endsWith(QStringLiteral("(منذ 11 يوم)")));
    // An account with no entries shows a dash in place of a date, and its zero balance is coloured
    // green like a credit.
    EXPECT_EQ(card(QStringLiteral("a"))->latestText(), QStringLiteral("آخر تعامل: —"));
    EXPECT_EQ(card(QStringLiteral("a"))->countText(), QStringLiteral("0 حركات"));
    EXPECT_EQ(card(QStringLiteral("a"))->accountColor(), TransactionColors::green);

    CustomerSummaryCard* mona = card(QStringLiteral("m"));
    ASSERT_TRUE(navigateTo(accounts->searchField()));
    // The leading space and the mixed case still find "Mona", so the search ignores both.
    typeKeys(QStringLiteral(" mO"));
    EXPECT_EQ(card(QStringLiteral("m")), mona); // a search shows the cards it has, it does not make new ones
    EXPECT_EQ(shownIds(), QStringList{QStringLiteral("m")});
    // The field now holds " mOx", which matches nobody. The empty text shows, while the footer
    // keeps Sara's 100.00.
    typeKeys(QStringLiteral("x"));
    EXPECT_TRUE(accounts->emptyText()->isVisible());
    EXPECT_EQ(accounts->footer()->creditText(), QStringLiteral("100.00"));
    accounts->searchField()->clear();
    press(Qt::Key_Escape);
    EXPECT_EQ(card(QStringLiteral("m")), mona);
    EXPECT_EQ(shownIds(), QStringList({QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("a")}));

    // Choosing an order without "تطبيق" changes nothing.
    activate(accounts->filterButton());
    pressShown<TavlemListTile>(QStringLiteral("filter-amount"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    EXPECT_EQ(accounts->sortOrder(), AccountSort::LatestInteraction);

    activate(accounts->filterButton());
    pressShown<TavlemListTile>(QStringLiteral("filter-amount"));
    pressShown<QCheckBox>(QStringLiteral("filter-zero"));
    pressShown<TavlemRaisedButton>(QStringLiteral("filter-apply"));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    // Ordered by amount, Sara's 100 stands before Mona's 30, and Ahmad's zero balance is hidden.
    EXPECT_EQ(shownIds(), QStringList({QStringLiteral("s"), QStringLiteral("m")}));
    EXPECT_TRUE(accounts->filterButton()->isMarked());
    // This tab shows the settled accounts. Ahmad appears in it although hiding zero balances is
    // still switched on, so that choice does not empty the tab.
    activate(accounts->tabs().at(3));
    EXPECT_EQ(shownIds(), QStringList{QStringLiteral("a")});
}

TEST_F(AccountsPageTest, ASettledAccountIsDeletedAfterItsConfirmation) {
    storeCustomer(QStringLiteral("a"), QStringLiteral("Ahmad"));
    storeCustomer(QStringLiteral("m"), QStringLiteral("Mona"));
    storeEntry(QStringLiteral("a1"), QStringLiteral("a"), QStringLiteral("Ahmad"), QStringLiteral("عليه"), 20,
               accountsHoursAgo(2));
    // The balance is 20.005 - 20 = 0.005. It is not exactly zero but still counts as settled, so
    // the deletion is offered rather than refused.
    storeEntry(QStringLiteral("a2"), QStringLiteral("a"), QStringLiteral("Ahmad"), QStringLiteral("له"), 20.005,
               accountsHoursAgo(1));
    openAccounts();
    activate(card(QStringLiteral("a"))->optionsButton());
    pressShown<TavlemListTile>(QStringLiteral("account-delete"));
    QLabel* question = nullptr;
    // The question is recognised by the start of its text, which includes the customer's name,
    // among the labels visible in the window. Hidden labels are skipped.
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(QStringLiteral("هل تريد حذف العميل \"Ahmad\" نهائيًا")))
                question = label;
        return question != nullptr;
    }));
    saveScreenshot(window.get(), QStringLiteral("accounts-delete-confirm"));
    pressShown<TavlemRaisedButton>(QStringLiteral("customer-delete-confirm-button"));
    // The success notice gets a longer wait than the default. The card leaves the list as a
    // separate update, so that is waited for on its own.
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم حذف العميل بنجاح"); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return shownIds() == QStringList{QStringLiteral("m")}; }));
    // One confirmation must queue exactly one deletion for upload.
    EXPECT_EQ(outboxCount(QStringLiteral("delete_customer")), 1);
}

// The same open page is checked under two sets of rights. The first allows receiving only, so the
// entry button shows while export and new customer are hidden; the second turns all three around.
TEST_F(AccountsPageTest, TheControlsFollowTheRightsAndTheInstallmentsButtonItsRoute) {
    grantOnly({QStringLiteral("transaction.receive")});
    openAccounts();
    EXPECT_FALSE(accounts->pdfButton()->isVisible());
    EXPECT_TRUE(accounts->footer()->addTransactionButton()->isVisible());
    EXPECT_FALSE(accounts->footer()->addCustomerButton()->isVisible());
    EXPECT_FALSE(accounts->installmentsButton()->isEnabled());
    // Replaces the earlier rights instead of adding to them, which is why the entry button
    // disappears. The page is not reopened: it has to follow the change while shown.
    grantOnly({QStringLiteral("transactions.export"), QStringLiteral("customer.create")});
    processEvents();
    EXPECT_TRUE(accounts->pdfButton()->isVisible());
    EXPECT_FALSE(accounts->footer()->addTransactionButton()->isVisible());
    EXPECT_TRUE(accounts->footer()->addCustomerButton()->isVisible());
}

TEST_F(AccountsPageTest, AListThatCannotBeReadShowsItsErrorUntilItIsReadAgain) {
    storeCustomer(QStringLiteral("k"), QStringLiteral("خالد"));
    storeEntry(QStringLiteral("e1"), QStringLiteral("k"), QStringLiteral("خالد"), QStringLiteral("عليه"), 200,
               accountsHoursAgo(1));
    openAccounts();
    ASSERT_EQ(accounts->cards().size(), 1);
    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    // Renaming the table makes the page's own query fail while the rows stay intact, so renaming
    // it back later restores the same data. The notice sent on the bus tells listeners that this
    // table changed and has them read it.
    db.execute(QStringLiteral("ALTER TABLE v2_transactions RENAME TO v2_transactions_away"));
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_transactions"));
    ASSERT_TRUE(waitUntil([&] { return !accounts->errorText().isEmpty(); }));
    // Only the fixed beginning and the table's name are checked, because the words between them
    // come from the database.
    EXPECT_TRUE(accounts->errorText().startsWith(QStringLiteral("خطأ في جلب البيانات: ")))
        << accounts->errorText().toStdString();
    EXPECT_TRUE(accounts->errorText().contains(QStringLiteral("v2_transactions")))
        << accounts->errorText().toStdString();
    // The search and the buttons stay usable meanwhile.
    ASSERT_TRUE(navigateTo(accounts->searchField()));
    typeKeys(QStringLiteral("خ"));
    // Typing in the search must not clear the error: the list is still unread.
    EXPECT_FALSE(accounts->errorText().isEmpty());
    accounts->searchField()->clear();
    press(Qt::Key_Escape);

    db.execute(QStringLiteral("ALTER TABLE v2_transactions_away RENAME TO v2_transactions"));
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_transactions"));
    // Waits for both conditions together, since the error could vanish before the card is back.
    ASSERT_TRUE(waitUntil([&] { return accounts->errorText().isEmpty() && accounts->cards().size() == 1; }));
    EXPECT_EQ(card(QStringLiteral("k"))->netText(), QStringLiteral("-200.00"));
}

// Four writes hit an open page, and each account is then checked against its expected sum. Before
// them the balances are Khaled -200, Reem 75, Sami 10 and Mona -30. Mona is not touched, so her
// card has to survive as the same object.
TEST_F(AccountsPageTest, ChangedRowsRedrawOnlyTheirCardsAndTheTotalsMatchAFreshCount) {
    storeCustomer(QStringLiteral("k"), QStringLiteral("خالد"));
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    storeCustomer(QStringLiteral("s"), QStringLiteral("سامي"));
    storeCustomer(QStringLiteral("m"), QStringLiteral("منى"));
    storeEntry(QStringLiteral("e1"), QStringLiteral("k"), QStringLiteral("خالد"), QStringLiteral("عليه"), 200,
               accountsHoursAgo(5));
    storeEntry(QStringLiteral("e3"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral("له"), 75,
               accountsHoursAgo(4));
    storeEntry(QStringLiteral("e5"), QStringLiteral("s"), QStringLiteral("سامي"), QStringLiteral("له"), 10,
               accountsHoursAgo(3));
    storeEntry(QStringLiteral("e7"), QStringLiteral("m"), QStringLiteral("منى"), QStringLiteral("عليه"), 30,
               accountsHoursAgo(2));
    openAccounts();
    ASSERT_EQ(accounts->cards().size(), 4);
    CustomerSummaryCard* mona = card(QStringLiteral("m"));

    // A new row, a row moved to another customer, a deleted row and a row of no known customer.
    storeEntry(QStringLiteral("e6"), QStringLiteral("k"), QStringLiteral("خالد"), QStringLiteral("له"), 40,
               accountsHoursAgo(1));
    // Entry e5 was Sami's. Storing the same id under Reem moves it, so Sami drops to 0 with no
    // rows and Reem rises to 75 + 10 = 85 with two.
    storeEntry(QStringLiteral("e5"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral("له"), 10,
               accountsHoursAgo(3));
    LocalTransactionStore::instance().markDeleted(QStringLiteral("device-1"), QStringLiteral("e1"), kShop);
    storeEntry(QStringLiteral("e8"), QStringLiteral("ghost"), QStringLiteral("خالد"), QStringLiteral("عليه"), 999,
               accountsHoursAgo(0));
    // Khaled reaches 40 only when the new entry is in and the old one is gone: with e6 alone he
    // would stand at -200 + 40 = -160. The card is checked for null first, as it may be missing
    // while it is redrawn.
    ASSERT_TRUE(waitUntil(
        [&] { return card(QStringLiteral("k")) && card(QStringLiteral("k"))->netText() == QStringLiteral("40.00"); }));
    processEvents();

    const struct {
        const char* id;
        const char* net;
        const char* count;
    } expected[] = {{"k", "40.00", "حركة واحدة"},
                    {"r", "85.00", "حركتان"},
                    {"s", "0.00", "0 حركات"},
                    {"m", "-30.00", "حركة واحدة"}};
    // Cards are looked up anew here because those of changed accounts may have been replaced since
    // the page opened.
    for (const auto& e : expected) {
        CustomerSummaryCard* shown = card(QString::fromUtf8(e.id));
        ASSERT_TRUE(shown) << e.id;
        EXPECT_EQ(shown->netText(), QString::fromUtf8(e.net)) << e.id;
        EXPECT_EQ(shown->countText(), QString::fromUtf8(e.count)) << e.id;
    }
    // Credit is Khaled's 40 plus Reem's 85, and debit is Mona's 30 alone. The 999 of the unknown
    // customer is in neither.
    EXPECT_EQ(accounts->footer()->creditText(), QStringLiteral("125.00"));
    EXPECT_EQ(accounts->footer()->debitText(), QStringLiteral("-30.00"));
    // The same accounts as counting the stored lists afresh; the untouched account kept its card.
    const CustomerAccounts fresh = CustomerAccounts::group(storedCustomers(), storedEntries());
    EXPECT_EQ(accounts->shownAccounts(),
              fresh.shown(QString(), AccountBalanceFilter::All, false, AccountSort::LatestInteraction));
    EXPECT_EQ(card(QStringLiteral("m")), mona);
}

TEST_F(AccountsPageTest, TheKeyboardSelectionStaysOnItsAccountWhenAWriteRedrawsAndMovesItsCard) {
    storeCustomer(QStringLiteral("k"), QStringLiteral("خالد"));
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    storeCustomer(QStringLiteral("m"), QStringLiteral("منى"));
    storeEntry(QStringLiteral("e1"), QStringLiteral("k"), QStringLiteral("خالد"), QStringLiteral("عليه"), 200,
               accountsHoursAgo(5));
    storeEntry(QStringLiteral("e2"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral("له"), 75,
               accountsHoursAgo(4));
    storeEntry(QStringLiteral("e3"), QStringLiteral("m"), QStringLiteral("منى"), QStringLiteral("عليه"), 30,
               accountsHoursAgo(3));
    openAccounts();
    // Mona's entry is three hours old, Reem's four and Khaled's five, so Reem starts in the middle
    // with Khaled below her.
    ASSERT_EQ(shownIds(), QStringList({QStringLiteral("m"), QStringLiteral("r"), QStringLiteral("k")}));
    ASSERT_TRUE(navigateTo(card(QStringLiteral("r"))->surface()));

    // A payment on the selected account redraws its card at the top of the list.
    storeEntry(QStringLiteral("e4"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral("عليه"), 25,
               accountsHoursAgo(0));
    ASSERT_TRUE(waitUntil([&] { return shownIds().value(0) == QStringLiteral("r"); }));
    processEvents();
    // The card is fetched again because the redraw may have made a new one. The selection must be
    // on the surface now shown for Reem, not on one that has gone.
    EXPECT_EQ(host->selected(), card(QStringLiteral("r"))->surface());
    // The new order is Reem, Mona, Khaled, so Down leads to Mona. From Reem's old place it would
    // have led to Khaled, which shows that the selection moved with the card.
    press(Qt::Key_Down);
    EXPECT_EQ(host->selected(), card(QStringLiteral("m"))->surface());
}
