/*
 * Works the debt entry sheet by keys and buttons, from opening to the records a save leaves
 * behind. One plain test covers how reason and note share a single stored text; the others open
 * the sheet from the footer, from a customer's card or for an existing entry. They follow how
 * rights decide the directions offered, how a picked customer is kept or dropped, and how a
 * refused save can be repeated without writing twice. Saves finish asynchronously, so the notice
 * is awaited before stored rows are read.
 */
#include "features/transactions/accounts_page_fixture.h"

#include "features/transactions/debt_entry_sheet.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/transaction_repository.h"
#include "services/shop_context.h"
#include "support/screenshots.h"
#include "ui/widgets/tavlem_list_tile.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
// The table name is joined into the text because a placeholder can bind only values; the id is
// bound. A missing row gives an empty map, so the caller's comparisons fail on empty values and
// first() is never called on an empty list.
QVariantMap debtSheetRow(const QString& table, const QString& id) {
    const auto rows = TavlemLocalDatabase::instance().openedDatabase().select(
        QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id = ?"), {id});
    return rows.isEmpty() ? QVariantMap() : rows.first();
}
} // namespace

class DebtEntrySheetTest : public AccountsPageTest {
protected:
    // The result is to be asserted by the caller before use, as this helper doesn't check that the
    // sheet appeared.
    DebtEntrySheet* openEntry() {
        activate(accounts->footer()->addTransactionButton());
        return shown<DebtEntrySheet>(QStringLiteral("debt-entry-sheet"));
    }
    void typeInto(QWidget* field, const QString& text) {
        ASSERT_TRUE(navigateTo(field));
        typeKeys(text);
        press(Qt::Key_Escape); // leaves typing, the field keeps its text
    }
};

TEST(DebtEntryNoteTest, ReasonAndNoteJoinAndSplitBack) {
    // The reason is written with blanks around it in the first case, to show that they are trimmed
    // before storing.
    const struct {
        QString reason, note, stored;
    } cases[] = {{QStringLiteral(" سلفة "), QString(), QStringLiteral("السبب: سلفة")},
                 {QString(), QStringLiteral("نقدي"), QStringLiteral("ملاحظة: نقدي")},
                 {QStringLiteral("سلفة"), QStringLiteral("نقدي"), QStringLiteral("السبب: سلفة | ملاحظة: نقدي")},
                 {QString(), QString(), QString()}};
    for (const auto& c : cases) {
        EXPECT_EQ(DebtEntrySheet::composeNote(c.reason, c.note), c.stored);
        // Cases without a reason are left out because they don't split back into the same pair: a
        // lone note returns as the reason, as checked below.
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(DebtEntrySheet::splitNote(c.stored), std::make_pair(c.reason.trimmed(), c.note));
        }
    }
    // A note without the reason lead, or an invoice's text, goes whole into the reason.
    EXPECT_EQ(DebtEntrySheet::splitNote(QStringLiteral("ملاحظة: نقدي")),
              std::make_pair(QStringLiteral("ملاحظة: نقدي"), QString()));
    EXPECT_EQ(DebtEntrySheet::splitNote(QStringLiteral("فاتورة # S-44 | نقدي")),
              std::make_pair(QStringLiteral("فاتورة # S-44 | نقدي"), QString()));
    // A whole amount is shown without decimals, any other with two places.
    EXPECT_EQ(DebtEntrySheet::amountText(150), QStringLiteral("150"));
    EXPECT_EQ(DebtEntrySheet::amountText(150.5), QStringLiteral("150.50"));
}

TEST_F(DebtEntrySheetTest, GivingToAKnownCustomerWritesTheEntryItsInvoiceAndDrawerRowOnceAcrossARetry) {
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral("0100"));
    openAccounts();
    DebtEntrySheet* sheet = openEntry();
    ASSERT_TRUE(sheet);
    // No direction is preset here, so saving has to stop at that question before it looks at name
    // or amount.
    EXPECT_TRUE(sheet->direction().isEmpty());
    activate(sheet->saveButton());
    EXPECT_EQ(noticeText(), QStringLiteral("حدد نوع المعاملة أولًا"));

    activate(sheet->gaveChip());
    EXPECT_EQ(sheet->direction(), DebtEntrySheet::kDebit);
    ASSERT_TRUE(navigateTo(sheet->nameField()));
    // Two letters of the name bring up the one suggestion; Down then moves onto it and Return
    // picks it, which sets both the customer and the full name.
    typeKeys(QStringLiteral("ري"));
    ASSERT_EQ(sheet->suggestionTiles().size(), 1);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(sheet->selectedCustomer());
    EXPECT_EQ(sheet->selectedCustomer()->id, QStringLiteral("r"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("ريم"));

    // An amount with a thousands comma is not accepted, and the notice is the same as for a
    // missing one.
    typeInto(sheet->amountField(), QStringLiteral("1,000"));
    activate(sheet->saveButton());
    EXPECT_EQ(noticeText(), QStringLiteral("يرجى إدخال الاسم والمبلغ"));
    sheet->amountField()->clear();
    typeInto(sheet->amountField(), QStringLiteral("250.75"));
    typeInto(sheet->reasonField(), QStringLiteral("سلفة"));
    saveScreenshot(window.get(), QStringLiteral("debt-entry-sheet"));

    // Refused first: the input and the drawn id stay for the retry.
    grantOnly({QStringLiteral("transaction.receive"), QStringLiteral("transaction.update")});
    activate(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return noticeText().startsWith(QStringLiteral("خطأ أثناء الحفظ: ")); }));
    EXPECT_EQ(noticeText(), QStringLiteral("خطأ أثناء الحفظ: ليس لديك صلاحية: تسجيل أعطيت له"));
    ASSERT_TRUE(sheet->drawnId());
    // The id is drawn by the first attempt even though nothing was stored. It is remembered here
    // to prove that the retry uses it again.
    const QString firstId = *sheet->drawnId();
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("250.75"));
    EXPECT_TRUE(storedEntries().isEmpty());

    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    activate(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم حفظ المعاملة بنجاح ✅"); }));
    EXPECT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    const QList<TransactionModel> stored = storedEntries();
    ASSERT_EQ(stored.size(), 1);
    // The same id as in the refused attempt, and a single row: repeating the save didn't create a
    // second entry.
    EXPECT_EQ(stored[0].id, firstId);
    EXPECT_EQ(stored[0].debtType.value_or(QString()), QStringLiteral("عليه"));
    EXPECT_EQ(stored[0].type, QStringLiteral("أجل"));
    EXPECT_EQ(stored[0].note.value_or(QString()), QStringLiteral("السبب: سلفة"));
    EXPECT_EQ(stored[0].customerId.value_or(QString()), QStringLiteral("r"));
    // Invoice and drawer rows take their ids from the entry's id plus a fixed ending, so they can
    // be looked up without a search.
    const QVariantMap invoice =
        debtSheetRow(QStringLiteral("v2_invoices"), firstId + QStringLiteral("_transaction_invoice"));
    EXPECT_TRUE(invoice.value(QStringLiteral("invoice_number")).toString().startsWith(QStringLiteral("T-")));
    // Money given is negative on the invoice, while the drawer row expresses the direction as OUT.
    EXPECT_DOUBLE_EQ(invoice.value(QStringLiteral("total_amount")).toDouble(), -250.75);
    const QVariantMap drawer =
        debtSheetRow(QStringLiteral("v2_treasuries"), firstId + QStringLiteral("_transaction_treasury"));
    EXPECT_EQ(drawer.value(QStringLiteral("type")).toString(), QStringLiteral("OUT"));
    EXPECT_EQ(drawer.value(QStringLiteral("title")).toString(), QStringLiteral("أعطيت له - ريم"));
    // One queued operation in total, so the refused attempt left none behind.
    EXPECT_EQ(outboxCount(QStringLiteral("create_transaction")), 1);
    // The card is fetched anew on each try and tested for null first, since the list may not show
    // it yet while the page catches up with the save.
    ASSERT_TRUE(waitUntil([&] {
        return card(QStringLiteral("r")) && card(QStringLiteral("r"))->netText() == QStringLiteral("-250.75");
    }));
}

TEST_F(DebtEntrySheetTest, OpeningFollowsTheRightsAndAPickedNameThatChangesIsDropped) {
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    openAccounts();
    grantOnly({QStringLiteral("transaction.receive")});
    DebtEntrySheet* sheet = openEntry();
    ASSERT_TRUE(sheet);
    // With one right there is nothing to choose: the credit direction is preset and the other chip
    // hidden.
    EXPECT_EQ(sheet->direction(), DebtEntrySheet::kCredit);
    EXPECT_TRUE(sheet->receivedChip()->isVisible());
    EXPECT_FALSE(sheet->gaveChip()->isVisible());
    press(Qt::Key_Escape);
    // The first sheet must be gone before the next one opens, because both are looked up under the
    // same name.
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));

    grantOnly({QStringLiteral("transaction.update"), QStringLiteral("transaction.receive"),
               QStringLiteral("transaction.pay")});
    activate(card(QStringLiteral("r"))->addButton());
    sheet = shown<DebtEntrySheet>(QStringLiteral("debt-entry-sheet"));
    ASSERT_TRUE(sheet);
    // Once both directions are allowed the choice is open again, although the card has already
    // filled in the customer.
    EXPECT_TRUE(sheet->direction().isEmpty());
    EXPECT_TRUE(sheet->gaveChip()->isVisible());
    ASSERT_TRUE(sheet->selectedCustomer());
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("ريم"));
    ASSERT_TRUE(navigateTo(sheet->nameField()));
    // The letter is added to the picked name, which then no longer stands for that customer, so
    // the selection must go.
    typeKeys(QStringLiteral("ا"));
    EXPECT_FALSE(sheet->selectedCustomer());
}

TEST_F(DebtEntrySheetTest, AnUntouchedEditKeepsTheStoredAmountAndRestoresAnArchivedRow) {
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    // Four decimals are more than the field shows, and the last argument stores the row as
    // archived.
    storeEntry(QStringLiteral("e1"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral("له"), 33.3333,
               QDateTime::currentDateTime().addDays(-2), true);
    openAccounts();
    TransactionModel row = storedEntries().first();
    // Set on the local copy only, so finding this text in storage later proves that the save wrote
    // it.
    row.note = QStringLiteral("السبب: شاي | ملاحظة: سكر");
    auto task = showEditTransactionSheet(accounts, storedCustomers(), storedCustomers().first(), row,
                                         m_registry.find<TransactionRepository>(), kUser);
    DebtEntrySheet* sheet = shown<DebtEntrySheet>(QStringLiteral("debt-entry-sheet"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->direction(), DebtEntrySheet::kCredit);
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("33.33"));
    EXPECT_EQ(sheet->reasonField()->text(), QStringLiteral("شاي"));
    EXPECT_EQ(sheet->noteField()->toPlainText(), QStringLiteral("سكر"));
    // Saved without touching a field. Taking the amount back from the shown "33.33" would lose the
    // rest of 33.3333.
    activate(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم تعديل المعاملة بنجاح ✅"); }));
    const QList<TransactionModel> stored = storedEntries();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_DOUBLE_EQ(stored[0].amount, 33.3333);
    // Saving an edit also brings the row out of the archive.
    EXPECT_FALSE(stored[0].isArchived);
    EXPECT_EQ(stored[0].note.value_or(QString()), QStringLiteral("السبب: شاي | ملاحظة: سكر"));
    EXPECT_EQ(outboxCount(QStringLiteral("update_transaction")), 1);
}

// The name and amount fields are worked like every form field: Enter or a
// typed character starts editing (a name keeps its text with the caret at its
// end, an amount starts over), Tab and Enter leave editing, and the arrows then
// move on; picking a suggestion leaves the amount ready to be typed.
TEST_F(DebtEntrySheetTest, TheNameAndAmountFieldsAreEnteredAndLeftByKeys) {
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    openAccounts();
    activate(card(QStringLiteral("r"))->addButton());
    DebtEntrySheet* sheet = shown<DebtEntrySheet>(QStringLiteral("debt-entry-sheet"));
    ASSERT_TRUE(sheet);
    // The amount needs some text, or comparing the selection with the content would also hold for
    // an empty field with nothing selected.
    sheet->amountField()->setText(QStringLiteral("40"));
    // Each case names the field, the one expected below it, the key that leaves editing, and
    // whether entering selects the whole text.
    const struct {
        const char* name;
        QLineEdit* field;
        QWidget* below;
        Qt::Key leave;
        bool selectsAll;
    } cases[] = {{"name/Tab", sheet->nameField(), sheet->amountField(), Qt::Key_Tab, false},
                 {"name/Return", sheet->nameField(), sheet->amountField(), Qt::Key_Return, false},
                 {"amount/Tab", sheet->amountField(), sheet->reasonField(), Qt::Key_Tab, true},
                 {"amount/Return", sheet->amountField(), sheet->reasonField(), Qt::Key_Return, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(navigateTo(c.field));
        press(Qt::Key_Return);
        ASSERT_EQ(host->editedField(), c.field);
        EXPECT_TRUE(c.field->hasFocus());
        if (c.selectsAll)
            EXPECT_EQ(c.field->selectedText(), c.field->text());
        else
            EXPECT_EQ(c.field->cursorPosition(), c.field->text().size()) << "the caret starts at the end";
        press(c.leave);
        EXPECT_EQ(host->editedField(), nullptr);
        EXPECT_FALSE(c.field->hasFocus());
        // Return here must only end the editing, not close the sheet.
        EXPECT_EQ(openSheets(), 1);
        press(Qt::Key_Down);
        EXPECT_EQ(host->selected(), c.below) << "Down moves on from the field";
    }
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("ريم"));
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("40"));

    // A suggestion picked by keys hands the typing on to the amount.
    ASSERT_TRUE(navigateTo(sheet->nameField()));
    press(Qt::Key_Return);
    sheet->nameField()->clear();
    typeKeys(QStringLiteral("ر"));
    ASSERT_EQ(sheet->suggestionTiles().size(), 1);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(sheet->selectedCustomer());
    // Typed without navigating first, so the digits arrive only if the pick moved editing to the
    // amount. They replace the 40, giving 75 and not 4075.
    typeKeys(QStringLiteral("75"));
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("75"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("ريم"));
    press(Qt::Key_Tab);
    EXPECT_EQ(host->editedField(), nullptr);
    EXPECT_FALSE(sheet->amountField()->hasFocus());
    press(Qt::Key_Down);
    // After the hand-over the amount behaves as if entered by hand: Tab ends editing and Down goes
    // on to the reason.
    EXPECT_EQ(host->selected(), sheet->reasonField());
}
