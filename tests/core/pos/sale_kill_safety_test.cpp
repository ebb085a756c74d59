/*
 * Checks that a sale survives the death of its process either whole or not at all. A child program
 * stores sales in a database under the test's own directory and prints a line for each; the test
 * kills it after a random number of lines, opens the same database and looks for partial sales.
 * The directory is kept between rounds, so each check covers the sales of the earlier rounds as
 * well. The test process must close its own connection before a child starts.
 */
#include "local_db/tavlem_local_database.h"
#include "support/build_paths.h"
#include "support/temp_app_dir.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>

#include <chrono>

namespace {
// Every stored sale has its lines, drawer movement, debt row and outbox row;
// no side-effect row or outbox row exists without its invoice.
QStringList incompleteSales(TavlemDatabaseExecutor& db) {
    // Collects a short text for each fault instead of stopping at the first, so one failure shows
    // everything that is wrong. An empty list means the database is consistent.
    QStringList problems;
    const DbRows check = db.select(QStringLiteral("PRAGMA integrity_check"));
    // SQLite answers with a single row "ok" when the file is sound and with descriptions
    // otherwise. If no row comes back the value is an empty string, which also counts as a
    // failure.
    if (check.value(0).value(QStringLiteral("integrity_check")).toString() != QLatin1String("ok"))
        problems << QStringLiteral("integrity check failed");
    for (const DbRow& invoice : db.select(QStringLiteral("SELECT id FROM v2_invoices"))) {
        const QString id = invoice.value(QStringLiteral("id")).toString();
        // Binds the invoice id to the one placeholder and counts the rows returned, so the queries
        // below can select a constant.
        const auto count = [&](const QString& sql) { return db.select(sql, {id}).size(); };
        // The number of lines is fixed by what the child sells: two per invoice. A change to its
        // cart has to be made here too.
        if (count(QStringLiteral("SELECT 1 FROM v2_invoice_items WHERE invoice_id = ?")) != 2)
            problems << id + QStringLiteral(": lines");
        // In SQLite || binds tighter than =, so the id is compared with the whole joined name, for
        // example "abc_treasury_drawer" for invoice "abc".
        if (count(QStringLiteral("SELECT 1 FROM v2_treasuries WHERE id = ? || '_treasury_drawer'")) != 1)
            problems << id + QStringLiteral(": drawer");
        if (count(QStringLiteral("SELECT 1 FROM v2_transactions WHERE id = ? || '_sale_debt_balance'")) != 1)
            problems << id + QStringLiteral(": debt");
        if (count(QStringLiteral("SELECT 1 FROM local_outbox_operations WHERE action = 'create_sale_invoice' AND "
                                 "json_extract(payload, '$.invoice_doc_id') = ?")) != 1)
            problems << id + QStringLiteral(": outbox");
    }
    const auto orphans = [&](const QString& sql, const QString& what) {
        if (!db.select(sql).isEmpty()) problems << what;
    };
    orphans(
        QStringLiteral(
            "SELECT 1 FROM v2_invoice_items i WHERE NOT EXISTS (SELECT 1 FROM v2_invoices v WHERE v.id = i.invoice_id)"),
        QStringLiteral("orphan lines"));
    // Limited to type IN, the type of a drawer movement; rows of other types in this table need
    // not belong to an invoice.
    orphans(QStringLiteral("SELECT 1 FROM v2_treasuries t WHERE t.type = 'IN' AND NOT EXISTS "
                           "(SELECT 1 FROM v2_invoices v WHERE t.id = v.id || '_treasury_drawer')"),
            QStringLiteral("orphan drawer movements"));
    orphans(QStringLiteral("SELECT 1 FROM v2_transactions t WHERE NOT EXISTS "
                           "(SELECT 1 FROM v2_invoices v WHERE t.id = v.id || '_sale_debt_balance')"),
            QStringLiteral("orphan debt rows"));
    // A payload without invoice_doc_id gives NULL, which equals no invoice id, so such a row is
    // reported as an orphan too.
    orphans(QStringLiteral(
                "SELECT 1 FROM local_outbox_operations o WHERE o.action = 'create_sale_invoice' AND "
                "NOT EXISTS (SELECT 1 FROM v2_invoices v WHERE v.id = json_extract(o.payload, '$.invoice_doc_id'))"),
            QStringLiteral("orphan outbox rows"));
    return problems;
}
} // namespace

class SaleKillSafetyTest : public TempAppDirTest {};

TEST_F(SaleKillSafetyTest, AKilledSaleIsStoredWholeOrNotAtAll) {
    const QString program = buildPath(QStringLiteral("tests/tavlem_sale_loop"));
    auto* random = QRandomGenerator::global();
    const auto start = std::chrono::steady_clock::now();
    int kills = 0;
    // At least 20 rounds however slow the machine; then more while time allows.
    while (kills < 20 || (kills < 300 && std::chrono::steady_clock::now() - start < std::chrono::seconds(15))) {
        TavlemLocalDatabase::instance().close();
        QProcess child;
        child.start(program, {m_root.path()});
        ASSERT_TRUE(child.waitForStarted()) << program.toStdString();
        // Let it store a random number of sales, then kill it wherever it is.
        const int wanted = 1 + static_cast<int>(random->bounded(3));
        int sold = 0;
        while (sold < wanted) {
            // Gives up when nothing arrives within ten seconds or the child has ended; the
            // assertion after the loop then fails and shows the child's error output.
            if (!child.canReadLine() && !child.waitForReadyRead(10000)) break;
            while (child.canReadLine()) {
                child.readLine();
                ++sold;
            }
        }
        ASSERT_GE(sold, wanted) << child.readAllStandardError().toStdString();
        // kill gives the child no chance to clean up, and it may strike in the middle of the next
        // sale. Waiting for the end makes sure the child no longer writes to the database when it
        // is opened below.
        child.kill();
        child.waitForFinished();
        ++kills;

        const QStringList problems = incompleteSales(TavlemLocalDatabase::instance().openedDatabase());
        ASSERT_TRUE(problems.isEmpty()) << "after kill " << kills << ": " << problems.join(", ").toStdString();
    }
    // With no invoices the checks above would pass without testing anything, so at least one sale
    // must have been stored.
    EXPECT_FALSE(
        TavlemLocalDatabase::instance().openedDatabase().select(QStringLiteral("SELECT 1 FROM v2_invoices")).isEmpty());
}
