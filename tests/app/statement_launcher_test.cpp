#include "app/application_services.h"
#include "app/repository_registry.h"
#include "app/statement_launcher.h"
#include "features/transactions/statement_fixture.h"
#include "repositories/transaction_repository.h"

#include <gtest/gtest.h>

namespace {
// Stands in for the accounts page: it only asks for statements.
class StatementAskingPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
signals:
    void statementRequested(const QString& customerId);
};
} // namespace

class StatementLauncherTest : public StatementPageTest {};

TEST_F(StatementLauncherTest, APageAskingByIdOpensTheNamedStatementOnItsStack) {
    if (!applicationRegistry().find<TransactionRepository>()) applicationRegistry().registerLocalEntries();
    storeCustomer(QStringLiteral("c7"), QStringLiteral("ريم"));
    storeEntry(QStringLiteral("r1"), QStringLiteral("c7"), QStringLiteral("له"), 75, QDateTime::currentDateTime());
    window->show();
    auto* asking = new StatementAskingPage(stack->widget(0));
    ASSERT_TRUE(StatementLauncher::attach(asking));
    EXPECT_FALSE(StatementLauncher::attach(new QWidget(stack->widget(0))));

    emit asking->statementRequested(QStringLiteral(" c7 "));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<CustomerDetailsScreen*>(topPage()) != nullptr; }));
    auto* opened = qobject_cast<CustomerDetailsScreen*>(topPage());
    ASSERT_TRUE(waitUntil([&] { return !opened->isLoading(); }));
    EXPECT_EQ(opened->title(), QStringLiteral("كشف حساب: ريم"));
    EXPECT_EQ(opened->rows().size(), 1);
}

#include "statement_launcher_test.moc"
