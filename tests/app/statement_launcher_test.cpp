/*
 * Follows one person from the accounts page through two clicks: the card opens a statement on the
 * page stack, and the statement's add button opens the debt entry sheet with the name filled in.
 * The launcher is attached to an accounts page that is already open, and it works on the registry
 * and print router that come from the base fixture.
 */
#include "app/statement_launcher.h"
#include "app/repository_registry.h"
#include "features/transactions/accounts_page_fixture.h"
#include "features/transactions/customer_details_screen.h"
#include "features/transactions/debt_entry_sheet.h"
#include "repositories/transaction_repository.h"
#include "services/printer_service.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <gtest/gtest.h>
#include <QLineEdit>

class StatementLauncherTest : public AccountsPageTest {
protected:
    // Built from the base fixture's router, which exists by then because base classes are
    // constructed first.
    PrinterService printer{m_printRouter};
};

// As the shell wires it: a card of the accounts page opens that person's statement on the page's stack, and
// the statement's "+" opens the debt entry sheet for the same person.
TEST_F(StatementLauncherTest, ACardOpensItsStatementWhoseAddOpensTheEntrySheetForThatPerson) {
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    storeEntry(QStringLiteral("e1"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral("له"), 75,
               QDateTime::currentDateTime().addSecs(-3600));
    openAccounts();
    StatementLauncher::attach(accounts, m_registry, printer, m_printRouter);

    activate(card(QStringLiteral("r"))->surface());
    TavlemPageStack* stack = TavlemPageStack::of(accounts);
    // The statement opens asynchronously. The cast gives null for a different kind of page, so the
    // wait ends when the statement itself is on top.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<CustomerDetailsScreen*>(stack->top()) != nullptr; }));
    auto* statement = qobject_cast<CustomerDetailsScreen*>(stack->top());
    // The rows are loaded after the page appears, so counting them earlier could give 0.
    ASSERT_TRUE(waitUntil([&] { return !statement->isLoading(); }));
    EXPECT_EQ(statement->title(), QStringLiteral("كشف حساب: ريم"));
    EXPECT_EQ(statement->rows().size(), 1);

    activate(shown<QWidget>(QStringLiteral("statement.add")));
    auto* sheet = shown<DebtEntrySheet>(QStringLiteral("debt-entry-sheet"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("ريم"));
}
