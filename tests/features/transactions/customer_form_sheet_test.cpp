/*
 * Drives the customer form through real key presses and button activations, then reads the stored
 * customers back to see what a save did. The cases cover adding under a name that is already
 * known, editing with values filled in, and saving without the right to create. Saving finishes
 * asynchronously, so each successful save is awaited through its notice before storage is read.
 */
#include "features/transactions/accounts_page_fixture.h"

#include "features/transactions/customer_form_sheet.h"
#include "repositories/customer_repository.h"
#include "support/screenshots.h"
#include "ui/widgets/tavlem_list_tile.h"

#include <QLineEdit>
#include <QPlainTextEdit>

class CustomerFormSheetTest : public AccountsPageTest {
protected:
    // The fatal assertion ends only this helper, not the test that called it, so a field that
    // can't be reached shows up as a failure here while the test runs on.
    void typeIntoForm(QWidget* field, const QString& text) {
        ASSERT_TRUE(navigateTo(field));
        typeKeys(text);
        press(Qt::Key_Escape);
    }
};

TEST_F(CustomerFormSheetTest, ANewNameIsRequiredAndAKnownNameUpdatesThatCustomerKeepingItsPhone) {
    storeCustomer(QStringLiteral("a"), QStringLiteral("Ahmad"), QStringLiteral("0100"));
    openAccounts();
    activate(accounts->footer()->addCustomerButton());
    CustomerFormSheet* form = shown<CustomerFormSheet>(QStringLiteral("customer-form-sheet"));
    ASSERT_TRUE(form);
    // Three blanks count as no name, so the save stops at the notice.
    typeIntoForm(form->nameField(), QStringLiteral("   "));
    activate(form->saveButton());
    EXPECT_EQ(noticeText(), QStringLiteral("يرجى إدخال اسم العميل"));
    form->nameField()->clear();
    // Differs from the stored "Ahmad" in case and in surrounding blanks, and must still find that
    // customer.
    typeIntoForm(form->nameField(), QStringLiteral(" ahmad "));
    typeIntoForm(form->addressField(), QStringLiteral("المنصورة"));
    saveScreenshot(window.get(), QStringLiteral("customer-form-sheet"));
    activate(form->saveButton());
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم إضافة العميل بنجاح ✅"); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    const QList<CustomerModel> customers = storedCustomers();
    ASSERT_EQ(customers.size(), 1);
    EXPECT_EQ(customers[0].id, QStringLiteral("a"));
    // The phone field was left empty, which on this path means keep "0100", not erase it.
    EXPECT_EQ(customers[0].phone.value_or(QString()), QStringLiteral("0100"));
    EXPECT_EQ(customers[0].address.value_or(QString()), QStringLiteral("المنصورة"));
}

TEST_F(CustomerFormSheetTest, AnEditFillsTheFormAndAClearedAddressIsStoredAsNone) {
    storeCustomer(QStringLiteral("a"), QStringLiteral("Ahmad"), QStringLiteral("0100"));
    openAccounts();
    CustomerModel stored = storedCustomers().first();
    // Only the local copy gets the address; the form must show what it was handed.
    stored.address = QStringLiteral("طنطا");
    auto task = showAddCustomerSheet(accounts, m_registry.find<CustomerRepository>(), kUser, stored);
    CustomerFormSheet* form = shown<CustomerFormSheet>(QStringLiteral("customer-form-sheet"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("Ahmad"));
    EXPECT_EQ(form->phoneField()->text(), QStringLiteral("0100"));
    EXPECT_EQ(form->addressField()->text(), QStringLiteral("طنطا"));
    form->addressField()->clear();
    form->phoneField()->clear();
    typeIntoForm(form->phoneField(), QStringLiteral("01009"));
    activate(form->saveButton());
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم تعديل العميل بنجاح ✅"); }, 20000));
    const CustomerModel saved = storedCustomers().first();
    EXPECT_EQ(saved.phone.value_or(QString()), QStringLiteral("01009"));
    // A missing address and an empty one both pass; only remaining text fails.
    EXPECT_FALSE(saved.address.has_value() && !saved.address->isEmpty());

    // The card's options reach the same form.
    activate(card(QStringLiteral("a"))->optionsButton());
    pressShown<TavlemListTile>(QStringLiteral("account-edit"));
    form = shown<CustomerFormSheet>(QStringLiteral("customer-form-sheet"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->phoneField()->text(), QStringLiteral("01009"));
}

TEST_F(CustomerFormSheetTest, WithoutCreateRightsANewCustomerIsRefusedAndTheInputStays) {
    openAccounts();
    // The update right alone leaves the save button visible, yet it doesn't cover a new customer.
    grantOnly({QStringLiteral("customer.update")});
    auto task = showAddCustomerSheet(accounts, m_registry.find<CustomerRepository>(), kUser);
    CustomerFormSheet* form = shown<CustomerFormSheet>(QStringLiteral("customer-form-sheet"));
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->saveButton()->isVisible());
    typeIntoForm(form->nameField(), QStringLiteral("Mona"));
    activate(form->saveButton());
    // Waiting for the prefix alone lets a wrong ending fail in the comparison below, with the full
    // text shown, instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return noticeText().startsWith(QStringLiteral("خطأ أثناء الحفظ: ")); }));
    EXPECT_EQ(noticeText(), QStringLiteral("خطأ أثناء الحفظ: ليس لديك صلاحية: إضافة حساب"));
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("Mona"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
    EXPECT_TRUE(storedCustomers().isEmpty());
}
