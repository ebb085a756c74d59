/*
 * Checks how the audit sheet counts, what it hides and what it stores, by typing into it and then
 * reading its labels and the database. One test follows the draft through key handling, closing
 * and reopening; another compares a user who may see balances with one who may not; the last makes
 * saving fail and then lets it succeed. The draft belongs to the audit object and outlives a
 * closed sheet, so steps that reopen the sheet depend on what was typed before.
 */
#include "features/pos/cash_audit_sheet_fixture.h"

#include <QPlainTextEdit>

TEST_F(CashAuditSheetTest, CountStartsAtTheRecordedBalancesAndTheKeysEditTheParts) {
    // The machines are passed in reverse name order, one balance is text and the wallet has none.
    // The expected total is 500 + 80 + 120.50 + 0 = 700.50, so text is parsed and a null balance
    // counts as zero.
    QWidget* sheet = open({balanceItem("pos", "m2", "مكنة ب", 80), balanceItem("pos", "m1", "مكنة أ", "120.5")},
                          {balanceItem("wallets", "w1", "فودافون", QVariant())});
    ASSERT_TRUE(sheet);
    ThemedWindow& ui = *m_ui;
    ui.screenshot(QStringLiteral("cash_audit_sheet"));
    auto drawer = parts(sheet, "auditRow:cash");
    EXPECT_EQ(texts(drawer), QStringList{"500.00"});
    EXPECT_EQ(texts(parts(sheet, "auditRow:machine:m1")), QStringList{"120.50"});
    EXPECT_EQ(texts(parts(sheet, "auditRow:wallet:w1")), QStringList{"0.00"});
    EXPECT_EQ(labelText(sheet->findChild<QWidget*>("auditRow:machine:m1"), "auditRecorded"), "المسجل: 120.50");
    EXPECT_EQ(labelText(sheet, "auditExpectedTotal"), "إجمالي المسجل: 700.50");
    EXPECT_EQ(labelText(sheet, "auditFinalDifference"), "مطابق");
    // Machines are listed by name whatever order the screen holds them in.
    const auto titles = sheet->findChildren<QLabel*>("auditTitle");
    // One title each for the drawer, the two machines and the wallet, which puts the first machine
    // at index 1.
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(titles[1]->text(), "مكنة أ");

    // "+" adds a part after the active one; a comma reads as a decimal point; letters are refused.
    retype(drawer[0], "400");
    // The plus key is taken as a command and leaves no character in the field; the row is read
    // again because it now holds a new field.
    QTest::keyClick(drawer[0], Qt::Key_Plus);
    drawer = parts(sheet, "auditRow:cash");
    ASSERT_EQ(drawer.size(), 2);
    EXPECT_TRUE(drawer[1]->hasFocus());
    // The x is dropped while the comma stays as typed. The parts add up to 400 + 99.5 = 499.50,
    // which is 0.50 short of 500, and the overall difference is the same because the other rows
    // still match.
    QTest::keyClicks(drawer[1], "99,5x");
    EXPECT_EQ(drawer[1]->text(), "99,5");
    EXPECT_EQ(labelText(sheet->findChild<QWidget*>("auditRow:cash"), "auditSum"), "المجموع الحقيقي: 499.50");
    EXPECT_EQ(labelText(sheet->findChild<QWidget*>("auditRow:cash"), "auditBadge"), "-0.50");
    EXPECT_EQ(labelText(sheet, "auditFinalDifference"), "-0.50");
    ui.screenshot(QStringLiteral("cash_audit_sheet_short"));

    // Tab cycles through the part fields only, wrapping both ways.
    QTest::keyClick(drawer[0], Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(parts(sheet, "auditRow:wallet:w1")[0]->hasFocus());
    QTest::keyClick(parts(sheet, "auditRow:wallet:w1")[0], Qt::Key_Tab);
    EXPECT_TRUE(drawer[0]->hasFocus());

    // "-" removes the active part; in the only part of a row it empties it.
    QTest::keyClick(drawer[1], Qt::Key_Minus);
    EXPECT_TRUE(drawer[0]->hasFocus());
    // The remaining 400 is read through parts, which skips the removed field even if it has not
    // been deleted yet.
    EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), QStringList{"400"});
    auto m1 = parts(sheet, "auditRow:machine:m1");
    // The emptied field stays and counts as zero, so the badge shows 0 - 120.50 = -120.50.
    QTest::keyClick(m1[0], Qt::Key_Minus);
    EXPECT_EQ(m1[0]->text(), "");
    EXPECT_EQ(labelText(sheet->findChild<QWidget*>("auditRow:machine:m1"), "auditBadge"), "-120.50");

    // A row takes at most ten parts.
    for (int i = 0; i < 9; ++i) QTest::keyClick(parts(sheet, "auditRow:machine:m1").last(), Qt::Key_Plus);
    EXPECT_EQ(parts(sheet, "auditRow:machine:m1").size(), 10);
    // The eleventh request leaves the count at ten and explains itself in a notice.
    QTest::keyClick(parts(sheet, "auditRow:machine:m1").last(), Qt::Key_Plus);
    EXPECT_EQ(parts(sheet, "auditRow:machine:m1").size(), 10);
    EXPECT_EQ(noticeText(), "الحد الأقصى 10 خانات لكل بند");

    // Closing keeps the count and the note; a machine added meanwhile starts at its balance.
    QTest::keyClicks(sheet->findChild<QPlainTextEdit*>("auditNote"), "count");
    close(sheet);
    // This time m2 and the wallet are left out and m3 is new: the drawer and m1 come back from the
    // draft, while m3 is filled from its balance.
    sheet = open({balanceItem("pos", "m1", "مكنة أ", 120.5), balanceItem("pos", "m3", "مكنة ج", 7)}, {});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), QStringList{"400"});
    EXPECT_EQ(parts(sheet, "auditRow:machine:m1").size(), 10);
    EXPECT_EQ(texts(parts(sheet, "auditRow:machine:m3")), QStringList{"7.00"});
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>("auditNote")->toPlainText(), "count");
    // Closing keeps the draft in memory and writes no invoice.
    EXPECT_TRUE(rows("SELECT id FROM v2_invoices").isEmpty());
}

TEST_F(CashAuditSheetTest, ABlindCountShowsNoRecordedValueButStoresThem) {
    const struct {
        bool mayView;
        QStringList prefilled;
        // With the balances hidden, the drawer field starts empty instead of prefilled, and the
        // recorded labels are expected not to exist.
        bool recordedShown;
    } cases[] = {
        {true, {"500.00"}, true},
        {false, {""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mayView);
        // The draft survives closing, so without this the second case would start from the parts
        // the first one left behind.
        m_audit->resetDraft();
        allowAllBut(c.mayView ? QStringList{} : QStringList{"home.balances.view"});
        QWidget* sheet = open({balanceItem("pos", "m1", "مكنة", 120)}, {});
        ASSERT_TRUE(sheet);
        m_ui->screenshot(c.mayView ? QStringLiteral("cash_audit_sheet_counted")
                                   : QStringLiteral("cash_audit_sheet_blind"));
        EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), c.prefilled);
        // The test is for existence, not visibility: a blind count must not even create the labels
        // that hold recorded values.
        for (const char* name : {"auditRecorded", "auditBadge", "auditExpectedTotal", "auditFinalDifference"})
            EXPECT_EQ(sheet->findChild<QLabel*>(name) != nullptr, c.recordedShown) << name;
        // Every label is searched for the two balances, so one that leaks through some other label
        // is caught as well. Part fields are line edits and are not searched.
        bool balanceShown = false;
        for (auto* label : sheet->findChildren<QLabel*>())
            balanceShown = balanceShown || label->text().contains("500") || label->text().contains("120");
        EXPECT_EQ(balanceShown, c.recordedShown);
        // The case with visible balances closes without saving, so the blind case saves the only
        // invoice and gets the first number.
        if (c.mayView) {
            close(sheet);
            continue;
        }
        // The blind count is stored against the recorded balances all the same.
        retype(parts(sheet, "auditRow:cash")[0], "450");
        retype(parts(sheet, "auditRow:machine:m1")[0], "120");
        save(sheet);
        const DbRows stored = rows("SELECT invoice_number, total_amount, paid_amount, debt_amount FROM v2_invoices");
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0]["invoice_number"], "A-1");
        // The recorded side is 500 + 120 = 620, the counted side 450 + 120 = 570, and the total is
        // counted minus recorded, -50.
        EXPECT_DOUBLE_EQ(stored[0]["total_amount"].toDouble(), -50);
        EXPECT_DOUBLE_EQ(stored[0]["paid_amount"].toDouble(), 570);
        EXPECT_DOUBLE_EQ(stored[0]["debt_amount"].toDouble(), 620);
    }
}

TEST_F(CashAuditSheetTest, NothingIsWrittenWithoutTheAuditRightOrWhenAWriteFails) {
    allowAllBut({"home.audit"});
    // Without the audit right no sheet appears, and the user is told exactly once.
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(m_denials.size(), 1);

    // The right withdrawn while the sheet is open; then an upload row that cannot be queued.
    const struct {
        const char* name;
        // Runs after the sheet is open and filled, so the fault meets the save itself and not the
        // opening.
        std::function<void()> arrange;
    } faults[] = {
        {"right withdrawn", [] { allowAllBut({"home.audit"}); }},
        {"outbox refuses",
         [] {
             // The trigger refuses just the audit's upload row. As the tables are expected to stay
             // empty, the invoice and the audit log entry must be undone together with it.
             TavlemLocalDatabase::instance().openedDatabase().execute(
                 "CREATE TRIGGER refuse_audit_upload BEFORE INSERT ON local_outbox_operations "
                 "WHEN NEW.action = 'create_cash_audit_invoice' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
         }},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Restores the right that the previous case withdrew; otherwise the sheet would not open.
        allowAllBut({});
        QWidget* sheet = open();
        ASSERT_TRUE(sheet);
        retype(parts(sheet, "auditRow:cash")[0], "450");
        fault.arrange();
        save(sheet);
        // A failed save leaves the sheet open with its button enabled and the typed 450 in place,
        // so the user can try again.
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_TRUE(noticeText().startsWith("تعذر حفظ الجرد: ")) << noticeText().toStdString();
        EXPECT_TRUE(sheet->findChild<TavlemRaisedButton*>("auditSave")->isEnabled());
        EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), QStringList{"450"});
        for (const char* table : {"v2_invoices", "local_outbox_operations", "v2_audit_logs"})
            EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM ") + table).isEmpty()) << table;
        close(sheet);
    }

    // Mended, the same count saves under the first number: failures drew none.
    TavlemLocalDatabase::instance().openedDatabase().execute("DROP TRIGGER refuse_audit_upload");
    QWidget* sheet = open();
    ASSERT_TRUE(sheet);
    // The 450 typed before the failure comes back from the draft, although the sheet was closed in
    // between.
    EXPECT_EQ(texts(parts(sheet, "auditRow:cash")), QStringList{"450"});
    save(sheet);
    EXPECT_EQ(rows("SELECT invoice_number FROM v2_invoices").value(0)["invoice_number"], "A-1");
}
