/*
 * Drives the invoice confirmation sheet and the extra-item sheet through their widgets, and checks
 * the decimal parser on its own. A sheet test calls a show function, which hands back a pending
 * result while the sheet is open, finds the content by polling, types and clicks, and then waits
 * for that result. Submitting yields a value and Escape yields an empty one. Permissions and
 * stored preferences are process-wide, so tests set them before opening the sheet that should see
 * them.
 */
#include "../../ui/themed_window.h"
#include "app/feature_dependencies.h"
#include "features/pos/add_extra_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "money/decimal_input.h"
#include "services/cash_drawer_service.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "support/cups_print_route.h"
#include "support/front_notice.h"
#include "support/no_printers_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "training/real_first_use_controller.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "utils/app_preferences.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

namespace {

// A themed window over fresh app folders; permissions start full and refusals are collected.
class PosSheetsTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        m_ui = std::make_unique<ThemedWindow>();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        PermissionAccess::setDenialNoticeSink([this](const QString& message) { m_denials << message; });
    }
    void TearDown() override {
        // Destroys the widgets while the temporary app folders are still in place.
        m_ui.reset();
        TempAppDirTest::TearDown();
    }
    // Every action except `denied`.
    static void deny(const QStringList& denied) {
        // Writes an explicit true or false for each of the five actions. Denying "sale.credit"
        // gives false for it and true for the other four. A name outside the list adds no entry,
        // so a new action has to be listed here before it can be denied.
        UserPermissions::Grants grants;
        const QStringList actions{"sale.credit", "home.print", "home.services", "home.expense", "home.discount"};
        for (const QString& key : actions) grants.insert(key, !denied.contains(key));
        ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants));
    }
    // The assignment inside the condition keeps the pointer found by the last poll; after a
    // timeout it is null.
    template <typename T>
    T* openContent() {
        T* content = nullptr;
        waitUntil([&] { return (content = m_ui->host->findChild<T*>()) != nullptr; });
        return content;
    }
    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    CupsPrintRoute m_print;
    PrinterService m_invoicePrinter{m_print.router};
    NoPrintersDrawerChannel m_drawerChannel;
    CashDrawerService m_cashDrawer{m_drawerChannel};
    RealFirstUseController m_coach;
    std::unique_ptr<ThemedWindow> m_ui;
    QStringList m_denials;
};

QString noticeText() {
    auto notice = frontNotice().current();
    return notice ? notice->message : QString();
}

} // namespace

// Arabic-Indic and Persian digits, the Arabic decimal separator and outer spaces are accepted.
// "12,5" must give no value, neither 12.5 nor 125, and "inf" and "nan" are refused although common
// number parsers read them.
TEST(DecimalInputTest, ReadsArabicAndLatinDigitsButNoComma) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"3.5", 3.5},           {"٣٫٥", 3.5},       {"  ١٢ ", 12.0},       {"۴.25", 4.25},        {"-3", -3.0},
        {"12,5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
    };
    // Exact comparison works here because 3.5, 12, 4.25 and -3 have exact binary forms, and two
    // empty optionals compare equal.
    for (const auto& c : cases) EXPECT_EQ(DecimalInput::parse(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Debt is the total less the paid amount, and change is the given amount less the total, not less
// the paid part: with total 100, paid 150 and given 250 the debt is -50 and the change 150. A
// negative total takes the paid amount with its own sign, so -50 with 20 paid leaves -30.
// Unreadable given text shows no change, and an empty paid field counts as zero.
TEST_F(PosSheetsTest, ConfirmSheetComputesDebtAndChange) {
    const struct {
        double total;
        const char* paid;
        const char* given;
        const char* debt;
        const char* change;
    } cases[] = {
        {300, "100", "350", "200.00", "50.00"},
        {100, "150", "250", "-50.00", "150.00"},
        {-50, "20", "x", "-30.00", "0.00"},
        {300, "", "٣٥٠", "300.00", "50.00"},
    };
    for (const auto& c : cases) {
        auto result = showConfirmInvoiceSheet(
            m_ui->page, c.total, nullptr,
            posServices({.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = m_coach}));
        auto* sheet = openContent<ConfirmInvoiceSheet>();
        ASSERT_TRUE(sheet);
        // Typed before the switch to the Partial tab, while change is read after it, so the given
        // amount has to survive the switch.
        typeText(sheet->givenField(), QString::fromUtf8(c.given));
        sheet->tabs()->setCurrentIndex(ConfirmInvoiceSheet::Partial);
        typeText(sheet->paidField(), QString::fromUtf8(c.paid));
        EXPECT_EQ(sheet->debtBox()->text(), QString::fromUtf8(c.debt)) << c.total;
        EXPECT_EQ(sheet->changeBox()->text(), QString::fromUtf8(c.change)) << c.total;
        // Two cases have a total of 300, so the paid text is compared too and the picture is taken
        // once.
        if (c.total == 300 && QString::fromUtf8(c.paid) == "100") m_ui->screenshot("confirm_invoice_sheet");
        QTest::keyClick(sheet->paidField(), Qt::Key_Escape);
        EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
        // The old sheet must have left the host, or the next openContent could find it instead of
        // the new one.
        ASSERT_TRUE(waitUntil([&] { return !m_ui->host->findChild<TavlemBottomSheet*>(); }));
    }
}

// Nothing is typed, so this pins the defaults: the Full tab, the whole total paid, the cash
// customer name and no phone, note or drawer opening.
TEST_F(PosSheetsTest, ConfirmSheetSubmittedAtOnceIsACashSaleForTheTotal) {
    auto result = showConfirmInvoiceSheet(
        m_ui->page, 300, nullptr,
        posServices({.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = m_coach}));
    auto* sheet = openContent<ConfirmInvoiceSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tabs()->currentIndex(), ConfirmInvoiceSheet::Full);
    // isVisibleTo asks whether the box itself is hidden within the sheet, apart from whether the
    // sheet is on screen.
    EXPECT_FALSE(sheet->drawerBox()->isVisibleTo(sheet)) << "no confirmed drawer profile";
    click(sheet->submitButton());
    const auto confirmed = QCoro::waitFor(std::move(result));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->customerName, QStringLiteral("عميل نقدي"));
    EXPECT_DOUBLE_EQ(confirmed->paidAmount, 300);
    EXPECT_TRUE(confirmed->customerPhone.isEmpty());
    EXPECT_TRUE(confirmed->note.isEmpty());
    EXPECT_FALSE(confirmed->openCashDrawer);
}

// Spaces around the typed name are dropped and the one inside is kept. The paid amount comes back
// as the 100 typed, not as the total of 300.
TEST_F(PosSheetsTest, PartialPaymentKeepsCustomerPhoneAndNote) {
    auto result = showConfirmInvoiceSheet(
        m_ui->page, 300, nullptr,
        posServices({.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = m_coach}));
    auto* sheet = openContent<ConfirmInvoiceSheet>();
    ASSERT_TRUE(sheet);
    typeText(sheet->nameField(), QStringLiteral("  أحمد علي "));
    sheet->tabs()->setCurrentIndex(ConfirmInvoiceSheet::Partial);
    // The partial section has to be showing before the phone, note and paid amount are typed.
    ASSERT_TRUE(sheet->partialSection()->isVisible());
    typeText(sheet->mobileField(), QStringLiteral("01012345678"));
    typeText(sheet->noteField(), QStringLiteral("يسدد الخميس"));
    typeText(sheet->paidField(), QStringLiteral("100"));
    click(sheet->submitButton());
    const auto confirmed = QCoro::waitFor(std::move(result));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->customerName, QStringLiteral("أحمد علي"));
    EXPECT_EQ(confirmed->customerPhone, QStringLiteral("01012345678"));
    EXPECT_EQ(confirmed->note, QStringLiteral("يسدد الخميس"));
    EXPECT_DOUBLE_EQ(confirmed->paidAmount, 100);
}

// The tab change is undone by the sheet itself: the index returns to Full, the partial section
// stays hidden, and submitting still confirms the whole 300.
TEST_F(PosSheetsTest, WithoutCreditThePartialTabIsRefused) {
    deny({"sale.credit"});
    auto result = showConfirmInvoiceSheet(
        m_ui->page, 300, nullptr,
        posServices({.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = m_coach}));
    auto* sheet = openContent<ConfirmInvoiceSheet>();
    ASSERT_TRUE(sheet);
    sheet->tabs()->setCurrentIndex(ConfirmInvoiceSheet::Partial);
    EXPECT_EQ(sheet->tabs()->currentIndex(), ConfirmInvoiceSheet::Full);
    EXPECT_FALSE(sheet->partialSection()->isVisible());
    // Exactly one refusal: falling back to the Full tab must not raise a second one.
    EXPECT_EQ(m_denials.size(), 1);
    click(sheet->submitButton());
    EXPECT_DOUBLE_EQ(QCoro::waitFor(std::move(result))->paidAmount, 300);
}

TEST_F(PosSheetsTest, PrintAndDrawerChoicesAreStoredOnlyWhenChanged) {
    // Both choices start as true, so a hidden box wrongly saved as false would show up below.
    InvoicePrintPreference::save(true);
    InvoiceCashDrawerPreference::save(true);
    // Without "home.print" and without a drawer profile: nothing printed or opened,
    // and the stored choices stay as the cashier left them.
    deny({"home.print"});
    auto first = showConfirmInvoiceSheet(
        m_ui->page, 80, nullptr,
        posServices({.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = m_coach}));
    auto* sheet = openContent<ConfirmInvoiceSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->printBox()->isVisibleTo(sheet));
    click(sheet->submitButton());
    const auto refused = QCoro::waitFor(std::move(first));
    // The result follows what is allowed now, while the stored choices are read back separately
    // and must still be true.
    EXPECT_FALSE(refused->printInvoice);
    EXPECT_FALSE(refused->openCashDrawer);
    EXPECT_TRUE(InvoicePrintPreference::load());
    EXPECT_TRUE(InvoiceCashDrawerPreference::load());
    ASSERT_TRUE(waitUntil([&] { return !m_ui->host->findChild<TavlemBottomSheet*>(); }));

    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    // With a confirmed profile saved, the drawer box appears on the next sheet.
    m_cashDrawer.saveConfirmedProfile(CashDrawerProfile{QStringLiteral("XP-80")});
    auto second = showConfirmInvoiceSheet(
        m_ui->page, 80, nullptr,
        posServices({.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = m_coach}));
    sheet = openContent<ConfirmInvoiceSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->printBox()->isChecked());
    EXPECT_TRUE(sheet->drawerBox()->isVisibleTo(sheet));
    click(sheet->printBox());
    // The choice is stored by the click itself, before the sheet is submitted.
    EXPECT_FALSE(InvoicePrintPreference::load());
    click(sheet->submitButton());
    const auto chosen = QCoro::waitFor(std::move(second));
    EXPECT_FALSE(chosen->printInvoice);
    // The drawer box was not touched in this sheet, so true comes from the stored choice.
    EXPECT_TRUE(chosen->openCashDrawer);
}

// One sheet lives through all five refusals and then accepts a good entry, so its result is
// collected once at the end. The refused entries are a comma decimal, zero, a negative, an empty
// amount and a name of spaces only.
TEST_F(PosSheetsTest, AddExtraSheetChecksNameAndAmount) {
    auto result = showAddExtraBottomSheet(m_ui->page);
    auto* sheet = openContent<AddExtraSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->heading()->text(), QStringLiteral("إضافة بند إضافي"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("خدمة"));
    const struct {
        const char* name;
        const char* amount;
    } refused[] = {
        {"خدمة", "12,5"}, {"خدمة", "0"}, {"خدمة", "-3"}, {"خدمة", ""}, {"   ", "10"},
    };
    for (const auto& c : refused) {
        sheet->nameField()->setText(QString::fromUtf8(c.name));
        sheet->amountField()->clear();
        typeText(sheet->amountField(), QString::fromUtf8(c.amount));
        // Removes the notice of the previous case; its text is the same and would otherwise
        // satisfy the check below.
        frontNotice().hide();
        click(sheet->confirmButton());
        EXPECT_EQ(noticeText(), QStringLiteral("يرجى إدخال اسم الخدمة والمبلغ بشكل صحيح")) << c.amount;
        EXPECT_TRUE(m_ui->host->findChild<AddExtraSheet*>()) << "the sheet stays open";
    }
    sheet->nameField()->setText(QStringLiteral("  صيانة شاشة "));
    sheet->amountField()->setText(QStringLiteral("12.5"));
    m_ui->screenshot("add_extra_sheet");
    click(sheet->confirmButton());
    const auto added = QCoro::waitFor(std::move(result));
    ASSERT_TRUE(added);
    // The outer spaces typed around the name are gone from the result.
    EXPECT_EQ(added->name, QStringLiteral("صيانة شاشة"));
    EXPECT_DOUBLE_EQ(added->amount, 12.5);
}

// The caller's title and name replace the defaults checked in the test above, and Escape ends the
// sheet without a value.
TEST_F(PosSheetsTest, AddExtraSheetTakesItsTitleAndNameAndDismissesWithNothing) {
    auto result = showAddExtraBottomSheet(m_ui->page, QStringLiteral("خصم على الفاتورة"), QStringLiteral("خصم"));
    auto* sheet = openContent<AddExtraSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->heading()->text(), QStringLiteral("خصم على الفاتورة"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("خصم"));
    QTest::keyClick(sheet->amountField(), Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
}
