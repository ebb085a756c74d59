#include "home_pos_fixture.h"

#include "features/pos/add_extra_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/invoice_number_field.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_counters_bar.h"
#include "features/pos/pos_footer_inputs_bar.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_pickers_pane.h"
#include "features/pos/pos_search_row.h"
#include "features/pos/sale_action_sheet.h"
#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/barcode_scanner.h"
#include "services/cash_drawer_service.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "../../ui/themed_window.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

ProductModel cartProduct(const std::optional<QString>& id, const QString& name, double price) {
    ProductModel product;
    product.documentId = id;
    product.userId = QStringLiteral("user-1");
    product.name = name;
    product.categoryName = QStringLiteral("goods");
    product.priceBuy = price > 0 ? price / 2 : 0;
    product.priceSell = price;
    return product;
}

// Replaces the text of a sheet field by typed keys (held digits arrive once the scanner lets them go).
void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    typeText(field, text);
    EXPECT_TRUE(waitUntil([&] { return field->text() == text; })) << field->text().toStdString();
}

class HomePosScreenTest : public HomePosTest {
protected:
    PosController& pos() { return m_registry.get<PosController>(); }
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
};

TEST_F(HomePosScreenTest, ScannedCodeOpensTheSaleSheetOfItsProductOrSaysItIsMissing) {
    storedProduct(QStringLiteral("عصير مانجو"), 15, 10, QStringLiteral("12345"));
    HomePosScreen* screen = openScreen();
    const struct {
        const char* name;
        std::function<void()> scan;
        const char* heading;  // none: not found
    } cases[] = {
        {"keyboard-wedge burst into the search field",
         [screen] {
             screen->searchField()->setFocus();
             QTest::keyClicks(screen->searchField(), QStringLiteral("12345"));
             QTest::keyClick(screen->searchField(), Qt::Key_Return);
         },
         "عصير مانجو"},
        {"code with blanks around it", [] { emit BarcodeScanner::instance().codeScanned(QStringLiteral("  12345 ")); },
         "عصير مانجو"},
        {"unknown code", [] { emit BarcodeScanner::instance().codeScanned(QStringLiteral("99999")); }, nullptr},
    };
    for (const auto& c : cases) {
        TopBarNotice::hide();
        c.scan();
        if (c.heading) {
            auto* sheet = waitForChild<SaleActionSheet>();
            ASSERT_TRUE(sheet) << c.name;
            EXPECT_TRUE(sheet->heading()->text().contains(QString::fromUtf8(c.heading))) << c.name;
            EXPECT_EQ(screen->searchField()->text(), QString()) << c.name << ": the code never lands in the field";
            visibleChild<TavlemBottomSheet>()->requestDismiss();
            EXPECT_TRUE(waitUntil([this] { return !visibleChild<SaleActionSheet>(); })) << c.name;
        } else {
            EXPECT_TRUE(waitUntil([] { return noticeText() == QStringLiteral("لم يتم العثور على منتج بهذا الباركود"); }))
                << c.name;
            EXPECT_EQ(TopBarNotice::instance().current()->type, TopBarNoticeType::Error) << "a failure is no success";
            EXPECT_FALSE(visibleChild<SaleActionSheet>()) << c.name;
        }
    }
    EXPECT_TRUE(pos().state().items.isEmpty());
}

TEST_F(HomePosScreenTest, SearchRanksAtMostTwentyFiveSuggestionsAndARowPicksItsItem) {
    for (int i = 0; i < 30; ++i) storedProduct(QStringLiteral("شاي %1").arg(i, 2, 10, QLatin1Char('0')), 10 + i);
    storedProduct(QStringLiteral("كوب شاي"), 5);
    HomePosScreen* screen = openScreen();
    typeText(screen->searchField(), QStringLiteral("شاي"));
    ASSERT_EQ(screen->suggestions().size(), 25);
    EXPECT_EQ(screen->resultsPane()->rowCount(), 25);
    EXPECT_TRUE(screen->suggestions().first().name.startsWith(QStringLiteral("شاي")));

    typeText(screen->searchField(), QStringLiteral(" 03"));
    ASSERT_TRUE(waitUntil([screen] { return screen->suggestions().size() == 1; }));
    emit screen->resultsPane()->row(0)->tapped();
    auto* sheet = waitForChild<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    retype(sheet->quantityField(), QStringLiteral("3"));
    click(sheet->submitButton());
    ASSERT_TRUE(waitUntil([this] { return pos().state().items.size() == 1; }));
    const CartItemModel line = pos().state().items.first();
    EXPECT_EQ(line.product.name, QStringLiteral("شاي 03"));
    EXPECT_DOUBLE_EQ(line.quantity, 3);
    EXPECT_DOUBLE_EQ(line.product.priceSell, 13);
    EXPECT_FALSE(line.product.documentId.value_or(QString()).isEmpty());
    EXPECT_TRUE(screen->suggestions().isEmpty()) << "the results empty once the line is added";
    EXPECT_EQ(screen->searchField()->text(), QStringLiteral("شاي 03")) << "the text stays as typed";

    // Blanks only: no results, and the pickers come back on a wide page.
    screen->searchField()->clear();
    typeText(screen->searchField(), QStringLiteral("   "));
    EXPECT_TRUE(screen->suggestions().isEmpty());
    EXPECT_TRUE(screen->pickersPane() && screen->pickersPane()->isVisible());
}

TEST_F(HomePosScreenTest, ServiceAndExpenseLinesComeFromTheAddExtraSheet) {
    HomePosScreen* screen = openScreen();
    struct Case {
        const char* name;
        QStringList grants;
        const char* kindChoice;  // the button of the kind dialog, when it is asked
        const char* action;      // none: refused
        double price;
    };
    const Case cases[] = {
        {"service", {"home.services"}, nullptr, "بيع_خدمة", 30},
        {"expense and discount allowed: discount chosen", {"home.expense", "home.discount"}, "خصم على الفاتورة",
         "خصم_فاتورة", -30},
        {"only the discount", {"home.discount"}, nullptr, "خصم_فاتورة", -30},
        {"only the expense", {"home.expense"}, nullptr, "مصروف_خصم", -30},
        {"neither", {}, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        UserPermissions::Grants grants;
        for (const QString& key : c.grants) grants.insert(key, true);
        ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
        pos().clearCart();
        TopBarNotice::hide();
        const bool service = QString::fromUtf8(c.name) == QLatin1String("service");
        startRoadForTest(service ? screen->openAddExtra() : screen->openExpense());
        if (c.kindChoice) {
            QDialog* dialog = waitForChild<QDialog>();
            ASSERT_TRUE(dialog) << c.name;
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QString::fromUtf8(c.kindChoice)) click(button);
        }
        if (!c.action) {
            EXPECT_TRUE(waitUntil([] { return !noticeText().isEmpty(); })) << c.name;
            EXPECT_FALSE(visibleChild<AddExtraSheet>()) << c.name;
            continue;
        }
        auto* sheet = waitForChild<AddExtraSheet>();
        ASSERT_TRUE(sheet) << c.name;
        retype(sheet->amountField(), QStringLiteral("30"));
        click(sheet->confirmButton());
        ASSERT_TRUE(waitUntil([this] { return pos().state().items.size() == 1; })) << c.name << noticeText().toStdString();
        const CartItemModel line = pos().state().items.first();
        EXPECT_EQ(line.actionType.value_or(QString()), QString::fromUtf8(c.action)) << c.name;
        EXPECT_DOUBLE_EQ(line.product.priceSell, c.price) << c.name;
        EXPECT_DOUBLE_EQ(line.quantity, 1) << c.name;
        EXPECT_EQ(line.product.categoryName, QStringLiteral("goods")) << c.name;
        EXPECT_EQ(line.product.userId.value_or(QString()), kUser) << c.name;
        ASSERT_TRUE(waitUntil([this] { return !visibleChild<AddExtraSheet>(); })) << c.name;
    }
}

TEST_F(HomePosScreenTest, DrawerFailureAfterAStoredSaleIsReportedAndTheStoredReceiptStillPrints) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 20);
    CashDrawerService::instance().saveConfirmedProfile(CashDrawerProfile{QStringLiteral("Receipt")});
    InvoicePrintPreference::save(true);
    InvoiceCashDrawerPreference::save(true);
    m_drawer->reply = {{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("الدرج مفصول")}};
    HomePosScreen* screen = openScreen();
    pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), cartProduct(tea.documentId, tea.name, 20), 2);
    click(screen->invoiceTable()->confirmButton());
    auto* confirm = waitForChild<ConfirmInvoiceSheet>();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(confirm->printBox()->isChecked());
    EXPECT_TRUE(confirm->drawerBox()->isChecked());
    click(confirm->submitButton());

    ASSERT_TRUE(waitUntil([] {
        return noticeText() == QStringLiteral("تم حفظ الفاتورة، لكن تعذر فتح الدرج: الدرج مفصول");
    })) << noticeText().toStdString();
    EXPECT_EQ(m_drawer->opened, 1);
    ASSERT_TRUE(waitUntil([this] { return !m_printer->jobs.isEmpty(); }));
    EXPECT_EQ(m_printer->jobs, QStringList{QStringLiteral("invoice-S-1.pdf")}) << "the stored invoice, with its number";
    EXPECT_TRUE(pos().state().items.isEmpty());
    const DbRows sales = db().select(QStringLiteral("SELECT invoice_number, total_amount FROM v2_invoices"));
    ASSERT_EQ(sales.size(), 1);
    EXPECT_DOUBLE_EQ(sales.first().value(QStringLiteral("total_amount")).toDouble(), 40);
}

TEST_F(HomePosScreenTest, FailedCheckoutKeepsTheCartAndSaysWhy) {
    HomePosScreen* screen = openScreen();
    pos().addResolvedItem(QStringLiteral("خصم_فاتورة"), cartProduct(std::nullopt, QStringLiteral("خصم"), -20), 1);
    click(screen->invoiceTable()->confirmButton());
    auto* confirm = waitForChild<ConfirmInvoiceSheet>();
    ASSERT_TRUE(confirm);
    click(confirm->submitButton());
    ASSERT_TRUE(waitUntil([] { return noticeText().startsWith(QStringLiteral("تعذر حفظ الفاتورة: ")); }));
    EXPECT_TRUE(noticeText().contains(QStringLiteral("الخصم يجب أن يكون ضمن فاتورة")));
    EXPECT_EQ(pos().state().items.size(), 1);
    EXPECT_TRUE(m_printer->jobs.isEmpty());
}

TEST_F(HomePosScreenTest, WithoutASessionNothingIsBoundAndItemsCannotEnter) {
    BackendClient::reset();
    HomePosScreen* screen = nullptr;
    m_window = std::make_unique<QMainWindow>();
    screen = new HomePosScreen(m_registry.homePosDependencies());
    m_window->setCentralWidget(new TopBarNoticeHost(screen));
    m_window->resize(1280, 800);
    m_window->show();
    processEvents();
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(screen->userIdInEffect(), QString());
    startRoadForTest(screen->openActionForSuggestion(SuggestionItem{QStringLiteral("goods"), QStringLiteral("p1"),
                                                                    QStringLiteral("شاي"), {}}));
    EXPECT_EQ(screen->errorText().value_or(QString()), QStringLiteral("uid = null (غير مسجل). سجل دخول أولًا."));
    EXPECT_FALSE(visibleChild<SaleActionSheet>());
}

} // namespace

namespace {

// A shop with categories, a machine and two wallets (one overdrawn), and a
// cart of goods, a wallet withdrawal, a service and a discount.
class HomePosPagesTest : public HomePosScreenTest {
protected:
    void SetUp() override {
        HomePosScreenTest::SetUp();
        for (const char* name : {"مشروبات", "حلويات", "منظفات", "   "})
            LocalCategoryStore::instance().upsertLocal(CategoryModel{std::nullopt, QString::fromUtf8(name)},
                                                       QStringLiteral("dev-0"),
                                                       LocalOutboxService::instance().generateUuidV4(),
                                                       QStringLiteral("op-0"), m_shopId);
        POSMachineModel machine;
        machine.name = QStringLiteral("ماكينة فوري");
        machine.balance = 1250.5;
        LocalMachineStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("m1"), machine,
                                                  QStringLiteral("op-0"), m_shopId);
        WalletModel wallet;
        wallet.name = QStringLiteral("فودافون كاش");
        wallet.currentBalance = -75;
        LocalWalletStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("w1"), QStringLiteral("op-0"),
                                                 m_shopId, wallet);
        m_tea = storedProduct(QStringLiteral("شاي العروسة ٤٠ فتلة"), 35);
    }
    void fillCart() {
        pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), cartProduct(m_tea.documentId, m_tea.name, 35), 2);
        ProductModel wallet = cartProduct(QStringLiteral("w1"), QStringLiteral("فودافون كاش"), -105);
        wallet.categoryName = QStringLiteral("wallets");
        wallet.priceBuy = -100;
        pos().addResolvedItem(QStringLiteral("سحب_كاش"), wallet, 100);
        pos().addResolvedItem(QStringLiteral("بيع_خدمة"), cartProduct(std::nullopt, QStringLiteral("شحن كارت"), 15), 1);
        pos().addResolvedItem(QStringLiteral("خصم_فاتورة"), cartProduct(std::nullopt, QStringLiteral("خصم"), -5), 1);
    }
    ProductModel m_tea;
};

TEST_F(HomePosPagesTest, WidePageShowsCountersPickersAndTheFilledInvoice) {
    HomePosScreen* screen = openScreen({1280, 800});
    fillCart();
    ASSERT_TRUE(screen->isWide());
    ASSERT_TRUE(waitUntil([screen] { return screen->countersBar()->itemCounters().size() == 2; }));
    EXPECT_EQ(screen->countersBar()->itemCounters()[1]->amountLabel()->text(), QStringLiteral("-75.00"));
    DesktopPickersPane* pickers = screen->pickersPane();
    ASSERT_TRUE(pickers && pickers->isVisible());
    ASSERT_TRUE(waitUntil([pickers] { return pickers->goods()->grid() && pickers->goods()->grid()->tiles().size() == 3; }))
        << "blank category names get no tile";
    EXPECT_FALSE(screen->footer()->isVisible());
    EXPECT_EQ(screen->invoiceTable()->totalLabel()->text().remove(QChar(0x2066)).remove(QChar(0x2069)), QStringLiteral("-25.00 ج.م"));
    screenshot(QStringLiteral("home_pos_wide"));

    // A category opens its products; its tile opens the sale-action sheet with the wholesale price.
    pickers->goods()->openCategory(QStringLiteral("مشروبات"));
    ASSERT_TRUE(waitUntil([pickers] { return pickers->goods()->grid() && pickers->goods()->grid()->tiles().size() == 1; }));
    screenshot(QStringLiteral("home_pos_wide_category"));
    pickers->goods()->openCategory(QStringLiteral("منظفات"));
    EXPECT_TRUE(waitUntil([pickers] { return pickers->goods()->bodyText()->text() == QStringLiteral("هذا القسم فارغ"); }));
}

TEST_F(HomePosPagesTest, NarrowPageShowsTheFooterAndResultsAboveTheInvoice) {
    HomePosScreen* screen = openScreen({820, 760});
    fillCart();
    ASSERT_FALSE(screen->isWide());
    EXPECT_TRUE(screen->footer()->isVisible());
    EXPECT_FALSE(screen->extraButton()->isVisible());
    EXPECT_TRUE(screen->barcodeButton()->isVisible());
    EXPECT_FALSE(screen->pickersPane());
    typeText(screen->searchField(), QStringLiteral("شاي"));
    EXPECT_EQ(screen->resultsPane()->rowCount(), 1);
    EXPECT_TRUE(screen->resultsPane()->isVisible());
    EXPECT_LE(screen->resultsPane()->height(), 170);
    screenshot(QStringLiteral("home_pos_narrow"));
}

TEST_F(HomePosPagesTest, BalancesFollowTheirPermissions) {
    UserPermissions::Grants grants{{QStringLiteral("home.audit"), true}, {QStringLiteral("sale.create"), true}};
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
    HomePosScreen* screen = openScreen({1280, 800});
    ASSERT_TRUE(waitUntil([screen] { return screen->countersBar()->itemCounters().size() == 2; }));
    EXPECT_FALSE(screen->countersBar()->drawerCounter()->isVisible());
    EXPECT_FALSE(screen->countersBar()->balancesPart()->isVisible());
    EXPECT_TRUE(screen->countersBar()->auditButton()->isVisible());
    EXPECT_FALSE(screen->extraButton()->isVisible()) << "no services right";
    ASSERT_TRUE(screen->pickersPane());
    QStringList amounts;
    ASSERT_TRUE(waitUntil([&] {
        amounts.clear();
        for (auto* amount : screen->pickersPane()->findChildren<HomeBalanceAmount*>()) amounts << amount->text();
        return amounts.size() == 2;
    }));
    EXPECT_EQ(amounts, (QStringList{QStringLiteral("محجوب"), QStringLiteral("محجوب")}));
}

TEST_F(HomePosPagesTest, AuditButtonCountsTheScreensMachinesAndWalletsAtTheirBalances) {
    HomePosScreen* screen = openScreen({1280, 800});
    ASSERT_TRUE(waitUntil([screen] { return screen->countersBar()->itemCounters().size() == 2; }));
    QTest::mouseClick(screen->countersBar()->auditButton(), Qt::LeftButton);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* shown : m_window->findChildren<QWidget*>(QStringLiteral("cashAuditSheet")))
            if (shown->isVisible()) sheet = shown;
        return sheet != nullptr;
    }));
    const auto part = [sheet](const char* row) {
        return sheet->findChild<QWidget*>(QString::fromLatin1(row))->findChild<QLineEdit*>(QStringLiteral("auditPart"))->text();
    };
    EXPECT_EQ(part("auditRow:machine:m1"), QStringLiteral("1250.50"));
    EXPECT_EQ(part("auditRow:wallet:w1"), QStringLiteral("-75.00"));
}

} // namespace
