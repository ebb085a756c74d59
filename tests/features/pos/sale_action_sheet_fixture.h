/*
 * Opens the sale-action sheet over the sales page for a goods, machine or wallet line and drives
 * it with key presses. The open helpers hand back the sheet's coroutine task unawaited, so a test
 * can work on the sheet while the task is pending and read the answer from it afterwards. A test
 * fills fields with retype, sends with submitFrom, and then either waits for the task or finds the
 * sheet still open with a notice or a denial.
 */
#pragma once

#include "features/pos/pos_sheet_fixture.h"
#include "features/pos/sale_action_sheet.h"
#include "support/front_notice.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

// The sale-action sheet opened over the sales page for goods, a machine or a
// wallet, with the keys a cashier uses on it.
class SaleActionSheetTest : public PosSheetFixture {
protected:
    static inline const QString kUser = QStringLiteral("boss-1");
    static inline const QString kNumbersError = QStringLiteral("خطأ في البيانات: يرجى التأكد من الأرقام");
    static inline const QStringList kCashier = {QStringLiteral("sale.create"), QStringLiteral("home.machines"),
                                                QStringLiteral("home.wallets")};

    // A phone cover: retail 100, wholesale 80, bought at 60, 7 in stock.
    struct Goods {
        double priceSell = 100;
        // nullopt stands for goods without a wholesale price; the wholesale tier then sells at
        // priceSell.
        std::optional<double> wholesale = 80.0;
        double priceBuy = 60;
    };

    // The preference key ends in kShop, so the switch is turned on for that shop alone. The tests
    // set it before they open the sheet.
    static void enableWholesaleSelling() {
        AppPreferences::instance().setBool(QStringLiteral("enable_wholesale_selling_price_") + kShop, true);
    }
    QCoro::Task<std::optional<SaleActionResult>> openGoods() { return openGoods(Goods{}); }
    QCoro::Task<std::optional<SaleActionResult>> openGoods(const Goods& goods) {
        const SaleActionOptions options{
            .defaultPriceWholesale = goods.wholesale, .barcode = QStringLiteral("6221234567890"), .userId = kUser};
        return showSaleActionBottomSheet(m_ui->page, QStringLiteral("goods"), QStringLiteral("جراب ايفون"), 7,
                                         goods.priceBuy, goods.priceSell, options);
    }
    // 1500 goes in where goods pass their stock count, and both prices are 0 because the sums of a
    // machine line are typed into the sheet.
    QCoro::Task<std::optional<SaleActionResult>> openPos() {
        SaleActionOptions options;
        options.userId = kUser;
        return showSaleActionBottomSheet(m_ui->page, QStringLiteral("pos"), QStringLiteral("ماكينة فوري"), 1500, 0, 0,
                                         options);
    }
    // By default the day stands at 2500 of 10000, a quarter of its limit, while the month is at
    // 120000 of 100000 and so 20000 over. A nullopt argument leaves that figure out.
    QCoro::Task<std::optional<SaleActionResult>> openWallet(std::optional<double> dailyLimit = 10000.0,
                                                            std::optional<double> dailyUsage = 2500.0,
                                                            std::optional<double> monthlyLimit = 100000.0,
                                                            std::optional<double> monthlyUsage = 120000.0) {
        SaleActionOptions options;
        options.userId = kUser;
        options.walletMaxDailyLimit = dailyLimit;
        options.walletDailyUsage = dailyUsage;
        options.walletMaxMonthlyLimit = monthlyLimit;
        options.walletMonthlyUsage = monthlyUsage;
        return showSaleActionBottomSheet(m_ui->page, QStringLiteral("wallets"), QStringLiteral("فودافون كاش"), 900, 0,
                                         0, options);
    }
    // Replaces the text of `field` by keys: select all, then type.
    static void retype(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Typing replaces the selected text, but an empty string sends no keys, so the selection
        // needs a Delete of its own or the old value would stay.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            typeText(field, text);
    }
    // Enter in `field` adds nothing; Enter on the add button answers or shows why not.
    void submitFrom(QLineEdit* field) {
        // The earlier notice and denials are cleared first, so what a test reads afterwards comes
        // from this submit.
        frontNotice().hide();
        m_denials.clear();
        press(field, Qt::Key_Return);
        // A fatal failure here leaves this helper only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(sheetOpen());
        press(openContent<SaleActionSheet>()->submitButton(), Qt::Key_Return);
    }
    // A sheet counts as open while it exists below the host, visible or not.
    bool sheetOpen() { return m_ui->host->findChild<SaleActionSheet*>() != nullptr; }
    // The tile must contain a label with this object name, as the found label is read directly.
    static QString tileText(QWidget* tile, const char* name) { return tile->findChild<QLabel*>(name)->text(); }
    static int tileFill(QWidget* tile) { return tile->findChild<QProgressBar*>(QStringLiteral("bar"))->value(); }
};
